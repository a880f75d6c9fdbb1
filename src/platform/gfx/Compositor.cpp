#include "platform/gfx/Compositor.h"

#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/gfx/Blur.h"
#include "platform/gfx/CompositorCache.h"
#include "platform/gfx/Context.h"
#include "platform/gfx/DrawCounts.h"
#include "platform/gfx/Gradient.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/LayerState.h"
#include "platform/gfx/OffscreenPool.h"
#include "platform/gfx/Path.h"
#include "platform/gfx/PerspectiveSampler.h"
#include "platform/gfx/PixelGrid.h"
#include "platform/gfx/PixelOver.h"

#include "platform/gfx/Layer.h"

namespace gfx {

namespace {

// A single shadow image larger than this is not kept.
constexpr double kMaxCachedShadowPixels = 2048.0 * 2048.0;

// Stands for "the whole plane" where a projection reaches behind the eye.
constexpr double kFar = 1e7;
constexpr int kMaxOffscreenSide = 8192;
constexpr double kMaxOffscreenPixels = 4096.0 * 4096.0;

Rect everything() { return Rect(-kFar, -kFar, 2 * kFar, 2 * kFar); }

// A rectangle of whole device pixels.
struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  Rect rect() const { return Rect(x, y, w, h); }
};

Box roundOut(const Rect& r) {
  if (r.isNull() || r.isEmpty()) return {};
  Rect s = r.standardized();
  double x1 = std::floor(std::max(s.minX(), -kFar) + 1e-7), y1 = std::floor(std::max(s.minY(), -kFar) + 1e-7);
  double x2 = std::ceil(std::min(s.maxX(), kFar) - 1e-7), y2 = std::ceil(std::min(s.maxY(), kFar) - 1e-7);
  if (!(x2 > x1) || !(y2 > y1)) return {};
  return {static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2 - x1), static_cast<int>(y2 - y1)};
}

// ---- Whole pixels ----

// Turned layers (a subtree drawn flat for a projection) keep their own sampling: while one is
// drawn, edges are not put on whole pixels.
thread_local int t_unsnapped = 0;

struct KeepOwnSampling {
  KeepOwnSampling() { ++t_unsnapped; }
  ~KeepOwnSampling() { --t_unsnapped; }
  KeepOwnSampling(const KeepOwnSampling&) = delete;
  KeepOwnSampling& operator=(const KeepOwnSampling&) = delete;
};

// Whether a maps a layer's bounds space onto device pixels without turning it (scaled and moved
// only), so that its edges can be put on whole pixels.
bool snaps(const AffineTransform& a) {
  return t_unsnapped == 0 && a.b == 0 && a.c == 0 && a.a > 0 && a.d > 0 && std::isfinite(a.tx) && std::isfinite(a.ty) &&
         std::fabs(a.tx) < kFar && std::fabs(a.ty) < kFar;
}

// r (bounds space) with its edges moved onto whole device pixels under a, each edge rounded from
// its own position by the pixel grid's rule, so that layers sharing an edge in points share it
// in pixels; r itself where a turns it. A rectangle thinner than a pixel keeps one.
Rect onPixels(const AffineTransform& a, const Rect& r) {
  if (!snaps(a) || r.isNull() || r.isEmpty() || !std::isfinite(r.width()) || !std::isfinite(r.height())) return r;
  const Rect s = r.standardized();
  Rect d = pixelAligned(Rect(a.a * s.x() + a.tx, a.d * s.y() + a.ty, a.a * s.width(), a.d * s.height()));
  if (!(std::fabs(d.x()) < kFar) || !(std::fabs(d.y()) < kFar)) return r;
  // The pixel it ends in (within the pixels its own extent rounds out to, which a frame redraws).
  if (d.width() < 1) d = Rect(d.x() - 1, d.y(), 1, d.height());
  if (d.height() < 1) d = Rect(d.x(), d.y() - 1, d.width(), 1);
  return Rect((d.x() - a.tx) / a.a, (d.y() - a.ty) / a.d, d.width() / a.a, d.height() / a.d);
}

// ---- Transforms ----

// Drops the z a transform produces: a layer is flattened into its superlayer's plane.
Transform3D flattened(Transform3D m) {
  m.m13 = m.m23 = m.m33 = m.m43 = 0;
  return m;
}

Point anchorInBounds(const LayerState& s) {
  return {s.bounds.x() + s.anchorPoint.x * s.bounds.width(), s.bounds.y() + s.anchorPoint.y * s.bounds.height()};
}

// The layer's bounds space to its superlayer's bounds space.
Transform3D layerToSuper(const LayerState& s) {
  Point a = anchorInBounds(s);
  Transform3D m = Transform3D::translation(-a.x, -a.y, 0);
  if (!s.transform.isIdentity()) m = m.concat(s.transform);
  return m.concat(Transform3D::translation(s.position.x, s.position.y, s.zPosition));
}

// The sublayer transform, applied about the anchor point.
Transform3D sublayerSpace(const LayerState& s) {
  if (s.sublayerTransform.isIdentity()) return Transform3D::identity();
  Point a = anchorInBounds(s);
  return Transform3D::translation(-a.x, -a.y, 0)
      .concat(s.sublayerTransform)
      .concat(Transform3D::translation(a.x, a.y, 0));
}

// The affine transform a 3D one amounts to for points of the plane, when it has no perspective.
bool affineOf(const Transform3D& m, AffineTransform& out) {
  if (std::fabs(m.m14) > 1e-12 || std::fabs(m.m24) > 1e-12 || !(std::fabs(m.m44) > 1e-12)) return false;
  double w = m.m44;
  out = AffineTransform{m.m11 / w, m.m12 / w, m.m21 / w, m.m22 / w, m.m41 / w, m.m42 / w};
  return true;
}

bool axisAligned(const Transform3D& m) {
  AffineTransform a;
  return affineOf(m, a) && std::fabs(a.b) < 1e-12 && std::fabs(a.c) < 1e-12;
}

// The bounding box of the rectangle's image; the whole plane when part of it lies behind the eye.
Rect mapRect(const Transform3D& m, const Rect& r) {
  if (r.isNull()) return Rect::null();
  if (m.m14 == 0 && m.m24 == 0 && m.m34 == 0 && m.m44 == 1 && m.m31 == 0 && m.m32 == 0) {
    // Affine in the plane (the common case): the same sums without the terms that are zero.
    double x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
    for (double cx : {r.minX(), r.maxX()}) {
      for (double cy : {r.minY(), r.maxY()}) {
        double x = cx * m.m11 + cy * m.m21 + m.m41, y = cx * m.m12 + cy * m.m22 + m.m42;
        x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
      }
    }
    return Rect(x1, y1, x2 - x1, y2 - y1);
  }
  const Point corners[4] = {{r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.maxX(), r.maxY()}, {r.minX(), r.maxY()}};
  double x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
  for (const Point& c : corners) {
    Transform3D::Vector4 v = m.apply({c.x, c.y, 0, 1});
    if (!(v.w > 1e-9)) return everything();
    double x = v.x / v.w, y = v.y / v.w;
    x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
  }
  return Rect(x1, y1, x2 - x1, y2 - y1);
}

void setMatrix(cairo_t* cr, const AffineTransform& a) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, a.a, a.b, a.c, a.d, a.tx, a.ty);
  cairo_set_matrix(cr, &m);
}

void setIdentity(cairo_t* cr) { cairo_identity_matrix(cr); }

AffineTransform currentMatrix(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  return AffineTransform{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

// The clip in device units.
Rect deviceClip(cairo_t* cr) {
  cairo_save(cr);
  setIdentity(cr);
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  cairo_restore(cr);
  return Rect(x1, y1, x2 - x1, y2 - y1);
}

// ---- Counting what is written ----

// The pixels of `device` (cr's device space) that cr's clip lets through.
uint64_t clippedArea(cairo_t* cr, const Rect& device) {
  const Box want = roundOut(device.intersection(everything()));
  if (want.empty()) return 0;
  cairo_save(cr);
  setIdentity(cr);
  uint64_t area = 0;
  auto add = [&](const Box& b) {
    const int x1 = std::max(b.x, want.x), y1 = std::max(b.y, want.y);
    const int x2 = std::min(b.x + b.w, want.x + want.w), y2 = std::min(b.y + b.h, want.y + want.h);
    if (x2 > x1 && y2 > y1) area += uint64_t(x2 - x1) * uint64_t(y2 - y1);
  };
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  if (clip->status == CAIRO_STATUS_SUCCESS) {
    for (int i = 0; i < clip->num_rectangles; ++i) {
      const cairo_rectangle_t& r = clip->rectangles[i];
      add(roundOut(Rect(r.x, r.y, r.width, r.height)));
    }
  } else {
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    add(roundOut(Rect(x1, y1, x2 - x1, y2 - y1)));
  }
  cairo_rectangle_list_destroy(clip);
  cairo_restore(cr);
  return area;
}

bool countingWrites() { return DrawCounts::shared().countingWrites.load(std::memory_order_relaxed); }

void countWritten(cairo_t* cr, const Rect& device) {
  if (countingWrites()) DrawCounts::add(DrawCounts::shared().pixelsWritten, clippedArea(cr, device));
}

void countWritten(uint64_t pixels) {
  if (countingWrites()) DrawCounts::add(DrawCounts::shared().pixelsWritten, pixels);
}

// The current path's extent in device space, widened by `reach` user units.
Rect pathOnDevice(cairo_t* cr, double reach = 0) {
  double x1, y1, x2, y2;
  cairo_path_extents(cr, &x1, &y1, &x2, &y2);
  if (!(x2 >= x1) || !(y2 >= y1)) return Rect::null();
  const Rect user = Rect(x1, y1, x2 - x1, y2 - y1).insetBy(-reach, -reach);
  double ux = user.minX(), uy = user.minY(), vx = user.maxX(), vy = user.maxY();
  double px[4] = {ux, vx, vx, ux}, py[4] = {uy, uy, vy, vy};
  double a = INFINITY, b = INFINITY, c = -INFINITY, d = -INFINITY;
  for (int i = 0; i < 4; ++i) {
    cairo_user_to_device(cr, &px[i], &py[i]);
    a = std::min(a, px[i]), b = std::min(b, py[i]), c = std::max(c, px[i]), d = std::max(d, py[i]);
  }
  return Rect(a, b, c - a, d - b);
}

// Cairo's fill, stroke and paint, counting the pixels they ask to be written.
void fillCounted(cairo_t* cr, bool preserve = false) {
  countWritten(cr, pathOnDevice(cr));
  preserve ? cairo_fill_preserve(cr) : cairo_fill(cr);
}
void strokeCounted(cairo_t* cr) {
  countWritten(cr, pathOnDevice(cr, cairo_get_line_width(cr)));
  cairo_stroke(cr);
}
// Paints over `device` (the source's extent), or all the clip lets through.
void paintCounted(cairo_t* cr, double alpha = 1, const Rect& device = everything()) {
  countWritten(cr, device);
  alpha >= 1 ? cairo_paint(cr) : cairo_paint_with_alpha(cr, alpha);
}

// ---- Drawing helpers ----

void setColor(cairo_t* cr, const Color& c) {
  if (c.isPattern() && c.pattern() && c.pattern()->cairoSurface()) {
    // Artwork found by name at another drawing scale: the current scale's file, over the same points.
    const std::shared_ptr<Image> current = c.pattern()->namedAtDrawingScale();
    const Image& img = current ? *current : *c.pattern();
    cairo_pattern_t* p = cairo_pattern_create_for_surface(img.cairoSurface());
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, img.scale(), img.scale());
    cairo_pattern_set_matrix(p, &m);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    return;
  }
  auto cl = [](double v) { return std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0); };
  cairo_set_source_rgba(cr, cl(c.r()), cl(c.g()), cl(c.b()), cl(c.a()));
}

bool paints(const Color& c) { return c.isPattern() || c.a() > 0; }

double cornerRadiusOf(const LayerState& s) {
  double limit = std::min(std::fabs(s.bounds.width()), std::fabs(s.bounds.height())) / 2;
  return std::clamp(s.cornerRadius, 0.0, std::max(0.0, limit));
}

Path roundedBounds(const Rect& r, double radius, unsigned corners) {
  if (radius <= 0 || (corners & 0xF) == 0) return Path::rect(r);
  return Path::roundedRect(r, corners & 0xF, Size{radius, radius});
}

// Where the contents image goes in the bounds, by gravity; the image's size in points is its
// pixel size over the layer's contents scale.
Rect contentsRect(const LayerState& s, const Image& img) {
  const Rect b = s.bounds.standardized();
  bool swap = img.orientation() == ImageOrientation::Left || img.orientation() == ImageOrientation::Right ||
              img.orientation() == ImageOrientation::LeftMirrored || img.orientation() == ImageOrientation::RightMirrored;
  double cs = s.contentsScale > 0 ? s.contentsScale : 1;
  double iw = (swap ? img.pixelHeight() : img.pixelWidth()) / cs, ih = (swap ? img.pixelWidth() : img.pixelHeight()) / cs;
  if (iw <= 0 || ih <= 0) return Rect::null();
  switch (s.contentsGravity) {
    case ContentsGravity::Resize:
      return b;
    case ContentsGravity::ResizeAspect:
    case ContentsGravity::ResizeAspectFill: {
      double k = s.contentsGravity == ContentsGravity::ResizeAspect ? std::min(b.width() / iw, b.height() / ih)
                                                                    : std::max(b.width() / iw, b.height() / ih);
      double w = iw * k, h = ih * k;
      return Rect(b.midX() - w / 2, b.midY() - h / 2, w, h);
    }
    default:
      break;
  }
  double x = b.midX() - iw / 2, y = b.midY() - ih / 2;
  switch (s.contentsGravity) {
    case ContentsGravity::Top: y = b.minY(); break;
    case ContentsGravity::Bottom: y = b.maxY() - ih; break;
    case ContentsGravity::Left: x = b.minX(); break;
    case ContentsGravity::Right: x = b.maxX() - iw; break;
    case ContentsGravity::TopLeft: x = b.minX(), y = b.minY(); break;
    case ContentsGravity::TopRight: x = b.maxX() - iw, y = b.minY(); break;
    case ContentsGravity::BottomLeft: x = b.minX(), y = b.maxY() - ih; break;
    case ContentsGravity::BottomRight: x = b.maxX() - iw, y = b.maxY() - ih; break;
    default: break;
  }
  return Rect(x, y, iw, ih);
}

// The drawing scale when `cr` draws at it, unturned and unstretched (as a layer that is not
// transformed is drawn); 0 otherwise.
double atDrawingScale(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const double k = Image::drawingScale();
  const bool plain = m.xy == 0 && m.yx == 0 && std::fabs(m.xx - k) <= 1e-9 * k && std::fabs(m.yy - k) <= 1e-9 * k;
  return plain ? k : 0;
}

// Fills the current path with the source, at `alpha`.
void fillPathWithAlpha(cairo_t* cr, double alpha) {
  if (alpha < 1) {
    const Rect on = pathOnDevice(cr);
    cairo_clip(cr);
    paintCounted(cr, alpha, on);
  } else {
    fillCounted(cr);
  }
}

