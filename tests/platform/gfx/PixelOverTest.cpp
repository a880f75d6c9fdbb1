/*
 * Checks PixelOver's OVER kernels against pixman, and its draw through a cairo context against
 * cairo itself. randomPixels builds destinations and sources that mix transparent, opaque and
 * translucent runs with a few pixels whose colour exceeds their alpha. The Surface wrapper copies
 * such pixels into cairo image surfaces. The fixture's sameAsCairo sets up two equal targets
 * alike, draws one through PixelOver and, only when PixelOver accepts, the other through cairo,
 * then compares every pixel. TearDown turns AVX2 back on after the tests that turn it off.
 */
#include "platform/gfx/PixelOver.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <pixman.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace gfx {
namespace {

// Random premultiplied pixels, with runs of transparent and of opaque ones (the kernels take
// eight at a time and skip or copy such runs), and a few invalid ones (colour above alpha).
std::vector<uint32_t> randomPixels(size_t n, std::mt19937& rng) {
  std::vector<uint32_t> out(n);
  for (size_t i = 0; i < n; ++i) {
    // Kinds change every 21 pixels, cycling transparent, opaque, then two runs of random alpha, so
    // each run is long enough to cover a whole group of eight the kernels take together.
    const int kind = int((i / 21) % 4);
    const uint32_t a = kind == 0 ? 0 : kind == 1 ? 255 : rng() & 0xff;
    // Every 97th pixel gets a random byte whatever its alpha, so it may exceed alpha; the others
    // stay within 0..a, and are all 0 when a is 0.
    auto channel = [&] { return i % 97 == 0 ? rng() & 0xff : a ? rng() % (a + 1) : 0; };
    out[i] = a << 24 | channel() << 16 | channel() << 8 | channel();
  }
  return out;
}

struct Surface {
  cairo_surface_t* s;
  // Rows are copied one at a time because cairo's stride may be wider than w*4; mark_dirty tells
  // cairo its memory was written directly.
  Surface(cairo_format_t f, int w, int h, const std::vector<uint32_t>& pixels) : s(cairo_image_surface_create(f, w, h)) {
    auto* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) std::copy_n(pixels.begin() + ptrdiff_t(y) * w, w, reinterpret_cast<uint32_t*>(data + y * stride));
    cairo_surface_mark_dirty(s);
  }
  ~Surface() { cairo_surface_destroy(s); }
  uint32_t at(int x, int y) const {
    // Flushing first makes sure pixels cairo may still hold back reach the memory read here.
    cairo_surface_flush(s);
    return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x];
  }
};

class PixelOverTest : public testing::Test {
 protected:
  static constexpr int kW = 45, kH = 13;  // rows that end in a part of eight pixels
  // allowAvx2 persists across tests, so it is set back here after tests that turn it off.
  void TearDown() override { PixelOver::allowAvx2(true); }

  // The same draw through PixelOver and through cairo, from the same pixels; whether PixelOver drew.
  bool sameAsCairo(const std::function<void(cairo_t*)>& setUp, const PixelOver::Source& source,
                   const std::function<void(cairo_t*)>& cairoDraw, int x0, int y0, int x1, int y1, uint32_t seed) {
    std::mt19937 rng(seed);
    const std::vector<uint32_t> start = randomPixels(size_t(kW) * kH, rng);
    Surface direct(CAIRO_FORMAT_ARGB32, kW, kH, start), byCairo(CAIRO_FORMAT_ARGB32, kW, kH, start);
    cairo_t* a = cairo_create(direct.s);
    cairo_t* b = cairo_create(byCairo.s);
    setUp(a), setUp(b);
    // When PixelOver declines, cairo draws nothing either, so both targets must still equal the
    // start; a declined draw that touched pixels fails the comparison.
    const bool drew = PixelOver::draw(a, source, x0, y0, x1, y1);
    if (drew) cairoDraw(b);
    cairo_destroy(a), cairo_destroy(b);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (direct.at(x, y) != byCairo.at(x, y)) {
          ADD_FAILURE() << std::hex << "at " << std::dec << x << "," << y << std::hex << ": " << direct.at(x, y)
                        << " drawn, cairo " << byCairo.at(x, y);
          // Only the first differing pixel is reported.
          return drew;
        }
    return drew;
  }
};

