/*
 * Drives the shared AOProgressHUD through the screen test harness and checks what each kind of
 * show, dismissal and setting leaves on screen. Calls to the overlay are queued, so each test
 * issues its calls and then turns the run loop with wait or settle before it reads frames,
 * subviews, layers or screenshots. A Recorder inside the fixture logs every notification the
 * overlay posts, in order, from the moment the fixture is built. The fixture resets the shared
 * overlay before and after each test and puts back several global settings the tests change. A
 * last test, outside the fixture, checks which image file the icons load at each drawing scale.
 */
#include "widgets/feedback/AOProgressHUD.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/NotificationCenter.h"
#include "platform/core/Timer.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Layer.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "support/UiHarness.h"
#include "widgets/feedback/AOIndefiniteAnimatedView.h"
#include "widgets/feedback/AOProgressAnimatedView.h"
#include "widgets/feedback/AORadialGradientLayer.h"

namespace kt {
namespace {

using HUD = AOProgressHUD;

// Records the overlay's notifications in the order they were posted.
class Recorder {
 public:
  // Subscribes to the six notifications on the default centre. Each observation is kept in
  // m_observations, so it lasts exactly as long as the Recorder.
  Recorder() {
    for (const char* name : {HUD::DidReceiveTouchEventNotification, HUD::DidTouchDownInsideNotification,
                             HUD::WillAppearNotification, HUD::DidAppearNotification,
                             HUD::WillDisappearNotification, HUD::DidDisappearNotification}) {
      // The callback captures this, so a Recorder must stay at the address it was built at; as a
      // fixture member it is not moved.
      m_observations.emplace_back(core::NotificationCenter::defaultCenter(), name, nullptr,
                                  [this](const core::Notification& n) {
                                    m_names.push_back(n.name);
                                    // Names and user infos are pushed side by side, so index i of
                                    // infos() belongs to index i of names().
                                    m_infos.push_back(n.userInfo);
                                  });
    }
  }
  const std::vector<std::string>& names() const { return m_names; }
  const std::vector<core::Value>& infos() const { return m_infos; }
  // Counts the posts of one name anywhere in the log; with no such post it gives 0.
  int count(const std::string& name) const {
    int n = 0;
    for (const auto& s : m_names) n += s == name;
    return n;
  }
  // Empties both logs together so they stay aligned; the observations stay registered and keep
  // recording.
  void clear() {
    m_names.clear();
    m_infos.clear();
  }

 private:
  std::vector<core::Observation> m_observations;
  std::vector<std::string> m_names;
  std::vector<core::Value> m_infos;
};

class AOProgressHUDTest : public support::ScreenTest {
 protected:
  // The overlay is one shared object, so each test starts from a fresh one rather than whatever
  // state an earlier test left.
  AOProgressHUDTest() { HUD::resetSharedView(); }
  // Restores the shared view, the text measurer, the version query flag and the keyboard, which
  // tests below change for the whole process.
  ~AOProgressHUDTest() override {
    HUD::resetSharedView();
    HUD::setTextMeasurer(nullptr);
    HUD::setOperatingSystemVersionAvailable(true);
    ui::Keyboard::shared().reset();
  }

  // Fetches the current shared view on each call, so it follows a resetSharedView made inside a
  // test.
  std::shared_ptr<HUD> hud() { return HUD::sharedView(); }
  // Lets the queued operations run and the fade-in (0.15 s) finish.
  void settle() { wait(0.3); }
  // The panel's own bounds; the origin is always 0, so only the size varies.
  gfx::Rect panelBounds() { return hud()->hudView()->bounds(); }
  // The panel's centre in its superview's coordinates, which is what the position tests compare.
  gfx::Point panelCentre() { return hud()->hudView()->center(); }

  // Measures every text as the given size.
  static void measureAs(gfx::Size size) {
    // Replaces text measuring with one fixed size whatever the text, font or limit, so panel sizes
    // can be checked as exact numbers.
    HUD::setTextMeasurer([size](const std::string&, const gfx::Font&, gfx::Size) { return size; });
  }

  // The look the list screens give the overlay before their shows.
  static void listScreenStyle(double fontSize) {
    // These setters are called on the class, so they hold for every later show in the test, not
    // just the next one.
    HUD::setBackgroundColor(gfx::Color::black().withAlpha(0.4));
    HUD::setFont(gfx::Font::systemFont(fontSize));
    HUD::setDefaultMaskType(HUD::MaskTypeClear);
    HUD::setDefaultAnimationType(HUD::AnimationTypeNative);
    HUD::setDefaultStyle(HUD::StyleCustom);
    HUD::setForegroundColor(gfx::Color::whiteColor());
  }

  // A button over the whole window that counts its taps.
  std::shared_ptr<ui::Button> addButtonUnderneath() {
    // Covers the whole window, so any tap the overlay lets through lands on this button.
    auto button = ui::Button::create(ui::ButtonType::Custom, window().bounds());
    // Counts only touch-up-inside, which a complete tap over the button produces.
    button->addTarget(this, [this](ui::Control&, const ui::Event*) { ++m_taps; }, ui::ControlEventTouchUpInside);
    window().addSubview(button);
    return button;
  }

