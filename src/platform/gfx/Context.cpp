/*
 * Wraps a Cairo context as a drawing context with its own stack of drawing states, and routes
 * every drawing through perform as an Op: a render function, an optional clip shape and bounds in
 * device pixels. perform applies the state's alpha, blend mode, shadow and mask clip around that
 * render. Paths are stored in device space, so points are fixed by the transform in force when
 * they are added. A bitmap made by bitmapOnFirstDrawing first draws on a recording context:
 * changeState applies each transform, save, restore and clip there at once and also records it,
 * and makePixels replays the record onto a real pixel surface at the first drawing, image request
 * or cairo() call. Shadows are drawn into an offscreen pool surface, blurred with three box passes
 * per axis, tinted and composited under the drawing.
 */
#include "platform/gfx/Context.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/core/Log.h"
#include "platform/gfx/Gradient.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/OffscreenPool.h"
#include "platform/gfx/PixelGrid.h"
#include "platform/gfx/PixelOver.h"

namespace gfx {

namespace {

// Largest side and area, in pixels, of a bitmap context or of an intermediate surface (mask
// clips, shadows).
constexpr int kMaxSide = 16384;
// With kMaxSide this bounds both sides and area: a 16384×16384 box has each side allowed, but its
// 2^28 pixels exceed this 2^26, so Box::tooLarge and bitmapPixels refuse it.
constexpr int64_t kMaxPixels = int64_t{1} << 26;

// Maps every blend mode to a Cairo operator; the trailing return is reached only for a value
// outside the enum.
cairo_operator_t cairoOperator(BlendMode m) {
  switch (m) {
    case BlendMode::Normal: return CAIRO_OPERATOR_OVER;
    case BlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::Darken: return CAIRO_OPERATOR_DARKEN;
    case BlendMode::Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::Difference: return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::Exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::Hue: return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::Saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::Color: return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case BlendMode::Clear: return CAIRO_OPERATOR_CLEAR;
    case BlendMode::Copy: return CAIRO_OPERATOR_SOURCE;
    case BlendMode::SourceIn: return CAIRO_OPERATOR_IN;
    case BlendMode::SourceOut: return CAIRO_OPERATOR_OUT;
    case BlendMode::SourceAtop: return CAIRO_OPERATOR_ATOP;
    case BlendMode::DestinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::DestinationIn: return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::DestinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::DestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case BlendMode::XOR: return CAIRO_OPERATOR_XOR;
    // Plus-darker shares Darken's Cairo operator.
    case BlendMode::PlusDarker: return CAIRO_OPERATOR_DARKEN;
    case BlendMode::PlusLighter: return CAIRO_OPERATOR_ADD;
  }
  return CAIRO_OPERATOR_OVER;
}

// Cairo lets these operators change the destination outside the shape drawn (where the source
// is empty); the platform's drawing only touches the shape, so they are clipped to it.
bool isUnbounded(BlendMode m) {
  // Only these four are clipped by perform and paintShadow; every other mode is drawn without an
  // added clip.
  return m == BlendMode::SourceIn || m == BlendMode::SourceOut || m == BlendMode::DestinationIn ||
         m == BlendMode::DestinationAtop;
}

// Default and Medium both map to the good filter here; drawImage may lower Default to bilinear
// where the scale allows.
cairo_filter_t cairoFilter(InterpolationQuality q) {
  switch (q) {
    case InterpolationQuality::None: return CAIRO_FILTER_NEAREST;
    case InterpolationQuality::Low: return CAIRO_FILTER_FAST;
    case InterpolationQuality::Medium: return CAIRO_FILTER_GOOD;
    case InterpolationQuality::High: return CAIRO_FILTER_BEST;
    case InterpolationQuality::Default: return CAIRO_FILTER_GOOD;
  }
  return CAIRO_FILTER_GOOD;
}

// Both transforms hold the same six numbers; only the field names differ (a, b, c, d, tx, ty
// against xx, yx, xy, yy, x0, y0).
cairo_matrix_t toCairo(const AffineTransform& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  return m;
}

AffineTransform fromCairo(const cairo_matrix_t& m) { return AffineTransform{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}; }

// The matrix taking user space to the image's stored pixels when the image is drawn upright into
// `r`: user → (u, v) in the unit square of `r` → stored pixel by the orientation.
cairo_matrix_t imageMatrix(const Image& image, const Rect& r) {
  // Cairo pattern matrices map user space to pattern space, so this matrix goes from user
  // coordinates to the image's stored pixels, with the orientation folded in.
  double w = image.pixelWidth(), h = image.pixelHeight();
  // raw x = ax*u + bx*v + cx, raw y = ay*u + by*v + cy
  double ax = 0, bx = 0, cx = 0, ay = 0, by = 0, cy = 0;
  switch (image.orientation()) {
    case ImageOrientation::Up: ax = w, by = h; break;
    case ImageOrientation::UpMirrored: ax = -w, cx = w, by = h; break;
    case ImageOrientation::Down: ax = -w, cx = w, by = -h, cy = h; break;
    case ImageOrientation::DownMirrored: ax = w, by = -h, cy = h; break;
    case ImageOrientation::LeftMirrored: bx = w, ay = h; break;
    case ImageOrientation::Right: bx = w, ay = -h, cy = h; break;
    case ImageOrientation::RightMirrored: bx = -w, cx = w, ay = -h, cy = h; break;
    case ImageOrientation::Left: bx = -w, cx = w, ay = h; break;
  }
  // A zero side is replaced by a tiny one so the divisions stay finite and the matrix stays
  // invertible for Cairo.
  double rw = r.width() != 0 ? r.width() : 1e-9, rh = r.height() != 0 ? r.height() : 1e-9;
  cairo_matrix_t m;
  // Example, orientation Up, a 200×100 image and r = (10, 20, 100, 50): the matrix is xx 2, yy 2,
  // x0 −20, y0 −40, so user (10, 20) lands on pixel (0, 0) and user (110, 70) on pixel (200, 100).
  cairo_matrix_init(&m, ax / rw, ay / rw, bx / rh, by / rh, cx - ax * r.x() / rw - bx * r.y() / rh,
                    cy - ay * r.x() / rw - by * r.y() / rh);
  return m;
}

// The caller owns the returned pattern and must destroy it; cairo_set_source keeps its own
// reference, which is why callers destroy it right after setting it.
cairo_pattern_t* imagePattern(const Image& image, const Rect& r, cairo_extend_t extend, cairo_filter_t filter) {
  cairo_pattern_t* p = cairo_pattern_create_for_surface(image.cairoSurface());
  cairo_matrix_t m = imageMatrix(image, r);
  cairo_pattern_set_matrix(p, &m);
  cairo_pattern_set_extend(p, extend);
  cairo_pattern_set_filter(p, filter);
  return p;
}

// Box widths whose three successive passes approximate a Gaussian of standard deviation sigma.
std::array<int, 3> boxRadii(double sigma) {
  // For sigma 2: the ideal width is √17 ≈ 4.12, floored to 4 and made odd as 3, the upper width is
  // 5, the count of lower passes rounds 1.5 to 2, giving radii {1, 1, 2}.
  std::array<int, 3> radii{0, 0, 0};
  // Below this sigma all radii stay 0, and paintShadow skips every pass, leaving the shadow
  // unblurred.
  if (sigma < 0.3) return radii;
  const int n = 3;
  double wIdeal = std::sqrt(12 * sigma * sigma / n + 1);
  int wl = static_cast<int>(std::floor(wIdeal));
  if (wl % 2 == 0) --wl;
  int wu = wl + 2;
  double mIdeal = (12 * sigma * sigma - n * wl * wl - 4 * n * wl - 3 * n) / (-4.0 * wl - 4);
  // m is how many of the three passes use the lower width wl; the rest use wu.
  int m = static_cast<int>(std::lround(mIdeal));
  for (int i = 0; i < n; ++i) radii[i] = ((i < m ? wl : wu) - 1) / 2;
  return radii;
}

// One pass of a box blur of the given radius along rows (step 1) or columns, edges reading as 0.
void boxPass(const std::vector<float>& in, std::vector<float>& out, int w, int h, int r, bool horizontal) {
  // Both directions average 2r+1 samples and divide by 2r+1 even at the edges, where fewer samples
  // exist, so the image fades toward the borders as if padded with zeros.
  if (!horizontal) {
    // Down the columns, all of a row at a time (the same sums, in the same order, column by
    // column), so that the compiler can take several columns an instruction.
    typedef float Four __attribute__((vector_size(16)));
    // whole is the column count rounded down to a multiple of four; the remaining columns go
    // through the scalar tail loop.
    const size_t W = static_cast<size_t>(w), whole = W / 4 * 4;
    const float scale = 1.0f / static_cast<float>(2 * r + 1);
    std::vector<float> sum(W, 0.0f);
    // dst[x] op= src[x] for every column, four at a time.
    auto each = [&](float* dst, const float* src, auto op) {
      size_t x = 0;
      for (; x < whole; x += 4) {
        Four a, b;
        // memcpy moves four floats in and out of the vector type without alignment or aliasing
        // requirements on the float buffers.
        std::memcpy(&a, dst + x, sizeof a);
        std::memcpy(&b, src + x, sizeof b);
        a = op(a, b);
        std::memcpy(dst + x, &a, sizeof a);
      }
      for (; x < W; ++x) dst[x] = op(dst[x], src[x]);
    };
    // Generic lambdas, so the same operation works on the four-float vector and on a single float
    // in the tail loop.
    auto plus = [](auto a, auto b) { return a + b; };
    auto minus = [](auto a, auto b) { return a - b; };
    // The running sum starts with rows 0..r (or every row when the image is shorter), which is the
    // window centred on row 0 with the rows above it counted as zero.
    for (int i = 0; i <= std::min(r, h - 1); ++i) each(sum.data(), in.data() + i * W, plus);
    for (int i = 0; i < h; ++i) {
      float* o = out.data() + i * W;
      std::memcpy(o, sum.data(), W * sizeof(float));
      // The second argument is ignored; this scales the copied sums in place.
      each(o, o, [scale](auto a, auto) { return a * scale; });
      // Slides the window one row down: row i+r+1 enters, row i−r leaves. Example, r 1 and three
      // rows: out0 = (r0+r1)/3, out1 = (r0+r1+r2)/3, out2 = (r1+r2)/3.
      const int add = i + r + 1, sub = i - r;
      if (add < h) each(sum.data(), in.data() + add * W, plus);
      if (sub >= 0) each(sum.data(), in.data() + sub * W, minus);
    }
    return;
  }
  // Only the horizontal pass reaches this loop, so stride is 1 and each line is a row; the column
  // branch is still written out here.
  int lines = horizontal ? h : w, len = horizontal ? w : h;
  size_t stride = horizontal ? 1 : static_cast<size_t>(w);
  float scale = 1.0f / static_cast<float>(2 * r + 1);
  for (int l = 0; l < lines; ++l) {
    size_t base = horizontal ? static_cast<size_t>(l) * w : static_cast<size_t>(l);
    float sum = 0;
    // The same windowed sum as the column branch, one line at a time; in and out must be different
    // buffers, since samples are read after earlier outputs are written.
    for (int i = 0; i <= std::min(r, len - 1); ++i) sum += in[base + i * stride];
    for (int i = 0; i < len; ++i) {
      out[base + i * stride] = sum * scale;
      int add = i + r + 1, sub = i - r;
      if (add < len) sum += in[base + add * stride];
      if (sub >= 0) sum -= in[base + sub * stride];
    }
  }
}

}  // namespace

// An A8 coverage surface covering a box of device pixels whose top left is (x, y); pixels outside
// it mask to nothing. The context's states share it through shared_ptr, and it is destroyed with
// the last state that holds it.
struct Context::MaskClip {
  cairo_surface_t* surface = nullptr;  // A8, in device units
  int x = 0, y = 0;
  ~MaskClip() {
    if (surface) cairo_surface_destroy(surface);
  }
};

// One entry of the context's own state stack: save copies it and restore pops it, alongside
// Cairo's own save and restore, which carry the matrix and clip.
struct Context::State {
  gfx::Color fill = gfx::Color::black();
  gfx::Color stroke = gfx::Color::black();
  double lineWidth = 1;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  double miterLimit = 10;
  std::vector<double> dash;
  double dashPhase = 0;
  double alpha = 1;
  BlendMode blend = BlendMode::Normal;
  bool shadow = false;
  Size shadowOffset;
  double shadowBlur = 0;
  gfx::Color shadowColor;
  InterpolationQuality quality = InterpolationQuality::Default;
  bool antialias = true;
  // Set by clipToMask. A saved copy shares the same clip, and restore brings back the previous
  // one.
  std::shared_ptr<MaskClip> mask;
};

// One drawing: `render` draws it (on a Cairo context whose user space matches ours; the two
// numbers translate our device units to that context's); `clipShape`, when set, adds a path
// covering it in user space; `device` bounds it in device units.
struct Context::Op {
  // Ops built in this file capture their locals by reference, which holds only because perform
  // runs them before the building method returns.
  std::function<void(cairo_t*, double, double)> render;
  std::function<void(cairo_t*)> clipShape;
  Box device;
  // Gradients and tiled images set this to false, and they then leave device unset.
  bool castsShadow = true;
};

// ---- Creation ----

namespace {

// The pixels of a bitmap of `points` at `scale` (the drawing scale when not above 0), into `pw` and
// `ph`; false (and logged when too large) when there can be no such bitmap.
bool bitmapPixels(Size points, double* scale, double* pw, double* ph) {
  // A scale of 0 or below picks the drawing scale; the value is written back for the caller.
  if (*scale <= 0) *scale = Image::drawingScale();
  // Written as negations so that NaN sizes are refused as well as zero or negative ones.
  if (!(points.width > 0) || !(points.height > 0) || !std::isfinite(*scale)) return false;
  *pw = pixelLength(points.width, *scale);
  *ph = pixelLength(points.height, *scale);
  // Checked in double, before any conversion to int, so huge or infinite sizes cannot overflow.
  if (*pw < 1 || *ph < 1 || *pw > kMaxSide || *ph > kMaxSide || *pw * *ph > double(kMaxPixels)) {
    KT_LOG("bitmap context of %gx%g pixels refused", *pw, *ph);
    return false;
  }
  return true;
}

}  // namespace

// Returns null when the size is refused or the pool gives no usable surface (forSurface rejects a
// null or failed surface).
std::unique_ptr<Context> Context::bitmap(Size points, double scale, bool opaque) {
  double pw = 0, ph = 0;
  if (!bitmapPixels(points, &scale, &pw, &ph)) return nullptr;
  // Pixels from the offscreen pool, given back once the surface goes (with the context, or with
  // the image it was taken as).
  const cairo_format_t format = opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
  // RGB24 has no alpha, so an opaque bitmap cannot become transparent; forSurface also reads the
  // format back into m_opaque.
  OwnedSurface s = OffscreenPool::shared().surface(format, static_cast<int>(pw), static_cast<int>(ph),
                                                   OffscreenPool::Start::Clear);
  // cairo_create holds its own reference to the surface, so the context keeps the pixels after s
  // goes out of scope.
  auto ctx = forSurface(s.get(), scale);
  if (!ctx) return nullptr;
  ctx->m_bitmap = true;
  ctx->m_opaque = opaque;
  ctx->m_size = points;
  return ctx;
}

// A bitmap that makes no pixels until something is drawn or read, so a bitmap that is never drawn
// into costs no pixel memory.
std::unique_ptr<Context> Context::bitmapOnFirstDrawing(Size points, double scale) {
  double pw = 0, ph = 0;
  if (!bitmapPixels(points, &scale, &pw, &ph)) return nullptr;
  // The recording surface holds no pixels; nothing is drawn on it (the first drawing makes the
  // bitmap), its extents give the clip the bitmap's bounds.
  cairo_rectangle_t extents{0, 0, pw, ph};
  // The extents set the clip, so clip queries and clipDeviceBox answer for the bitmap's bounds
  // while it is still pending.
  cairo_surface_t* s = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  auto ctx = forSurface(s, scale);
  // The context now holds the only reference to the recording surface.
  cairo_surface_destroy(s);
  if (!ctx) return nullptr;
  ctx->m_bitmap = true;
  ctx->m_size = points;
  // forSurface left m_size unset, since it reads sizes only from image surfaces, so the size and
  // pixel dimensions are set here for makePixels.
  ctx->m_pending = true;
  ctx->m_pixelWidth = static_cast<int>(pw);
  ctx->m_pixelHeight = static_cast<int>(ph);
  return ctx;
}

// Runs once: the flag is cleared first, and every later call returns at once.
void Context::makePixels() const {
  if (!m_pending) return;
  m_pending = false;
  OwnedSurface s = OffscreenPool::shared().surface(CAIRO_FORMAT_ARGB32, m_pixelWidth, m_pixelHeight,
                                                   OffscreenPool::Start::Clear);
  // Falls back to a plain Cairo image surface when the pool gives none; Cairo clears new image
  // surfaces, so the start is transparent either way.
  if (!s) s = OwnedSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, m_pixelWidth, m_pixelHeight));
  cairo_t* cr = cairo_create(s.get());
  // As forSurface and the constructor set it up, then the changes made since.
  cairo_matrix_t base = toCairo(m_base);
  // m_base already holds the scale applied in forSurface, so this rebuilds the same starting
  // matrix before the recorded saves, transforms and clips are replayed in their original order.
  cairo_set_matrix(cr, &base);
  cairo_set_line_width(cr, 1);
  cairo_set_miter_limit(cr, 10);
  for (const auto& change : m_pendingChanges) change(cr);
  m_pendingChanges.clear();
  // Drops the recording context, and with it the recording surface; from here on every call draws
  // into the pixels.
  cairo_destroy(m_cr);
  m_cr = cr;
}