// The kernels give pixman's bytes, over every kind of pixel, on both paths.
TEST_F(PixelOverTest, KernelsMatchPixmanToTheByte) {
  std::mt19937 rng(7);
  for (bool avx2 : {true, false}) {
    PixelOver::allowAvx2(avx2);
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(testing::Message() << "avx2 " << avx2 << " round " << round);
      const std::vector<uint32_t> dst = randomPixels(size_t(kW) * kH, rng), src = randomPixels(size_t(kW) * kH, rng);
      // Rounds 0 and 3 use a full mask, round 0 also a fully opaque colour, and odd rounds an
      // opaque source, so the special cases sit beside arbitrary ones.
      const uint8_t mask = round % 3 == 0 ? 255 : uint8_t(rng() & 0xff);
      const bool opaque = round % 2 == 1;
      const uint32_t a = round == 0 ? 255 : rng() & 0xff;
      const uint32_t color = a << 24 | (rng() % (a + 1)) << 16 | (rng() % (a + 1)) << 8 | (rng() % (a + 1));

      for (int which = 0; which < 2; ++which) {
        std::vector<uint32_t> ours = dst, theirs = dst;
        pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, theirs.data(), kW * 4);
        pixman_image_t* s = nullptr;
        pixman_image_t* m = nullptr;
        if (which == 0) {
          PixelOver::overSolid(ours.data(), kW, kW, kH, color);
          // pixman colours have 16 bits per channel; multiplying by 257 widens a byte exactly, so
          // 255 becomes 65535.
          const pixman_color_t c{uint16_t((color >> 16 & 0xff) * 257), uint16_t((color >> 8 & 0xff) * 257),
                                 uint16_t((color & 0xff) * 257), uint16_t((color >> 24) * 257)};
          s = pixman_image_create_solid_fill(&c);
        } else {
          PixelOver::overImage(ours.data(), kW, src.data(), kW, kW, kH, mask, opaque);
          // For an opaque source, x8r8g8b8 makes pixman ignore the source's top byte.
          s = pixman_image_create_bits(opaque ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8, kW, kH,
                                       const_cast<uint32_t*>(src.data()), kW * 4);
          const pixman_color_t mc{0, 0, 0, uint16_t(mask * 257)};
          // With a full mask no mask image is made, and pixman composites with a null mask.
          if (mask != 255) m = pixman_image_create_solid_fill(&mc);
        }
        pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, 0, 0, 0, 0, 0, kW, kH);
        pixman_image_unref(s);
        if (m) pixman_image_unref(m);
        pixman_image_unref(d);
        for (size_t i = 0; i < ours.size(); ++i)
          if (ours[i] != theirs[i]) {
            ADD_FAILURE() << (which ? "image" : "solid") << " pixel " << i << std::hex << ": " << ours[i] << " vs pixman "
                          << theirs[i];
            break;
          }
      }
    }
  }
}

