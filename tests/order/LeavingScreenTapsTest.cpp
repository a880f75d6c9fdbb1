// The staff photos as a guest uses them: quick taps while the screen leaves, and how its
// picture/video switch reads.

#include <cmath>

#include "order/GongGuanZhaoPianViewController.h"
#include "order/StaffScreenFixture.h"
#include "platform/gfx/Image.h"
#include "platform/ui/SegmentedControl.h"

namespace kt::order_test {
namespace {

class LeavingScreenTapsTest : public StaffScreenFixture, public ::testing::WithParamInterface<double> {
 protected:
  // The first member's photos, opened from the grid.
  GongGuanZhaoPianViewController* openPhotos() {
    web.setStaff(room.staff());
    openGrid();
    if (!grid) return nullptr;
    tap(*cell(0)->btnShowZhaoPian());
    EXPECT_TRUE(runUntil([&] { return grid->presentedViewController() != nullptr; }));
    wait(0.5);  // in place
    return dynamic_cast<GongGuanZhaoPianViewController*>(grid->presentedViewController());
  }
};

// Two taps on the photos' 返回 80 or 150 ms apart: the second, while the photos slid away, landed
// on the grid's 返回 beneath, and the guest was taken past the grid.
TEST_P(LeavingScreenTapsTest, ADoubleTapOnALeavingScreensBackLeavesTheGridShown) {
  auto* photos = openPhotos();
  ASSERT_NE(photos, nullptr);
  const ui::Button& back = *photos->btnBack();
  const gfx::Point p = back.convertPointTo({back.bounds().midX(), back.bounds().midY()}, nullptr);
  tap(p);
  wait(GetParam());
  tap(p);
  wait(1);
  EXPECT_EQ(grid->presentedViewController(), nullptr);
  EXPECT_EQ(nav->topViewController(), grid.get());
  EXPECT_EQ(nav->viewControllers().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Gaps, LeavingScreenTapsTest, ::testing::Values(0.08, 0.15));

double relativeLuminance(uint32_t argb) {
  const auto channel = [argb](int shift) {
    const double c = ((argb >> shift) & 0xff) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(16) + 0.7152 * channel(8) + 0.0722 * channel(0);
}

// The chosen segment's white title read at 3.9:1 on its blue.
TEST_F(LeavingScreenTapsTest, TheChosenSegmentsWhiteTitleReadsAtLeastFourAndAHalfToOne) {
  auto* photos = openPhotos();
  ASSERT_NE(photos, nullptr);
  auto& segments = *photos->segmentedControl();
  segments.setSelectedSegmentIndex(1);
  auto shot = screenshot("video-chosen");
  ASSERT_TRUE(shot);
  // Inside the chosen (right) segment, clear of its title and its border.
  const gfx::Point fill = segments.convertPointTo({segments.bounds().maxX() - 8, segments.bounds().midY()}, nullptr);
  EXPECT_GE(1.05 / (relativeLuminance(colorAt(*shot, fill)) + 0.05), 4.5);
}

}  // namespace
}  // namespace kt::order_test
