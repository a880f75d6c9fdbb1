/*
 * Lays premultiplied pixels straight into a cairo ARGB32 or RGB24 image surface so that the bytes
 * match what pixman's OVER would write. draw() checks cairo's state, target and source, turns a
 * colour or alpha into bytes once through cairo itself (kept per thread), reads the clip as
 * whole-pixel boxes through clipBoxes(), and runs overSolid() or overImage() on each box. Each
 * kernel has a scalar path and an AVX2 path, chosen on every call by usesAvx2(), which joins a
 * one-time processor check with a process-wide flag. The target is flushed before its pixels are
 * read and marked dirty only when some box was reached.
 */
#include "platform/gfx/PixelOver.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace gfx {

namespace {

// x·a/255 rounded as pixman rounds it.
inline uint32_t mul8(uint32_t x, uint32_t a) {
  // Divides x·a by 255 with rounding, without a division; x and a are bytes, so t stays within 16
  // bits. Example x=128, a=128: t=16512, t>>8=64, (16512+64)>>8=64, and 16384/255≈64.25.
  const uint32_t t = x * a + 0x80;
  return (t + (t >> 8)) >> 8;
}

// s (premultiplied, its alpha already in place) over d, channel by channel, the sum saturated.
inline uint32_t overPixel(uint32_t s, uint32_t d) {
  // Premultiplied OVER is s + d·(255−alpha of s); an opaque source gives ia=0, so d drops out and
  // the result is s.
  const uint32_t ia = 255 - (s >> 24);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t c = ((s >> shift) & 0xff) + mul8((d >> shift) & 0xff, ia);
    out |= std::min<uint32_t>(c, 255) << shift;
  }
  return out;
}

// Scales all four channels, alpha included, by the mask byte; m=255 skips the multiplies, and the
// AVX2 path keeps the same split through its Masked template.
inline uint32_t masked(uint32_t s, uint32_t m) {
  if (m == 255) return s;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) out |= mul8((s >> shift) & 0xff, m) << shift;
  return out;
}

void overSolidNarrow(uint32_t* dst, ptrdiff_t stride, int w, int h, uint32_t color) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) dst[y * stride + x] = overPixel(color, dst[y * stride + x]);
}

void overImageNarrow(uint32_t* dst, ptrdiff_t stride, const uint32_t* src, ptrdiff_t srcStride, int w, int h,
                     uint32_t m, bool opaque) {
  // For RGB24 the unused byte is overwritten with 255 before masking, so whatever it held, the
  // pixel's alpha becomes m.
  const uint32_t fill = opaque ? 0xff000000u : 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t s = masked(src[y * srcStride + x] | fill, m);
      dst[y * stride + x] = overPixel(s, dst[y * stride + x]);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define KT_PIXEL_OVER_AVX2 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// x·a/255 in each 16-bit lane, as mul8.
inline __m256i mul16(__m256i x, __m256i a) {
  const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, a), _mm256_set1_epi16(0x80));
  // The high half of t·0x101 is (t·257)>>16, which equals mul8's (t+(t>>8))>>8 for any integer t.
  return _mm256_mulhi_epu16(t, _mm256_set1_epi16(0x101));
}

// Each pixel's alpha in the four 16-bit lanes of its channels.
inline __m256i alpha16(__m256i x) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(x, 0xff), 0xff); }

