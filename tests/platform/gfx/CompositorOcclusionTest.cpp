// What an opaque layer covers is not drawn beneath it; what shows through a cover still is.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>

#include "NoActions.h"
#include "platform/gfx/Compositor.h"
#include "platform/gfx/DrawCounts.h"
#include "platform/gfx/Layer.h"

namespace gfx {
namespace {

std::shared_ptr<Layer> solid(const Rect& frame, const Color& c) {
  auto l = Layer::create();
  l->setFrame(frame);
  l->setBackgroundColor(c);
  return l;
}

uint32_t pixel(const Compositor& c, int x, int y) {
  cairo_surface_flush(c.surface());
  const unsigned char* row = cairo_image_surface_get_data(c.surface()) + size_t(y) * cairo_image_surface_get_stride(c.surface());
  return reinterpret_cast<const uint32_t*>(row)[x];
}

struct Written {
  uint64_t redrawn = 0, written = 0;
};

Written frameCounts(Compositor& comp, const std::shared_ptr<Layer>& root) {
  DrawCounts& counts = DrawCounts::shared();
  counts.countingWrites = true;
  const uint64_t redrawn = counts.pixelsRedrawn, written = counts.pixelsWritten;
  comp.renderFrame(root);
  counts.countingWrites = false;
  return {counts.pixelsRedrawn - redrawn, counts.pixelsWritten - written};
}

// Five red screens stacked in a window, each with a sublayer, under the cover.
std::shared_ptr<Layer> stackUnder(const std::shared_ptr<Layer>& cover) {
  auto root = solid(Rect(0, 0, 100, 100), Color::whiteColor());
  for (int i = 0; i < 5; ++i) {
    auto screen = solid(Rect(0, 0, 100, 100), Color::red());
    screen->addSublayer(solid(Rect(10, 10, 80, 80), Color(0.8, 0, 0)));
    root->addSublayer(screen);
  }
  root->addSublayer(cover);
  return root;
}

TEST(CompositorOcclusionTest, LayersUnderAnOpaqueOneAreNotDrawn) {
  NoActions na;
  // Opaque covers: a plain one, one moved and stretched (still upright) and one within a clip.
  auto plain = solid(Rect(0, 0, 100, 100), Color::blue());
  auto stretched = solid(Rect(0, 0, 50, 25), Color::blue());
  stretched->setAffineTransform(AffineTransform::scale(2, 4));
  stretched->setPosition({50, 50});
  auto clip = Layer::create();
  clip->setFrame(Rect(0, 0, 100, 100));
  clip->setMasksToBounds(true);
  clip->addSublayer(solid(Rect(-20, -20, 140, 140), Color::blue()));
  for (const auto& cover : {plain, stretched, clip}) {
    auto root = stackUnder(cover);
    Compositor comp({100, 100}, 1.5);
    const Written w = frameCounts(comp, root);
    EXPECT_EQ(w.redrawn, 150u * 150u);
    EXPECT_LE(w.written, w.redrawn * 3 / 2);
    EXPECT_EQ(pixel(comp, 75, 75), 0xFF0000FFu);
  }
}

TEST(CompositorOcclusionTest, WhatShowsThroughACoverIsStillDrawn) {
  NoActions na;
  // Rounded: its corners show the red beneath, its middle hides it.
  auto rounded = solid(Rect(0, 0, 100, 100), Color::blue());
  rounded->setCornerRadius(20);
  auto root = stackUnder(rounded);
  Compositor comp({100, 100}, 1);
  const Written w = frameCounts(comp, root);
  EXPECT_EQ(pixel(comp, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(pixel(comp, 99, 99), 0xFFFF0000u);
  EXPECT_EQ(pixel(comp, 50, 50), 0xFF0000FFu);
  EXPECT_LE(w.written, w.redrawn * 2);

  // Translucent (by its colour or its opacity) and turned covers hide nothing.
  auto tinted = solid(Rect(0, 0, 100, 100), Color(0, 0, 1, 0.5));
  auto faded = solid(Rect(0, 0, 100, 100), Color::blue());
  faded->setOpacity(0.5);
  auto turned = solid(Rect(0, 0, 100, 100), Color::blue());
  turned->setAffineTransform(AffineTransform::rotation(M_PI / 4));
  for (const auto& cover : {tinted, faded, turned}) {
    auto under = stackUnder(cover);
    Compositor c({100, 100}, 1);
    c.renderFrame(under);
    const uint32_t middle = pixel(c, 50, 50), corner = pixel(c, 1, 1);
    if (cover == turned) {
      EXPECT_EQ(corner, 0xFFFF0000u);
      EXPECT_EQ(middle, 0xFF0000FFu);
    } else {
      EXPECT_NEAR(int((middle >> 16) & 255), 102, 2);  // half the dark red of the screens' middles
      EXPECT_NEAR(int(middle & 255), 128, 2);
    }
  }
}

// Changes far apart are redrawn as boxes of their own, not the rectangle that holds them all;
// ones that nearly touch are redrawn in one.
TEST(CompositorOcclusionTest, ChangesApartAreRedrawnApart) {
  NoActions na;
  auto root = solid(Rect(0, 0, 200, 200), Color::whiteColor());
  auto top = solid(Rect(0, 0, 10, 10), Color::red()), bottom = solid(Rect(190, 190, 10, 10), Color::red());
  auto near = solid(Rect(12, 0, 10, 10), Color::red());
  root->addSublayer(top);
  root->addSublayer(near);
  root->addSublayer(bottom);
  Compositor comp({200, 200}, 1);
  comp.renderFrame(root);
  top->setBackgroundColor(Color::blue());
  near->setBackgroundColor(Color::blue());
  bottom->setBackgroundColor(Color::blue());
  const Written w = frameCounts(comp, root);
  EXPECT_EQ(w.redrawn, 22u * 10u + 10u * 10u);
  EXPECT_EQ(pixel(comp, 195, 195), 0xFF0000FFu);
  EXPECT_EQ(pixel(comp, 100, 100), 0xFFFFFFFFu);
  EXPECT_EQ(comp.renderFrame(root).bounds(), Rect());
  bottom->setBackgroundColor(Color::red());
  top->setBackgroundColor(Color::red());
  const FrameDamage damage = comp.renderFrame(root);
  ASSERT_EQ(damage.rects.size(), 2u);
  EXPECT_EQ(damage.bounds(), Rect(0, 0, 200, 200));
}

}  // namespace
}  // namespace gfx