struct RegionFree {
  void operator()(cairo_region_t* r) const { cairo_region_destroy(r); }
};
using OwnedRegion = std::unique_ptr<cairo_region_t, RegionFree>;

// A plain colour at `alpha` over a square-cornered user rectangle under a matrix that neither
// turns nor shears: the pixels it covers whole are laid straight over; cairo fills the partly
// covered ones along its edges, as it would fill them anyway. False where cairo is to fill all
// of it (rounded corners: under a clip of the squares around them cairo lays a mask over the
// shape's whole extent, which costs what laying the rest over directly saves).
bool fillDirect(cairo_t* cr, const Rect& user, double radius, unsigned corners, const Color& c, double alpha) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (c.isPattern() || (radius > 0 && (corners & 0xF) != 0) || m.xy != 0 || m.yx != 0 || user.isNull() ||
      user.isEmpty())
    return false;
  double ax = user.minX(), ay = user.minY(), bx = user.maxX(), by = user.maxY();
  cairo_user_to_device(cr, &ax, &ay);
  cairo_user_to_device(cr, &bx, &by);
  const double x0 = std::min(ax, bx), y0 = std::min(ay, by), x1 = std::max(ax, bx), y1 = std::max(ay, by);
  if (!(std::fabs(x0) < kFar && std::fabs(y0) < kFar && std::fabs(x1) < kFar && std::fabs(y1) < kFar)) return false;
  // Whole pixels: the outer box and the inner one, covered whole.
  auto up = [](double v) { return static_cast<int>(std::ceil(v - 1e-6)); };
  auto down = [](double v) { return static_cast<int>(std::floor(v + 1e-6)); };
  const int ox0 = down(x0), oy0 = down(y0), ox1 = up(x1), oy1 = up(y1);
  const int ix0 = up(x0), iy0 = up(y0), ix1 = down(x1), iy1 = down(y1);
  if (!(ix0 < ix1 && iy0 < iy1)) return false;
  auto cl = [](double v) { return std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0); };
  PixelOver::Source source;
  source.solid = true;
  source.r = cl(c.r()), source.g = cl(c.g()), source.b = cl(c.b()), source.a = cl(c.a()) * std::min(alpha, 1.0);
  if (!PixelOver::draw(cr, source, ix0, iy0, ix1, iy1)) return false;
  countWritten(cr, Rect(ox0, oy0, ox1 - ox0, oy1 - oy0));
  const cairo_rectangle_int_t outer{ox0, oy0, ox1 - ox0, oy1 - oy0}, inner{ix0, iy0, ix1 - ix0, iy1 - iy0};
  OwnedRegion rest(cairo_region_create_rectangle(&outer));
  cairo_region_subtract_rectangle(rest.get(), &inner);
  const int n = cairo_region_num_rectangles(rest.get());
  if (n == 0) return true;
  // Each rectangle left of it filled on its own: filled together, or under a clip of several,
  // their edges would be drawn through a mask over the extent of them all.
  cairo_save(cr);
  cairo_set_source_rgba(cr, source.r, source.g, source.b, source.a);
  cairo_identity_matrix(cr);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(rest.get(), i, &r);
    const double a0 = std::max<double>(x0, r.x), b0 = std::max<double>(y0, r.y);
    const double a1 = std::min<double>(x1, r.x + r.width), b1 = std::min<double>(y1, r.y + r.height);
    if (a1 > a0 && b1 > b0) {
      cairo_new_path(cr);
      cairo_rectangle(cr, a0, b0, a1 - a0, b1 - b0);
      cairo_fill(cr);
    }
  }
  cairo_restore(cr);
  return true;
}

// A picture reduced upright by m (its pixels to the device's) to between half and whole, over a
// target clipped to whole pixels, with cr's source its pattern: the pixels it covers whole are
// sampled bilinearly straight onto the target, as a layer turned in perspective is; cairo draws
// those along its edges, which it covers in part. False, with nothing drawn, where cairo is to
// draw all of it, and without AVX2 (pixman's own bilinear is as quick then).
bool sampleReduced(cairo_t* cr, const Image& img, const cairo_matrix_t& given) {
  // A shear of a rounding error (a 3D transform flattened) is no shear.
  if (!PixelOver::usesAvx2() || std::fabs(given.xy) > 1e-12 || std::fabs(given.yx) > 1e-12) return false;
  cairo_matrix_t m = given;
  m.xy = m.yx = 0;
  if (!(m.xx > 0 && m.xx <= 1 + 1e-9) || !(m.yy > 0 && m.yy <= 1 + 1e-9)) return false;
  const double x0 = m.x0, y0 = m.y0, x1 = m.x0 + m.xx * img.pixelWidth(), y1 = m.y0 + m.yy * img.pixelHeight();
  if (!(std::fabs(x0) < kFar && std::fabs(y0) < kFar && std::fabs(x1) < kFar && std::fabs(y1) < kFar)) return false;
  const int ix0 = static_cast<int>(std::ceil(x0)), iy0 = static_cast<int>(std::ceil(y0));
  const int ix1 = static_cast<int>(std::floor(x1)), iy1 = static_cast<int>(std::floor(y1));
  if (ix1 <= ix0 || iy1 <= iy0) return false;
  // Within each rectangle of the clip (whole pixels, or cairo draws it all).
  cairo_surface_t* target = cairo_get_group_target(cr);
  std::vector<PixelOver::Box> clip;
  int dx = 0, dy = 0;
  if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER || cairo_has_current_point(cr) ||
      !PixelOver::clipBoxes(cr, clip, dx, dy) || cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
    return false;
  std::vector<Box> boxes;
  for (const PixelOver::Box& c : clip) {
    const int bx0 = std::max(c.x0 - dx, ix0), by0 = std::max(c.y0 - dy, iy0);
    const int bx1 = std::min(c.x1 - dx, ix1), by1 = std::min(c.y1 - dy, iy1);
    if (bx1 > bx0 && by1 > by0) boxes.push_back(Box{bx0, by0, bx1 - bx0, by1 - by0});
  }
  cairo_surface_flush(target);
  uint32_t* pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
  const ptrdiff_t stride = cairo_image_surface_get_stride(target) / 4;
  for (const Box& b : boxes) {
    const double g[3][3] = {{1 / m.xx, 0, (b.x - m.x0) / m.xx}, {0, 1 / m.yy, (b.y - m.y0) / m.yy}, {0, 0, 1}};
    const PerspectiveSampler::Pixels out{pixels + (b.y + dy) * stride + (b.x + dx), b.w, b.h, stride};
    // Only the first can be refused (the source's format): nothing is drawn then.
    if (!PerspectiveSampler::sample(img.cairoSurface(), g, out, true)) return false;
    countWritten(uint64_t(b.w) * uint64_t(b.h));
  }
  cairo_surface_mark_dirty(target);
  // The edges, each on its own under a clip of its pixels.
  const cairo_rectangle_int_t outer{static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)),
                                    static_cast<int>(std::ceil(x1)) - static_cast<int>(std::floor(x0)),
                                    static_cast<int>(std::ceil(y1)) - static_cast<int>(std::floor(y0))},
      inner{ix0, iy0, ix1 - ix0, iy1 - iy0};
  OwnedRegion edges(cairo_region_create_rectangle(&outer));
  cairo_region_subtract_rectangle(edges.get(), &inner);
  for (int i = 0, n = cairo_region_num_rectangles(edges.get()); i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(edges.get(), i, &r);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_clip(cr);
    cairo_set_matrix(cr, &m);
    cairo_rectangle(cr, 0, 0, img.pixelWidth(), img.pixelHeight());
    fillCounted(cr);
    cairo_restore(cr);
  }
  return true;
}

// Draws the image upright, stretched over r, with hard edges, at `alpha`.
void paintImage(cairo_t* cr, const Image& source, const Rect& given, double alpha = 1) {
  // Artwork found by name at another drawing scale: the current scale's file, over the same rect.
  std::shared_ptr<const Image> up = source.namedAtDrawingScale();
  const Image* img = up ? up.get() : &source;
  // At the drawing scale a picture is drawn one to one from its copy resampled, once, to the pixels
  // it covers (the pixel grid's length of its rect, already on whole pixels), rather than resampled at every frame.
  // A picture whose pixels are those of the rect but for the pixel its far edges are put on
  // (artwork painted at the drawing scale, a copy made at another place on the grid) is drawn one
  // to one with a row or column in its middle taken twice or left out: its features no more than
  // half a pixel from where a resampled copy puts them, and no copy made.
  Rect r = given;
  if (const double k = atDrawingScale(cr); k > 0 && !r.isNull() && !r.isEmpty()) {
    const int pw = static_cast<int>(pixelLength(r.width(), k)), ph = static_cast<int>(pixelLength(r.height(), k));
    auto near = [&](const Image* i) {
      return i->orientation() == ImageOrientation::Up && Image::withinAPixel(i->pixelWidth(), pw) &&
             Image::withinAPixel(i->pixelHeight(), ph);
    };
    if (!near(img))
      if (auto copy = img->resampledFor(r.size)) up = copy, img = up.get();
    if (near(img) && (img->pixelWidth() != pw || img->pixelHeight() != ph)) {
      double x = r.x(), y = r.y();
      cairo_user_to_device(cr, &x, &y);
      cairo_save(cr);
      setIdentity(cr);
      paintAPixelApart(cr, *img, static_cast<int>(pixelEdge(x)), static_cast<int>(pixelEdge(y)), pw, ph, alpha);
      cairo_restore(cr);
      return;
    }
    if (near(img)) r = Rect(r.x(), r.y(), pw / k, ph / k);
  }
  if (img->orientation() != ImageOrientation::Up) {
    up = img->upright();
    img = up.get();
  }
  if (!img || !img->cairoSurface() || img->pixelWidth() <= 0 || img->pixelHeight() <= 0) return;
  if (r.isNull() || r.isEmpty()) return;
  double sx = r.width() / img->pixelWidth(), sy = r.height() / img->pixelHeight();
  cairo_save(cr);
  cairo_translate(cr, r.x(), r.y());
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, img->cairoSurface(), 0, 0);
  cairo_pattern_t* p = cairo_get_source(cr);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  // One image pixel per device pixel is copied, on whole pixels: an image drawn at the scale it is
  // shown at (a layer's drawn content, artwork at the drawing scale) lands on the nearest pixel
  // rather than being resampled at a fractional scale's fractional positions.
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const bool oneToOne = std::fabs(std::fabs(m.xx) - 1) < 1e-9 && std::fabs(std::fabs(m.yy) - 1) < 1e-9 && m.xy == 0 &&
                        m.yx == 0;
  if (oneToOne && (m.x0 != pixelEdge(m.x0) || m.y0 != pixelEdge(m.y0))) {
    m.x0 = pixelEdge(m.x0);
    m.y0 = pixelEdge(m.y0);
    cairo_set_matrix(cr, &m);
  }
  // Upright one to one: its pixels laid over as they are.
  if (oneToOne && m.xx > 0 && m.yy > 0 && std::fabs(m.x0) < kFar && std::fabs(m.y0) < kFar) {
    PixelOver::Source source;
    source.image = img->cairoSurface(), source.x = int(std::lround(m.x0)), source.y = int(std::lround(m.y0));
    source.alpha = alpha;
    if (PixelOver::draw(cr, source, source.x, source.y, source.x + img->pixelWidth(), source.y + img->pixelHeight())) {
      countWritten(cr, Rect(source.x, source.y, img->pixelWidth(), img->pixelHeight()));
      cairo_restore(cr);
      return;
    }
  }
  // Otherwise filtered; a reduction to no less than half (the double artwork at a scale between 1
  // and 2) bilinearly, which at that ratio still reads every source pixel.
  const double reduction = std::min(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
  cairo_pattern_set_filter(p, oneToOne ? CAIRO_FILTER_NEAREST
                              : reduction >= 0.5 - 1e-9 ? CAIRO_FILTER_BILINEAR
                                                        : CAIRO_FILTER_GOOD);
  if (!oneToOne && alpha >= 1 && reduction >= 0.5 - 1e-9 && sampleReduced(cr, *img, m)) {
    cairo_restore(cr);
    return;
  }
  cairo_rectangle(cr, 0, 0, img->pixelWidth(), img->pixelHeight());
  fillPathWithAlpha(cr, alpha);
  cairo_restore(cr);
}

// Draws a layer's drawn content, placed at r (bounds space, as drawnRect gives it) and shown
// within `area` (the bounds inset as drawn), with its edges on whole pixels. Content drawn at
// the scale it is shown at is copied one to one from the pixel its corner lands on (its partly
// covered last column and row were filled when it was drawn, see Layer::displayIfNeeded).
// Anything else is drawn by paintImage: stretched over its rectangle on whole pixels, or, turned,
// as it always was.
void paintDrawn(cairo_t* cr, const Image& img, const AffineTransform& a, const Rect& r, const Rect& area, double alpha) {
  const Rect shown = onPixels(a, area);
  const double k = img.scale();
  const int pw = img.pixelWidth(), ph = img.pixelHeight();
  cairo_surface_t* surface = img.cairoSurface();
  const bool oneToOne = snaps(a) && surface && img.orientation() == ImageOrientation::Up && !img.namedAtDrawingScale() &&
                        k > 0 && std::fabs(a.a - k) < 1e-9 && std::fabs(a.d - k) < 1e-9 && pw > 0 && ph > 0 &&
                        std::fabs(r.width() * k - pw) < 1e-6 && std::fabs(r.height() * k - ph) < 1e-6;
  if (!snaps(a)) {
    // Turned: drawn as it always was, with its own sampling.
    paintImage(cr, img, r, alpha);
    return;
  }
  if (!oneToOne) {
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, shown.x(), shown.y(), shown.width(), shown.height());
    cairo_clip(cr);
    paintImage(cr, img, onPixels(a, r), alpha);
    cairo_restore(cr);
    return;
  }
  const Rect rr = r.standardized();
  const double x0 = pixelEdge(a.a * rr.minX() + a.tx), y0 = pixelEdge(a.d * rr.minY() + a.ty);
  const Point d0 = a.apply(Point{shown.minX(), shown.minY()}), d1 = a.apply(Point{shown.maxX(), shown.maxY()});
  cairo_save(cr);
  setIdentity(cr);
  cairo_set_source_surface(cr, surface, x0, y0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_new_path(cr);
  // Within the bitmap: the shown area (on the pixel grid already, but for the error of mapping it
  // back and forth) is no larger than it.
  const Rect on = pixelAligned(Rect(d0.x, d0.y, d1.x - d0.x, d1.y - d0.y));
  const double x1 = std::max(on.minX(), x0), y1 = std::max(on.minY(), y0);
  const double x2 = std::min(on.maxX(), x0 + pw), y2 = std::min(on.maxY(), y0 + ph);
  if (x2 > x1 && y2 > y1) {
    PixelOver::Source source;
    source.image = surface, source.x = int(std::lround(x0)), source.y = int(std::lround(y0)), source.alpha = alpha;
    if (PixelOver::draw(cr, source, int(std::lround(x1)), int(std::lround(y1)), int(std::lround(x2)),
                        int(std::lround(y2)))) {
      countWritten(cr, Rect(x1, y1, x2 - x1, y2 - y1));
    } else {
      cairo_rectangle(cr, x1, y1, x2 - x1, y2 - y1);
      fillPathWithAlpha(cr, alpha);
    }
  }
  cairo_restore(cr);
}