  // Tests zero this before each tap they count.
  int m_taps = 0;
  // Built with the fixture, so it logs from before the test body's first call.
  Recorder m_recorder;
};

// ---- Shows, layout and position -----------------------------------------------------------

TEST_F(AOProgressHUDTest, ShowIsQueuedThenLaysOutTheSpinnerPanel) {
  // show only queues its work: until the run loop turns, no activity is counted, the overlay is
  // not in the window and nothing is posted.
  HUD::show();
  // Nothing happens inside the call.
  EXPECT_EQ(hud()->activityCount(), 0u);
  EXPECT_EQ(hud()->overlayView()->superview(), nullptr);
  EXPECT_TRUE(m_recorder.names().empty());

  // One turn runs the queued show: without status text the panel is 100 × 100 with a 24-point
  // spinner at its middle, (50, 50).
  wait(0);
  EXPECT_EQ(hud()->overlayView()->superview(), &window());
  EXPECT_EQ(panelBounds(), gfx::Rect(0, 0, 100, 100));
  auto spinner = std::dynamic_pointer_cast<AOIndefiniteAnimatedView>(hud()->indefiniteAnimatedView());
  ASSERT_TRUE(spinner);
  EXPECT_EQ(spinner->superview(), hud()->hudView().get());
  EXPECT_EQ(spinner->radius(), 24);
  EXPECT_EQ(spinner->center(), (gfx::Point{50, 50}));
  EXPECT_EQ(hud()->activityCount(), 1u);
  EXPECT_TRUE(hud()->imageView()->isHidden());
  EXPECT_EQ(m_recorder.names(), std::vector<std::string>{HUD::WillAppearNotification});
  // With no status, the will-appear notification carries no user info.
  EXPECT_TRUE(m_recorder.infos()[0].isNull());

  // The fade-in takes 0.15 s, so did-appear has not come at 0.1 s and has come by 0.2 s.
  wait(0.1);
  EXPECT_EQ(m_recorder.count(HUD::DidAppearNotification), 0);
  wait(0.1);
  EXPECT_EQ(m_recorder.count(HUD::DidAppearNotification), 1);
  EXPECT_TRUE(HUD::isVisible());
  EXPECT_EQ(hud()->hudView()->alpha(), 1);
  // The panel is back at its own size after growing by 1.3 for the appearance.
  EXPECT_NEAR(hud()->hudView()->transform().a, 1, 1e-6);
  EXPECT_EQ(hud()->screenChangedPosts(), 1);
}

TEST_F(AOProgressHUDTest, PanelLayoutFollowsTheMeasuredText) {
  measureAs(gfx::Size{60, 16.7});
  HUD::showWithStatus(std::string("绑定中"));
  settle();
  // With a 60 × 16.7 text the label is 124 wide, the least panel width with text, and 17 high
  // (16.7 rounded up), starting at y 68. The panel is 80 + 17 = 97 high, and the spinner shrinks
  // to radius 18 at (62, 36).
  EXPECT_EQ(panelBounds(), gfx::Rect(0, 0, 124, 97));
  EXPECT_EQ(hud()->statusLabel()->frame(), gfx::Rect(0, 68, 124, 17));
  EXPECT_EQ(hud()->statusLabel()->text(), "绑定中");
  auto spinner = std::static_pointer_cast<AOIndefiniteAnimatedView>(hud()->indefiniteAnimatedView());
  EXPECT_EQ(spinner->radius(), 18);
  EXPECT_EQ(spinner->center(), (gfx::Point{62, 36}));
  ASSERT_EQ(m_recorder.names().front(), HUD::WillAppearNotification);
  // With a status, the will-appear user info carries it under StatusUserInfoKey.
  EXPECT_EQ(m_recorder.infos()[0][HUD::StatusUserInfoKey].stringValue(), "绑定中");

  // A wider, taller text: inset label, panel grows.
  measureAs(gfx::Size{150, 40});
  HUD::showWithStatus(std::string("long"));
  wait(0);
  // 150 points of text need more than the 124-point width, so the label is inset 12 on each side.
  // The panel is 150 + 24 = 174 wide and 80 + 40 = 120 high.
  EXPECT_EQ(hud()->statusLabel()->frame(), gfx::Rect(12, 68, 150, 40));
  EXPECT_EQ(panelBounds(), gfx::Rect(0, 0, 174, 120));

  // A minimum size widens the panel and the label with it.
  measureAs(gfx::Size{60, 16.7});
  // 200 × 200 is larger than the 124 × 97 the short text alone gives, so the panel takes it and
  // the label stretches to the full 200.
  HUD::setMinimumSize(gfx::Size{200, 200});
  HUD::showWithStatus(std::string("short"));
  wait(0);
  EXPECT_EQ(panelBounds(), gfx::Rect(0, 0, 200, 200));
  EXPECT_EQ(hud()->statusLabel()->frame(), gfx::Rect(0, 68, 200, 17));
}

TEST_F(AOProgressHUDTest, IconShowWithoutImageLaysOutTheTextAlone) {
  measureAs(gfx::Size{150, 40});
  // With a null image the image view is still unhidden, just empty. The label sits 9 points down
  // in a 60-point panel, which is 40 + 20.
  HUD::showImage(nullptr, std::string("text only"));
  settle();
  EXPECT_FALSE(hud()->imageView()->isHidden());
  EXPECT_EQ(hud()->imageView()->image(), nullptr);
  EXPECT_EQ(hud()->statusLabel()->frame(), gfx::Rect(0, 9, 174, 40));
  EXPECT_EQ(panelBounds(), gfx::Rect(0, 0, 174, 60));

  // setStatus lays out again at once, without a queue.
  measureAs(gfx::Size{60, 16.7});
  // The same rule as the icon layout, applied to the new text: 17 + 20 = 37 high at the 124-point
  // width.
  HUD::setStatus(std::string("x"));
  EXPECT_EQ(panelBounds(), gfx::Rect(0, 0, 124, 37));
  // std::nullopt removes the text, so the panel returns to the bare 100 × 100 spinner panel.
  HUD::setStatus(std::nullopt);
  EXPECT_EQ(panelBounds(), gfx::Rect(0, 0, 100, 100));
}

TEST_F(AOProgressHUDTest, FramesAndTextsOnBothTablets) {
  // Each device gets a fresh shared view and the list screens' font size for it, 10 or 13 points.
  for (auto device : {support::Device::Standard, support::Device::LargeTablet}) {
    SCOPED_TRACE(device == support::Device::Standard ? "standard" : "12.9-inch");
    setDevice(device);
    HUD::resetSharedView();
    listScreenStyle(device == support::Device::Standard ? 10 : 13);
    HUD::showWithStatus(std::string("搜索中"));
    settle();
    const gfx::Rect bounds = window().bounds();
    // Both the overlay and its overlay view cover the whole window.
    EXPECT_EQ(hud()->frame(), bounds);
    EXPECT_EQ(hud()->overlayView()->frame(), bounds);
    // findViewByText must reach the label through the view tree, and what it finds must be the
    // overlay's own status label.
    auto label = findViewByText("搜索中");
    ASSERT_TRUE(label);
    EXPECT_EQ(label.get(), hud()->statusLabel().get());
    // A short text: the spinner panel keeps its 124-point width, the label sits under the spinner.
    const gfx::Rect labelFrame = label->frame();
    EXPECT_EQ(panelBounds().width(), 124);
    EXPECT_EQ(labelFrame.origin, (gfx::Point{0, 68}));
    EXPECT_EQ(labelFrame.width(), 124);
    EXPECT_GT(labelFrame.height(), 10);
    // The panel height is 80 plus whatever height the font gives the label.
    EXPECT_EQ(panelBounds().height(), 80 + labelFrame.height());
    // 45 % down the window, centred across.
    EXPECT_EQ(panelCentre(), (gfx::Point{bounds.width() / 2, std::floor(bounds.height() * 0.45f)}));
    // The spinner stays at half of the 124-point width, at y 36, on both devices.
    EXPECT_EQ(hud()->indefiniteAnimatedView()->center(), (gfx::Point{62, 36}));
    // Dismisses and settles so the next device starts with nothing on screen.
    HUD::dismiss();
    settle();
  }
}

TEST_F(AOProgressHUDTest, PositionFollowsKeyboardOrientationAndOffset) {
  HUD::show();
  settle();
  // On the 1024 × 768 window x is 512, and y is floor(768 × 0.45) = 345.
  EXPECT_EQ(panelCentre(), (gfx::Point{512, 345}));
  EXPECT_EQ(hud()->hudView()->transform().b, 0);

  // The keyboard comes up: A = 768 + 2 x 20 - 352 = 456, y = floor(456 x 0.45) = 205.
  ui::Keyboard::shared().show();
  // 0.5 s lets the keyboard's appearance and the panel's move finish before the centre is read.
  wait(0.5);
  EXPECT_EQ(panelCentre(), (gfx::Point{512, 205}));
  ui::Keyboard::shared().hide();
  wait(0.5);
  EXPECT_EQ(panelCentre(), (gfx::Point{512, 345}));

  // The gradient backdrop centres on the part of the screen the keyboard leaves.
  HUD::setOffsetFromCenter(gfx::Size{10, -20});
  HUD::showWithMaskType(HUD::MaskTypeGradient);
  wait(0);
  // The offset moves the centre by (10, −20), giving (522, 325).
  EXPECT_EQ(panelCentre(), (gfx::Point{522, 325}));
  // Once the offset is reset, the next show is back at (512, 345).
  HUD::resetOffsetFromCenter();
  HUD::show();
  wait(0);
  EXPECT_EQ(panelCentre(), (gfx::Point{512, 345}));
}

TEST_F(AOProgressHUDTest, WithoutTheVersionQueryThePanelTurnsWithTheStatusBar) {
  // With the version query marked unavailable, the panel's position and rotation follow the status
  // bar orientation set below, here in a 768 × 1024 portrait window.
  HUD::setOperatingSystemVersionAvailable(false);
  auto portrait = ui::Window::create(gfx::Rect(0, 0, 768, 1024));
  portrait->makeKeyAndVisible();
  ui::Application::shared().setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
  HUD::show();
  settle();
  EXPECT_EQ(hud()->overlayView()->superview(), portrait.get());
  // Landscape left puts the 345 from the landscape layout on the x axis and turns the panel −90°.
  EXPECT_EQ(panelCentre(), (gfx::Point{345, 512}));
  const auto t = hud()->hudView()->transform();
  EXPECT_NEAR(std::atan2(t.b, t.a), -M_PI / 2, 1e-6);

  ui::Application::shared().setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);
  wait(0.1);
  // Landscape right mirrors it: x = 768 − 345 = 423, turned +90°. A 0.1 s wait is enough for the
  // orientation change to apply.
  EXPECT_EQ(panelCentre(), (gfx::Point{423, 512}));
  const auto turned = hud()->hudView()->transform();
  EXPECT_NEAR(std::atan2(turned.b, turned.a), M_PI / 2, 1e-6);
  EXPECT_EQ(hud()->motionEffects().size(), 2u);
  EXPECT_EQ(hud()->motionEffects()[0].type, 1);
  HUD::dismiss();
  settle();
  portrait.reset();
}

// ---- Masks and touches --------------------------------------------------------------------

TEST_F(AOProgressHUDTest, OnlyMaskTypeNoneLetsTouchesThrough) {
  auto button = addButtonUnderneath();
  // Mask types 1 to 5. Only 1 (MaskTypeNone) lets the tap reach the button, and only 1 and 2 are
  // reported by isClear.
  for (uint64_t mask = 1; mask <= 5; ++mask) {
    SCOPED_TRACE(mask);
    HUD::showWithMaskType(mask);
    settle();
    m_taps = 0;
    m_recorder.clear();
    tap(gfx::Point{100, 100});
    EXPECT_EQ(m_taps, mask == 1 ? 1 : 0);
    // Every blocking mask posts one touch notification for the tap. None posts nothing, because
    // the tap goes past the overlay.
    EXPECT_EQ(m_recorder.count(HUD::DidReceiveTouchEventNotification), mask == 1 ? 0 : 1);
    EXPECT_EQ(hud()->isClear(), mask <= 2);
    // A touch never dismisses the overlay.
    EXPECT_TRUE(HUD::isVisible());
    HUD::dismiss();
    settle();
  }
  // Gone: touches reach the button again.
  m_taps = 0;
  // After the last dismissal settles, the overlay no longer sits over the button.
  tap(gfx::Point{100, 100});
  EXPECT_EQ(m_taps, 1);
}

TEST_F(AOProgressHUDTest, TouchesOnThePanelPostBothNotifications) {
  HUD::setDefaultMaskType(HUD::MaskTypeClear);
  HUD::show();
  settle();
  // (20, 20) lies outside the centred panel, so only the general touch notification is posted.
  tap(gfx::Point{20, 20});
  EXPECT_EQ(m_recorder.count(HUD::DidReceiveTouchEventNotification), 1);
  EXPECT_EQ(m_recorder.count(HUD::DidTouchDownInsideNotification), 0);
  m_recorder.clear();
  // A tap on the panel posts the general touch notification first, then touch-down-inside.
  tap(panelCentre());
  EXPECT_EQ(m_recorder.names(), (std::vector<std::string>{HUD::DidReceiveTouchEventNotification,
                                                          HUD::DidTouchDownInsideNotification}));
  // While touches are blocked, the whole view is the accessibility element.
  EXPECT_EQ(hud()->accessibilityElement(), HUD::AccessibilityElement::View);
}

TEST_F(AOProgressHUDTest, MaskTypeGivenToAShowHoldsForThatShowOnly) {
  auto button = addButtonUnderneath();
  HUD::setDefaultMaskType(HUD::MaskTypeClear);
  // The mask given here applies to this show only. The default stays Clear both before and after
  // the show runs.
  HUD::showWithStatus(std::string("已发送"), HUD::MaskTypeNone);
  EXPECT_EQ(hud()->defaultMaskType(), HUD::MaskTypeClear);
  settle();
  tap(gfx::Point{100, 100});
  EXPECT_EQ(m_taps, 1);
  // With touches passing through, the panel rather than the whole view is the accessibility
  // element, labelled with the status.
  EXPECT_EQ(hud()->accessibilityElement(), HUD::AccessibilityElement::Panel);
  EXPECT_EQ(hud()->accessibilityLabel(), "已发送");
  EXPECT_EQ(hud()->defaultMaskType(), HUD::MaskTypeClear);

  // The next show uses the default again (the overlay is still on screen).
  HUD::showErrorWithStatus(std::string("加载数据失败!"));
  settle();
  tap(gfx::Point{100, 100});
  EXPECT_EQ(m_taps, 1);
}

TEST_F(AOProgressHUDTest, BackdropsOfTheDimmingMasks) {
  // This colour is set before the black show, but the black mask ignores it and uses black at 40
  // %.
  HUD::setBackgroundLayerColor(gfx::Color::red().withAlpha(0.3));
  HUD::showWithMaskType(HUD::MaskTypeBlack);
  settle();
  auto backdrop = hud()->backgroundLayer();
  ASSERT_TRUE(backdrop);
  // The backdrop is the first sublayer, under everything else the overlay draws.
  EXPECT_EQ(hud()->layer()->sublayers().front().get(), backdrop.get());
  EXPECT_EQ(backdrop->frame(), window().bounds());
  EXPECT_EQ(backdrop->backgroundColor(), gfx::Color::black().withAlpha(0.4));

  HUD::showWithMaskType(HUD::MaskTypeCustom);
  wait(0);
  // A show with a new mask builds a new backdrop layer and takes the old one out of the layer
  // tree.
  EXPECT_NE(hud()->backgroundLayer().get(), backdrop.get());
  EXPECT_EQ(backdrop->superlayer(), nullptr);
  EXPECT_EQ(hud()->backgroundLayer()->backgroundColor(), gfx::Color::red().withAlpha(0.3));

  HUD::showWithMaskType(HUD::MaskTypeGradient);
  wait(0);
  auto gradient = std::dynamic_pointer_cast<AORadialGradientLayer>(hud()->backgroundLayer());
  ASSERT_TRUE(gradient);
  // With no keyboard up, the gradient centres on the middle of the 1024 × 768 window.
  EXPECT_EQ(gradient->gradientCenter(), (gfx::Point{512, 384}));
  auto shot = screenshot("gradient");
  ASSERT_TRUE(shot);
  // Clear in the middle (the panel is clear in the light style), dark towards the corners.
  const uint32_t near = colorAt(*shot, gfx::Point{420, 384}) & 0xff;
  const uint32_t corner = colorAt(*shot, gfx::Point{5, 5}) & 0xff;
  EXPECT_GT(near, 0xe0u);
  // The corner is checked against 255 × (1 − 0.75 × 640 / 768) within 6, where 640 is the distance
  // from (512, 384) to a corner of the window.
  EXPECT_NEAR(double(corner), 255 * (1 - 0.75 * 640 / 768), 6);

  HUD::showWithMaskType(HUD::MaskTypeClear);
  wait(0);
  // The clear mask has no backdrop layer at all.
  EXPECT_EQ(hud()->backgroundLayer(), nullptr);
}

// ---- Timing and queueing ------------------------------------------------------------------

TEST_F(AOProgressHUDTest, DisplayDurationFollowsTheTextLength) {
  // 75 characters give 5 s and 100 give 6.5 s; 0.06 s per unit plus 0.5 s fits both.
  EXPECT_DOUBLE_EQ(HUD::displayDurationForString(std::string(75, 'a')), 5);
  EXPECT_DOUBLE_EQ(HUD::displayDurationForString(std::string(100, 'a')), 6.5);
  // Counted in UTF-16 units: a Chinese character is one, a character beyond the BMP two.
  std::string chinese;
  for (int i = 0; i < 100; ++i) chinese += "网";
  // 100 CJK characters are 100 UTF-16 units but 300 UTF-8 bytes, and they give the 6.5 s of 100
  // ASCII letters.
  EXPECT_DOUBLE_EQ(HUD::displayDurationForString(chinese), 6.5);
  std::string emoji;
  for (int i = 0; i < 50; ++i) emoji += "\xF0\x9F\x8E\xA4";
  // 50 four-byte characters count as 100 units, so they also give 6.5 s.
  EXPECT_DOUBLE_EQ(HUD::displayDurationForString(emoji), 6.5);
  // With the minimum set to 0 and no text, only the 0.5 s remains.
  HUD::setMinimumDismissTimeInterval(0);
  EXPECT_DOUBLE_EQ(HUD::displayDurationForString(std::nullopt), 0.5);
}

TEST_F(AOProgressHUDTest, IconShowsCloseByThemselves) {
  // For a two-character text, the dismissal starts between 4.8 s (the settle plus 4.5) and 5.3 s
  // after the show.
  HUD::showSuccessWithStatus(std::string("成功"));
  settle();
  EXPECT_TRUE(HUD::isVisible());
  EXPECT_TRUE(hud()->imageView()->image());
  // An icon show sets progress to −1 and arms the fade-out timer.
  EXPECT_EQ(hud()->progress(), -1);
  EXPECT_TRUE(hud()->fadeOutTimer());
  wait(4.5);
  EXPECT_TRUE(HUD::isVisible());
  wait(0.5);
  EXPECT_EQ(m_recorder.count(HUD::WillDisappearNotification), 1);
  settle();
  EXPECT_FALSE(HUD::isVisible());
  EXPECT_EQ(m_recorder.count(HUD::DidDisappearNotification), 1);
  // After the fade-out, both the overlay and its overlay view are out of the view tree.
  EXPECT_EQ(hud()->overlayView()->superview(), nullptr);
  EXPECT_EQ(hud()->superview(), nullptr);

  // 100 UTF-16 units: 6.5 s.
  std::string text;
  for (int i = 0; i < 100; ++i) text += "错";
  HUD::showErrorWithStatus(text);
  settle();
  // The overlay is still visible 6.3 s after the show and gone after 6.8 s, which fits the 6.5 s
  // duration for 100 units.
  wait(6.0);
  EXPECT_TRUE(HUD::isVisible());
  wait(0.5);
  settle();
  EXPECT_FALSE(HUD::isVisible());
}

TEST_F(AOProgressHUDTest, DismissRunsAfterTheCurrentWork) {
  HUD::show();
  settle();
  m_recorder.clear();
  bool completed = false;
  // The dismissal is queued too: inside the call alpha stays 1 and nothing is posted.
  HUD::dismissWithCompletion([&] { completed = true; });
  EXPECT_EQ(hud()->alpha(), 1);
  EXPECT_TRUE(m_recorder.names().empty());
  // One turn posts will-disappear and zeroes the activity count, but the completion waits for the
  // fade-out.
  wait(0);
  EXPECT_EQ(m_recorder.names(), std::vector<std::string>{HUD::WillDisappearNotification});
  EXPECT_EQ(hud()->activityCount(), 0u);
  EXPECT_FALSE(completed);
  settle();
  EXPECT_TRUE(completed);
  EXPECT_EQ(m_recorder.names(), (std::vector<std::string>{HUD::WillDisappearNotification,
                                                          HUD::DidDisappearNotification}));
  // After the fade-out, progress is −1 and the spinner has left the panel.
  EXPECT_EQ(hud()->progress(), -1);
  EXPECT_EQ(hud()->indefiniteAnimatedView()->superview(), nullptr);

  // Issued in one turn, a show then a dismissal run in that order: nothing is left on screen.
  HUD::show();
  HUD::dismiss();
  settle();
  EXPECT_FALSE(HUD::isVisible());
  EXPECT_EQ(hud()->overlayView()->superview(), nullptr);
}

TEST_F(AOProgressHUDTest, DismissWithNothingShownStillReportsAndCompletes) {
  bool completed = false;
  // With nothing shown, the dismissal still posts both notifications and calls its completion.
  HUD::dismissWithCompletion([&] { completed = true; });
  settle();
  EXPECT_TRUE(completed);
  EXPECT_EQ(m_recorder.names(), (std::vector<std::string>{HUD::WillDisappearNotification,
                                                          HUD::DidDisappearNotification}));
}

TEST_F(AOProgressHUDTest, AShowDuringTheFadeOutWins) {
  HUD::show();
  settle();
  bool completed = false;
  HUD::dismissWithCompletion([&] { completed = true; });
  wait(0.05);  // fading out
  EXPECT_LT(hud()->layer()->presentation().opacity, 1);
  // A show during the fade-out stops it. The panel returns to alpha 1, did-disappear is never
  // posted and the first dismissal's completion is not called, even a second later.
  HUD::showWithStatus(std::string("again"));
  settle();
  wait(1);
  EXPECT_TRUE(HUD::isVisible());
  EXPECT_EQ(hud()->hudView()->alpha(), 1);
  EXPECT_EQ(hud()->overlayView()->superview(), &window());
  EXPECT_EQ(m_recorder.count(HUD::DidDisappearNotification), 0);
  EXPECT_FALSE(completed);
}

TEST_F(AOProgressHUDTest, ActivitiesAreCountedAndPopped) {
  // Two spinner shows count two activities. Each popActivity removes one, and removing the last
  // dismisses the overlay.
  HUD::show();
  HUD::show();
  settle();
  EXPECT_EQ(hud()->activityCount(), 2u);
  HUD::popActivity();
  settle();
  EXPECT_TRUE(HUD::isVisible());
  EXPECT_EQ(hud()->activityCount(), 1u);
  HUD::popActivity();
  settle();
  EXPECT_FALSE(HUD::isVisible());
  // Popping at zero leaves the count at 0.
  HUD::popActivity();
  EXPECT_EQ(hud()->activityCount(), 0u);

  // A progress of 0 is an activity, 0.5 is not; a negative progress shows the spinner.
  HUD::showProgress(0);
  // 0.5 shows the ring without adding to the count, which stays at the 1 from showProgress(0).
  HUD::showProgress(0.5f);
  settle();
  EXPECT_EQ(hud()->activityCount(), 1u);
  // A negative progress counts one more activity and puts the spinner back in place of the ring.
  HUD::showProgress(-0.5f);
  wait(0);
  EXPECT_EQ(hud()->activityCount(), 2u);
  EXPECT_EQ(hud()->indefiniteAnimatedView()->superview(), hud()->hudView().get());
  EXPECT_EQ(hud()->ringView()->superview(), nullptr);
}

TEST_F(AOProgressHUDTest, ASpinnerShowCancelsThePendingAutomaticDismissal) {
  HUD::show();
  // The icon show after the spinner show arms a fade-out timer, and the activity count is 1.
  HUD::showInfoWithStatus(std::string("info"));
  settle();
  EXPECT_EQ(hud()->activityCount(), 1u);
  ASSERT_TRUE(hud()->fadeOutTimer());
  auto timer = hud()->fadeOutTimer();
  // A spinner show invalidates that timer and clears the pointer, swaps the icon for the spinner
  // and leaves the count at 1. Eight seconds later the overlay is still up.
  HUD::show();
  wait(0);
  EXPECT_FALSE(timer->isValid());
  EXPECT_EQ(hud()->fadeOutTimer(), nullptr);
  EXPECT_EQ(hud()->activityCount(), 1u);
  EXPECT_TRUE(hud()->imageView()->isHidden());
  wait(8);
  EXPECT_TRUE(HUD::isVisible());
}

TEST_F(AOProgressHUDTest, ProgressRingsShowTheFraction) {
  HUD::setDefaultStyle(HUD::StyleDark);
  HUD::showProgress(0.5f, std::string("上传中"));
  settle();
  auto ring = hud()->ringView();
  auto background = hud()->backgroundRingView();
  const auto& panel = hud()->hudView()->subviews();
  ASSERT_EQ(ring->superview(), hud()->hudView().get());
  // The faint full ring lies above the progress ring.
  auto ringAt = std::find(panel.begin(), panel.end(), ring);
  auto backgroundAt = std::find(panel.begin(), panel.end(), background);
  EXPECT_LT(ringAt, backgroundAt);
  EXPECT_EQ(ring->radius(), 18);
  // The ring is centred across the panel at y 36, the same place as the spinner.
  EXPECT_EQ(ring->center(), (gfx::Point{hud()->hudView()->bounds().width() / 2, 36}));
  // The presented stroke end equals the progress fraction, 0.5. The background ring is drawn to 1
  // in white at 0.1 alpha.
  EXPECT_EQ(ring->ringAnimatedLayer()->presentation().strokeEnd, 0.5);
  EXPECT_EQ(ring->strokeColor(), gfx::Color::whiteColor());
  EXPECT_NEAR(background->strokeColor().a(), 0.1, 1e-6);
  EXPECT_EQ(background->ringAnimatedLayer()->strokeEnd(), 1);
  EXPECT_EQ(hud()->progress(), 0.5f);

  // An icon show takes the rings down.
  HUD::showSuccessWithStatus(std::string("完成"));
  wait(0);
  EXPECT_EQ(ring->superview(), nullptr);
  EXPECT_EQ(background->superview(), nullptr);
}

// ---- Styles, colours and spinners -----------------------------------------------------------

TEST_F(AOProgressHUDTest, StylesColourThePanelTextAndIcons) {
  HUD::showWithStatus(std::string("light"));
  settle();
  // In the light style the text is black, the panel's background colour stays clear, and the
  // corner radius is 14.
  EXPECT_EQ(hud()->statusLabel()->textColor(), gfx::Color::black());
  EXPECT_EQ(hud()->hudView()->backgroundColor(), gfx::Color::clear());
  EXPECT_EQ(hud()->hudView()->layer()->cornerRadius(), 14);

  HUD::setDefaultStyle(HUD::StyleDark);
  HUD::showWithStatus(std::string("dark"));
  wait(0);
  // In the dark style both the text and the flat spinner's stroke are white.
  EXPECT_EQ(hud()->statusLabel()->textColor(), gfx::Color::whiteColor());
  EXPECT_EQ(std::static_pointer_cast<AOIndefiniteAnimatedView>(hud()->indefiniteAnimatedView())->strokeColor(),
            gfx::Color::whiteColor());

  // The list screens' look: black 40 % box, white text, the platform spinner, blocking mask.
  listScreenStyle(10);
  HUD::showWithStatus(std::string("custom"));
  wait(0);
  // In the custom style the panel is filled with the set background colour, the font is the one
  // set, and the native spinner animates in the foreground colour.
  EXPECT_EQ(hud()->hudView()->backgroundColor(), gfx::Color::black().withAlpha(0.4));
  EXPECT_EQ(hud()->statusLabel()->textColor(), gfx::Color::whiteColor());
  EXPECT_EQ(hud()->statusLabel()->font()->pointSize(), 10);
  auto native = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(hud()->indefiniteAnimatedView());
  ASSERT_TRUE(native);
  EXPECT_TRUE(native->isAnimating());
  EXPECT_EQ(native->color(), gfx::Color::whiteColor());

  // The error icon is drawn in the foreground colour.
  HUD::setForegroundColor(gfx::Color::red());
  HUD::showErrorWithStatus(std::string("失败"));
  wait(0);
  auto icon = hud()->imageView()->image();
  ASSERT_TRUE(icon) << "error image missing from the resource bundle";
  // Every fully opaque pixel of the icon must be exactly red, 0xffff0000 with alpha in the top
  // byte, and at least one such pixel must exist.
  int opaque = 0;
  for (int y = 0; y < icon->pixelHeight(); ++y) {
    for (int x = 0; x < icon->pixelWidth(); ++x) {
      uint32_t p = icon->pixelAt(x, y);
      if ((p >> 24) == 0xff) {
        ++opaque;
        EXPECT_EQ(p, 0xffff0000u);
      }
    }
  }
  EXPECT_GT(opaque, 0);
  // The icon show has taken the native spinner out of the panel and stopped its animation.
  EXPECT_EQ(native->superview(), nullptr);
  EXPECT_FALSE(native->isAnimating());
}

// Over a dark screen: the light look frosts its panel white behind its black icon and text, the
// dark look veils it in black behind white ones, and a custom look after either is filled with
// its own colour alone, whichever show came first.
TEST_F(AOProgressHUDTest, PanelsAreFrostedInTheLightAndDarkLooks) {
  window().setBackgroundColor(gfx::Color::black());
  // The mean of the red, green and blue bytes, from 0 to 255.
  auto luminance = [](uint32_t c) { return (((c >> 16) & 0xff) + ((c >> 8) & 0xff) + (c & 0xff)) / 3; };
  // Darkest and lightest pixel in a rectangle of the panel (in its bounds' points).
  auto range = [&](const gfx::Image& shot, const gfx::Rect& inPanel) {
    const gfx::Rect frame = hud()->hudView()->frame();
    int darkest = 255, lightest = 0;
    // Samples every half point across the rectangle, shifted by the panel's frame origin into
    // window points.
    for (double y = inPanel.minY(); y < inPanel.maxY(); y += 0.5) {
      for (double x = inPanel.minX(); x < inPanel.maxX(); x += 0.5) {
        const int l = luminance(colorAt(shot, gfx::Point{frame.minX() + x, frame.minY() + y}));
        darkest = std::min(darkest, l);
        lightest = std::max(lightest, l);
      }
    }
    return std::pair{darkest, lightest};
  };
  // Reads a point 6 points inside the panel's left edge at mid height, clear of the icon and the
  // text.
  auto panelEdge = [&](const gfx::Image& shot) {
    const gfx::Rect frame = hud()->hudView()->frame();
    return colorAt(shot, gfx::Point{frame.minX() + 6, frame.midY()});
  };

  HUD::showErrorWithStatus(std::string("落单未成功，请到已点菜品查看"));
  settle();
  auto shot = screenshot("light-on-dark");
  ASSERT_TRUE(shot);
  const gfx::Rect frame = hud()->hudView()->frame();
  // Over the black window the light look's edge is at least 190. The point 4 points left of the
  // panel stays pure black, so the frost stops at the panel.
  EXPECT_GE(luminance(panelEdge(*shot)), 190u);
  EXPECT_EQ(colorAt(*shot, gfx::Point{frame.minX() - 4, frame.midY()}), 0xff000000u);
  const gfx::Rect icon = hud()->imageView()->frame();
  const gfx::Rect label = hud()->statusLabel()->frame();
  auto [iconDark, iconLight] = range(*shot, icon);
  // The icon and the text each span a dark part, their drawing, and a light part, the frost behind
  // it.
  EXPECT_LE(iconDark, 40);
  EXPECT_GE(iconLight, 190);
  auto [textDark, textLight] = range(*shot, label);
  EXPECT_LE(textDark, 60);
  EXPECT_GE(textLight, 190);

  // The custom look right after it: the black 40 % fill over the black screen, no frost left.
  listScreenStyle(10);
  HUD::showWithStatus(std::string("搜索中"));
  settle();
  shot = screenshot("custom-after-light-on-dark");
  ASSERT_TRUE(shot);
  // The custom panel's edge is pure black: black at 40 % over black, with no frost left from the
  // light show.
  EXPECT_EQ(panelEdge(*shot), 0xff000000u);
  HUD::dismiss();
  settle();

  // The dark look over a white screen: a dark panel, white text.
  window().setBackgroundColor(gfx::Color::whiteColor());
  HUD::setDefaultStyle(HUD::StyleDark);
  HUD::showSuccessWithStatus(std::string("落单成功"));
  settle();
  shot = screenshot("dark-on-light");
  ASSERT_TRUE(shot);
  // Over white, the dark look's edge is at most 80, while its text still spans from dark to light.
  EXPECT_LE(luminance(panelEdge(*shot)), 80u);
  auto [darkTextDark, darkTextLight] = range(*shot, hud()->statusLabel()->frame());
  EXPECT_LE(darkTextDark, 80);
  EXPECT_GE(darkTextLight, 200);
}

TEST_F(AOProgressHUDTest, ChangingTheAnimationTypeReplacesTheSpinner) {
  HUD::setDefaultAnimationType(HUD::AnimationTypeNative);
  HUD::show();
  settle();
  auto first = hud()->indefiniteAnimatedView();
  // The native animation type gives the platform's activity indicator.
  EXPECT_TRUE(std::dynamic_pointer_cast<ui::ActivityIndicatorView>(first));
  HUD::dismiss();
  settle();
  HUD::setDefaultAnimationType(HUD::AnimationTypeFlat);
  // The new type takes effect on the next show, which builds a flat AOIndefiniteAnimatedView in
  // place of the native one.
  HUD::show();
  settle();
  auto second = std::dynamic_pointer_cast<AOIndefiniteAnimatedView>(hud()->indefiniteAnimatedView());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->superview(), hud()->hudView().get());
  // The flat spinner turns from the moment it is shown.
  EXPECT_TRUE(second->indefiniteAnimatedLayer()->animationForKey(AOIndefiniteAnimatedView::ProgressAnimationKey));
}