// Applying each change now keeps ctm(), the conversion calls and the clip extents correct while
// the bitmap is still pending; the recorded copy is replayed only if the pixels are made later.
void Context::changeState(std::function<void(cairo_t*)> change) {
  change(m_cr);
  if (m_pending) m_pendingChanges.push_back(std::move(change));
}

// Giving out the raw Cairo context forces the pixels to exist, since a caller may draw on it
// directly.
cairo_t* Context::cairo() const {
  makePixels();
  return m_cr;
}

// Returns 0 for a non-finite scale; otherwise the largest scale at which points fits kMaxSide and
// kMaxPixels.
double Context::fittingScale(Size points, double scale) {
  if (scale <= 0) scale = Image::drawingScale();
  if (!std::isfinite(scale)) return 0;
  return largestFittingScale(points, scale, kMaxSide, double(kMaxPixels));
}

// Returns null for a null or failed surface or a scale that is not above 0; the !(scale > 0) form
// also refuses NaN.
std::unique_ptr<Context> Context::forSurface(cairo_surface_t* surface, double scale) {
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || !(scale > 0)) return nullptr;
  cairo_t* cr = cairo_create(surface);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    return nullptr;
  }
  // Scaling before the constructor runs makes this scale part of m_base, which shadows and
  // makePixels build on.
  cairo_scale(cr, scale, scale);
  // The constructor takes its own reference to cr, so the local reference is dropped next.
  std::unique_ptr<Context> ctx(new Context(cr, scale));
  cairo_destroy(cr);
  // Only image surfaces report a pixel size; for example 200×100 pixels at scale 2 gives 100×50
  // points.
  if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
    ctx->m_size = Size{cairo_image_surface_get_width(surface) / scale, cairo_image_surface_get_height(surface) / scale};
    ctx->m_opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
  }
  return ctx;
}