void applyStroke(cairo_t* cr, const LayerState& s) {
  cairo_set_line_width(cr, s.lineWidth);
  cairo_set_line_cap(cr, s.lineCap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                         : s.lineCap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                        : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, s.lineJoin == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                          : s.lineJoin == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                          : CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 10);
  // Cairo refuses (and stays broken after) a pattern of zeros or negative lengths.
  double sum = 0;
  bool valid = !s.lineDashPattern.empty();
  for (double d : s.lineDashPattern) {
    if (!std::isfinite(d) || d < 0) valid = false;
    sum += d;
  }
  if (valid && sum > 0)
    cairo_set_dash(cr, s.lineDashPattern.data(), static_cast<int>(s.lineDashPattern.size()),
                   std::isfinite(s.lineDashPhase) ? s.lineDashPhase : 0);
  else
    cairo_set_dash(cr, nullptr, 0, 0);
}

// Replaces the current path by the part from `start` to `end` (fractions of its whole length).
void trimPath(cairo_t* cr, double start, double end) {
  cairo_path_t* flat = cairo_copy_path_flat(cr);
  cairo_new_path(cr);
  if (!flat || flat->status != CAIRO_STATUS_SUCCESS) {
    if (flat) cairo_path_destroy(flat);
    return;
  }
  struct Sub {
    std::vector<Point> pts;
    bool closed = false;
  };
  std::vector<Sub> subs;
  for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
    const cairo_path_data_t* d = &flat->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        subs.push_back({{{d[1].point.x, d[1].point.y}}, false});
        break;
      case CAIRO_PATH_LINE_TO:
        if (subs.empty()) subs.emplace_back();
        subs.back().pts.push_back({d[1].point.x, d[1].point.y});
        break;
      case CAIRO_PATH_CLOSE_PATH:
        if (!subs.empty() && !subs.back().pts.empty()) {
          subs.back().closed = true;
          subs.back().pts.push_back(subs.back().pts.front());
        }
        break;
      default:
        break;
    }
  }
  cairo_path_destroy(flat);
  double total = 0;
  for (const Sub& s : subs)
    for (size_t k = 1; k < s.pts.size(); ++k) total += std::hypot(s.pts[k].x - s.pts[k - 1].x, s.pts[k].y - s.pts[k - 1].y);
  if (total <= 0) return;
  double a = std::clamp(start, 0.0, 1.0) * total, b = std::clamp(end, 0.0, 1.0) * total;
  double at = 0;
  for (const Sub& s : subs) {
    double subStart = at;
    bool pen = false;
    for (size_t k = 1; k < s.pts.size(); ++k) {
      Point p0 = s.pts[k - 1], p1 = s.pts[k];
      double len = std::hypot(p1.x - p0.x, p1.y - p0.y);
      double lo = std::max(a, at), hi = std::min(b, at + len);
      if (hi > lo || (len == 0 && at >= a && at <= b && pen)) {
        auto lerp = [&](double t) {
          double f = len > 0 ? (t - at) / len : 0;
          return Point{p0.x + (p1.x - p0.x) * f, p0.y + (p1.y - p0.y) * f};
        };
        Point q0 = lerp(lo), q1 = lerp(hi);
        if (!pen) cairo_move_to(cr, q0.x, q0.y);
        cairo_line_to(cr, q1.x, q1.y);
        pen = true;
      } else if (at + len > b) {
        pen = false;
      }
      at += len;
    }
    if (s.closed && subStart >= a && at <= b) cairo_close_path(cr);
  }
}

// A scratch context for measuring paths.
cairo_t* scratch() {
  struct Scratch {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    ~Scratch() {
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
    }
  };
  static thread_local Scratch s;
  return s.cr;
}

bool strokes(const LayerState& s) {
  return s.strokeColor && paints(*s.strokeColor) && s.lineWidth > 0 && s.strokeEnd > s.strokeStart;
}
bool fills(const LayerState& s) { return s.fillColor && paints(*s.fillColor); }

Rect shapeExtent(const LayerState& s) {
  if (!s.path || s.path->isEmpty()) return Rect::null();
  cairo_t* cr = scratch();
  cairo_new_path(cr);
  s.path->appendTo(cr);
  Rect r = Rect::null();
  double x1, y1, x2, y2;
  if (fills(s)) {
    cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
    if (x2 > x1 && y2 > y1) r = r.unionWith(Rect(x1, y1, x2 - x1, y2 - y1));
  }
  if (strokes(s)) {
    applyStroke(cr, s);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
    if (x2 > x1 && y2 > y1) r = r.unionWith(Rect(x1, y1, x2 - x1, y2 - y1));
  }
  cairo_new_path(cr);
  return r;
}

bool castsShadow(const LayerState& s) { return s.shadowOpacity > 0 && s.shadowColor.a() > 0 && s.shadowRadius >= 0; }

cairo_surface_t* newSurface(int w, int h) {
  if (w <= 0 || h <= 0 || w > kMaxOffscreenSide || h > kMaxOffscreenSide || double(w) * h > kMaxOffscreenPixels) {
    KT_LOG("offscreen of %dx%d pixels skipped", w, h);
    return nullptr;
  }
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return s;
}

// An offscreen of a frame's drawing, over memory of the shared pool, given back to it when the
// surface goes; null where it would be too large.
OwnedSurface offscreen(int w, int h, OffscreenPool::Start start) {
  if (w <= 0 || h <= 0 || w > kMaxOffscreenSide || h > kMaxOffscreenSide || double(w) * h > kMaxOffscreenPixels) {
    KT_LOG("offscreen of %dx%d pixels skipped", w, h);
    return {};
  }
  return OffscreenPool::shared().surface(CAIRO_FORMAT_ARGB32, w, h, start);
}

constexpr OffscreenPool::Start kClear = OffscreenPool::Start::Clear;

// Paints a surface whose top left sits at device point (x, y).
void paintAt(cairo_t* cr, cairo_surface_t* s, double x, double y) {
  cairo_save(cr);
  setIdentity(cr);
  cairo_set_source_surface(cr, s, x, y);
  bool whole = x == std::round(x) && y == std::round(y);
  cairo_pattern_set_filter(cairo_get_source(cr), whole ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
  paintCounted(cr, 1, Rect(x, y, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)));
  cairo_restore(cr);
}

// A context on an offscreen w x h pixels, clipped to all of them: a clip of whole pixels, on which
// PixelOver lays pixels over directly.
cairo_t* wholeClipped(cairo_surface_t* s, int w, int h) {
  cairo_t* cr = cairo_create(s);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_clip(cr);
  return cr;
}

// ---- Clearing what a frame redraws ----

// While a frame is drawn, its surface carries the region of its pixels (in the surface's own
// pixels) that the frame redraws and that are not cleared yet. A turned layer drawn straight onto
// pixels all still to be cleared writes its box whole, transparent around it, which is what
// clearing and then laying it over would give, in one pass; only what such layers leave is then
// cleared. Anything else that draws on the surface, or reads it, clears all that is left first.
const cairo_user_data_key_t kUnclearedKey{};

cairo_region_t* uncleared(cairo_surface_t* target) {
  return static_cast<cairo_region_t*>(cairo_surface_get_user_data(target, &kUnclearedKey));
}

// Makes a rectangle of an ARGB32 image surface's pixels transparent.
void clearPixels(cairo_surface_t* target, const cairo_rectangle_int_t& r) {
  if (r.width <= 0 || r.height <= 0) return;
  countWritten(uint64_t(r.width) * uint64_t(r.height));
  cairo_surface_flush(target);
  unsigned char* data = cairo_image_surface_get_data(target);
  const ptrdiff_t stride = cairo_image_surface_get_stride(target);
  for (int y = r.y; y < r.y + r.height; ++y) std::memset(data + y * stride + ptrdiff_t(r.x) * 4, 0, size_t(r.width) * 4);
  cairo_surface_mark_dirty_rectangle(target, r.x, r.y, r.width, r.height);
}

// Clears the part of `area` still to be cleared on `target`; it is no longer left.
void clearWithin(cairo_surface_t* target, cairo_region_t* left, const cairo_rectangle_int_t& area) {
  cairo_region_t* part = cairo_region_copy(left);
  cairo_region_intersect_rectangle(part, &area);
  for (int i = 0, n = cairo_region_num_rectangles(part); i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(part, i, &r);
    clearPixels(target, r);
  }
  cairo_region_destroy(part);
  cairo_region_subtract_rectangle(left, &area);
}

// A layer about to be drawn whose background paints every pixel of its bounds over whatever lies
// there (an opaque colour, square corners, the bounds on whole pixels, nothing drawn or read
// before it: no shadow, no backdrop, no group): those pixels within cr's clip need no clearing
// first. A window's or a screen's background so spares the frame clearing what it paints anyway.
void leaveToOpaqueBackground(cairo_t* cr, const LayerState& s, const AffineTransform& a) {
  cairo_region_t* left = uncleared(cairo_get_group_target(cr));
  if (!left || cairo_region_is_empty(left) || !snaps(a) || !s.backgroundColor) return;
  const Color& c = *s.backgroundColor;
  if (c.isPattern() || !(c.a() >= 1) || s.opacity < 1 || cornerRadiusOf(s) > 0 || s.backdropBlurRadius > 0 ||
      (s.shadowOpacity > 0 && s.shadowColor.a() > 0 && s.shadowRadius >= 0) || s.kind == LayerKind::Transform)
    return;
  const Rect b = s.bounds.standardized();
  const Rect d = pixelAligned(Rect(a.a * b.x() + a.tx, a.d * b.y() + a.ty, a.a * b.width(), a.d * b.height()));
  if (!(d.width() >= 1) || !(d.height() >= 1) || !(std::fabs(d.x()) < kFar) || !(std::fabs(d.y()) < kFar)) return;
  const cairo_rectangle_int_t painted{int(d.x()), int(d.y()), int(d.width()), int(d.height())};
  // Only what the clip lets through is painted: the clip's whole pixels, where it is rectangles.
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  cairo_restore(cr);
  if (clip->status == CAIRO_STATUS_SUCCESS) {
    cairo_region_t* covered = cairo_region_create();
    for (int i = 0; i < clip->num_rectangles; ++i) {
      const cairo_rectangle_t& r = clip->rectangles[i];
      const int x0 = int(std::ceil(r.x - 1e-6)), y0 = int(std::ceil(r.y - 1e-6));
      const int x1 = int(std::floor(r.x + r.width + 1e-6)), y1 = int(std::floor(r.y + r.height + 1e-6));
      if (x1 <= x0 || y1 <= y0) continue;
      const cairo_rectangle_int_t ri{x0, y0, x1 - x0, y1 - y0};
      cairo_region_union_rectangle(covered, &ri);
    }
    cairo_region_intersect_rectangle(covered, &painted);
    cairo_region_subtract(left, covered);
    cairo_region_destroy(covered);
  }
  cairo_rectangle_list_destroy(clip);
}

// Clears all that is left to clear of cr's target, before something draws on it or reads it.
void clearUncleared(cairo_t* cr) {
  cairo_surface_t* target = cairo_get_group_target(cr);
  cairo_region_t* left = uncleared(target);
  if (!left || cairo_region_is_empty(left)) return;
  cairo_rectangle_int_t all;
  cairo_region_get_extents(left, &all);
  clearWithin(target, left, all);
}

// ---- The tree of one frame ----

struct Node {
  Layer* layer = nullptr;
  const LayerState* state = nullptr;    // the layer's model, or `animated` while animations apply
  std::unique_ptr<LayerState> animated; // its presentation values, when it has animations
  Transform3D local;                    // bounds space → the superlayer's bounds space (flattened)
  std::shared_ptr<const Image> drawn;   // the layer's drawn content
  EdgeInsets drawnInsets;               // where it lies: the bounds inset so
  std::vector<Node> children;           // in drawing order
  std::vector<Node> mask;               // none or one
  Rect body = Rect::null();             // own drawing and sublayers, bounds space
  Rect extent = Rect::null();           // everything drawn, shadow and clipping included
  bool visible = true;
  uint64_t revision = 0;
  bool animating = false;               // an animation of it (or of its mask) runs
  bool loops = false;                   // only animations of its own that repeat without end run
  bool redisplayed = false;             // its content was drawn again this frame
  uint64_t subtree = 0;                 // revisions of it, its mask and its sublayers, folded
  bool subtreeAnimating = false;        // something in the subtree animates
  std::unique_ptr<Layer::TransitionFrame> transition;  // a transition in progress on it
  // Of a frame's pixels (its own surface's), those the node can show in: the frame's damage less
  // what opaque layers drawn over it cover; null for the whole damage. `shownOwn` is the same for
  // its background and content, which its sublayers are drawn over too.
  const cairo_region_t* shown = nullptr;
  const cairo_region_t* shownOwn = nullptr;

  const LayerState& st() const { return *state; }
};

// The shape's extent, measured again only when the path or the stroke changed.
Rect cachedShapeExtent(const Node& n, CompositorCache* cache) {
  const LayerState& s = n.st();
  if (!cache || !s.path || s.path->isEmpty()) return shapeExtent(s);
  std::weak_ptr<const Layer> id = n.layer->weak_from_this();
  if (id.expired()) return shapeExtent(s);
  CompositorCache::Shape& e = cache->shapes[id];
  bool f = fills(s), st = strokes(s);
  bool strokeChanged = st && (e.lineWidth != s.lineWidth || e.cap != s.lineCap || e.join != s.lineJoin);
  if (e.used == 0 || e.fills != f || e.strokes != st || strokeChanged || !(e.path == *s.path)) {
    e.path = *s.path;
    e.fills = f;
    e.strokes = st;
    e.lineWidth = s.lineWidth;
    e.cap = s.lineCap;
    e.join = s.lineJoin;
    e.extent = shapeExtent(s);
  }
  e.used = cache->frame;
  return e.extent;
}

// Where a layer's drawn content lies: from the corner of its bounds (inset as drawn) at the
// content's own scale. Its bitmap is the bounds' pixels rounded up, the last column and row partly
// covered, so that content drawn at the scale it is shown at is copied pixel for pixel rather than
// stretched by a fraction of a pixel and resampled. Stretched over the inset bounds when their
// size has changed since it was drawn.
Rect drawnRect(const LayerState& s, const Node& n) {
  const Rect r = s.bounds.standardized().insetBy(n.drawnInsets);
  const Image& img = *n.drawn;
  const double k = img.scale();
  if (!(k > 0) || !std::isfinite(k)) return r;
  // As Context::bitmap sizes it.
  if (pixelLength(r.width(), k) != img.pixelWidth() || pixelLength(r.height(), k) != img.pixelHeight())
    return r;
  return Rect(r.x(), r.y(), img.pixelWidth() / k, img.pixelHeight() / k);
}

