// The compositor's pixels against pictures kept under tests/assets/compositor: a fixed tree of
// opaque and translucent layers, overlapping, one turned, one rounded, one with a shadow, and one
// that moves between two frames, drawn at the scales windows are drawn at. A change to how frames
// are drawn (what is redrawn, what is left out under what) must leave every pixel within 2/255.
// KT_WRITE_COMPOSITOR_PICTURES=1 writes the pictures instead of comparing.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "KeptPictures.h"
#include "NoActions.h"
#include "platform/gfx/Compositor.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Layer.h"
#include "platform/gfx/PixelOver.h"

namespace gfx {
namespace {

std::shared_ptr<Layer> solid(const Rect& frame, const Color& c) {
  auto l = Layer::create();
  l->setFrame(frame);
  l->setBackgroundColor(c);
  return l;
}

// An opaque picture with detail in every pixel.
std::shared_ptr<Image> checkered(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[size_t(y) * w + x] = 0xFF000000u | uint32_t((x * 8) & 255) << 16 | uint32_t((y * 12) & 255) << 8 |
                              (((x / 3 + y / 3) & 1) ? 0xC0u : 0x30u);
  return Image::fromPixels(w, h, std::move(px), 1);
}

struct Scene {
  std::shared_ptr<Layer> root, moving;
};

Scene scene() {
  NoActions na;
  Scene s;
  s.root = solid(Rect(0, 0, 120, 90), Color(0.9, 0.9, 0.85));
  // Wholly under the panel that follows it.
  s.root->addSublayer(solid(Rect(20.5, 18, 20, 20), Color(0, 1, 1)));
  auto panel = solid(Rect(10.3, 10.6, 70, 50), Color(0.1, 0.2, 0.7));
  auto picture = Layer::create();
  picture->setFrame(Rect(5, 5, 30, 20));
  picture->setContents(checkered(30, 20));
  panel->addSublayer(picture);
  s.root->addSublayer(panel);
  s.root->addSublayer(solid(Rect(40, 30.2, 50, 40), Color(0, 0.8, 0, 0.5)));
  auto rounded = solid(Rect(70, 5, 40, 30), Color::red());
  rounded->setCornerRadius(8);
  s.root->addSublayer(rounded);
  auto turned = solid(Rect(20, 58, 30, 20), Color(1, 0.9, 0));
  turned->setAffineTransform(AffineTransform::rotation(0.35));
  s.root->addSublayer(turned);
  auto faded = solid(Rect(85, 50, 25, 25), Color(1, 0.5, 0));
  faded->setOpacity(0.6);
  s.root->addSublayer(faded);
  auto clipper = solid(Rect(60, 62, 20, 20), Color(0.3, 0.3, 0.3));
  clipper->setMasksToBounds(true);
  clipper->addSublayer(solid(Rect(10, 10, 30, 30), Color(0.9, 0.1, 0.9)));
  s.root->addSublayer(clipper);
  auto shadowed = solid(Rect(4, 68, 18, 14), Color::whiteColor());
  shadowed->setShadowOpacity(0.8);
  shadowed->setShadowRadius(3);
  shadowed->setShadowOffset({2, 2});
  s.root->addSublayer(shadowed);
  s.moving = solid(Rect(15, 40, 20, 15), Color(0.5, 0, 0.5));
  s.root->addSublayer(s.moving);
  return s;
}

TEST(CompositorPixelsTest, FramesMatchTheKeptPicturesAtEveryWindowScale) {
  for (double scale : {1.0, 1.04, 1.40625, 2.0}) {
    SCOPED_TRACE(scale);
    Scene s = scene();
    Compositor comp({120, 90}, scale);
    ASSERT_NE(comp.surface(), nullptr);
    const std::string name = "scene@" + std::to_string(int(std::lround(scale * 100000)));
    comp.renderFrame(s.root);
    testing::expectLikeKept(comp.snapshot(), "compositor", name + "-first", "KT_WRITE_COMPOSITOR_PICTURES");
    {
      NoActions na;
      s.moving->setFrame(Rect(55.4, 45, 20, 15));
    }
    comp.renderFrame(s.root);
    testing::expectLikeKept(comp.snapshot(), "compositor", name + "-moved", "KT_WRITE_COMPOSITOR_PICTURES");
  }
}

// The pixels laid over directly (translucent backgrounds square, rounded and scaled off the pixel
// grid, a layer at an opacity, a group, pictures one to one) are cairo's own, at every window scale: the same
// scene drawn with and without AVX2 (cairo draws all then) gives the same bytes.
TEST(CompositorPixelsTest, PixelsLaidOverDirectlyAreCairos) {
  if (!PixelOver::usesAvx2()) GTEST_SKIP() << "no AVX2: cairo draws everything";
  for (double scale : {1.0, 1.04, 1.40625, 2.0}) {
    SCOPED_TRACE(scale);
    std::vector<uint32_t> frames[2];
    for (bool avx2 : {false, true}) {
      PixelOver::allowAvx2(avx2);
      Scene s = scene();
      {
        NoActions na;
        for (unsigned corners : {0xFu, 0x5u, 0x3u, 0u}) {
          auto rounded = solid(Rect(corners == 0xF ? 8.3 : corners == 0x5 ? 62 : corners ? 35 : 70.6, 30.4, 36, 28),
                               Color(0.2, 0.6, 0.9, 0.55));
          rounded->setCornerRadius(6.7);
          rounded->setMaskedCorners(corners);
          // Scaled: its edges and curves off the pixel grid.
          if (corners == 0x3 || !corners) rounded->setAffineTransform(AffineTransform::scale(0.83, 0.71));
          s.root->addSublayer(rounded);
        }
        auto group = solid(Rect(30, 20, 40, 30), Color(0.9, 0.9, 0.1, 0.8));
        group->addSublayer(solid(Rect(10, 10, 25, 10), Color(0.1, 0.1, 0.9, 0.7)));
        group->setOpacity(0.65);
        s.root->addSublayer(group);
        auto picture = Layer::create();
        picture->setFrame(Rect(90, 10, 30, 20));
        picture->setContents(checkered(30, 20));
        picture->setOpacity(0.5);
        s.root->addSublayer(picture);
      }
      Compositor comp({120, 90}, scale);
      comp.renderFrame(s.root);
      const auto shot = comp.snapshot();
      ASSERT_TRUE(shot);
      for (int y = 0; y < shot->pixelHeight(); ++y)
        for (int x = 0; x < shot->pixelWidth(); ++x) frames[avx2].push_back(shot->pixelAt(x, y));
    }
    PixelOver::allowAvx2(true);
    ASSERT_EQ(frames[0].size(), frames[1].size());
    for (size_t i = 0; i < frames[0].size(); ++i)
      ASSERT_EQ(frames[0][i], frames[1][i]) << "pixel " << i << " of a row of " << std::lround(120 * scale);
  }
}

// A picture reduced upright (to between half and whole) is sampled straight onto the frame
// within 3/255 of what cairo draws of it (as it does without AVX2), its edges as cairo draws them,
// at drawing scales that make it a reduction.
TEST(CompositorPixelsTest, PicturesReducedUprightAreSampledAsCairoDrawsThem) {
  if (!PixelOver::usesAvx2()) GTEST_SKIP() << "no AVX2: cairo draws everything";
  for (double scale : {0.5, 0.667, 0.9375, 1.0})
    for (auto [sx, sy] : {std::pair{0.93, 0.71}, std::pair{1.0, 0.87}, std::pair{0.6, 0.6}, std::pair{0.4, 0.45}}) {
      SCOPED_TRACE(::testing::Message() << scale << " " << sx << "x" << sy);
      std::vector<uint32_t> frames[2];
      for (bool avx2 : {false, true}) {
        PixelOver::allowAvx2(avx2);
        NoActions na;
        auto root = solid(Rect(0, 0, 120, 90), Color(0.9, 0.9, 0.85));
        auto picture = Layer::create();
        picture->setBounds(Rect(0, 0, 40, 30));
        picture->setPosition(Point{60.3, 44.8});
        picture->setContents(checkered(40, 30));
        picture->setAffineTransform(AffineTransform::scale(sx, sy));
        root->addSublayer(picture);
        Compositor comp({120, 90}, scale);
        comp.renderFrame(root);
        const auto shot = comp.snapshot();
        ASSERT_TRUE(shot);
        for (int y = 0; y < shot->pixelHeight(); ++y)
          for (int x = 0; x < shot->pixelWidth(); ++x) frames[avx2].push_back(shot->pixelAt(x, y));
      }
      PixelOver::allowAvx2(true);
      for (size_t i = 0; i < frames[0].size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
          ASSERT_LE(std::abs(int(frames[0][i] >> shift & 255) - int(frames[1][i] >> shift & 255)), 3) << "pixel " << i;
    }
}

}  // namespace
}  // namespace gfx