// A scale that is not above 0 is stored as 1.
Context::Context(cairo_t* cr, double scale) : m_cr(cairo_reference(cr)), m_scale(scale > 0 ? scale : 1) {
  cairo_matrix_t m;
  cairo_get_matrix(m_cr, &m);
  // The matrix at creation is the base: shadow offsets and blur are measured in it, whatever
  // transforms come later.
  m_base = fromCairo(m);
  // The bottom state; restore never pops it, so state() always has an entry.
  m_states.emplace_back();
  // Cairo's default line width differs from State's default of 1, so Cairo is set to match State's
  // defaults here.
  cairo_set_line_width(m_cr, 1);
  cairo_set_miter_limit(m_cr, 10);
}

// Each state above the first stands for one cairo_save still in force; undoing them leaves a
// caller-given Cairo context as it was handed in.
Context::~Context() {
  // Leave the Cairo context as it was given.
  for (size_t i = 1; i < m_states.size(); ++i) cairo_restore(m_cr);
  cairo_destroy(m_cr);
}

// Hands the bitmap's own pixels to the image without a copy when they are ARGB32; any other
// target, or a failed one, is copied through makeImage instead.
std::shared_ptr<Image> Context::takeImage(std::unique_ptr<Context> ctx) {
  if (!ctx) return nullptr;
  ctx->makePixels();
  cairo_surface_t* s = cairo_get_target(ctx->m_cr);
  if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32)
    return ctx->makeImage();
  const double scale = ctx->m_scale;
  // Our own reference keeps the surface alive after the context that held it is destroyed.
  cairo_surface_reference(s);
  // The Cairo context goes first, so that nothing draws into the image's pixels after.
  ctx.reset();
  // Flushing after the Cairo context is gone completes any pending drawing before the image reads
  // the pixels.
  cairo_surface_flush(s);
  auto image = Image::fromSurface(s, scale);
  // Releases the reference taken above.
  cairo_surface_destroy(s);
  return image;
}

// Returns null unless the target is an ARGB32 or RGB24 image surface, or when the pool has no
// surface to copy into.
std::shared_ptr<Image> Context::makeImage() const {
  makePixels();
  cairo_surface_t* s = cairo_get_target(m_cr);
  if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
  cairo_format_t format = cairo_image_surface_get_format(s);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return nullptr;
  cairo_surface_flush(s);
  // The source and the copy may have different strides, so the copy goes row by row, w×4 bytes
  // each.
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  // One copy, straight into the image's own surface (snapshots are taken on the main thread
  // while a guest waits for them), which every row is copied into whole.
  OwnedSurface made = OffscreenPool::shared().surface(CAIRO_FORMAT_ARGB32, w, h, OffscreenPool::Start::AsItWas);
  if (!made) return nullptr;
  cairo_surface_t* copy = made.get();
  unsigned char* out = cairo_image_surface_get_data(copy);
  const int outStride = cairo_image_surface_get_stride(copy);
  for (int y = 0; y < h; ++y) {
    auto* row = out + static_cast<size_t>(y) * outStride;
    std::memcpy(row, data + static_cast<size_t>(y) * stride, static_cast<size_t>(w) * 4);
    // RGB24 leaves the top byte of each pixel unused; setting it to 0xFF makes the copy a valid,
    // fully opaque ARGB32 image.
    if (format == CAIRO_FORMAT_RGB24)
      for (int x = 0; x < w; ++x) reinterpret_cast<uint32_t*>(row)[x] |= 0xFF000000u;
  }
  // Marks the pixels written directly in memory as changed, so Cairo drops anything it cached from
  // the surface.
  cairo_surface_mark_dirty(copy);
  return Image::fromSurface(copy, m_scale);
}

// ---- State ----

Context::State& Context::state() { return m_states.back(); }
// The stack always has at least the bottom entry, so back() is valid.
const Context::State& Context::state() const { return m_states.back(); }

void Context::save() {
  // The copy starts equal to the current state, so setters after save change only the new top and
  // restore brings back the earlier values.
  m_states.push_back(m_states.back());
  changeState([](cairo_t* cr) { cairo_save(cr); });
}

// 0 when no save is outstanding.
int Context::saveDepth() const { return static_cast<int>(m_states.size()) - 1; }

void Context::restore() {
  // A restore without a matching save is ignored, so Cairo's save depth always matches the state
  // stack.
  if (m_states.size() <= 1) return;
  m_states.pop_back();
  changeState([](cairo_t* cr) { cairo_restore(cr); });
}