// Through cairo's state: the clip's rectangles (or none), a group's offset and a layer's alpha
// give what cairo gives; a clip not on whole pixels, another operator, a path begun or no AVX2
// leaves it to cairo.
TEST_F(PixelOverTest, DrawsWhatCairoDrawsOrDeclines) {
  if (!PixelOver::usesAvx2()) GTEST_SKIP() << "no AVX2: cairo draws everything";
  std::mt19937 rng(11);
  const std::vector<uint32_t> picture = randomPixels(30 * 9, rng);
  Surface argb(CAIRO_FORMAT_ARGB32, 30, 9, picture), rgb(CAIRO_FORMAT_RGB24, 30, 9, picture);
  auto regionClip = [](cairo_t* cr) {
    cairo_rectangle(cr, 2, 1, 20, 5);
    cairo_rectangle(cr, 30, 3, 12, 9);
    cairo_clip(cr);
  };
  auto inGroup = [&](cairo_t* cr) {
    cairo_rectangle(cr, 5, 2, 33, 10);
    cairo_clip(cr);
    cairo_push_group(cr);
  };
  for (double alpha : {1.0, 0.37}) {
    SCOPED_TRACE(alpha);
    PixelOver::Source solid;
    // The solid's alpha carries the same factor cairo is given below, so both draws use one
    // colour.
    solid.solid = true, solid.r = 0.2, solid.g = 0.9, solid.b = 0.5, solid.a = 0.6 * alpha;
    auto fillSolid = [&](cairo_t* cr) {
      cairo_set_source_rgba(cr, 0.2, 0.9, 0.5, 0.6 * alpha);
      cairo_rectangle(cr, 4, 2, 36, 10);
      cairo_fill(cr);
    };
    EXPECT_TRUE(sameAsCairo(regionClip, solid, fillSolid, 4, 2, 40, 12, 1));
    for (cairo_surface_t* s : {argb.s, rgb.s}) {
      PixelOver::Source image;
      image.image = s, image.x = 7, image.y = 3, image.alpha = alpha;
      auto paintImage = [&](cairo_t* cr) {
        cairo_set_source_surface(cr, s, 7, 3);
        cairo_rectangle(cr, 0, 0, kW, kH);
        cairo_clip(cr);
        cairo_paint_with_alpha(cr, alpha);
      };
      // The image is clipped to the target in cairo, while PixelOver is given the target's bounds
      // directly.
      EXPECT_TRUE(sameAsCairo(regionClip, image, paintImage, 0, 0, kW, kH, 2));
      // In a group the pixels are the group's, placed by its offset; popped, both are laid down alike.
      auto groupThenPop = [&](cairo_t* cr) {
        paintImage(cr);
        cairo_pop_group_to_source(cr);
        cairo_paint(cr);
      };
      // The first value drawn is only printed with a failure; the following values give the
      // targets' starting pixels.
      std::mt19937 seeds(3);
      const uint32_t seed = seeds();
      std::vector<uint32_t> start = randomPixels(size_t(kW) * kH, seeds);
      Surface a(CAIRO_FORMAT_ARGB32, kW, kH, start), b(CAIRO_FORMAT_ARGB32, kW, kH, start);
      cairo_t* ca = cairo_create(a.s);
      cairo_t* cb = cairo_create(b.s);
      inGroup(ca), inGroup(cb);
      // Inside a group PixelOver must draw into the group's surface at its offset; both groups are
      // then popped and painted the same way, so any difference comes from the group's contents.
      ASSERT_TRUE(PixelOver::draw(ca, image, 0, 0, kW, kH));
      cairo_pop_group_to_source(ca);
      cairo_paint(ca);
      groupThenPop(cb);
      cairo_destroy(ca), cairo_destroy(cb);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y << " seed " << seed;
    }
  }
  PixelOver::Source solid;
  solid.solid = true, solid.a = 0.5;
  auto nothing = [](cairo_t*) {};
  // No clip at all: the whole target.
  EXPECT_TRUE(sameAsCairo(nothing, solid, [](cairo_t* cr) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_paint(cr);
  }, -5, -5, 100, 100, 7));
  // A path already begun, a clip off whole pixels, the ADD operator and AVX2 turned off each make
  // draw return false.
  EXPECT_FALSE(sameAsCairo([](cairo_t* cr) { cairo_move_to(cr, 1, 1), cairo_line_to(cr, 5, 5); }, solid, nothing, 0, 0, 20, 10, 8));
  EXPECT_FALSE(sameAsCairo([](cairo_t* cr) { cairo_rectangle(cr, 0.5, 0, 10, 10), cairo_clip(cr); }, solid, nothing, 0, 0, 20, 10, 4));
  EXPECT_FALSE(sameAsCairo([](cairo_t* cr) { cairo_set_operator(cr, CAIRO_OPERATOR_ADD); }, solid, nothing, 0, 0, 20, 10, 5));
  PixelOver::allowAvx2(false);
  EXPECT_FALSE(sameAsCairo(nothing, solid, nothing, 0, 0, 20, 10, 6));
}

}  // namespace
}  // namespace gfx