TEST_F(AOProgressHUDTest, WithNoUsableWindowNothingIsSeenButStatesGoOn) {
  // A hidden window is not used. The show still runs, counts its activity and posts will-appear,
  // but the overlay view is added to no window.
  window().setHidden(true);
  HUD::show();
  settle();
  EXPECT_EQ(hud()->overlayView()->superview(), nullptr);
  EXPECT_EQ(hud()->activityCount(), 1u);
  EXPECT_EQ(m_recorder.count(HUD::WillAppearNotification), 1);

  // Windows above the allowed level are not used either.
  HUD::dismiss();
  settle();
  window().setHidden(false);
  // Level 1000 exceeds the allowed level, so the show finds no window until the maximum is raised
  // to 1000.
  window().setWindowLevel(1000);
  HUD::show();
  settle();
  EXPECT_EQ(hud()->overlayView()->superview(), nullptr);
  HUD::setMaxSupportedWindowLevel(1000);
  HUD::show();
  wait(0);
  EXPECT_EQ(hud()->overlayView()->superview(), &window());
}

// ---- Screenshots ----------------------------------------------------------------------------

TEST_F(AOProgressHUDTest, Screenshots) {
  for (auto device : {support::Device::Standard, support::Device::LargeTablet}) {
    const std::string suffix = device == support::Device::Standard ? "-1024" : "-12.9";
    setDevice(device);
    // Each device starts from a fresh shared view.
    HUD::resetSharedView();
    // A label behind the overlay gives the screenshots content under the backdrop.
    auto background = ui::Label::create(gfx::Rect(40, 40, 400, 40));
    background->setText("歌曲列表");
    window().addSubview(background);

    // The overlay's own look (before any list screen styled it): a flat ring, touches pass.
    HUD::showWithStatus(std::string("正在发送"), HUD::MaskTypeNone);
    settle();
    ASSERT_TRUE(screenshot("flat-spinner-with-text" + suffix));

    listScreenStyle(device == support::Device::Standard ? 10 : 13);
    HUD::showWithStatus(std::string("搜索中"));
    settle();
    auto shot = screenshot("spinner-with-text" + suffix);
    ASSERT_TRUE(shot);
    // The black 40 % box over the white window, centred 45 % down.
    const gfx::Point centre = panelCentre();
    // Black at 40 % over white gives 255 × 0.6 = 153 = 0x99 in each channel, 55 points left of
    // centre inside the 124-wide panel. At 70 points the sample is past the 62-point half width,
    // so it is pure white.
    EXPECT_EQ(colorAt(*shot, gfx::Point{centre.x - 55, centre.y}), 0xff999999u);
    EXPECT_EQ(colorAt(*shot, gfx::Point{centre.x - 70, centre.y}), 0xffffffffu);

    HUD::showSuccessWithStatus(std::string("已添加"));
    settle();
    ASSERT_TRUE(screenshot("success" + suffix));

    // A 0.15 s fade-in fits within the 0.3 s settle before the shot.
    HUD::setFadeInAnimationDuration(0.15);
    HUD::showErrorWithStatus(std::string("哎呀,网速不给力呀!"));
    settle();
    ASSERT_TRUE(screenshot("error" + suffix));
    HUD::dismiss();
    settle();
  }
}

}  // namespace
}  // namespace kt