Rect ownExtent(const Node& n, CompositorCache* cache) {
  const LayerState& s = n.st();
  if (s.kind == LayerKind::Transform) return Rect::null();
  Rect r = Rect::null();
  Rect b = s.bounds.standardized();
  if ((s.backgroundColor && paints(*s.backgroundColor)) || (s.borderWidth > 0 && paints(s.borderColor)) || n.drawn ||
      (s.kind == LayerKind::Gradient && !s.colors.empty()) || s.backdropBlurRadius > 0)
    r = b;
  if (n.drawn) r = r.unionWith(drawnRect(s, n));
  if (!n.drawn && s.contents) r = r.unionWith(contentsRect(s, *s.contents));
  if (s.kind == LayerKind::Shape) r = r.unionWith(cachedShapeExtent(n, cache));
  return r;
}

void computeExtent(Node& n, CompositorCache* cache) {
  if (!n.visible) return;
  Rect r = ownExtent(n, cache);
  for (const Node& c : n.children)
    if (c.visible) r = r.unionWith(mapRect(c.local, c.extent));
  n.body = r;
  const LayerState& s = n.st();
  if (castsShadow(s)) {
    Rect base = s.shadowPath ? s.shadowPath->boundingBox() : r;
    if (!base.isNull()) {
      double m = s.shadowRadius * 1.5 + 1;
      r = r.unionWith(base.offsetBy(s.shadowOffset.width, s.shadowOffset.height).insetBy(-m, -m));
    }
  }
  if (s.masksToBounds) r = r.intersection(s.bounds.standardized());
  if (!n.mask.empty()) r = r.intersection(n.mask[0].visible ? mapRect(n.mask[0].local, n.mask[0].extent) : Rect::null());
  n.extent = r;
}

// ---- What opaque layers cover ----

// The surface a frame is drawn on while it is drawn: regions of what shows (Node::shown) are in its
// pixels, and apply only to drawing straight onto it.
thread_local cairo_surface_t* t_frameTarget = nullptr;

bool onFrame(cairo_t* cr) { return t_frameTarget && cairo_get_group_target(cr) == t_frameTarget; }

// Clips cr to the region's pixels.
void clipToRegion(cairo_t* cr, const cairo_region_t* region) {
  cairo_matrix_t kept;
  cairo_get_matrix(cr, &kept);
  setIdentity(cr);
  cairo_new_path(cr);
  for (int i = 0, n = cairo_region_num_rectangles(region); i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  }
  cairo_clip(cr);
  cairo_set_matrix(cr, &kept);
}

