#pragma once

// Laying premultiplied pixels over a cairo image surface without going through cairo: the
// compositor's most frequent draws (a translucent background, a layer's bitmap, a picture one to
// one), eight pixels at a time with AVX2. Internal to gfx.

#include <cstddef>
#include <cstdint>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace gfx {

class PixelOver {
 public:
  // What is laid over: a colour, or an image surface's pixels (ARGB32, or RGB24 read as opaque)
  // with its top left pixel at device pixel (x, y) whatever its own device offset, at `alpha` (0–1).
  struct Source {
    bool solid = false;
    double r = 0, g = 0, b = 0, a = 0;  // the colour, not premultiplied, as cairo_set_source_rgba takes it
    cairo_surface_t* image = nullptr;
    int x = 0, y = 0;
    double alpha = 1;
  };

  // Draws `source` with OVER over device pixels [x0, x1) × [y0, y1) of cr's target within its
  // clip, to the byte what cairo gives drawing the same. False, with nothing drawn, where it cannot
  // (no AVX2; an operator, clip, target or source it does not take; a path begun): cairo draws it
  // then.
  static bool draw(cairo_t* cr, const Source& source, int x0, int y0, int x1, int y1);

  // The rectangles of cr's clip within its target's pixels, as boxes of the target's own pixels
  // [x0, x1) × [y0, y1) (its device offset applied); no clip at all is the whole target. False
  // where the clip is not whole pixels, or the target not an image surface at one pixel a unit.
  struct Box {
    int x0, y0, x1, y1;
  };
  static bool clipBoxes(cairo_t* cr, std::vector<Box>& out, int& offsetX, int& offsetY);

  // The kernels, on rows of `stride` pixels: pixels laid over `dst`, as pixman's OVER lays them
  // (premultiplied colour `color`; or `src` at the mask byte `mask`, its alpha byte taken as 255
  // where `opaque`). Tests compare them with pixman.
  static void overSolid(uint32_t* dst, ptrdiff_t stride, int width, int height, uint32_t color);
  static void overImage(uint32_t* dst, ptrdiff_t stride, const uint32_t* src, ptrdiff_t srcStride, int width,
                        int height, uint8_t mask, bool opaque);

  // Whether AVX2 may be used where the processor has it; without it draw() declines and the
  // kernels take their narrow path (the same bytes).
  static void allowAvx2(bool allowed);
  static bool usesAvx2();
};

}  // namespace gfx