// Goes through changeState like every transform, so a pending bitmap replays it when the pixels
// are made.
void Context::translate(double dx, double dy) {
  changeState([dx, dy](cairo_t* cr) { cairo_translate(cr, dx, dy); });
}
void Context::scaleBy(double sx, double sy) {
  if (sx == 0 || sy == 0) return;  // a singular matrix would put the Cairo context in error
  changeState([sx, sy](cairo_t* cr) { cairo_scale(cr, sx, sy); });
}
void Context::rotate(double radians) {
  changeState([radians](cairo_t* cr) { cairo_rotate(cr, radians); });
}
void Context::concat(const AffineTransform& t) {
  // A singular transform is skipped for the same reason as a zero scale.
  if (!t.isInvertible()) return;
  const cairo_matrix_t m = toCairo(t);
  changeState([m](cairo_t* cr) { cairo_transform(cr, &m); });
}

// Reads Cairo's matrix, which includes the base scale and, while pending, the changes already
// applied to the recording context.
AffineTransform Context::ctm() const {
  cairo_matrix_t m;
  cairo_get_matrix(m_cr, &m);
  return fromCairo(m);
}

// Device space is the target surface's pixels.
Point Context::userToDevice(Point p) const {
  cairo_user_to_device(m_cr, &p.x, &p.y);
  return p;
}

Point Context::deviceToUser(Point p) const {
  cairo_device_to_user(m_cr, &p.x, &p.y);
  return p;
}

void Context::setFillColor(const gfx::Color& c) { state().fill = c; }
void Context::setStrokeColor(const gfx::Color& c) { state().stroke = c; }
const gfx::Color& Context::fillColor() const { return state().fill; }
const gfx::Color& Context::strokeColor() const { return state().stroke; }
// Negative widths are stored as 0.
void Context::setLineWidth(double w) { state().lineWidth = std::max(0.0, w); }
double Context::lineWidth() const { return state().lineWidth; }
void Context::setLineCap(LineCap cap) { state().cap = cap; }
void Context::setLineJoin(LineJoin join) { state().join = join; }
void Context::setMiterLimit(double limit) { state().miterLimit = limit; }
// Dashing turns off (an empty vector, which Cairo strokes solid) when the list is empty, any
// length is negative or NaN, or all lengths add up to 0. For example {4, 2} is kept, while {3, −1}
// and {0, 0} give solid lines.
void Context::setLineDash(double phase, const std::vector<double>& lengths) {
  bool valid = !lengths.empty();
  double total = 0;
  for (double l : lengths) {
    if (!(l >= 0)) valid = false;
    total += l;
  }
  state().dash = valid && total > 0 ? lengths : std::vector<double>{};
  state().dashPhase = phase;
}
// An alpha of 0 makes perform draw nothing at all.
void Context::setAlpha(double alpha) { state().alpha = std::clamp(alpha, 0.0, 1.0); }
double Context::alpha() const { return state().alpha; }
void Context::setBlendMode(BlendMode mode) { state().blend = mode; }
BlendMode Context::blendMode() const { return state().blend; }

// The offset is stored as given; paintShadow maps it through the base matrix only, so later
// translations, rotations and scales do not move or turn it.
void Context::setShadow(Size offset, double blur, const gfx::Color& color) {
  State& s = state();
  // A fully transparent plain colour turns the shadow off, so no shadow surface is made for it.
  s.shadow = color.a() > 0 || color.isPattern();
  s.shadowOffset = offset;
  // A negative blur is treated as no blur.
  s.shadowBlur = std::max(0.0, blur);
  s.shadowColor = color;
}

void Context::clearShadow() { state().shadow = false; }
void Context::setInterpolationQuality(InterpolationQuality q) { state().quality = q; }
void Context::setShouldAntialias(bool on) { state().antialias = on; }

// ---- Sources ----

void Context::setColorSource(cairo_t* cr, const gfx::Color& c) const {
  // A pattern colour tiles its image from the user-space origin at the image's own size; a pattern
  // without pixels falls through to a plain colour.
  if (c.isPattern() && c.pattern() && c.pattern()->cairoSurface()) {
    // Prefers the variant of the image made for the drawing scale, when the image has one.
    const auto current = c.pattern()->namedAtDrawingScale();
    const Image& image = current ? *current : *c.pattern();
    cairo_pattern_t* p =
        imagePattern(image, Rect(Point{}, image.size()), CAIRO_EXTEND_REPEAT, cairoFilter(state().quality));
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    return;
  }
  cairo_set_source_rgba(cr, c.r(), c.g(), c.b(), c.a());
}

void Context::setSourceToFill(cairo_t* cr) const { setColorSource(cr, state().fill); }
void Context::setSourceToStroke(cairo_t* cr) const { setColorSource(cr, state().stroke); }

// Called inside an Op's render, so the stroke settings are those of the state in force when the
// drawing was made; cap and join values other than Round and Square become butt and miter.
void Context::applyStroke(cairo_t* cr) const {
  const State& s = state();
  cairo_set_line_width(cr, s.lineWidth);
  cairo_set_line_cap(cr, s.cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                         : s.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                    : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, s.join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                          : s.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                      : CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, s.miterLimit);
  cairo_set_dash(cr, s.dash.data(), static_cast<int>(s.dash.size()), s.dashPhase);
}

// ---- Compositing ----

Context::Box Context::deviceBox(const Rect& user) const {
  // A null rect gives an empty box.
  if (user.isNull()) return {};
  Rect d = ctm().apply(user.standardized());
  // Rounds outward to whole pixels. For example (0.5, 0.5, 1, 1) under the identity becomes (0, 0,
  // 2, 2).
  double x1 = std::floor(d.minX()), y1 = std::floor(d.minY()), x2 = std::ceil(d.maxX()), y2 = std::ceil(d.maxY());
  // Keep the numbers in int range; a box this large is refused by the callers anyway.
  x1 = std::clamp(x1, -1e9, 1e9), y1 = std::clamp(y1, -1e9, 1e9), x2 = std::clamp(x2, -1e9, 1e9),
  y2 = std::clamp(y2, -1e9, 1e9);
  return Box{static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2 - x1), static_cast<int>(y2 - y1)};
}

// Cairo reports the clip in user space; it is mapped back to whole device pixels here.
Context::Box Context::clipDeviceBox() const {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(m_cr, &x1, &y1, &x2, &y2);
  return deviceBox(Rect(x1, y1, x2 - x1, y2 - y1));
}

// Disjoint boxes give zero width or height. For example {0, 0, 10, 10} with {5, 8, 10, 10} gives
// {5, 8, 5, 2}.
Context::Box Context::Box::intersect(const Box& o) const {
  int x1 = std::max(x, o.x), y1 = std::max(y, o.y);
  int x2 = std::min(x + w, o.x + o.w), y2 = std::min(y + h, o.y + o.h);
  return {x1, y1, std::max(0, x2 - x1), std::max(0, y2 - y1)};
}

// The product is taken in 64 bits so that sides up to int range cannot overflow.
bool Context::Box::tooLarge() const { return w > kMaxSide || h > kMaxSide || int64_t{w} * h > kMaxPixels; }

// The pattern matrix runs user → device by the CTM, then shifts by (−x, −y), so device pixel (x,
// y) reads the surface's pixel (0, 0); the caller destroys the returned pattern.
cairo_pattern_t* Context::devicePattern(cairo_surface_t* surface, double x, double y) const {
  cairo_pattern_t* p = cairo_pattern_create_for_surface(surface);
  cairo_matrix_t ctmM, shift, m;
  cairo_get_matrix(m_cr, &ctmM);
  cairo_matrix_init_translate(&shift, -x, -y);
  cairo_matrix_multiply(&m, &ctmM, &shift);
  cairo_pattern_set_matrix(p, &m);
  return p;
}

// Paints the source set on m_cr through the mask clip, if there is one.
void Context::finishComposite() {
  // The caller has set the source and the operator; the mask surface then limits coverage in
  // device pixels.
  const State& s = state();
  if (s.mask) {
    cairo_pattern_t* mp = devicePattern(s.mask->surface, s.mask->x, s.mask->y);
    cairo_mask(m_cr, mp);
    cairo_pattern_destroy(mp);
  } else {
    cairo_paint(m_cr);
  }
}

