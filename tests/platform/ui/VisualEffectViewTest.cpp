#include "platform/ui/VisualEffectView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "UiTestSupport.h"
#include "platform/gfx/Image.h"

namespace {

using ui::BlurEffect;
using ui::BlurEffectStyle;
using ui::VibrancyEffect;
using ui::VisualEffectView;

int grey(const gfx::Image& image, int x, int y) { return int(image.pixelAt(x, y) & 0xff); }

// Lightest minus darkest grey along a row from x0 to x1.
int spread(const gfx::Image& image, int x0, int x1, int y) {
  int lo = 255, hi = 0;
  for (int x = x0; x < x1; ++x) {
    lo = std::min(lo, grey(image, x, y));
    hi = std::max(hi, grey(image, x, y));
  }
  return hi - lo;
}

class VisualEffectViewTest : public uitest::WindowTest {
 protected:
  void SetUp() override {
    uitest::WindowTest::SetUp();
    window->setBackgroundColor(gfx::Color::black());
    // White columns 4 points wide, 4 apart, across the window.
    for (int x = 0; x < 1024; x += 8) {
      auto column = ui::View::create(gfx::Rect(x, 0, 4, 768));
      column->setBackgroundColor(gfx::Color::whiteColor());
      window->addSubview(column);
    }
  }
  std::shared_ptr<VisualEffectView> addEffectView(std::shared_ptr<const ui::VisualEffect> effect) {
    auto view = VisualEffectView::create(std::move(effect));
    view->setFrame(gfx::Rect(200, 200, 200, 100));
    window->addSubview(view);
    return view;
  }
};

// A blur frosts its area: the columns behind it melt into one even tone under the veil (white for
// the light styles, near black for the dark one), while the columns beside it stay sharp.
TEST_F(VisualEffectViewTest, BlurFrostsWhatLiesBehindUnderTheStylesVeil) {
  struct Case {
    BlurEffectStyle style;
    int low, high;
  };
  for (auto [style, low, high] : {Case{BlurEffectStyle::ExtraLight, 215, 245}, Case{BlurEffectStyle::Light, 215, 245},
                                  Case{BlurEffectStyle::Dark, 35, 65}}) {
    auto view = addEffectView(BlurEffect::effectWithStyle(style));
    auto image = uitest::render(*window);
    ASSERT_TRUE(image);
    EXPECT_LE(spread(*image, 240, 360, 250), 6) << int(style);
    EXPECT_GE(grey(*image, 300, 250), low) << int(style);
    EXPECT_LE(grey(*image, 300, 250), high) << int(style);
    EXPECT_EQ(spread(*image, 100, 120, 250), 255) << int(style);
    EXPECT_EQ(spread(*image, 240, 360, 150), 255) << int(style);
    view->removeFromSuperview();
  }
}

// Content goes over the frost and follows the view's size; a vibrancy view or no effect draws
// nothing of its own; taking the blur away leaves what lies behind as it is.
TEST_F(VisualEffectViewTest, ContentViewCoversTheBoundsOverTheEffect) {
  auto blur = BlurEffect::effectWithStyle(BlurEffectStyle::Light);
  auto view = addEffectView(blur);
  auto vibrancy = VisualEffectView::create(VibrancyEffect::effectForBlurEffect(blur));
  EXPECT_EQ(std::static_pointer_cast<const VibrancyEffect>(vibrancy->effect())->blurEffect(), blur);
  vibrancy->setFrame(view->contentView()->bounds());
  view->contentView()->addSubview(vibrancy);
  auto spot = ui::View::create(gfx::Rect(10, 10, 20, 20));
  spot->setBackgroundColor(gfx::Color::red());
  vibrancy->contentView()->addSubview(spot);

  view->setFrame(gfx::Rect(200, 200, 300, 150));
  window->layoutAndDisplayIfNeeded();
  EXPECT_EQ(view->contentView()->frame(), gfx::Rect(0, 0, 300, 150));
  auto image = uitest::render(*window);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelAt(220, 220), 0xffff0000u);
  // The frost reaches the new size.
  EXPECT_LE(spread(*image, 400, 480, 330), 6);
  EXPECT_GE(grey(*image, 450, 330), 215);

  // A vibrancy view alone leaves the columns behind it as they are.
  auto alone = VisualEffectView::create(VibrancyEffect::effectForBlurEffect(blur));
  alone->setFrame(gfx::Rect(600, 200, 100, 100));
  window->addSubview(alone);
  view->setEffect(nullptr);
  image = uitest::render(*window);
  ASSERT_TRUE(image);
  EXPECT_EQ(spread(*image, 600, 700, 250), 255);
  EXPECT_EQ(spread(*image, 400, 480, 330), 255);
  EXPECT_EQ(image->pixelAt(220, 220), 0xffff0000u);
}

}  // namespace
