// Two tablets in two rooms of the stand-in venue ordering at once: this client in the fixture's
// room through the food screens, and a tablet in another room on a connection of its own, whose
// order's answer the venue holds meanwhile. Each room's bill gets exactly its own tablet's lines.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/MsgCodes.h"
#include "order/FoodOrderFixture.h"
#include "order/OrderedFoodViewController.h"
#include "venue/FrameCodec.h"
#include "venue/Gate.h"
#include "venue/Venue.h"
#include "venue/selftest/LoopbackClient.h"

namespace kt::order_test {
namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kOtherRoom = "8015";

Lines linesOf(const std::vector<venue::BillLine>& bill) {
  Lines lines;
  for (const venue::BillLine& l : bill) lines.emplace_back(l.foodNo, l.quantity);
  return lines;
}

class TwoRoomsTest : public FoodOrderFixture {
 protected:
  void SetUp() override {
    FoodOrderFixture::SetUp();
    rooms.install(server);
  }
  void TearDown() override {
    if (gate) gate->open();
    other.close();
    FoodOrderFixture::TearDown();
  }

  // The other tablet's order of one dish, as a basket sends it.
  static std::string orderOf(const venue::MenuDish& dish, const std::string& quantity) {
    std::vector<std::string> fields{kOtherRoom, "3", "3", "", "1234", dish.price, "1", "0", "0", "", ""};
    std::vector<std::string> line{dish.no, dish.nameChs, dish.price, "N", quantity, "1", "", "", dish.monad, "0",
                                  "011", "0", "0", "0", "0", "0", "260001", "", "0", "100", "", "", "", "0",
                                  dish.price, "", "", "", "", ""};
    fields.insert(fields.end(), line.begin(), line.end());
    return venue::buildFrame(MsgConfirmInputFood, fields, venue::FieldForm::Joined);
  }

  venue::Venue rooms{{kRoom, kOtherRoom}};
  venue::selftest::LoopbackClient other;
  std::shared_ptr<venue::Gate> gate;
};

TEST_F(TwoRoomsTest, TwoTabletsInTwoRoomsOrderAtOnceAndEachBillGetsItsOwnLines) {
  const Lines opening = linesOf(rooms.room(kRoom).billLines());
  const venue::MenuDish& mine = *rooms.firstRoom().menu().plainDish();
  const venue::MenuDish* theirs = rooms.firstRoom().menu().find(
      [&](const venue::MenuDish& d) { return !d.pack && d.autoFree.empty() && d.no != mine.no; });
  ASSERT_NE(theirs, nullptr);

  // The other tablet binds to its room and orders; the room server holds that order's answer.
  rooms.placeDevice("tablet-8015", kOtherRoom);
  ASSERT_EQ(other.connect(server.port()), 0);
  ASSERT_TRUE(other.write(venue::buildFrame(MsgBindClient, {"", "tablet-8015", "3", "", "", "", ""})));
  std::optional<venue::Frame> bound = other.readFrame();
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->field(2), kOtherRoom);
  gate = std::make_shared<venue::Gate>();
  rooms.room(kOtherRoom).holdAt(MsgConfirmInputFood, gate, venue::VenueRoom::Hold::Aside);
  ASSERT_TRUE(other.write(orderOf(*theirs, "1")));
  ASSERT_TRUE(gate->waitForArrived(1, 20));

  // Meanwhile this tablet orders through its screens, and is answered.
  ASSERT_NO_FATAL_FAILURE(openMenu());
  ASSERT_NO_FATAL_FAILURE(orderDish(mine, "2"));
  OrderedFoodViewController* basketScreen = openBasket();
  ASSERT_TRUE(basketScreen);
  ASSERT_NO_FATAL_FAILURE(confirm(*basketScreen));
  ASSERT_TRUE(runUntil([&] { return nav->topViewController() == menu && basket().empty(); }));
  screenshot("two-rooms-ordered");

  gate->open();
  std::optional<venue::Frame> answer = other.readFrame();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->field(1), "落单成功");

  ASSERT_NO_FATAL_FAILURE(everythingSentArrived());
  EXPECT_EQ(requests(MsgConfirmInputFood).size(), 2u);
  Lines expected = opening;
  expected.emplace_back(mine.no, "2");
  EXPECT_EQ(linesOf(rooms.room(kRoom).billLines()), expected);
  expected = opening;
  expected.emplace_back(theirs->no, "1");
  EXPECT_EQ(linesOf(rooms.room(kOtherRoom).billLines()), expected);
}

}  // namespace
}  // namespace kt::order_test