// Same bytes as overSolidNarrow: the destination is widened to 16-bit lanes, scaled by the
// colour's inverse alpha, packed back and the colour added with saturation.
void overSolidAvx2(uint32_t* dst, ptrdiff_t stride, int w, int h, uint32_t color) {
  const __m256i c = _mm256_set1_epi32(int(color)), ia = _mm256_set1_epi16(int16_t(255 - (color >> 24)));
  const __m256i zero = _mm256_setzero_si256();
  // An opaque colour scales the destination by zero, so the rows are simply filled with it.
  const bool fills = (color >> 24) == 255;
  for (int y = 0; y < h; ++y) {
    uint32_t* row = dst + y * stride;
    int x = 0;
    if (fills) {
      for (; x + 8 <= w; x += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), c);
      for (; x < w; ++x) row[x] = color;
      continue;
    }
    // The saturating byte add stands in for overPixel's min(c, 255); packus cannot clip here,
    // since mul16 yields at most 255.
    auto over8 = [&](uint32_t* p) {
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i lo = mul16(_mm256_unpacklo_epi8(d, zero), ia), hi = mul16(_mm256_unpackhi_epi8(d, zero), ia);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_adds_epu8(_mm256_packus_epi16(lo, hi), c));
    };
    // Sixteen pixels per step, then eight, then one at a time through overPixel for the last w mod
    // 8.
    for (; x + 16 <= w; x += 16) over8(row + x), over8(row + x + 8);
    for (; x + 8 <= w; x += 8) over8(row + x);
    for (; x < w; ++x) row[x] = overPixel(color, row[x]);
  }
}

// Eight pixels of s (premultiplied, masked by m unless m is 255) laid over those at out.
template <bool Masked>
inline void over8(uint32_t* out, __m256i s, __m256i mask) {
  // Unpack and pack both act within each 128-bit half, so the pixels come back in the order they
  // were loaded.
  const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi16(255);
  __m256i slo = _mm256_unpacklo_epi8(s, zero), shi = _mm256_unpackhi_epi8(s, zero);
  if (Masked) slo = mul16(slo, mask), shi = mul16(shi, mask);
  const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out));
  // Each pixel's destination is scaled by 255 minus its own, already masked, source alpha, as
  // masked() followed by overPixel() does.
  const __m256i dlo = mul16(_mm256_unpacklo_epi8(d, zero), _mm256_sub_epi16(ones, alpha16(slo)));
  const __m256i dhi = mul16(_mm256_unpackhi_epi8(d, zero), _mm256_sub_epi16(ones, alpha16(shi)));
  // Each sum is at most 510; packing saturates it as a byte's saturated sum would.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_packus_epi16(_mm256_add_epi16(slo, dlo), _mm256_add_epi16(shi, dhi)));
}

inline __m256i load8(const uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

template <bool Masked, bool Opaque>
void overRowsAvx2(uint32_t* dst, ptrdiff_t stride, const uint32_t* src, ptrdiff_t srcStride, int w, int h, uint32_t m) {
  // alphas sets the alpha byte of each of the eight pixels; it is ORed in for RGB24 and is the bit
  // pattern tested for opaque runs.
  const __m256i mask = _mm256_set1_epi16(int16_t(m)), alphas = _mm256_set1_epi32(int(0xff000000u));
  for (int y = 0; y < h; ++y) {
    uint32_t* row = dst + y * stride;
    const uint32_t* from = src + y * srcStride;
    int x = 0;
    if (Opaque && !Masked) {
      // A copy, the alpha byte set.
      for (; x + 32 <= w; x += 32)
        for (int k = 0; k < 32; k += 8)
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x + k), _mm256_or_si256(load8(from + x + k), alphas));
      for (; x + 8 <= w; x += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), _mm256_or_si256(load8(from + x), alphas));
      for (; x < w; ++x) row[x] = from[x] | 0xff000000u;
      continue;
    }
    // Sixteen pixels are loaded together so that a run wholly zero or wholly opaque can skip the
    // blend.
    for (; x + 16 <= w; x += 16) {
      __m256i a = load8(from + x), b = load8(from + x + 8);
      if (Opaque) {
        a = _mm256_or_si256(a, alphas), b = _mm256_or_si256(b, alphas);
      } else {
        const __m256i both = _mm256_or_si256(a, b);
        // Only pixels that are zero in every byte are skipped; a pixel with zero alpha but nonzero
        // colour still goes through over8.
        if (_mm256_testz_si256(both, both)) continue;  // transparent: d stays
        // Opaque (unmasked): s replaces d.
        if (!Masked && _mm256_testc_si256(_mm256_and_si256(a, b), alphas)) {
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), a);
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x + 8), b);
          continue;
        }
      }
      over8<Masked>(row + x, a, mask);
      over8<Masked>(row + x + 8, b, mask);
    }
    // The remaining eight-pixel block, then a scalar tail of the same formula, so any width gives
    // the same bytes.
    for (; x + 8 <= w; x += 8)
      over8<Masked>(row + x, Opaque ? _mm256_or_si256(load8(from + x), alphas) : load8(from + x), mask);
    for (; x < w; ++x) row[x] = overPixel(masked(from[x] | (Opaque ? 0xff000000u : 0), m), row[x]);
  }
}