// Order: shadow first so it lies under the drawing, then an optional clip to the shape for
// unbounded blend modes, then the drawing itself, all inside one cairo_save/cairo_restore, so the
// operator, clip and source do not leak.
void Context::perform(const Op& op) {
  const State& s = state();
  // A fully transparent drawing returns before the pixels are made, so a pending bitmap stays
  // pending.
  if (s.alpha <= 0) return;
  makePixels();
  cairo_antialias_t aa = s.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE;
  cairo_set_antialias(m_cr, aa);
  // The shadow is computed before the drawing is composited, but it is made from the same render
  // function.
  if (s.shadow && op.castsShadow) paintShadow(op);

  // Without a clip shape (custom shapes always have one; gradients and tiles have none) an
  // unbounded mode is not clipped.
  bool unbounded = isUnbounded(s.blend) && op.clipShape;
  cairo_save(m_cr);
  if (unbounded) {
    cairo_new_path(m_cr);
    op.clipShape(m_cr);
    cairo_clip(m_cr);
  }
  // The fast path: drawn straight onto the target with the blend operator.
  if (s.alpha >= 1 && !s.mask) {
    cairo_set_operator(m_cr, cairoOperator(s.blend));
    op.render(m_cr, 0, 0);
  } else {
    // Otherwise the drawing is made in a transparent group with OVER, so overlapping parts of one
    // drawing (a fill and its stroke) are faded and blended as a single picture rather than each
    // on its own.
    cairo_push_group(m_cr);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
    op.render(m_cr, 0, 0);
    // DEST_IN with a source of alpha s.alpha scales every premultiplied pixel of the group by that
    // alpha.
    if (s.alpha < 1) {
      cairo_set_operator(m_cr, CAIRO_OPERATOR_DEST_IN);
      cairo_set_source_rgba(m_cr, 0, 0, 0, s.alpha);
      cairo_paint(m_cr);
    }
    cairo_pop_group_to_source(m_cr);
    cairo_set_operator(m_cr, cairoOperator(s.blend));
    finishComposite();
  }
  cairo_restore(m_cr);
  // Cairo's save does not cover the current path, so anything a render or clip shape left behind
  // is dropped here.
  cairo_new_path(m_cr);
}

namespace {

// A channel value in [0, 255] rounded half away from zero, as std::lround rounds it, without a
// call into the maths library for each of a shadow's pixels (the integer part is subtracted
// exactly).
inline uint32_t roundedChannel(double v) {
  // Expects v ≥ 0, as in the channel values below. For example 127.5 gives 128 and 127.49 gives
  // 127.
  const uint32_t whole = static_cast<uint32_t>(v);
  return v - whole >= 0.5 ? whole + 1 : whole;
}

}  // namespace

// Draws the shadow of op.render under it: renders the shape offscreen, blurs its alpha, tints it
// with the shadow colour and composites it shifted by the offset.
void Context::paintShadow(const Op& op) {
  const State& s = state();
  // A fully clipped context has no place for a shadow to show.
  Box clipBox = clipDeviceBox();
  if (clipBox.empty()) return;
  // Offset and blur in base space, taken to device units.
  double ox = m_base.a * s.shadowOffset.width + m_base.c * s.shadowOffset.height;
  double oy = m_base.b * s.shadowOffset.width + m_base.d * s.shadowOffset.height;
  // The base's linear scale; for a uniform scale k, √|det| = k.
  double unit = std::sqrt(std::fabs(m_base.determinant()));
  // Half the blur in device pixels is the sigma. Blur 4 at scale 2 gives sigma 4, radii {3, 3, 4}
  // and a reach of 11 pixels.
  std::array<int, 3> radii = boxRadii(s.shadowBlur * unit / 2);
  int reach = radii[0] + radii[1] + radii[2] + 1;

  // The part of the shape whose shadow can land inside the clip.
  Box shifted{clipBox.x - static_cast<int>(std::ceil(ox)), clipBox.y - static_cast<int>(std::ceil(oy)), clipBox.w + 1,
              clipBox.h + 1};
  // The clip is moved back by the offset to find where shadow pixels that land in it come from;
  // the +1 above covers the rounding of the offset. Both boxes grow by the blur's reach, since
  // pixels that far outside still spread into view.
  Box region = shifted.expanded(reach).intersect(op.device.expanded(reach));
  if (region.empty()) return;
  // Logged and skipped, not clipped down, so an oversized shadow is left out whole.
  if (region.tooLarge()) {
    KT_LOG("shadow of %dx%d pixels skipped", region.w, region.h);
    return;
  }

  // Starts clear, so only the shape's own coverage has alpha.
  OwnedSurface shadow = OffscreenPool::shared().surface(CAIRO_FORMAT_ARGB32, region.w, region.h,
                                                        OffscreenPool::Start::Clear);
  if (!shadow) return;
  cairo_surface_t* layer = shadow.get();
  cairo_t* c2 = cairo_create(layer);
  // The same CTM, shifted so the region's top left is pixel (0, 0); device paths use the offsets
  // passed to render for the same shift.
  cairo_matrix_t ctmM, shift, m;
  cairo_get_matrix(m_cr, &ctmM);
  cairo_matrix_init_translate(&shift, -region.x, -region.y);
  cairo_matrix_multiply(&m, &ctmM, &shift);
  cairo_set_matrix(c2, &m);
  cairo_set_antialias(c2, cairo_get_antialias(m_cr));
  // Only the alpha of this drawing is used; its colours are replaced by the shadow colour below.
  op.render(c2, -region.x, -region.y);
  cairo_destroy(c2);
  cairo_surface_flush(layer);

  // Blur the alpha, then colour it with the shadow colour (premultiplied) at the state's alpha.
  unsigned char* data = cairo_image_surface_get_data(layer);
  // The ARGB32 pixels are native 32-bit words with alpha in the top byte, which is read here as a
  // 0–1 float.
  int stride = cairo_image_surface_get_stride(layer);
  size_t n = static_cast<size_t>(region.w) * region.h;
  std::vector<float> a(n), tmp(n);
  for (int y = 0; y < region.h; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < region.w; ++x) a[static_cast<size_t>(y) * region.w + x] = float(row[x] >> 24) / 255.0f;
  }
  // Each radius is one horizontal pass into tmp and one vertical pass back into a, so after the
  // loop a holds the blurred alpha.
  for (int r : radii) {
    if (r <= 0) continue;
    boxPass(a, tmp, region.w, region.h, r, true);
    boxPass(tmp, a, region.w, region.h, r, false);
  }
  const gfx::Color& c = s.shadowColor;
  // The state alpha is folded in here, so the composite below needs no further fading.
  double ca = std::clamp(c.a(), 0.0, 1.0) * s.alpha;
  for (int y = 0; y < region.h; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < region.w; ++x) {
      const float blurred = a[static_cast<size_t>(y) * region.w + x];
      // Also catches NaN.
      if (!(blurred > 0)) {
        row[x] = 0;  // what the sums below give for no alpha
        continue;
      }
      // Premultiplied: each channel is colour × alpha. Example: blurred 0.5, colour (1, 0, 0, 0.8)
      // and state alpha 1 give alpha 0.4, so alpha and red are both 102 and green and blue are 0.
      double alpha = std::clamp(double(blurred), 0.0, 1.0) * ca;
      auto ch = [&](double v) { return roundedChannel(std::clamp(v, 0.0, 1.0) * alpha * 255); };
      uint32_t al = roundedChannel(alpha * 255);
      row[x] = (al << 24) | (ch(c.r()) << 16) | (ch(c.g()) << 8) | ch(c.b());
    }
  }
  cairo_surface_mark_dirty(layer);

  cairo_save(m_cr);
  // Placed at the region's origin shifted by the offset; a fractional offset lands between pixels
  // and is sampled by the pattern's filter.
  cairo_pattern_t* p = devicePattern(layer, region.x + ox, region.y + oy);
  cairo_set_source(m_cr, p);
  cairo_pattern_destroy(p);
  cairo_set_operator(m_cr, cairoOperator(s.blend));
  // The same four modes perform clips to the shape, here limited to the shadow surface's
  // rectangle.
  if (isUnbounded(s.blend)) {
    // Keep unbounded operators to the shadow's own pixels.
    cairo_new_path(m_cr);
    // With the identity matrix, cairo_rectangle takes device units; the user matrix is put back
    // before clipping, and the clip keeps the shape as it was made.
    cairo_matrix_t id;
    cairo_matrix_init_identity(&id);
    cairo_matrix_t user;
    cairo_get_matrix(m_cr, &user);
    cairo_set_matrix(m_cr, &id);
    cairo_rectangle(m_cr, region.x + ox, region.y + oy, region.w, region.h);
    cairo_set_matrix(m_cr, &user);
    cairo_clip(m_cr);
  }
  // The mask clip applies to the shadow as well as to the drawing.
  finishComposite();
  cairo_restore(m_cr);
}