// The whole pixels within a device rectangle.
cairo_rectangle_int_t pixelsWithin(const Rect& d) {
  if (d.isNull() || !(std::fabs(d.minX()) < kFar) || !(std::fabs(d.minY()) < kFar) || !(std::fabs(d.maxX()) < kFar) ||
      !(std::fabs(d.maxY()) < kFar))
    return {0, 0, 0, 0};
  const int x0 = int(std::ceil(d.minX() - 1e-6)), y0 = int(std::ceil(d.minY() - 1e-6));
  const int x1 = int(std::floor(d.maxX() + 1e-6)), y1 = int(std::floor(d.maxY() + 1e-6));
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// The frame's pixels a layer drawn at `a` (axis-aligned) paints opaque itself: its background
// of an opaque colour, on its bounds on whole pixels (its rounded corners left out), or its
// contents, a picture known opaque (no alpha) stretched over its bounds. Empty for anything else.
cairo_region_t* ownOpaque(const Node& n, const AffineTransform& a) {
  cairo_region_t* r = cairo_region_create();
  const LayerState& s = n.st();
  if (!snaps(a) || s.kind == LayerKind::Transform) return r;
  const Rect b = s.bounds.standardized();
  if (s.backgroundColor && !s.backgroundColor->isPattern() && s.backgroundColor->a() >= 1) {
    const Rect d = mapRect(Transform3D::fromAffine(a), onPixels(a, b));
    const double radius = cornerRadiusOf(s);
    if (radius > 0 && (s.maskedCorners & 0xF) != 0) {
      // The cross within the corners' arcs.
      const double rx = radius * a.a, ry = radius * a.d;
      const cairo_rectangle_int_t across = pixelsWithin(d.insetBy(0, ry)), down = pixelsWithin(d.insetBy(rx, 0));
      cairo_region_union_rectangle(r, &across);
      cairo_region_union_rectangle(r, &down);
    } else {
      const cairo_rectangle_int_t all = pixelsWithin(d);
      cairo_region_union_rectangle(r, &all);
    }
  }
  if (!n.drawn && s.contents && s.contents->cairoSurface() &&
      cairo_image_surface_get_format(s.contents->cairoSurface()) == CAIRO_FORMAT_RGB24 &&
      s.contents->orientation() == ImageOrientation::Up) {
    Rect c = onPixels(a, contentsRect(s, *s.contents));
    if (s.masksToBounds) c = c.intersection(b);
    // A pixel in from its edges, which sampling may leave partly covered.
    const cairo_rectangle_int_t in = pixelsWithin(mapRect(Transform3D::fromAffine(a), c).insetBy(1, 1));
    cairo_region_union_rectangle(r, &in);
  }
  return r;
}

// Whether a backdrop blur is drawn in the tree: it reads what lies under it, covered or not.
bool readsBackdrop(const Node& n) {
  if (!n.visible) return false;
  if (n.st().backdropBlurRadius > 0) return true;
  for (const Node& c : n.children)
    if (readsBackdrop(c)) return true;
  return false;
}

// What one frame's drawing leaves out under opaque layers, worked out front to back before it is
// drawn: each node's Node::shown, and `covered`, all the opaque layers cover.
struct Occlusion {
  const cairo_region_t* damage = nullptr;
  cairo_region_t* covered = nullptr;
  std::vector<OwnedRegion> regions;

  // The damage less what is covered so far, within `box` (the device pixels a node can draw in;
  // null: anywhere); null when nothing covered lies there, so the frame's own clip to the damage
  // is all it needs. Kept within the box, the region has few rectangles, and clipping to it costs
  // little.
  const cairo_region_t* shownNow(const cairo_rectangle_int_t* box) {
    if (box) {
      if (cairo_region_contains_rectangle(covered, box) == CAIRO_REGION_OVERLAP_OUT) return nullptr;
    } else {
      cairo_rectangle_int_t e;
      cairo_region_get_extents(covered, &e);
      if (cairo_region_contains_rectangle(damage, &e) == CAIRO_REGION_OVERLAP_OUT) return nullptr;
    }
    cairo_region_t* r = cairo_region_copy(damage);
    if (box) cairo_region_intersect_rectangle(r, box);
    cairo_region_subtract(r, covered);
    regions.emplace_back(r);
    return r;
  }

  // n is drawn through m straight onto the frame; `limit`: the device rectangle its ancestors clip
  // it to, which what it covers stays within (null: it covers nothing).
  void visit(Node& n, const Transform3D& m, const cairo_rectangle_int_t* limit) {
    if (!n.visible || n.extent.isNull()) return;
    AffineTransform a;
    const bool flat = affineOf(m, a);
    // Where the subtree can draw on the frame: its extent, with two pixels more each side for
    // edges put on whole pixels and for sampling (a projection's is not worked out).
    Box drawn;
    if (flat) drawn = roundOut(mapRect(Transform3D::fromAffine(a), n.extent).insetBy(-2, -2));
    const cairo_rectangle_int_t box{drawn.x, drawn.y, drawn.w, drawn.h};
    const cairo_rectangle_int_t* within = flat && !drawn.empty() ? &box : nullptr;
    n.shown = shownNow(within);
    if (n.shown && cairo_region_is_empty(n.shown)) return;  // all of it covered
    const LayerState& s = n.st();
    // Drawn in one piece (a group, a shadow cast by its drawing, a transition, a projection):
    // clipped as a whole, it covers nothing.
    if (!flat || n.transition || s.opacity < 1 || !n.mask.empty() || castsShadow(s)) return;
    cairo_rectangle_int_t inner{};
    const cairo_rectangle_int_t* childLimit = limit;
    if (limit && s.masksToBounds) {
      if (cornerRadiusOf(s) > 0 || !snaps(a)) {
        childLimit = nullptr;
      } else {
        inner = pixelsWithin(mapRect(m, onPixels(a, s.bounds.standardized())));
        const int x0 = std::max(inner.x, limit->x), y0 = std::max(inner.y, limit->y);
        const int x1 = std::min(inner.x + inner.width, limit->x + limit->width);
        const int y1 = std::min(inner.y + inner.height, limit->y + limit->height);
        inner = {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
        childLimit = &inner;
      }
    }
    for (auto c = n.children.rbegin(); c != n.children.rend(); ++c) visit(*c, c->local.concat(m), childLimit);
    n.shownOwn = shownNow(within);
    if (!limit) return;
    cairo_region_t* own = ownOpaque(n, a);
    cairo_region_intersect_rectangle(own, limit);
    cairo_region_union(covered, own);
    cairo_region_destroy(own);
  }
};

// ---- Rendering ----

void renderNode(cairo_t* cr, const Node& n, const Transform3D& m, const Rect& cull, CompositorCache* cache);

// alpha < 1 only for a layer that draws a background or an image and nothing else: painted
// straight at that alpha, which is what a group at that opacity would give.
void drawOwn(cairo_t* cr, const Node& n, const AffineTransform& a, double alpha = 1) {
  const LayerState& s = n.st();
  const Rect b = s.bounds.standardized();
  double radius = cornerRadiusOf(s);
  const bool clipped = n.shownOwn && onFrame(cr);
  if (clipped && cairo_region_is_empty(n.shownOwn)) return;  // its sublayers cover it
  cairo_save(cr);
  if (clipped) clipToRegion(cr, n.shownOwn);
  setMatrix(cr, a);
  // The edges of what fills the bounds on whole pixels.
  const Rect snapped = onPixels(a, b);
  if (s.backgroundColor && paints(*s.backgroundColor) &&
      !fillDirect(cr, snapped, radius, s.maskedCorners, *s.backgroundColor, alpha)) {
    cairo_new_path(cr);
    roundedBounds(snapped, radius, s.maskedCorners).appendTo(cr);
    const Color& c = *s.backgroundColor;
    if (alpha >= 1) {
      setColor(cr, c);
      fillCounted(cr);
    } else if (c.isPattern()) {
      setColor(cr, c);
      cairo_save(cr);
      cairo_clip(cr);
      paintCounted(cr, alpha);
      cairo_restore(cr);
    } else {
      auto cl = [](double v) { return std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0); };
      cairo_set_source_rgba(cr, cl(c.r()), cl(c.g()), cl(c.b()), cl(c.a()) * alpha);
      fillCounted(cr);
    }
  }
  if (n.drawn)
    paintDrawn(cr, *n.drawn, a, drawnRect(s, n), b.insetBy(n.drawnInsets), alpha);
  else if (s.contents)
    paintImage(cr, *s.contents, onPixels(a, contentsRect(s, *s.contents)), alpha);

  if (s.kind == LayerKind::Shape && s.path && !s.path->isEmpty()) {
    cairo_new_path(cr);
    s.path->appendTo(cr);
    if (fills(s)) {
      cairo_set_fill_rule(cr, s.fillRule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      setColor(cr, *s.fillColor);
      fillCounted(cr, true);
    }
    if (strokes(s)) {
      if (s.strokeStart > 0 || s.strokeEnd < 1) trimPath(cr, s.strokeStart, s.strokeEnd);
      applyStroke(cr, s);
      setColor(cr, *s.strokeColor);
      strokeCounted(cr);
    }
    cairo_new_path(cr);
  } else if (s.kind == LayerKind::Gradient && !s.colors.empty()) {
    auto g = Gradient::withColors(s.colors, s.locations);
    if (!g && !s.locations.empty()) g = Gradient::withColors(s.colors);
    if (g) {
      Point p0{b.x() + s.startPoint.x * b.width(), b.y() + s.startPoint.y * b.height()};
      Point p1{b.x() + s.endPoint.x * b.width(), b.y() + s.endPoint.y * b.height()};
      cairo_pattern_t* p = g->linearPattern(p0, p1, GradientDrawsBeforeStart | GradientDrawsAfterEnd);
      cairo_new_path(cr);
      roundedBounds(snapped, radius, s.maskedCorners).appendTo(cr);
      cairo_set_source(cr, p);
      fillCounted(cr);
      cairo_pattern_destroy(p);
    }
  }
  cairo_restore(cr);
}

void drawBorder(cairo_t* cr, const Node& n, const AffineTransform& a) {
  const LayerState& s = n.st();
  if (!(s.borderWidth > 0) || !paints(s.borderColor)) return;
  const Rect b = s.bounds.standardized();
  double radius = cornerRadiusOf(s), bw = s.borderWidth;
  cairo_save(cr);
  setMatrix(cr, a);
  cairo_new_path(cr);
  // Both edges of the border on whole pixels: a border of 1/scale points is one pixel wide.
  roundedBounds(onPixels(a, b), radius, s.maskedCorners).appendTo(cr);
  Rect inner = b.insetBy(bw, bw);
  if (inner.width() > 0 && inner.height() > 0)
    roundedBounds(onPixels(a, inner), std::max(0.0, radius - bw), s.maskedCorners).appendTo(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  setColor(cr, s.borderColor);
  fillCounted(cr);
  cairo_restore(cr);
}

// Background, content, sublayers and border: everything the shadow is cast from.
void drawBody(cairo_t* cr, const Node& n, const Transform3D& m, const AffineTransform& a, const Rect& cull,
              CompositorCache* cache) {
  drawOwn(cr, n, a);
  for (const Node& c : n.children) renderNode(cr, c, c.local.concat(m), cull, cache);
  drawBorder(cr, n, a);
}

// The layer's device transform with its translation split into whole pixels and the rest, so
// that a cached image follows the layer when it moves by whole pixels.
struct PixelSplit {
  double tx0 = 0, ty0 = 0;  // whole pixels
  AffineTransform a;        // the transform less them
  Transform3D m;
};

bool splitPixels(const Transform3D& m, const AffineTransform& a, PixelSplit& out) {
  out.tx0 = std::floor(a.tx);
  out.ty0 = std::floor(a.ty);
  if (!std::isfinite(out.tx0) || !std::isfinite(out.ty0) || std::fabs(out.tx0) > kFar || std::fabs(out.ty0) > kFar) return false;
  out.a = a;
  out.a.tx -= out.tx0;
  out.a.ty -= out.ty0;
  out.m = m.concat(Transform3D::translation(-out.tx0, -out.ty0, 0));
  return true;
}

// The cache entry for the layer, made empty unless it holds an image for `key`.
CompositorCache::Entry* cacheEntry(CompositorCache& cache, const Node& n, const CompositorCache::Key& key, bool fromPath) {
  std::weak_ptr<const Layer> id = n.layer->weak_from_this();
  if (id.expired()) return nullptr;  // not owned by a shared_ptr: nothing to key it by
  CompositorCache::Entry& e = cache.entries[id];
  if (!(e.key == key) || e.fromPath != fromPath) e = CompositorCache::Entry{};
  e.key = key;
  e.fromPath = fromPath;
  e.used = cache.frame;
  return &e;
}

// Whether two ARGB32 surfaces of one size have the same alpha everywhere.
bool sameAlpha(cairo_surface_t* x, cairo_surface_t* y) {
  int w = cairo_image_surface_get_width(x), h = cairo_image_surface_get_height(x);
  if (w != cairo_image_surface_get_width(y) || h != cairo_image_surface_get_height(y)) return false;
  int sx = cairo_image_surface_get_stride(x), sy = cairo_image_surface_get_stride(y);
  const unsigned char* dx = cairo_image_surface_get_data(x);
  const unsigned char* dy = cairo_image_surface_get_data(y);
  for (int row = 0; row < h; ++row) {
    const uint32_t* px = reinterpret_cast<const uint32_t*>(dx + static_cast<size_t>(row) * sx);
    const uint32_t* py = reinterpret_cast<const uint32_t*>(dy + static_cast<size_t>(row) * sy);
    uint32_t diff = 0;
    for (int i = 0; i < w; ++i) diff |= (px[i] ^ py[i]) & 0xff000000u;
    if (diff) return false;
  }
  return true;
}

// A shadow path's shadow, through the cache; false when it is not kept (too large, or the layer
// cannot be keyed).
bool pathShadowCached(cairo_t* cr, const Node& n, const Transform3D& m, const AffineTransform& a, CompositorCache& cache,
                      const std::array<int, 3>& radii, int reach, Size off) {
  const LayerState& s = n.st();
  PixelSplit px;
  if (!splitPixels(m, a, px)) return false;
  Box r = roundOut(px.a.apply(s.shadowPath->boundingBox()).insetBy(-reach, -reach));
  if (r.empty()) return true;
  if (double(r.w) * r.h > kMaxCachedShadowPixels) return false;
  CompositorCache::Key key{radii, px.a.a, px.a.b, px.a.c, px.a.d, px.a.tx, px.a.ty, s.shadowColor, s.shadowOpacity};
  CompositorCache::Entry* e = cacheEntry(cache, n, key, true);
  if (!e) return false;
  if (e->shadow.s && e->path == s.shadowPath && e->x == r.x && e->y == r.y && e->w == r.w && e->h == r.h) {
    ++cache.hits;
  } else {
    ++cache.misses;
    *e = CompositorCache::Entry{};
    e->key = key;
    e->fromPath = true;
    e->used = cache.frame;
    e->path = s.shadowPath;
    e->x = r.x, e->y = r.y, e->w = r.w, e->h = r.h;
    OwnedSurface sh = offscreen(r.w, r.h, kClear);
    if (!sh) return true;
    cairo_t* c2 = cairo_create(sh.get());
    setMatrix(c2, px.a.concat(AffineTransform::translation(-r.x, -r.y)));
    s.shadowPath->appendTo(c2);
    cairo_set_source_rgba(c2, 0, 0, 0, 1);
    fillCounted(c2);
    cairo_destroy(c2);
    blurAndTint(sh.get(), radii, s.shadowColor, s.shadowOpacity);
    e->shadow = CompositorCache::Surface(sh.release());
  }
  paintAt(cr, e->shadow.s, px.tx0 + r.x + off.width, px.ty0 + r.y + off.height);
  return true;
}

// A shadow cast by the layer's drawing, through the cache: the drawing is kept with it and reused
// while nothing in the subtree changed; after a change it is drawn again, and the shadow is
// blurred again only when the drawing's alpha differs. False when it is not kept.
bool bodyShadowCached(cairo_t* cr, const Node& n, const Transform3D& m, const AffineTransform& a, CompositorCache& cache,
                      const std::array<int, 3>& radii, int reach, Size off) {
  const LayerState& s = n.st();
  PixelSplit px;
  if (!splitPixels(m, a, px)) return false;
  Box b = roundOut(mapRect(px.m, n.body));
  if (b.empty()) return true;
  if (double(b.w + 2 * reach) * (b.h + 2 * reach) > kMaxCachedShadowPixels) return false;
  CompositorCache::Key key{radii, px.a.a, px.a.b, px.a.c, px.a.d, px.a.tx, px.a.ty, s.shadowColor, s.shadowOpacity};
  CompositorCache::Entry* e = cacheEntry(cache, n, key, false);
  if (!e) return false;
  bool sameBox = e->x == b.x && e->y == b.y && e->w == b.w && e->h == b.h;
  if (sameBox && e->body.s && e->shadow.s && e->subtreeUsable && e->subtree == n.subtree && !n.subtreeAnimating) {
    ++cache.hits;
  } else {
    OwnedSurface drawn = offscreen(b.w, b.h, kClear);
    if (!drawn) return true;
    cairo_surface_t* body = drawn.get();
    cairo_t* c2 = cairo_create(body);
    drawBody(c2, n, px.m.concat(Transform3D::translation(-b.x, -b.y, 0)), px.a.concat(AffineTransform::translation(-b.x, -b.y)),
             Rect(0, 0, b.w, b.h), &cache);
    cairo_destroy(c2);
    cairo_surface_flush(body);
    bool reuse = sameBox && e->body.s && e->shadow.s && sameAlpha(e->body.s, body);
    e->body = CompositorCache::Surface(drawn.release());
    e->subtree = n.subtree;
    e->subtreeUsable = !n.subtreeAnimating;
    e->x = b.x, e->y = b.y, e->w = b.w, e->h = b.h;
    if (reuse) {
      ++cache.hits;
    } else {
      ++cache.misses;
      e->shadow.reset();
      if (OwnedSurface sh = offscreen(b.w + 2 * reach, b.h + 2 * reach, kClear)) {
        cairo_t* c3 = cairo_create(sh.get());
        cairo_set_source_surface(c3, body, reach, reach);
        paintCounted(c3);
        cairo_destroy(c3);
        blurAndTint(sh.get(), radii, s.shadowColor, s.shadowOpacity);
        e->shadow = CompositorCache::Surface(sh.release());
      }
    }
  }
  if (e->shadow.s) paintAt(cr, e->shadow.s, px.tx0 + b.x - reach + off.width, px.ty0 + b.y - reach + off.height);
  paintAt(cr, e->body.s, px.tx0 + b.x, px.ty0 + b.y);
  return true;
}

void drawWithShadow(cairo_t* cr, const Node& n, const Transform3D& m, const AffineTransform& a, const Rect& cull,
                    CompositorCache* cache) {
  const LayerState& s = n.st();
  if (!castsShadow(s)) {
    drawBody(cr, n, m, a, cull, cache);
    return;
  }
  Size off = a.apply(s.shadowOffset);
  double unit = std::sqrt(std::fabs(a.determinant()));
  std::array<int, 3> radii = boxRadii(s.shadowRadius / 2 * unit);
  int reach = radii[0] + radii[1] + radii[2] + 2;
  if (cache) {
    if (s.shadowPath) {
      if (pathShadowCached(cr, n, m, a, *cache, radii, reach, off)) {
        drawBody(cr, n, m, a, cull, cache);
        return;
      }
    } else if (bodyShadowCached(cr, n, m, a, *cache, radii, reach, off)) {
      return;
    }
  }
  // The shadow's pixels that can show in the cull rectangle come from here.
  Rect wanted = cull.offsetBy(-off.width, -off.height).insetBy(-reach, -reach);

  if (s.shadowPath) {
    Box r = roundOut(a.apply(s.shadowPath->boundingBox()).insetBy(-reach, -reach).intersection(wanted));
    if (!r.empty()) {
      if (OwnedSurface sh = offscreen(r.w, r.h, kClear)) {
        cairo_t* c2 = cairo_create(sh.get());
        setMatrix(c2, a.concat(AffineTransform::translation(-r.x, -r.y)));
        s.shadowPath->appendTo(c2);
        cairo_set_source_rgba(c2, 0, 0, 0, 1);
        fillCounted(c2);
        cairo_destroy(c2);
        blurAndTint(sh.get(), radii, s.shadowColor, s.shadowOpacity);
        paintAt(cr, sh.get(), r.x + off.width, r.y + off.height);
      }
    }
    drawBody(cr, n, m, a, cull, cache);
    return;
  }

  // The shadow follows the alpha of the body: draw the body offscreen first.
  Box b = roundOut(mapRect(m, n.body).intersection(cull.unionWith(wanted)));
  if (b.empty()) return;
  OwnedSurface body = offscreen(b.w, b.h, kClear);
  if (!body) return;
  cairo_t* c2 = cairo_create(body.get());
  Transform3D shift = Transform3D::translation(-b.x, -b.y, 0);
  drawBody(c2, n, m.concat(shift), a.concat(AffineTransform::translation(-b.x, -b.y)), Rect(0, 0, b.w, b.h), cache);
  cairo_destroy(c2);
  cairo_surface_flush(body.get());

  Box r{b.x - reach, b.y - reach, b.w + 2 * reach, b.h + 2 * reach};
  if (OwnedSurface sh = offscreen(r.w, r.h, kClear)) {
    cairo_t* c3 = cairo_create(sh.get());
    cairo_set_source_surface(c3, body.get(), reach, reach);
    paintCounted(c3);
    cairo_destroy(c3);
    blurAndTint(sh.get(), radii, s.shadowColor, s.shadowOpacity);
    paintAt(cr, sh.get(), r.x + off.width, r.y + off.height);
  }
  paintAt(cr, body.get(), b.x, b.y);
}

// Clips a convex polygon of homogeneous points to w >= eps.
std::vector<Transform3D::Vector4> clipToFront(const std::vector<Transform3D::Vector4>& in) {
  constexpr double eps = 1e-6;
  std::vector<Transform3D::Vector4> out;
  for (size_t i = 0; i < in.size(); ++i) {
    const auto& p = in[i];
    const auto& q = in[(i + 1) % in.size()];
    bool pin = p.w >= eps, qin = q.w >= eps;
    if (pin) out.push_back(p);
    if (pin != qin) {
      double t = (eps - p.w) / (q.w - p.w);
      out.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, 0, eps});
    }
  }
  return out;
}

bool drawsOneThing(const Node& n);

// Where pixels drawn over `box` (device pixels) can go straight onto cr's target instead of
// through a surface of their own painted with OVER: the target is an ARGB32 image, the operator
// OVER and the clip one rectangle of whole pixels. Narrows `box` to what the clip and the target
// let through and gives its pixels; false where that cannot be done.
bool directTarget(cairo_t* cr, Box& box, PerspectiveSampler::Pixels& out) {
  cairo_surface_t* target = cairo_get_group_target(cr);
  if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
    return false;
  double ox = 0, oy = 0, scaleX = 1, scaleY = 1;
  cairo_surface_get_device_offset(target, &ox, &oy);
  cairo_surface_get_device_scale(target, &scaleX, &scaleY);
  if (scaleX != 1 || scaleY != 1 || ox != std::round(ox) || oy != std::round(oy)) return false;
  cairo_save(cr);
  setIdentity(cr);
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  cairo_restore(cr);
  bool ok = clip->status == CAIRO_STATUS_SUCCESS && clip->num_rectangles == 1;
  Box b = box;
  if (ok) {
    const cairo_rectangle_t& r = clip->rectangles[0];
    Box c = roundOut(Rect(r.x, r.y, r.width, r.height));
    ok = c.x == r.x && c.y == r.y && c.w == r.width && c.h == r.height;
    const int x1 = std::max(b.x, c.x), y1 = std::max(b.y, c.y);
    b = {x1, y1, std::min(b.x + b.w, c.x + c.w) - x1, std::min(b.y + b.h, c.y + c.h) - y1};
  }
  cairo_rectangle_list_destroy(clip);
  if (!ok) return false;
  // Within the target's own pixels.
  const int dx = static_cast<int>(ox), dy = static_cast<int>(oy);
  const int x1 = std::max(b.x, -dx), y1 = std::max(b.y, -dy);
  const int x2 = std::min(b.x + b.w, cairo_image_surface_get_width(target) - dx);
  const int y2 = std::min(b.y + b.h, cairo_image_surface_get_height(target) - dy);
  box = {x1, y1, std::max(0, x2 - x1), std::max(0, y2 - y1)};
  out = {};
  if (box.empty()) return true;
  const ptrdiff_t stride = cairo_image_surface_get_stride(target) / 4;
  out.data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target)) + (y1 + dy) * stride + (x1 + dx);
  out.width = box.w;
  out.height = box.h;
  out.stride = stride;
  return true;
}

// The image of a layer that shows it and nothing else over the whole of `ext`, upright, opaque as
// a layer, with about `scale` pixels a point (no more than twice that, nor much fewer): sampled
// straight from its pixels, it needs no flat copy drawn first. Null otherwise.
const Image* wholeImage(const Node& n, const Rect& ext, double scale) {
  const LayerState& s = n.st();
  if (n.transition || !drawsOneThing(n) || s.opacity < 1 || cornerRadiusOf(s) > 0) return nullptr;
  const Image* img = n.drawn ? n.drawn.get() : s.contents.get();
  if (!img || img->orientation() != ImageOrientation::Up || img->pixelWidth() <= 0 || img->pixelHeight() <= 0)
    return nullptr;
  // Artwork of another drawing scale is drawn flat first, in the current scale's file.
  if (img->namedAtDrawingScale()) return nullptr;
  // An opaque picture (RGB24) is sampled as it is, as opaque.
  cairo_surface_t* surface = img->cairoSurface();
  if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 &&
       cairo_image_surface_get_format(surface) != CAIRO_FORMAT_RGB24))
    return nullptr;
  const Rect r = n.drawn ? drawnRect(s, n) : contentsRect(s, *img);
  constexpr double kSame = 1e-9;
  if (r.isNull() || std::fabs(r.minX() - ext.minX()) > kSame || std::fabs(r.minY() - ext.minY()) > kSame ||
      std::fabs(r.maxX() - ext.maxX()) > kSame || std::fabs(r.maxY() - ext.maxY()) > kSame)
    return nullptr;
  // Much coarser, its edges (transparent beyond its last pixels) would blur over more than a
  // pixel of the screen, where a flat copy keeps them sharp at the layer's bounds.
  const double kx = img->pixelWidth() / (scale * ext.width()), ky = img->pixelHeight() / (scale * ext.height());
  if (kx > 2 || ky > 2 || kx < 0.75 || ky < 0.75) return nullptr;
  return img;
}