void overImageAvx2(uint32_t* dst, ptrdiff_t stride, const uint32_t* src, ptrdiff_t srcStride, int w, int h,
                   uint32_t m, bool opaque) {
  // Picks one of the four instantiations at run time, so the per-pixel loops carry no branch on
  // the mask or the format.
  if (m == 255)
    opaque ? overRowsAvx2<false, true>(dst, stride, src, srcStride, w, h, m)
           : overRowsAvx2<false, false>(dst, stride, src, srcStride, w, h, m);
  else
    opaque ? overRowsAvx2<true, true>(dst, stride, src, srcStride, w, h, m)
           : overRowsAvx2<true, false>(dst, stride, src, srcStride, w, h, m);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

// Shared by every thread; relaxed ordering is enough because either path writes the same bytes.
std::atomic<bool> avx2Allowed{true};

bool hasAvx2() {
#ifdef KT_PIXEL_OVER_AVX2
  // Worked out once, on first use, through the compiler's processor-feature builtins.
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return has;
#else
  return false;
#endif
}

// The premultiplied pixel cairo makes of a colour, and the mask byte of an alpha: drawn once into
// a pixel by cairo itself, so that the bytes laid over are the ones cairo would lay; the last few
// are kept.
struct Converted {
  double r, g, b, a;
  bool mask;
  uint32_t pixel;
};

// Looks for an exact match among up to eight earlier results of this thread; otherwise draws the
// value through cairo and replaces the oldest entry in turn.
uint32_t convert(double r, double g, double b, double a, bool mask) {
  thread_local Converted kept[8];
  thread_local int count = 0, next = 0;
  for (int i = 0; i < count; ++i)
    if (kept[i].mask == mask && kept[i].r == r && kept[i].g == g && kept[i].b == b && kept[i].a == a)
      return kept[i].pixel;
  uint32_t pixel = 0;
  // A 1×1 surface backed by the local pixel; a stride of 4 bytes covers one pixel.
  cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(&pixel),
                                                           mask ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, 1, 1, 4);
  cairo_t* c = cairo_create(s);
  // SOURCE writes cairo's own result whatever the pixel held before.
  cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  if (mask) {
    cairo_set_source_rgba(c, 0, 0, 0, 1);
    // Painting opaque black at alpha a into A8 gives the byte cairo uses as the mask for
    // paint_with_alpha.
    cairo_paint_with_alpha(c, a);
  } else {
    cairo_set_source_rgba(c, r, g, b, a);
    cairo_paint(c);
  }
  cairo_destroy(c);
  // Flushed so that cairo's pending writes reach the pixel before it is read.
  cairo_surface_flush(s);
  cairo_surface_destroy(s);
  if (mask) pixel &= 0xff;  // the A8 pixel is the first byte
  kept[next] = Converted{r, g, b, a, mask, pixel};
  next = (next + 1) % 8;
  count = std::min(count + 1, 8);
  return pixel;
}

// True within 1e-6 of an integer and below 2^29 in magnitude, so rounding to int and adding
// offsets cannot overflow; 3.0000001 passes, 2.5 does not.
bool wholePixel(double v) { return std::fabs(v - std::round(v)) < 1e-6 && std::fabs(v) < 1 << 29; }

}  // namespace

void PixelOver::allowAvx2(bool allowed) { avx2Allowed.store(allowed, std::memory_order_relaxed); }

bool PixelOver::usesAvx2() { return hasAvx2() && avx2Allowed.load(std::memory_order_relaxed); }