// The caller's render gets the context in user space and ignores the device offsets, so in the
// shadow surface the CTM's shift puts it in place.
void Context::drawCustom(const std::function<void(cairo_t*)>& render, const Rect& userBounds) {
  Op op;
  // Captures by reference, which holds because perform finishes before this method returns.
  op.render = [&](cairo_t* cr, double, double) { render(cr); };
  op.clipShape = [&](cairo_t* cr) {
    Rect r = userBounds.standardized();
    cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
  };
  op.device = deviceBox(userBounds);
  perform(op);
}

// ---- Paths ----

void Context::beginPath() { m_path.removeAll(); }
// Points are converted with the CTM in force now, so a later transform does not move what is
// already in the path.
void Context::moveTo(Point p) { m_path.moveTo(userToDevice(p)); }
void Context::lineTo(Point p) { m_path.lineTo(userToDevice(p)); }
void Context::addQuadCurveTo(Point control, Point end) { m_path.quadCurveTo(userToDevice(control), userToDevice(end)); }
void Context::addCurveTo(Point c1, Point c2, Point end) {
  m_path.curveTo(userToDevice(c1), userToDevice(c2), userToDevice(end));
}
namespace {

// Appends a device-space path to another, continuing its current subpath when `continuing` (the
// added path then starts with a move to that same point, which is skipped).
void appendElements(Path& to, const Path& from, bool continuing) {
  const auto& els = from.elements();
  for (size_t i = continuing ? 1 : 0; i < els.size(); ++i) {
    const auto& e = els[i];
    switch (e.type) {
      case Path::ElementType::MoveTo: to.moveTo(e.points[0]); break;
      case Path::ElementType::LineTo: to.lineTo(e.points[0]); break;
      case Path::ElementType::QuadCurveTo: to.quadCurveTo(e.points[0], e.points[1]); break;
      case Path::ElementType::CurveTo: to.curveTo(e.points[0], e.points[1], e.points[2]); break;
      case Path::ElementType::Close: to.close(); break;
    }
  }
}

}  // namespace

// The arc is built in user space from the current point mapped back, then taken to device space,
// so the line joining the current point to the arc's start is part of it.
void Context::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
  bool continuing = m_path.hasCurrentPoint();
  Path p;
  if (continuing) p.moveTo(deviceToUser(m_path.currentPoint()));
  p.addArc(center, radius, startAngle, endAngle, clockwise);
  // When continuing, the leading move to the current point is skipped so the subpath stays open
  // and joined.
  appendElements(m_path, p.transformed(ctm()), continuing);
}

void Context::addArcToPoint(Point t1, Point t2, double radius) {
  // Without a current point there is nothing to arc from; only a move to the first tangent point
  // is made.
  if (!m_path.hasCurrentPoint()) {
    moveTo(t1);
    return;
  }
  Path p;
  p.moveTo(deviceToUser(m_path.currentPoint()));
  p.addArcToPoint(t1, t2, radius);
  appendElements(m_path, p.transformed(ctm()), true);
}
void Context::addRect(const Rect& r) { m_path.addPath(Path::rect(r), ctm()); }
void Context::addEllipse(const Rect& r) { m_path.addPath(Path::ellipse(r), ctm()); }
void Context::addPath(const Path& path) { m_path.addPath(path, ctm()); }
void Context::closePath() { m_path.close(); }
// The path is held in device space, so it is returned through the inverse of the CTM in force now,
// which may differ from the one used to add it.
Path Context::path() const { return m_path.transformed(ctm().inverted()); }

void Context::fillPath(FillRule rule) {
  drawPath(rule == FillRule::EvenOdd ? PathDrawingMode::EvenOddFill : PathDrawingMode::Fill);
}
void Context::strokePath() { drawPath(PathDrawingMode::Stroke); }

// Drawing consumes the current path, as clip does.
void Context::drawPath(PathDrawingMode mode) {
  Path p = std::move(m_path);
  // A moved-from Path has no guaranteed contents; clearing it makes the current path empty.
  m_path.removeAll();
  drawDevicePath(p, mode);
}

void Context::clip(FillRule rule) {
  Path p = std::move(m_path);
  m_path.removeAll();
  clipToDevicePath(p, rule);
}

// The path is given in user space and taken to device space with the CTM in force now.
void Context::fill(const Path& path, FillRule rule) {
  drawDevicePath(path.transformed(ctm()),
                 rule == FillRule::EvenOdd ? PathDrawingMode::EvenOddFill : PathDrawingMode::Fill);
}
void Context::stroke(const Path& path) { drawDevicePath(path.transformed(ctm()), PathDrawingMode::Stroke); }
void Context::draw(const Path& path, PathDrawingMode mode) { drawDevicePath(path.transformed(ctm()), mode); }
void Context::fillRect(const Rect& r) { fill(Path::rect(r)); }
void Context::strokeRect(const Rect& r) { stroke(Path::rect(r)); }
void Context::fillEllipse(const Rect& r) { fill(Path::ellipse(r)); }
void Context::strokeEllipse(const Rect& r) { stroke(Path::ellipse(r)); }

namespace {

// With the identity matrix the device points go in as they are, then shift by (dx, dy) to the
// target's pixels; the path survives cairo_restore, since Cairo's saved state does not cover it.
void appendDevicePath(cairo_t* cr, const Path& devicePath, double dx, double dy) {
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_translate(cr, dx, dy);
  devicePath.appendTo(cr);
  cairo_restore(cr);
}

}  // namespace

// An empty path draws nothing, not even a shadow.
void Context::drawDevicePath(const Path& devicePath, PathDrawingMode mode) {
  if (devicePath.isEmpty()) return;
  bool doFill = mode != PathDrawingMode::Stroke;
  bool doStroke = mode == PathDrawingMode::Stroke || mode == PathDrawingMode::FillStroke ||
                  mode == PathDrawingMode::EvenOddFillStroke;
  bool evenOdd = mode == PathDrawingMode::EvenOddFill || mode == PathDrawingMode::EvenOddFillStroke;

  Op op;
  op.render = [&](cairo_t* cr, double dx, double dy) {
    cairo_new_path(cr);
    appendDevicePath(cr, devicePath, dx, dy);
    if (doFill) {
      setSourceToFill(cr);
      cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      if (doStroke) {
        // Keeps the path for the stroke that follows the fill.
        cairo_fill_preserve(cr);
      } else {
        cairo_fill(cr);
      }
    }
    if (doStroke) {
      applyStroke(cr);
      setSourceToStroke(cr);
      cairo_stroke(cr);
    }
  };
  // Only a fill is clipped to its own path under unbounded modes; a stroke covers more than the
  // path.
  if (!doStroke) {
    op.clipShape = [&](cairo_t* cr) {
      appendDevicePath(cr, devicePath, 0, 0);
      cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    };
  }
  // Device bounds: the path's, widened by the pen when stroking.
  Rect b = devicePath.boundingBox();
  // The stroke's reach outside the path: half the pen in device pixels, times the miter limit for
  // miter joins (spikes can reach that far) or 1.5 for other joins and caps, plus a pixel for
  // antialiasing.
  if (doStroke) {
    const State& s = state();
    // Example: line width 2 at scale 2 gives a pen of 2 device pixels; with miter limit 10 the
    // reach is 21.
    double pen = s.lineWidth * std::sqrt(std::fabs(ctm().determinant())) / 2;
    double reach = pen * (s.join == LineJoin::Miter ? std::max(1.0, s.miterLimit) : 1.5) + 1;
    b = b.insetBy(-reach, -reach);
  }
  // One more pixel on each side for the edges' antialiasing; the clamps keep the sizes in int
  // range for paths far off screen.
  double x1 = std::floor(b.minX()) - 1, y1 = std::floor(b.minY()) - 1;
  op.device = Box{static_cast<int>(std::clamp(x1, -1e9, 1e9)), static_cast<int>(std::clamp(y1, -1e9, 1e9)),
                  static_cast<int>(std::clamp(std::ceil(b.maxX()) + 1 - x1, 0.0, 2e9)),
                  static_cast<int>(std::clamp(std::ceil(b.maxY()) + 1 - y1, 0.0, 2e9))};
  perform(op);
}