// A layer seen in perspective: its subtree is drawn flat offscreen (or, when it shows one image
// and nothing else, taken as that image), then mapped projectively.
void renderProjective(cairo_t* cr, const Node& n, const Transform3D& m, const Rect& cull, CompositorCache* cache) {
  const Rect ext = n.extent.standardized();
  if (ext.isNull() || ext.isEmpty()) return;
  const Point corners[4] = {{ext.minX(), ext.minY()}, {ext.maxX(), ext.minY()}, {ext.maxX(), ext.maxY()}, {ext.minX(), ext.maxY()}};
  std::vector<Transform3D::Vector4> quad;
  bool allFront = true;
  for (const Point& c : corners) {
    quad.push_back(m.apply({c.x, c.y, 0, 1}));
    if (!(quad.back().w > 1e-6)) allFront = false;
  }
  std::vector<Transform3D::Vector4> poly = allFront ? quad : clipToFront(quad);
  if (poly.size() < 3) return;
  std::vector<Point> devPoly;
  Rect bbox = Rect::null();
  for (const auto& v : poly) {
    Point p{v.x / v.w, v.y / v.w};
    devPoly.push_back(p);
    bbox = bbox.unionWith(Rect(p.x, p.y, 0, 0));
  }
  Box dst = roundOut(bbox.intersection(cull));
  if (dst.empty()) return;

  // Offscreen resolution: as fine as the projection's largest magnification of an edge.
  double s = 1;
  if (allFront) {
    double best = 0;
    for (int i = 0; i < 4; ++i) {
      Point p = devPoly[i], q = devPoly[(i + 1) % 4];
      double local = (i % 2 == 0) ? ext.width() : ext.height();
      if (local > 0) best = std::max(best, std::hypot(q.x - p.x, q.y - p.y) / local);
    }
    if (best > 0) s = best;
  } else {
    AffineTransform a{m.m11, m.m12, m.m21, m.m22, 0, 0};
    s = std::max(1.0, std::sqrt(std::fabs(a.determinant())));
  }
  s = std::clamp(s, 1.0 / 16, 8.0);
  s = std::min({s, kMaxOffscreenSide / ext.width(), kMaxOffscreenSide / ext.height(), std::sqrt(kMaxOffscreenPixels / (ext.width() * ext.height()))});
  OwnedSurface src;
  double sx = s, sy = s;  // source pixels a point
  if (const Image* img = wholeImage(n, ext, s)) {
    src = OwnedSurface(cairo_surface_reference(img->cairoSurface()));
    sx = img->pixelWidth() / ext.width();
    sy = img->pixelHeight() / ext.height();
  } else {
    int w = static_cast<int>(std::ceil(ext.width() * s - 1e-9)), h = static_cast<int>(std::ceil(ext.height() * s - 1e-9));
    src = offscreen(w, h, kClear);
    if (!src) return;
    cairo_t* c2 = wholeClipped(src.get(), w, h);
    Transform3D toOff = Transform3D::translation(-ext.x(), -ext.y(), 0).concat(Transform3D::scale(s, s, 1));
    KeepOwnSampling turned;
    renderNode(c2, n, toOff, Rect(0, 0, w, h), cache);
    cairo_destroy(c2);
    cairo_surface_flush(src.get());
  }

  // Source pixel → device, as a 3x3 matrix on column vectors; the sampling wants its inverse, taken
  // from destination pixels (origin at the destination box) to source pixels.
  Transform3D p = Transform3D::scale(1 / sx, 1 / sy, 1).concat(Transform3D::translation(ext.x(), ext.y(), 0)).concat(m);
  std::array<double, 9> hm = p.homography();
  pixman_f_transform fwd, inv;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) fwd.m[i][j] = hm[i * 3 + j];
  if (!pixman_f_transform_invert(&inv, &fwd)) return;
  PerspectiveSampler::Pixels onTarget;
  const bool direct = allFront && directTarget(cr, dst, onTarget);
  // Shift by the destination origin; each destination pixel centre then maps to its source point
  // in double precision (fixed point loses the small perspective terms of large layers).
  double g[3][3];
  for (int i = 0; i < 3; ++i) {
    g[i][0] = inv.m[i][0];
    g[i][1] = inv.m[i][1];
    g[i][2] = inv.m[i][0] * dst.x + inv.m[i][1] * dst.y + inv.m[i][2];
  }
  if (direct) {
    cairo_surface_t* target = cairo_get_group_target(cr);
    cairo_surface_flush(target);
    // Written whole where every pixel of the box is still to be cleared, else laid over what
    // the box holds (cleared first where it is still to be).
    bool write = false;
    cairo_region_t* left = uncleared(target);
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    const cairo_rectangle_int_t px{dst.x + static_cast<int>(ox), dst.y + static_cast<int>(oy), dst.w, dst.h};
    if (left && !dst.empty()) {
      write = cairo_region_contains_rectangle(left, &px) == CAIRO_REGION_OVERLAP_IN;
      if (write)
        cairo_region_subtract_rectangle(left, &px);
      else
        clearWithin(target, left, px);
    }
    countWritten(uint64_t(dst.w) * uint64_t(dst.h));
    if (!PerspectiveSampler::sample(src.get(), g, onTarget, !write) && write) clearPixels(target, px);
    cairo_surface_mark_dirty(target);
    return;
  }
  // Every pixel of it is written by the sampling (which draws nothing only when it refuses the
  // source, and then nothing is painted).
  OwnedSurface out = offscreen(dst.w, dst.h, OffscreenPool::Start::AsItWas);
  if (!out) return;
  countWritten(uint64_t(dst.w) * uint64_t(dst.h));
  if (!PerspectiveSampler::sample(src.get(), g,
                                  {reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(out.get())), dst.w, dst.h,
                                   cairo_image_surface_get_stride(out.get()) / 4},
                                  false))
    return;
  cairo_surface_mark_dirty(out.get());

  clearUncleared(cr);
  cairo_save(cr);
  setIdentity(cr);
  if (!allFront) {
    // Only the part in front of the eye maps back without folding over.
    cairo_new_path(cr);
    cairo_move_to(cr, devPoly[0].x, devPoly[0].y);
    for (size_t i = 1; i < devPoly.size(); ++i) cairo_line_to(cr, devPoly[i].x, devPoly[i].y);
    cairo_close_path(cr);
    cairo_clip(cr);
  }
  cairo_set_source_surface(cr, out.get(), dst.x, dst.y);
  paintCounted(cr, 1, Rect(dst.x, dst.y, dst.w, dst.h));
  cairo_restore(cr);
}

// Whether the layer draws a background or an image and nothing else: no sublayers, mask,
// shadow, border, shape or gradient.
bool drawsOneThing(const Node& n) {
  const LayerState& s = n.st();
  if (!n.children.empty() || !n.mask.empty() || s.kind != LayerKind::Plain || castsShadow(s) ||
      (s.borderWidth > 0 && paints(s.borderColor)) || s.backdropBlurRadius > 0)
    return false;
  bool background = s.backgroundColor && paints(*s.backgroundColor);
  bool image = n.drawn || s.contents;
  return background != image;
}

// Whether the layer draws anything itself, or reads what lies under it: a background, an image, a
// shape, a gradient, a border, a shadow or a backdrop blur.
bool drawsItself(const Node& n) {
  const LayerState& s = n.st();
  return (s.backgroundColor && paints(*s.backgroundColor)) || n.drawn || s.contents || s.kind == LayerKind::Shape ||
         s.kind == LayerKind::Gradient || (s.borderWidth > 0 && paints(s.borderColor)) || castsShadow(s) ||
         s.backdropBlurRadius > 0;
}

// How far a backdrop blur of this radius (points, under a transform of this scale) reaches, in
// the same units as the scale gives.
double backdropReach(double radius, double scale) { return 3 * radius * scale + 2; }

// A blurred copy of what cr's target holds so far under the layer's bounds and around them (the
// blur's reach), as a surface whose top left sits at device pixel (x, y); null when there is
// nothing to take. Past the target's edges its edge pixels are repeated.
cairo_surface_t* blurredBackdrop(cairo_t* cr, const LayerState& s, const Transform3D& m, const AffineTransform& a,
                                 int& x, int& y) {
  double scale = std::sqrt(std::fabs(a.determinant()));
  double reach = backdropReach(s.backdropBlurRadius, scale);
  Box box = roundOut(mapRect(m, s.bounds.standardized()).insetBy(-reach, -reach));
  if (box.empty() || double(box.w) * box.h > kMaxOffscreenPixels) return nullptr;
  // Every pixel is painted (SOURCE, the target's edges repeated).
  OwnedSurface out = offscreen(box.w, box.h, OffscreenPool::Start::AsItWas);
  if (!out) return nullptr;
  cairo_t* c = cairo_create(out.get());
  cairo_set_source_surface(c, cairo_get_group_target(cr), -box.x, -box.y);
  cairo_pattern_set_extend(cairo_get_source(c), CAIRO_EXTEND_PAD);
  cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  paintCounted(c);
  cairo_destroy(c);
  blurChannels(out.get(), boxRadii(s.backdropBlurRadius * scale));
  x = box.x;
  y = box.y;
  return out.release();
}

// A group for what is drawn on cr (its matrix the identity) within its clip, over a cleared
// surface of the pool rather than one Cairo makes and zeroes anew: a context drawing in cr's
// device space, clipped as cr is, on `pixels`. Null where cr's clip is not whole pixels (its
// edges would then be applied twice, in the group and as it is painted) or leaves nothing.
cairo_t* pooledGroup(cairo_t* cr, OwnedSurface& pixels) {
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  int x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
  if (clip->status == CAIRO_STATUS_SUCCESS)
    for (int i = 0; i < clip->num_rectangles; ++i) {
      const Box b = roundOut(Rect(clip->rectangles[i].x, clip->rectangles[i].y, clip->rectangles[i].width,
                                  clip->rectangles[i].height));
      if (b.empty()) continue;
      x1 = std::min(x1, b.x), y1 = std::min(y1, b.y), x2 = std::max(x2, b.x + b.w), y2 = std::max(y2, b.y + b.h);
    }
  cairo_t* g = nullptr;
  if (x2 > x1 && y2 > y1) pixels = offscreen(x2 - x1, y2 - y1, kClear);
  if (pixels) {
    cairo_surface_set_device_offset(pixels.get(), -x1, -y1);
    g = cairo_create(pixels.get());
    for (int i = 0; i < clip->num_rectangles; ++i) {
      const cairo_rectangle_t& r = clip->rectangles[i];
      cairo_rectangle(g, r.x, r.y, r.width, r.height);
    }
    cairo_clip(g);
    cairo_set_operator(g, cairo_get_operator(cr));
    cairo_set_antialias(g, cairo_get_antialias(cr));
    cairo_set_tolerance(g, cairo_get_tolerance(cr));
  }
  cairo_rectangle_list_destroy(clip);
  return g;
}

// A pooled group's pixels laid back over cr (at the identity) within `box`, at `opacity`.
bool paintGroupDirect(cairo_t* cr, cairo_surface_t* pixels, const Box& box, double opacity) {
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(pixels, &ox, &oy);
  PixelOver::Source source;
  source.image = pixels, source.x = int(std::lround(-ox)), source.y = int(std::lround(-oy)), source.alpha = opacity;
  if (source.x != -ox || source.y != -oy || !PixelOver::draw(cr, source, box.x, box.y, box.x + box.w, box.y + box.h))
    return false;
  countWritten(cr, box.rect());
  return true;
}

// Draws the node through m (its bounds space → cr's device space), skipping what lies outside
// `cull` (device units). Transitions aside.
void renderPlain(cairo_t* cr, const Node& n, const Transform3D& m, const Rect& cull, CompositorCache* cache) {
  if (!n.visible || n.extent.isNull()) return;
  Rect dev = mapRect(m, n.extent);
  Rect devClip = dev.insetBy(-1, -1).intersection(cull);
  if (devClip.isNull() || devClip.isEmpty()) return;
  AffineTransform a;
  if (!affineOf(m, a)) {
    renderProjective(cr, n, m, cull, cache);
    return;
  }
  if (!(std::fabs(a.determinant()) > 1e-12)) return;  // seen edge-on
  const LayerState& s = n.st();
  // A layer that draws one thing only takes its opacity without a group.
  bool direct = s.opacity < 1 && drawsOneThing(n);
  bool group = (s.opacity < 1 && !direct) || !n.mask.empty();
  // Only a layer that merely holds others leaves the target alone.
  if (group || drawsItself(n)) {
    if (!group && !direct) leaveToOpaqueBackground(cr, s, a);
    clearUncleared(cr);
  }
  Box clipBox = roundOut(devClip);
  Rect inner = clipBox.rect();
  // Taken before the layer's own group starts, from what lies under it.
  int backdropX = 0, backdropY = 0;
  cairo_surface_t* backdrop = nullptr;
  if (s.backdropBlurRadius > 0) {
    // Kept from an earlier frame, or taken now (and kept when this frame takes it for the cache).
    CompositorCache::Backdrop* kept = nullptr;
    if (std::weak_ptr<const Layer> id = n.layer->weak_from_this(); cache && !id.expired()) {
      auto it = cache->backdrops.find(id);
      if (it != cache->backdrops.end()) kept = &it->second;
    }
    if (kept && kept->blurred.s) {
      backdrop = cairo_surface_reference(kept->blurred.s);
      backdropX = kept->x;
      backdropY = kept->y;
    } else {
      backdrop = blurredBackdrop(cr, s, m, a, backdropX, backdropY);
      if (kept && backdrop) {
        kept->blurred = CompositorCache::Surface(cairo_surface_reference(backdrop));
        kept->x = backdropX;
        kept->y = backdropY;
      }
    }
  }

  cairo_save(cr);
  setIdentity(cr);
  // What the layer is drawn on: cr, or its group.
  cairo_t* on = cr;
  OwnedSurface groupPixels;
  if (group) {
    cairo_rectangle(cr, clipBox.x, clipBox.y, clipBox.w, clipBox.h);
    cairo_clip(cr);
    on = pooledGroup(cr, groupPixels);
    if (!on) {
      cairo_push_group(cr);
      on = cr;
    }
  }
  if (s.masksToBounds) {
    const Rect b = s.bounds.standardized();
    setMatrix(on, a);
    cairo_new_path(on);
    roundedBounds(onPixels(a, b), cornerRadiusOf(s), s.maskedCorners).appendTo(on);
    cairo_clip(on);
    setIdentity(on);
    inner = inner.intersection(mapRect(m, b).insetBy(-1, -1));
  }
  if (backdrop) {
    cairo_save(on);
    setMatrix(on, a);
    cairo_new_path(on);
    roundedBounds(onPixels(a, s.bounds.standardized()), cornerRadiusOf(s), s.maskedCorners).appendTo(on);
    cairo_clip(on);
    paintAt(on, backdrop, backdropX, backdropY);
    cairo_restore(on);
    cairo_surface_destroy(backdrop);
  }
  if (!inner.isNull()) {
    if (direct)
      drawOwn(on, n, a, std::clamp(s.opacity, 0.0, 1.0));
    else
      drawWithShadow(on, n, m, a, inner, cache);
  }
  if (group) {
    cairo_pattern_t* content = nullptr;
    if (groupPixels) {
      cairo_destroy(on);
      cairo_surface_flush(groupPixels.get());
      content = cairo_pattern_create_for_surface(groupPixels.get());
    } else {
      content = cairo_pop_group(cr);
    }
    double opacity = std::clamp(s.opacity, 0.0, 1.0);
    if (!n.mask.empty()) {
      cairo_push_group(cr);
      renderNode(cr, n.mask[0], n.mask[0].local.concat(m), clipBox.rect(), cache);
      cairo_pattern_t* mask = cairo_pop_group(cr);
      if (opacity < 1) cairo_push_group(cr);
      cairo_set_source(cr, content);
      countWritten(cr, everything());
      cairo_mask(cr, mask);
      if (opacity < 1) {
        cairo_pop_group_to_source(cr);
        paintCounted(cr, opacity);
      }
      cairo_pattern_destroy(mask);
    } else if (!groupPixels || !paintGroupDirect(cr, groupPixels.get(), clipBox, opacity)) {
      cairo_set_source(cr, content);
      paintCounted(cr, opacity);
    }
    cairo_pattern_destroy(content);
  }
  cairo_restore(cr);
}