namespace kt {
namespace {

// The overlay's icons come from the file the drawing scale takes (a panel's own scale its own file,
// else the smallest at or above it), whatever the tablet's mode says, at the same size in points.
TEST(AOProgressHUDImageTest, IconsAreTheDrawingScalesFiles) {
  // The drawing scale is global, so it is saved here and set back after the loop.
  const double saved = gfx::Image::drawingScale();
  // Each pair is a drawing scale and the file scale it should load. 1.2 takes the 2 file and
  // 2.8125 takes the 3, while 1.40625 loads its own file.
  for (auto [drawing, file] :
       {std::pair{1.0, 1.0}, {1.2, 2.0}, {1.40625, 1.40625}, {2.0, 2.0}, {2.8125, 3.0}}) {
    gfx::Image::setDrawingScale(drawing);
    auto info = AOProgressHUD::bundleImage("info");
    ASSERT_NE(info, nullptr) << drawing;
    EXPECT_EQ(info->scale(), file) << drawing;
    auto one = AOProgressHUD::bundleImage("angle-mask");
    ASSERT_NE(one, nullptr);
    // angle-mask measures 40 × 40 points whichever file is loaded.
    EXPECT_EQ(one->size(), (gfx::Size{40, 40})) << drawing;
  }
  gfx::Image::setDrawingScale(saved);
}

}  // namespace
}  // namespace kt