// The antialias setting is taken when clip is called, not when the pixels are made.
void Context::clipToDevicePath(const Path& devicePath, FillRule rule) {
  const cairo_fill_rule_t fillRule = rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
  const cairo_antialias_t antialias = state().antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE;
  auto clipTo = [fillRule, antialias](const Path& path, cairo_t* cr) {
    cairo_new_path(cr);
    appendDevicePath(cr, path, 0, 0);
    cairo_set_fill_rule(cr, fillRule);
    cairo_set_antialias(cr, antialias);
    cairo_clip(cr);
  };
  // Once pixels exist the clip goes straight onto the context, without being recorded.
  if (!m_pending) return clipTo(devicePath, m_cr);
  // While pending, the path is copied into the recorded change so that makePixels can replay the
  // clip.
  changeState([clipTo, devicePath](cairo_t* cr) { clipTo(devicePath, cr); });
}

// ---- Clipping ----

void Context::clipToRect(const Rect& r) { clipToPath(Path::rect(r), FillRule::NonZero); }

// The path is taken in user space at the current CTM.
void Context::clipToPath(const Path& path, FillRule rule) { clipToDevicePath(path.transformed(ctm()), rule); }

// Clips to r, then limits coverage inside it by the mask image stretched over r, intersected with
// any mask clip already in force; restore brings the earlier mask back.
void Context::clipToMask(const Rect& r, const Image& mask) {
  // The rect clip narrows the clip box, so the mask surface covers only pixels that can show.
  clipToRect(r);
  Box box = clipDeviceBox();
  auto clip = std::make_shared<MaskClip>();
  // When nothing can show, a 1×1 surface left at zero is used: Cairo creates image surfaces
  // cleared, and pixels outside a surface pattern are transparent, so every drawing is masked out.
  bool nothingShows = box.empty() || box.tooLarge() || !mask.cairoSurface();
  if (nothingShows) {
    if (box.tooLarge()) KT_LOG("mask clip of %dx%d pixels: nothing shows", box.w, box.h);
    box = Box{0, 0, 1, 1};
  }
  clip->x = box.x, clip->y = box.y;
  // One coverage byte per device pixel of the clip box.
  clip->surface = cairo_image_surface_create(CAIRO_FORMAT_A8, box.w, box.h);
  cairo_t* mc = cairo_create(clip->surface);
  cairo_matrix_t ctmM, shift, m;
  cairo_get_matrix(m_cr, &ctmM);
  // The same shift as devicePattern, so the mask surface lines up with the device pixels it will
  // be looked up at.
  cairo_matrix_init_translate(&shift, -box.x, -box.y);
  cairo_matrix_multiply(&m, &ctmM, &shift);
  cairo_set_matrix(mc, &m);

  if (!nothingShows) {
    cairo_surface_t* source = mask.cairoSurface();
    cairo_surface_t* luminance = nullptr;
    // Each pixel's brightness becomes its coverage: white shows fully, black not at all, mid grey
    // 128 lets through about half.
    if (!mask.hasAlpha()) {
      // An image without alpha masks by its brightness.
      int w = mask.pixelWidth(), h = mask.pixelHeight();
      luminance = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
      // Flushed before the pixels are written directly in memory, as Cairo requires.
      cairo_surface_flush(luminance);
      unsigned char* dst = cairo_image_surface_get_data(luminance);
      int dstStride = cairo_image_surface_get_stride(luminance);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint32_t p = mask.pixelAt(x, y);
          double l = 0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF);
          dst[static_cast<size_t>(y) * dstStride + x] =
              static_cast<unsigned char>(std::lround(std::clamp(l, 0.0, 255.0)));
        }
      cairo_surface_mark_dirty(luminance);
      source = luminance;
    }
    cairo_pattern_t* p = cairo_pattern_create_for_surface(source);
    cairo_matrix_t im = imageMatrix(mask, r);
    cairo_pattern_set_matrix(p, &im);
    // PAD repeats the edge pixels, so filtering at r's border does not fade toward transparent.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(p, cairoFilter(state().quality));
    cairo_set_source(mc, p);
    cairo_pattern_destroy(p);
    Rect s = r.standardized();
    cairo_rectangle(mc, s.x(), s.y(), s.width(), s.height());
    // Fills only r, so the mask surface outside r stays at zero coverage.
    cairo_fill(mc);
    if (luminance) cairo_surface_destroy(luminance);
  }
  // Intersect with the mask already in force.
  if (const auto& old = state().mask) {
    // In device pixels, with the old mask placed at its offset from this box; pixels outside the
    // old mask's surface become 0 under DEST_IN.
    cairo_identity_matrix(mc);
    cairo_set_operator(mc, CAIRO_OPERATOR_DEST_IN);
    cairo_set_source_surface(mc, old->surface, old->x - box.x, old->y - box.y);
    cairo_paint(mc);
  }
  cairo_destroy(mc);
  cairo_surface_flush(clip->surface);
  // The mask belongs to the current state only, so restore brings the previous mask back.
  state().mask = std::move(clip);
}

// In user space at the current CTM, unlike clipDeviceBox.
Rect Context::clipBoundingBox() const {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(m_cr, &x1, &y1, &x2, &y2);
  return Rect(x1, y1, x2 - x1, y2 - y1);
}

void Context::clearRect(const Rect& r) {
  // Pixels still to be made are transparent already.
  if (m_pending) return;
  // Clears to transparent within r, limited by the clip and any mask clip; it goes straight to
  // Cairo and skips the state's alpha, blend and shadow.
  cairo_save(m_cr);
  cairo_new_path(m_cr);
  Rect s = r.standardized();
  cairo_rectangle(m_cr, s.x(), s.y(), s.width(), s.height());
  cairo_clip(m_cr);
  cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
  finishComposite();
  cairo_restore(m_cr);
}

// ---- Gradients and images ----

void Context::drawLinearGradient(const Gradient& g, Point start, Point end, unsigned options) {
  Op op;
  // A gradient fills the whole clip, so it has no shape or device bounds to cast a shadow from.
  op.castsShadow = false;
  op.render = [&](cairo_t* cr, double, double) {
    cairo_pattern_t* p = g.linearPattern(start, end, options);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    // Painting covers the whole clip; outside the gradient's span the options passed to the
    // pattern decide what shows.
    cairo_paint(cr);
  };
  perform(op);
}

void Context::drawRadialGradient(const Gradient& g, Point startCenter, double startRadius, Point endCenter,
                                 double endRadius, unsigned options) {
  Op op;
  op.castsShadow = false;
  op.render = [&](cairo_t* cr, double, double) {
    cairo_pattern_t* p = g.radialPattern(startCenter, startRadius, endCenter, endRadius, options);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_paint(cr);
  };
  perform(op);
}