void PixelOver::overSolid(uint32_t* dst, ptrdiff_t stride, int width, int height, uint32_t color) {
  // Premultiplied 0 is fully transparent, so OVER would leave every pixel as it is.
  if (width <= 0 || height <= 0 || color == 0) return;
#ifdef KT_PIXEL_OVER_AVX2
  if (usesAvx2()) return overSolidAvx2(dst, stride, width, height, color);
#endif
  overSolidNarrow(dst, stride, width, height, color);
}

void PixelOver::overImage(uint32_t* dst, ptrdiff_t stride, const uint32_t* src, ptrdiff_t srcStride, int width,
                          int height, uint8_t mask, bool opaque) {
  // A zero mask turns every source pixel into 0, which leaves the destination unchanged.
  if (width <= 0 || height <= 0 || mask == 0) return;
#ifdef KT_PIXEL_OVER_AVX2
  if (usesAvx2()) return overImageAvx2(dst, stride, src, srcStride, width, height, mask, opaque);
#endif
  overImageNarrow(dst, stride, src, srcStride, width, height, mask, opaque);
}

bool PixelOver::clipBoxes(cairo_t* cr, std::vector<Box>& out, int& offsetX, int& offsetY) {
  // The group target is the surface being drawn to, a pushed group's surface included.
  cairo_surface_t* target = cairo_get_group_target(cr);
  if (!target || cairo_surface_status(target) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE)
    return false;
  double ox = 0, oy = 0, kx = 1, ky = 1;
  cairo_surface_get_device_offset(target, &ox, &oy);
  cairo_surface_get_device_scale(target, &kx, &ky);
  // A device scale other than 1, or a fractional offset, would not map user pixels one to one onto
  // target pixels.
  if (kx != 1 || ky != 1 || !wholePixel(ox) || !wholePixel(oy)) return false;
  offsetX = int(std::round(ox)), offsetY = int(std::round(oy));
  // Cairo gives no rectangles for no clip at all, so the target's own extent is clipped to first
  // (it changes nothing drawn).
  const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  // With the identity matrix, user space is device space, where target pixel (0, 0) sits at minus
  // the device offset.
  cairo_rectangle(cr, -offsetX, -offsetY, tw, th);
  cairo_clip(cr);
  // Copied while the temporary clip is still in force; the restore afterwards takes it away again.
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  cairo_restore(cr);
  // Cairo reports an error status here when the clip is not made of rectangles.
  bool ok = clip->status == CAIRO_STATUS_SUCCESS;
  out.clear();
  for (int i = 0; ok && i < clip->num_rectangles; ++i) {
    const cairo_rectangle_t& r = clip->rectangles[i];
    // Any fractional rectangle sets ok to false, which ends the loop and makes the result false.
    ok = wholePixel(r.x) && wholePixel(r.y) && wholePixel(r.width) && wholePixel(r.height);
    // Device coordinates plus the offset give target pixels, clamped to the surface; a rectangle
    // at x=−5 with offset 0 starts at column 0.
    const Box b{std::max(int(std::round(r.x)) + offsetX, 0), std::max(int(std::round(r.y)) + offsetY, 0),
                std::min(int(std::round(r.x + r.width)) + offsetX, tw),
                std::min(int(std::round(r.y + r.height)) + offsetY, th)};
    if (ok && b.x1 > b.x0 && b.y1 > b.y0) out.push_back(b);
  }
  cairo_rectangle_list_destroy(clip);
  return ok;
}