// Where the new look starts (and the old one goes, negated) for a sliding transition: a whole
// bounds' width or height towards the side named by the subtype (left by default).
Point slideOffset(const Layer::TransitionFrame& t, const Rect& bounds) {
  if (t.subtype == "fromRight") return {bounds.width(), 0};
  if (t.subtype == "fromTop") return {0, -bounds.height()};
  if (t.subtype == "fromBottom") return {0, bounds.height()};
  return {-bounds.width(), 0};
}

// A node with a transition: the old look (the image kept when it was added) and the node's new
// drawing, cross-faded (Fade) or slid within the bounds (MoveIn: the new slides in over the old;
// Push: the new pushes the old out; Reveal: the old slides out uncovering the new).
void renderTransition(cairo_t* cr, const Node& n, const Transform3D& m, const AffineTransform& a, const Rect& cull,
                      CompositorCache* cache) {
  const Layer::TransitionFrame& t = *n.transition;
  const double p = t.progress;
  const Rect b = n.st().bounds.standardized();
  auto drawOld = [&](Point off, double alpha) {
    if (!t.oldLook || t.oldRect.isNull() || !(alpha > 0)) return;
    cairo_save(cr);
    setMatrix(cr, a);
    paintImage(cr, *t.oldLook, t.oldRect.offsetBy(off.x, off.y), alpha);
    cairo_restore(cr);
  };
  auto drawNew = [&](Point off) { renderPlain(cr, n, Transform3D::translation(off.x, off.y, 0).concat(m), cull, cache); };

  cairo_save(cr);
  setIdentity(cr);
  Box box = roundOut(mapRect(m, n.extent).insetBy(-1, -1).intersection(cull));
  cairo_rectangle(cr, box.x, box.y, box.w, box.h);
  cairo_clip(cr);
  if (t.type == TransitionAnimation::Type::Fade) {
    // Summed in a group so that two opaque looks blend to an opaque mix of both.
    cairo_push_group(cr);
    drawOld({0, 0}, 1 - p);
    cairo_push_group(cr);
    drawNew({0, 0});
    cairo_pop_group_to_source(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
    paintCounted(cr, p);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_pop_group_to_source(cr);
    paintCounted(cr);
    cairo_restore(cr);
    return;
  }
  setMatrix(cr, a);
  const Rect slideArea = onPixels(a, b);
  cairo_rectangle(cr, slideArea.x(), slideArea.y(), slideArea.width(), slideArea.height());
  setIdentity(cr);
  cairo_clip(cr);
  const Point d = slideOffset(t, b);
  const Point in{d.x * (1 - p), d.y * (1 - p)}, out{-d.x * p, -d.y * p};
  switch (t.type) {
    case TransitionAnimation::Type::MoveIn:
      drawOld({0, 0}, 1);
      drawNew(in);
      break;
    case TransitionAnimation::Type::Push:
      drawOld(out, 1);
      drawNew(in);
      break;
    case TransitionAnimation::Type::Reveal:
      drawNew({0, 0});
      drawOld(out, 1);
      break;
    case TransitionAnimation::Type::Fade:
      break;
  }
  cairo_restore(cr);
}

// The node as renderNode draws it, within what shows of it.
void renderShown(cairo_t* cr, const Node& n, const Transform3D& m, const Rect& cull, CompositorCache* cache) {
  AffineTransform a;
  // Under perspective the node comes back here through an offscreen flat rendering.
  if (n.transition && n.visible && !n.extent.isNull() && affineOf(m, a) && std::fabs(a.determinant()) > 1e-12) {
    clearUncleared(cr);
    renderTransition(cr, n, m, a, cull, cache);
    return;
  }
  renderPlain(cr, n, m, cull, cache);
}

void renderNode(cairo_t* cr, const Node& n, const Transform3D& m, const Rect& cull, CompositorCache* cache) {
  if (!n.shown || !onFrame(cr)) return renderShown(cr, n, m, cull, cache);
  if (cairo_region_is_empty(n.shown)) return;  // covered by opaque layers drawn over it
  cairo_save(cr);
  clipToRegion(cr, n.shown);
  renderShown(cr, n, m, cull, cache);
  cairo_restore(cr);
}

// Lays out the whole tree (layoutIfNeeded walks the sublayers itself).
void layoutTree(Layer& l) { l.layoutIfNeeded(); }

uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull; }

bool hiddenModel(const Layer& l) { return l.model().hidden || !(l.model().opacity > 0); }

// A layer's revision with its mask's subtree folded in, and whether either animates. `built`:
// whether a frame builds (and so draws) this layer of the mask: the sublayers of a hidden one are
// not built, so their drawing to do asks for no frame, which would otherwise come every turn.
void maskState(const Layer& l, bool built, uint64_t& revision, bool& animating) {
  revision = mix(revision, l.revision());
  const bool moving = l.hasRunningAnimations();
  animating = animating || (built && (moving || l.needsDisplay()));
  for (const auto& s : l.sublayers())
    if (s) maskState(*s, built && (moving || !hiddenModel(l)), revision, animating);
}

// `shown`: whether the layer's mask is built with it (the layer is not hidden).
uint64_t foldedRevision(const Layer& l, bool shown, bool& animating) {
  uint64_t r = l.revision();
  animating = l.hasRunningAnimations();
  if (auto m = l.mask()) {
    r = mix(r, 0x6d61736bull);
    maskState(*m, shown, r, animating);
  }
  return r;
}

// How a tree is built: for a frame (the layers are marked as presented), for an immediate
// rendering, or from the looks the last frame drew (no content redrawn, no transitions).
enum class BuildMode { Frame, Immediate, Presented };

// own: the layer's own position and transform are left out (it is drawn in its bounds space).
// inside: for a sublayer of a Transform layer, that layer's unflattened map into the space of the
// nearest ancestor that flattens; the sublayer maps straight into that space.
Node build(Layer& l, const Transform3D& superSublayer, bool own, CompositorCache* cache, BuildMode mode = BuildMode::Frame,
           const Transform3D* inside = nullptr) {
  Node n;
  n.layer = &l;
  std::vector<std::shared_ptr<Layer>> presentedSublayers;
  if (mode == BuildMode::Presented) {
    Layer::PresentedLook look = l.presentedLook();
    n.animated = std::make_unique<LayerState>(std::move(look.state));
    n.state = n.animated.get();
    n.drawn = std::move(look.drawn);
    n.drawnInsets = look.drawnInsets;
    presentedSublayers = std::move(look.sublayers);
  } else {
    n.redisplayed = l.needsDisplay();
    l.displayIfNeeded();
    if (mode == BuildMode::Frame) l.markPresented();
    if (l.hasAnimations()) {
      n.animated = std::make_unique<LayerState>(l.presentation());
      n.state = n.animated.get();
      auto t = l.transitionAt(core::Clock::now());
      if (t && t->progress < 1) n.transition = std::make_unique<Layer::TransitionFrame>(std::move(*t));
    } else {
      n.state = &l.model();  // the layers are left alone while the frame is drawn
    }
    n.drawn = l.drawnContent();
    n.drawnInsets = l.drawnInsets();
  }
  n.visible = !n.st().hidden && n.st().opacity > 0;
  // The mask is drawn first, so that the revision recorded is the one drawn (else a mask drawn in
  // this frame asked for another).
  if (auto m = l.mask(); m && n.visible) n.mask.push_back(build(*m, Transform3D::identity(), false, cache, mode));
  n.revision = foldedRevision(l, n.visible, n.animating);
  n.loops = n.animating && !l.mask() && !n.redisplayed && l.runsOnlyEndlessAnimations();
  Transform3D raw = own ? Transform3D::translation(-n.st().bounds.x(), -n.st().bounds.y(), 0)
                       : layerToSuper(n.st()).concat(superSublayer);
  if (inside) raw = raw.concat(*inside);
  // A Transform layer hands its map down to its sublayers and stands at the identity itself.
  const bool preserves = n.st().kind == LayerKind::Transform;
  n.local = preserves ? Transform3D::identity() : flattened(raw);
  n.subtree = n.revision;
  n.subtreeAnimating = n.animating;
  if (!n.visible) return n;
  Transform3D sub = sublayerSpace(n.st());
  const auto& sublayers = mode == BuildMode::Presented ? presentedSublayers : l.sublayers();
  n.children.reserve(sublayers.size());
  for (const auto& c : sublayers) {
    if (!c) continue;
    n.children.push_back(build(*c, sub, false, cache, mode, preserves ? &raw : nullptr));
    n.subtree = mix(n.subtree, n.children.back().subtree);
    n.subtreeAnimating = n.subtreeAnimating || n.children.back().subtreeAnimating;
  }
  auto byZ = [](const Node& x, const Node& y) { return x.st().zPosition < y.st().zPosition; };
  if (!std::is_sorted(n.children.begin(), n.children.end(), byZ)) std::stable_sort(n.children.begin(), n.children.end(), byZ);
  computeExtent(n, cache);
  if (n.transition) {
    // The old look shows where it was; sliding looks stay within the bounds.
    if (n.transition->type == TransitionAnimation::Type::Fade)
      n.extent = n.extent.unionWith(n.transition->oldRect);
    else
      n.extent = n.st().bounds.standardized();
  }
  return n;
}

// The largest scale the subtree's content is drawn at, for an image of it that loses no detail
// (no more than the drawing scale, which the image is shown at: see renderPresentedLook).
double subtreeScale(const Layer& l, int depth = 0) {
  double s = Layer::drawnScaleFor(l.model().contentsScale);
  if (depth < 64)
    for (const auto& c : l.sublayers())
      if (c) s = std::max(s, subtreeScale(*c, depth + 1));
  return std::isfinite(s) ? s : 1;
}

}  // namespace

// ---- Compositor ----

Compositor::Compositor(Size points, double scale)
    : m_size(points), m_scale(scale > 0 && std::isfinite(scale) ? scale : 1), m_cache(std::make_unique<CompositorCache>()) {
  double pw = pixelLength(points.width, m_scale), ph = pixelLength(points.height, m_scale);
  if (!(pw >= 1) || !(ph >= 1) || pw > kMaxOffscreenSide || ph > kMaxOffscreenSide) {
    KT_LOG("compositor surface of %gx%g pixels refused", pw, ph);
    return;
  }
  m_surface = m_own = newSurface(static_cast<int>(pw), static_cast<int>(ph));
}

double Compositor::largestScale(Size points) {
  return largestFittingScale(points, INFINITY, kMaxOffscreenSide, kMaxOffscreenPixels);
}

Compositor::~Compositor() {
  if (m_surface != m_own) cairo_surface_destroy(m_surface);
  if (m_own) cairo_surface_destroy(m_own);
}

bool Compositor::setTarget(uint32_t* pixels, int width, int height, int stride, TargetContent content) {
  if (!m_own || !pixels || width != cairo_image_surface_get_width(m_own) ||
      height != cairo_image_surface_get_height(m_own) || stride < width * 4 || stride % 4 != 0)
    return false;
  if (pixels == m_target && stride == cairo_image_surface_get_stride(m_surface)) {
    if (content == TargetContent::None) invalidate();
    return true;
  }
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, width, height, stride);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  retarget(s, pixels, content);
  return true;
}

void Compositor::useOwnSurface(TargetContent content) {
  if (m_surface != m_own) retarget(m_own, nullptr, content);
}

void Compositor::retarget(cairo_surface_t* next, uint32_t* pixels, TargetContent content) {
  if (content == TargetContent::None) {
    invalidate();
  } else if (content == TargetContent::Copied && !m_fullRedraw) {
    // The last frame, where partial frames start from.
    cairo_surface_flush(m_surface);
    const int h = cairo_image_surface_get_height(next), rowBytes = cairo_image_surface_get_width(next) * 4;
    const int from = cairo_image_surface_get_stride(m_surface), to = cairo_image_surface_get_stride(next);
    const unsigned char* src = cairo_image_surface_get_data(m_surface);
    unsigned char* dst = cairo_image_surface_get_data(next);
    for (int y = 0; y < h; ++y) std::memcpy(dst + size_t(y) * to, src + size_t(y) * from, size_t(rowBytes));
    cairo_surface_mark_dirty(next);
    DrawCounts::add(DrawCounts::shared().bytesCopied, uint64_t(rowBytes) * uint64_t(h));
  }
  // A surface over given pixels only lets go of them: their memory is not read.
  if (m_surface != m_own) cairo_surface_destroy(m_surface);
  m_surface = next;
  m_target = pixels;
}

void Compositor::invalidate() {
  m_fullRedraw = true;
  m_records.clear();
}

void Compositor::purgeCaches() {
  m_cache->entries.clear();
  m_cache->shapes.clear();
  OffscreenPool::shared().drop();
}

Compositor::CacheStats Compositor::cacheStats() const {
  CacheStats st;
  st.entries = m_cache->entries.size();
  for (const auto& [id, e] : m_cache->entries) st.bytes += e.bytes();
  st.hits = m_cache->hits;
  st.misses = m_cache->misses;
  return st;
}

std::shared_ptr<Image> Compositor::snapshot() const {
  if (!m_surface) return nullptr;
  cairo_surface_flush(m_surface);
  int w = cairo_image_surface_get_width(m_surface), h = cairo_image_surface_get_height(m_surface);
  int stride = cairo_image_surface_get_stride(m_surface);
  const unsigned char* data = cairo_image_surface_get_data(m_surface);
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) std::memcpy(&px[static_cast<size_t>(y) * w], data + static_cast<size_t>(y) * stride, size_t(w) * 4);
  return Image::fromPixels(w, h, std::move(px), m_scale);
}

