#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Transform.h"

typedef struct _cairo_surface cairo_surface_t;

namespace gfx {

class CompositorCache;

// What a frame redrew: a few rectangles in points, on whole pixels (they may overlap); none when
// nothing changed.
struct FrameDamage {
  std::vector<Rect> rects;
  bool isEmpty() const { return rects.empty(); }
  // All of them in one rectangle; an empty rectangle when there are none.
  Rect bounds() const;
  operator Rect() const { return bounds(); }
};

class Context;
class Image;
class Layer;

// What pixels a compositor is given to draw into hold of its last frame (Compositor::setTarget).
enum class TargetContent {
  Copied,  // nothing yet: the last frame is copied there from where it was drawn (counted in
           // DrawCounts::bytesCopied)
  Kept,    // the caller brings them up to date outside each frame's damage before the frame is drawn
           // (renderFrame's beforeDrawing), so nothing is copied
  None,    // nothing: the next frame draws everything, and the pixels left are not read (they may be gone)
};

// Renders layer trees at their presentation values. A compositor owns one premultiplied ARGB32
// surface, or draws into pixels it is given (a window's own buffer), refreshes the layers' content
// caches (displayIfNeeded) and keeps per-layer records of what was drawn where, so that a frame
// after a small change redraws only the region it touches.
//
// Layers whose accumulated transform stays affine are drawn straight through Cairo. A layer whose
// transform brings in perspective has its subtree drawn flat into an offscreen image, which is
// then mapped onto the target with a projective pixman transform.
//
// Shadows are blurred once and kept per layer, reused while its shadow parameters and its device
// transform (up to whole-pixel moves) stay the same and what casts the shadow does too: the
// shadow path, or else the layer's drawing with its sublayers, which is kept with the shadow
// while nothing in the subtree changes and, after a change, is compared by its alpha. Shape
// layers' measured extents are kept the same way.
class Compositor {
 public:
  // A transparent surface of points * scale pixels (rounded up).
  explicit Compositor(Size points, double scale);
  // The largest scale at which a compositor of `points` has a surface (no more than 4096 x 4096
  // pixels in all), on a 64th of a pixel a point.
  static double largestScale(Size points);
  ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  // Renders root (the window's layer) at the current time and returns what it redrew: the
  // rectangles that changed, as a few boxes where apart. What opaque layers cover is not drawn
  // under them. `beforeDrawing` is called with that damage once it is known and before anything
  // is drawn (not when nothing changed); it may set another target (not with TargetContent::None),
  // into which the frame is then drawn.
  FrameDamage renderFrame(const std::shared_ptr<Layer>& root,
                          const std::function<void(const FrameDamage&)>& beforeDrawing = {});
  // Forgets what was drawn: the next frame redraws everything (cached shadows still valid are
  // reused).
  void invalidate();
  // Drops the cached shadows (for memory pressure); the next frames make them anew.
  void purgeCaches();

  struct CacheStats {
    size_t entries = 0;  // layers with a cached shadow
    size_t bytes = 0;    // pixel memory they hold
    uint64_t hits = 0;   // shadows reused, since the compositor was made
    uint64_t misses = 0; // shadows blurred
  };
  CacheStats cacheStats() const;

  // Frames are drawn into `pixels` from now on instead of the compositor's own surface:
  // premultiplied ARGB32 in native-endian words, `stride` bytes a row, exactly the compositor's
  // size in pixels (a window's buffer, at the picture's place in it); nothing around them is
  // touched. `content` says what they hold of the last frame. False, with nothing changed, when
  // the size is not the compositor's. The pixels must stay until another target is set.
  bool setTarget(uint32_t* pixels, int width, int height, int stride, TargetContent content);
  // Frames are drawn into the compositor's own surface again (`content`: Copied or None).
  void useOwnSurface(TargetContent content);
  // The pixels frames are drawn into when they are not the compositor's own surface, else null.
  const uint32_t* target() const { return m_target; }
  // What frames are drawn into: the own surface, or one over the pixels set with setTarget.
  cairo_surface_t* surface() const { return m_surface; }
  Size size() const { return m_size; }
  double scale() const { return m_scale; }
  // A copy of the target's current pixels; nullptr when the surface could not be made.
  std::shared_ptr<Image> snapshot() const;

  // Renders the layer and its sublayers into ctx in the layer's own bounds space (its position
  // and transform are left out, its opacity kept), at presentation values, without any caching.
  static void renderLayer(Layer& layer, Context& ctx);
  // The layer's subtree as the last frame drew it (Layer::presentedLook, down the tree), in its
  // bounds space, as an image covering `area`; nullptr when it draws nothing. Transitions keep
  // it as the look they start from.
  static std::shared_ptr<const Image> renderPresentedLook(Layer& layer, Rect& area);
  // Whether a frame would draw anything: a layer changed, appeared, disappeared, needs display
  // or layout, or is animating.
  bool needsFrame(const std::shared_ptr<Layer>& root) const;

  // What the last frame drew of one layer (bookkeeping of the dirty tracking).
  struct Record {
    std::weak_ptr<Layer> layer;  // tells a live layer from a new one at a reused address
    uint64_t revision = 0;       // the layer's own, with its mask's folded in
    Rect rect;                   // the subtree's screen area in points (clipped)
    uint64_t frame = 0;          // the frame that last saw it
    bool animating = false;      // it animated (or was redrawn) in that frame
    bool loops = false;          // only by animations that repeat without end
  };

 private:
  // Draws into `next` from now on (the own surface, or one over `pixels`).
  void retarget(cairo_surface_t* next, uint32_t* pixels, TargetContent content);

  cairo_surface_t* m_surface = nullptr;  // the target
  cairo_surface_t* m_own = nullptr;      // the compositor's own surface
  uint32_t* m_target = nullptr;          // the pixels set with setTarget, while they are the target
  Size m_size;
  double m_scale = 1;
  bool m_fullRedraw = true;
  uint64_t m_frame = 0;
  std::unordered_map<const Layer*, Record> m_records;
  std::unique_ptr<CompositorCache> m_cache;
};

}  // namespace gfx