bool PixelOver::draw(cairo_t* cr, const Source& source, int x0, int y0, int x1, int y1) {
  // Without AVX2 (narrower than pixman's own code) cairo draws it, as it does with a path being
  // built (reading the clip would take it).
  if (!usesAvx2() || cairo_status(cr) != CAIRO_STATUS_SUCCESS || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER ||
      cairo_has_current_point(cr))
    return false;
  cairo_surface_t* target = cairo_get_group_target(cr);
  if (!target || cairo_surface_status(target) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE)
    return false;
  const cairo_format_t format = cairo_image_surface_get_format(target);
  // The kernels write 32-bit pixels, so no other target format is taken.
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;

  const uint32_t* src = nullptr;
  ptrdiff_t srcStride = 0;
  bool opaque = false;
  uint32_t color = 0;
  if (source.solid) {
    // NaN and infinities count as 0; everything is then clamped to 0–1 before it goes to cairo.
    auto unit = [](double v) { return std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0); };
    color = convert(unit(source.r), unit(source.g), unit(source.b), unit(source.a), false);
  } else {
    cairo_surface_t* s = source.image;
    if (!s || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE)
      return false;
    const cairo_format_t f = cairo_image_surface_get_format(s);
    if (f != CAIRO_FORMAT_ARGB32 && f != CAIRO_FORMAT_RGB24) return false;
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(s, &sx, &sy);
    // The source's device offset is ignored (source.x and source.y place it), but a scaled source
    // would not be one to one.
    if (sx != 1 || sy != 1) return false;
    // Flushed before its pixels are read directly.
    cairo_surface_flush(s);
    src = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
    srcStride = cairo_image_surface_get_stride(s) / 4;
    if (!src) return false;
    opaque = f == CAIRO_FORMAT_RGB24;
    // Outside the picture nothing is laid over.
    x0 = std::max(x0, source.x), y0 = std::max(y0, source.y);
    // Computed in 64 bits so that source.x plus the width cannot overflow; the result is never
    // larger than x1, so it fits in an int.
    x1 = std::min(int64_t(x1), int64_t(source.x) + cairo_image_surface_get_width(s));
    y1 = std::min(int64_t(y1), int64_t(source.y) + cairo_image_surface_get_height(s));
  }
  const double alpha = std::clamp(std::isfinite(source.alpha) ? source.alpha : 0.0, 0.0, 1.0);
  // A full alpha needs no mask; any other alpha takes cairo's own A8 byte, so partial alphas round
  // as cairo rounds them.
  const uint32_t mask = alpha >= 1 ? 255 : convert(0, 0, 0, alpha, true);

  std::vector<Box> clip;
  int dx = 0, dy = 0;
  // A clip that cannot be read as whole pixels hands the whole draw back to cairo.
  if (!clipBoxes(cr, clip, dx, dy)) return false;
  uint32_t* pixels = nullptr;
  ptrdiff_t stride = 0;
  // An empty area, a transparent colour or a zero mask skips every box, yet still returns true
  // because nothing is left to draw.
  for (size_t i = 0; i < clip.size() && x1 > x0 && y1 > y0 && (color != 0 || !source.solid) && mask != 0; ++i) {
    // The box within the clip's, in the target's own pixels.
    const int px0 = std::max(x0 + dx, clip[i].x0), py0 = std::max(y0 + dy, clip[i].y0);
    const int px1 = std::min(x1 + dx, clip[i].x1), py1 = std::min(y1 + dy, clip[i].y1);
    if (px1 <= px0 || py1 <= py0) continue;
    // The target is flushed and its data fetched only once, and only when some box is non-empty.
    if (!pixels) {
      cairo_surface_flush(target);
      pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
      stride = cairo_image_surface_get_stride(target) / 4;
      if (!pixels) break;
    }
    uint32_t* out = pixels + ptrdiff_t(py0) * stride + px0;
    if (source.solid) {
      overSolid(out, stride, px1 - px0, py1 - py0, color);
    } else {
      // Target pixel px0 is device pixel px0−dx, which is source column px0−dx−source.x; with
      // dx=10, source.x=5 and px0=20 that is column 5.
      const uint32_t* in = src + ptrdiff_t(py0 - dy - source.y) * srcStride + (px0 - dx - source.x);
      overImage(out, stride, in, srcStride, px1 - px0, py1 - py0, uint8_t(mask), opaque);
    }
  }
  // Tells cairo its pixels were changed behind its back, so any cached state is dropped.
  if (pixels) cairo_surface_mark_dirty(target);
  return true;
}

}  // namespace gfx