namespace {

void addChanged(std::vector<Rect>& dirty, const Rect& r) {
  if (!r.isNull() && !r.isEmpty()) dirty.push_back(r);
}

// Records where each layer's subtree lies on screen and adds to `dirty` the rectangles that
// changed. Returns whether anything in the subtree changed.
// `settled`: the part of `dirty` that changed by anything but animations repeating without end.
bool collectDirty(std::unordered_map<const Layer*, Compositor::Record>& records, const Node& n, const Transform3D& toScreen,
                  const Rect& clip, double scale, uint64_t frame, std::vector<Rect>& dirty, Rect& settled) {
  Rect r = Rect::null();
  if (n.visible) {
    r = mapRect(toScreen, n.extent);
    // Edges that are not axis-aligned are antialiased into the next pixel.
    if (!r.isNull() && !axisAligned(toScreen)) r = r.insetBy(-1 / scale, -1 / scale);
    r = r.intersection(clip);
  }
  auto [it, fresh] = records.try_emplace(n.layer);
  Compositor::Record& rec = it->second;
  if (!fresh && rec.layer.lock().get() != n.layer) {
    // A new layer at the address of a gone one: what the gone one drew goes.
    addChanged(dirty, rec.rect);
    settled = settled.unionWith(rec.rect);
    rec = Compositor::Record{};
    fresh = true;
  }
  Rect oldRect = fresh ? Rect::null() : rec.rect;
  // A layer that animated last frame draws once more: its animation may have ended in between.
  bool changed = fresh || rec.revision != n.revision || n.animating || n.redisplayed || rec.animating;
  const bool looping = !fresh && rec.revision == n.revision && !n.redisplayed && n.loops && rec.loops;
  if (changed) addChanged(dirty, r), addChanged(dirty, oldRect);
  if (changed && !looping) settled = settled.unionWith(r).unionWith(oldRect);
  if (fresh) rec.layer = n.layer->weak_from_this();
  rec.revision = n.revision;
  rec.rect = r;
  rec.frame = frame;
  rec.animating = n.animating;
  rec.loops = n.loops;
  if (!n.visible) return changed;
  Rect childClip = n.st().masksToBounds ? clip.intersection(mapRect(toScreen, n.st().bounds.standardized()).insetBy(-1, -1)) : clip;
  bool below = false;
  for (const Node& c : n.children)
    below = collectDirty(records, c, c.local.concat(toScreen), childClip, scale, frame, dirty, settled) || below;
  // A shadow cast by the drawing changes with any sublayer, outside the sublayer's own area too.
  if (below && !changed && castsShadow(n.st()) && !n.st().shadowPath) {
    addChanged(dirty, r), addChanged(dirty, oldRect);
    settled = settled.unionWith(r).unionWith(oldRect);
  }
  return changed || below;
}

// A frame's changed rectangles (device pixels) as a few boxes: a box within another goes, and
// the two boxes whose hull adds the fewest pixels are merged while there are too many or that
// costs little.
std::vector<Box> fewBoxes(std::vector<Box> boxes) {
  constexpr size_t kMostBoxes = 12, kMostToPair = 96;
  auto area = [](const Box& b) { return int64_t(b.w) * b.h; };
  auto hull = [](const Box& a, const Box& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    return Box{x0, y0, std::max(a.x + a.w, b.x + b.w) - x0, std::max(a.y + a.h, b.y + b.h) - y0};
  };
  auto overlap = [&](const Box& a, const Box& b) {
    const int w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x), h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? int64_t(w) * h : 0;
  };
  std::erase_if(boxes, [](const Box& b) { return b.empty(); });
  std::sort(boxes.begin(), boxes.end(), [&](const Box& a, const Box& b) { return area(a) > area(b); });
  std::vector<Box> kept;
  for (const Box& b : boxes)
    if (std::none_of(kept.begin(), kept.end(), [&](const Box& k) { return overlap(k, b) == area(b); })) kept.push_back(b);
  // Very many: neighbours in reading order are joined first.
  while (kept.size() > kMostToPair) {
    std::sort(kept.begin(), kept.end(), [](const Box& a, const Box& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    std::vector<Box> joined;
    for (size_t i = 0; i < kept.size(); i += 2) joined.push_back(i + 1 < kept.size() ? hull(kept[i], kept[i + 1]) : kept[i]);
    kept = std::move(joined);
  }
  while (kept.size() > 1) {
    size_t bi = 0, bj = 1;
    int64_t best = INT64_MAX;
    for (size_t i = 0; i < kept.size(); ++i)
      for (size_t j = i + 1; j < kept.size(); ++j) {
        const int64_t waste = area(hull(kept[i], kept[j])) - area(kept[i]) - area(kept[j]) + overlap(kept[i], kept[j]);
        if (waste < best) best = waste, bi = i, bj = j;
      }
    const Box h = hull(kept[bi], kept[bj]);
    if (kept.size() <= kMostBoxes && best > std::max<int64_t>(1024, area(h) / 8)) break;
    kept[bi] = h;
    kept.erase(kept.begin() + std::ptrdiff_t(bj));
  }
  return kept;
}

}  // namespace

Rect FrameDamage::bounds() const {
  Rect all = Rect::null();
  for (const Rect& r : rects) all = all.unionWith(r);
  return all.isNull() ? Rect() : all;
}

namespace {

// A layer with a backdrop blur reads what lies under it and around it: when it takes its blur
// anew and any of that is redrawn, all of it is, so that the blur reads only this frame's pixels
// and never the layer's own last drawing; its look changes then, for a backdrop over it to read
// too. With a cache, a blur is kept (and nothing widened for it) while the layer's place stays and
// nothing `settled` reaches what it reads. True when `dirty` or `settled` grew.
bool widenForBackdrops(const Node& n, const Transform3D& toScreen, Rect& dirty, Rect& settled, CompositorCache* cache) {
  if (!n.visible || dirty.isNull()) return false;
  bool grew = false;
  const LayerState& s = n.st();
  AffineTransform a;
  if (s.backdropBlurRadius > 0 && affineOf(toScreen, a)) {
    double reach = backdropReach(s.backdropBlurRadius, std::sqrt(std::fabs(a.determinant())));
    const Rect on = mapRect(toScreen, s.bounds.standardized());
    Rect read = on.insetBy(-reach, -reach);
    bool takes = true;
    std::weak_ptr<const Layer> id = n.layer->weak_from_this();
    if (cache && !id.expired()) {
      auto it = cache->backdrops.find(id);
      takes = !(it != cache->backdrops.end() && it->second.blurred.s && it->second.screen == on &&
                it->second.radius == s.backdropBlurRadius && settled.intersection(read).isEmpty());
      if (takes) cache->backdrops[id] = CompositorCache::Backdrop{on, s.backdropBlurRadius, {}, 0, 0};
    }
    if (takes && !dirty.intersection(read).isEmpty()) {
      if (!dirty.contains(read)) {
        dirty = dirty.unionWith(read);
        grew = true;
      }
      if (!settled.contains(read)) {
        settled = settled.unionWith(read);
        grew = true;
      }
    }
  }
  for (const Node& c : n.children) grew = widenForBackdrops(c, c.local.concat(toScreen), dirty, settled, cache) || grew;
  return grew;
}

}  // namespace

FrameDamage Compositor::renderFrame(const std::shared_ptr<Layer>& root,
                                    const std::function<void(const FrameDamage&)>& beforeDrawing) {
  if (!m_surface || !root) return {};
  layoutTree(*root);
  ++m_frame;
  m_cache->frame = m_frame;
  Node tree = build(*root, Transform3D::identity(), false, m_cache.get());
  const Rect screen(0, 0, m_size.width, m_size.height);
  std::vector<Rect> changed;
  Rect settled = Rect::null();
  collectDirty(m_records, tree, tree.local, screen, m_scale, m_frame, changed, settled);
  for (auto it = m_records.begin(); it != m_records.end();) {
    if (it->second.frame != m_frame) {
      addChanged(changed, it->second.rect);
      settled = settled.unionWith(it->second.rect);
      it = m_records.erase(it);
    } else {
      ++it;
    }
  }
  trimCache(*m_cache, m_records);
  if (m_fullRedraw) changed = {screen}, settled = screen;
  Rect dirty = Rect::null();
  for (const Rect& r : changed) dirty = dirty.unionWith(r);
  // Widening for one backdrop may reach another's. A frame that widens is redrawn in one box.
  for (int i = 0; i < 8 && widenForBackdrops(tree, tree.local, dirty, settled, m_cache.get()); ++i) changed = {dirty};
  m_fullRedraw = false;
  int pw = cairo_image_surface_get_width(m_surface), ph = cairo_image_surface_get_height(m_surface);
  std::vector<Box> boxes;
  for (const Rect& r : changed)
    boxes.push_back(roundOut(Rect(r.x() * m_scale, r.y() * m_scale, r.width() * m_scale, r.height() * m_scale).intersection(Rect(0, 0, pw, ph))));
  boxes = fewBoxes(std::move(boxes));
  if (boxes.empty()) return {};
  FrameDamage damaged;
  OwnedRegion damage(cairo_region_create());
  for (const Box& b : boxes) {
    const cairo_rectangle_int_t r{b.x, b.y, b.w, b.h};
    cairo_region_union_rectangle(damage.get(), &r);
    damaged.rects.push_back(Rect(b.x / m_scale, b.y / m_scale, b.w / m_scale, b.h / m_scale));
  }
  // The target may change here (a window's next buffer); it has the same size.
  if (beforeDrawing) beforeDrawing(damaged);
  uint64_t redrawn = 0;
  for (int i = 0, n = cairo_region_num_rectangles(damage.get()); i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(damage.get(), i, &r);
    redrawn += uint64_t(r.width) * uint64_t(r.height);
  }
  DrawCounts::add(DrawCounts::shared().pixelsRedrawn, redrawn);
  cairo_rectangle_int_t whole;
  cairo_region_get_extents(damage.get(), &whole);
  const Box box{whole.x, whole.y, whole.width, whole.height};

  // The damage is cleared as the frame is drawn (see kUnclearedKey), or at once where that cannot
  // be kept track of.
  cairo_region_t* left = cairo_region_copy(damage.get());
  if (cairo_region_status(left) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(m_surface, &kUnclearedKey, left, nullptr) != CAIRO_STATUS_SUCCESS) {
    for (int i = 0, n = cairo_region_num_rectangles(damage.get()); i < n; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(damage.get(), i, &r);
      clearPixels(m_surface, r);
    }
    cairo_region_destroy(left);
    left = nullptr;
  }
  const Transform3D toDevice = tree.local.concat(Transform3D::scale(m_scale, m_scale, 1));
  // Nothing is drawn under opaque layers where they cover it, unless a backdrop blur reads it.
  Occlusion occlusion;
  OwnedRegion covered(cairo_region_create());
  if (!readsBackdrop(tree)) {
    occlusion.damage = damage.get();
    occlusion.covered = covered.get();
    occlusion.visit(tree, toDevice, &whole);
    // What is covered is painted whole by what covers it, and needs no clearing.
    if (left) cairo_region_subtract(left, covered.get());
  }
  cairo_t* cr = cairo_create(m_surface);
  clipToRegion(cr, damage.get());
  t_frameTarget = m_surface;
  renderNode(cr, tree, toDevice, box.rect(), m_cache.get());
  clearUncleared(cr);
  t_frameTarget = nullptr;
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    KT_LOG_WARN("frame drawing failed: %s", cairo_status_to_string(cairo_status(cr)));
  cairo_destroy(cr);
  if (left) {
    cairo_surface_set_user_data(m_surface, &kUnclearedKey, nullptr, nullptr);
    cairo_region_destroy(left);
  }
  cairo_surface_flush(m_surface);
  // Offscreens are kept for the next frame up to twice a whole frame's bytes: a frame in
  // perspective takes about one (its pages drawn flat, then sampled), so a steady animation takes
  // the same memory again every frame; what the next frame does not take is freed.
  OffscreenPool::shared().frameDone(2 * size_t(pw) * size_t(ph) * 4);
  return damaged;
}

void Compositor::renderLayer(Layer& layer, Context& ctx) {
  layoutTree(layer);
  Node tree = build(layer, Transform3D::identity(), true, nullptr, BuildMode::Immediate);
  if (!tree.visible || tree.extent.isNull()) return;
  Rect userBounds = mapRect(tree.local, tree.extent);
  ctx.drawCustom(
      [&](cairo_t* cr) {
        Transform3D base = Transform3D::fromAffine(currentMatrix(cr));
        Rect cull = deviceClip(cr);
        bool over = cairo_get_operator(cr) == CAIRO_OPERATOR_OVER;
        if (!over) {
          cairo_push_group(cr);
          cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        }
        renderNode(cr, tree, tree.local.concat(base), cull, nullptr);
        if (!over) {
          cairo_pop_group_to_source(cr);
          cairo_paint(cr);
        }
      },
      userBounds);
}

std::shared_ptr<const Image> Compositor::renderPresentedLook(Layer& layer, Rect& area) {
  area = Rect::null();
  Node tree = build(layer, Transform3D::identity(), true, nullptr, BuildMode::Presented);
  if (!tree.visible || tree.extent.isNull()) return nullptr;
  const double scale = std::clamp(subtreeScale(layer), 1.0, 4.0);
  Box box = roundOut(tree.extent.offsetBy(-tree.st().bounds.x(), -tree.st().bounds.y()));
  if (box.empty()) return nullptr;
  // Whole points from the bounds' origin, so that the image lines up with the layer's pixels.
  Box px = roundOut(Rect(box.x * scale, box.y * scale, box.w * scale, box.h * scale));
  if (double(px.w) * px.h > kMaxOffscreenPixels) {
    KT_LOG("transition image of %dx%d pixels refused", px.w, px.h);
    return nullptr;
  }
  OwnedSurface s = offscreen(px.w, px.h, kClear);
  if (!s) return nullptr;
  cairo_t* cr = wholeClipped(s.get(), px.w, px.h);
  Transform3D m = tree.local.concat(Transform3D::scale(scale, scale, 1)).concat(Transform3D::translation(-px.x, -px.y, 0));
  renderNode(cr, tree, m, Rect(0, 0, px.w, px.h), nullptr);
  cairo_destroy(cr);
  cairo_surface_flush(s.get());
  area = Rect(px.x / scale + tree.st().bounds.x(), px.y / scale + tree.st().bounds.y(), px.w / scale, px.h / scale);
  // The image holds the surface, whose memory goes back to the pool only once the image is gone.
  return Image::fromSurface(s.get(), scale);
}

bool Compositor::needsFrame(const std::shared_ptr<Layer>& root) const {
  if (!root || !m_surface) return false;
  if (m_fullRedraw) return true;
  std::function<bool(const Layer&)> check = [&](const Layer& l) {
    if (l.needsDisplay() || l.needsLayout()) return true;
    bool animating = false;
    const bool hidden = hiddenModel(l);
    uint64_t rev = foldedRevision(l, !hidden, animating);
    if (animating) return true;
    auto it = m_records.find(&l);
    if (it == m_records.end() || it->second.layer.lock().get() != &l || it->second.revision != rev || it->second.animating)
      return true;
    if (hidden) return false;
    for (const auto& s : l.sublayers())
      if (s && check(*s)) return true;
    return false;
  };
  return check(*root);
}

}  // namespace gfx