// Draws image one source pixel per device pixel into the pw × ph box at (x, y) in device units,
// using up to four rectangles, so sizes one pixel apart from the box still map one to one.
void paintAPixelApart(cairo_t* cr, const Image& image, int x, int y, int pw, int ph, double alpha) {
  // Along a side: where each run of device pixels starts, how long it is and how far its source
  // pixels lie past it. A pixel more in the picture leaves its middle one out, a pixel less takes
  // the middle one twice.
  struct Run {
    // shift is how many source pixels the run lies ahead of its device pixels.
    int start, length, shift;
  };
  // Example: 101 source pixels for 100 gives {0, 50, 0} and {50, 50, 1}, so source pixel 50 is
  // skipped. 99 for 100 gives {0, 50, 0} and {50, 50, −1}, so source 49 is drawn twice.
  auto runs = [](int have, int want) {
    const int mid = std::min(have, want) / 2;
    if (have == want) return std::vector<Run>{{0, want, 0}};
    if (have > want) return std::vector<Run>{{0, mid, 0}, {mid, want - mid, have - want}};
    // Any difference larger than one pixel still makes two runs, with a larger shift.
    return std::vector<Run>{{0, mid + 1, 0}, {mid + 1, want - mid - 1, have - want}};
  };
  cairo_surface_t* surface = image.cairoSurface();
  if (!surface) return;
  for (const Run& across : runs(image.pixelWidth(), pw))
    for (const Run& down : runs(image.pixelHeight(), ph)) {
      // Wanting one pixel from two gives a first run of length 0, which is skipped here.
      if (across.length <= 0 || down.length <= 0) continue;
      PixelOver::Source source;
      source.image = surface, source.x = x - across.shift, source.y = y - down.shift, source.alpha = alpha;
      // The pixel-copying drawer is tried first; on a true result the run is drawn and Cairo is
      // not used.
      if (PixelOver::draw(cr, source, x + across.start, y + down.start, x + across.start + across.length,
                          y + down.start + down.length))
        continue;
      // The Cairo fallback: nearest sampling at whole-pixel offsets reads each source pixel
      // unchanged.
      cairo_save(cr);
      cairo_set_source_surface(cr, surface, x - across.shift, y - down.shift);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
      cairo_new_path(cr);
      cairo_rectangle(cr, x + across.start, y + down.start, across.length, down.length);
      // A fill has no alpha, so for partial alpha the rectangle becomes a clip and the paint is
      // faded.
      if (alpha < 1) {
        cairo_clip(cr);
        cairo_paint_with_alpha(cr, alpha);
      } else {
        cairo_fill(cr);
      }
      cairo_restore(cr);
    }
}

// Returns false, with nothing drawn, whenever the conditions below fail; drawImage then draws the
// image through a pattern.
bool Context::drawResampled(cairo_t* cr, const Image& image, const Rect& r) const {
  // Only where the picture is drawn at the drawing scale, unturned, unflipped and smoothly.
  const InterpolationQuality q = state().quality;
  if ((q != InterpolationQuality::Default && q != InterpolationQuality::Medium) || !(r.width() > 0) ||
      !(r.height() > 0))
    return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const double k = Image::drawingScale();
  // The matrix must be a pure scale by the drawing scale plus any translation, such as the shifted
  // one in a shadow surface.
  if (m.xy != 0 || m.yx != 0 || std::fabs(m.xx - k) > 1e-9 * k || std::fabs(m.yy - k) > 1e-9 * k) return false;
  // The rect's edges on the pixel grid, as a layer's would land: the copy is that many pixels,
  // one copied pixel a device pixel, and nothing is drawn past the far edges.
  double x1 = r.minX(), y1 = r.minY(), x2 = r.maxX(), y2 = r.maxY();
  cairo_user_to_device(cr, &x1, &y1);
  cairo_user_to_device(cr, &x2, &y2);
  // Example: a rect whose edges land at 10.2 and 110.2 device pixels is snapped to the grid, and
  // its width gives the copy's pixel count.
  const Rect on = pixelAligned(Rect(x1, y1, x2 - x1, y2 - y1));
  // Less than a pixel, or wider than int, falls back to the pattern draw.
  if (!(on.width() >= 1) || !(on.height() >= 1) || on.width() > INT32_MAX || on.height() > INT32_MAX) return false;
  const int pw = static_cast<int>(on.width()), ph = static_cast<int>(on.height());
  // A picture a pixel apart from the grid's size (artwork painted at the drawing scale, a copy made
  // at another place on the grid) is drawn over it one to one, as the compositor draws it.
  auto near = [&](const Image* i) {
    return i->orientation() == ImageOrientation::Up && Image::withinAPixel(i->pixelWidth(), pw) &&
           Image::withinAPixel(i->pixelHeight(), ph);
  };
  // A resampled copy is made only when the image is not already within a pixel of the box; it may
  // still fail the check, in which case nothing is drawn here.
  std::shared_ptr<const Image> copy = near(&image) ? nullptr : image.resampledTo(pw, ph);
  const Image* drawn = copy ? copy.get() : &image;
  if (!near(drawn)) return false;
  cairo_save(cr);
  // The identity matrix makes paintAPixelApart work in device pixels, at the snapped box's top
  // left.
  cairo_identity_matrix(cr);
  paintAPixelApart(cr, *drawn, static_cast<int>(on.x()), static_cast<int>(on.y()), pw, ph);
  cairo_restore(cr);
  return true;
}

// Empty rects and images without pixels draw nothing.
void Context::drawImage(const Image& given, const Rect& r) {
  if (!given.cairoSurface() || r.isEmpty()) return;
  // Draws the variant made for the drawing scale when the image has one, so r may be drawn from
  // different pixels than given's.
  const auto current = given.namedAtDrawingScale();
  const Image& image = current ? *current : given;
  Rect s = r.standardized();
  // Read outside the render, because the filter choice must use the state in force when drawImage
  // is called.
  const bool byDefault = state().quality == InterpolationQuality::Default;
  cairo_filter_t filter = cairoFilter(state().quality);
  Op op;
  op.render = [&](cairo_t* cr, double, double) {
    if (drawResampled(cr, image, r)) return;
    cairo_pattern_t* p = imagePattern(image, r, CAIRO_EXTEND_PAD, filter);
    if (byDefault) {
      // Cairo's good filter convolves at any scale other than one, at several times the cost of a
      // bilinear sample. An enlargement gives the same picture bilinearly, and so does a reduction
      // to no less than half closely enough (it still reads every source pixel): the double
      // artwork drawn at a scale between 1 and 2.
      cairo_matrix_t toImage, toUser;
      cairo_pattern_get_matrix(p, &toImage);
      cairo_get_matrix(cr, &toUser);
      if (cairo_matrix_invert(&toUser) == CAIRO_STATUS_SUCCESS) {
        cairo_matrix_t m;
        cairo_matrix_multiply(&m, &toUser, &toImage);  // device pixel → image pixel
        // Each column's length is how many image pixels one device pixel step covers. Example: 200
        // image pixels into 150 device pixels is 1.33, so bilinear; into 80 it is 2.5, so the good
        // filter stays.
        if (std::hypot(m.xx, m.yx) <= 2 + 1e-9 && std::hypot(m.xy, m.yy) <= 2 + 1e-9)
          cairo_pattern_set_filter(p, CAIRO_FILTER_BILINEAR);
      }
    }
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_new_path(cr);
    cairo_rectangle(cr, s.x(), s.y(), s.width(), s.height());
    cairo_fill(cr);
  };
  // Under unbounded modes the image is clipped to its rect, since the PAD pattern extends beyond
  // it.
  op.clipShape = [&](cairo_t* cr) { cairo_rectangle(cr, s.x(), s.y(), s.width(), s.height()); };
  // Bounds the shadow by the rect rather than the picture's transparent edges.
  op.device = deviceBox(s);
  perform(op);
}

// The image's size is in points, so the rect matches it at the image's own scale.
void Context::drawImage(const Image& image, Point p) { drawImage(image, Rect(p, image.size())); }

// The image fills the whole clip, repeated with one copy in each tile-sized cell, starting from
// the tile's origin.
void Context::drawTiledImage(const Image& given, const Rect& tile) {
  if (!given.cairoSurface() || tile.isEmpty()) return;
  const auto current = given.namedAtDrawingScale();
  const Image& image = current ? *current : given;
  cairo_filter_t filter = cairoFilter(state().quality);
  Op op;
  op.render = [&](cairo_t* cr, double, double) {
    // REPEAT tiles in every direction from the tile rect, so the clip alone limits the drawing.
    cairo_pattern_t* p = imagePattern(image, tile, CAIRO_EXTEND_REPEAT, filter);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_paint(cr);
  };
  // Like the gradients, a tiled fill has no device bounds and casts no shadow.
  op.castsShadow = false;
  perform(op);
}

}  // namespace gfx
