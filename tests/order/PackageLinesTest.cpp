// Two open lines of one package in the basket, and a dish popover whose price does not come,
// against the stand-in venue room with the room's bill read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "link/basket/BasketLines.h"
#include "link/MsgCodes.h"
#include "order/FoodOrderFixture.h"
#include "order/OrderedFoodViewController.h"
#include "order/PackChildCell.h"
#include "order/PackChildViewController.h"
#include "order/PopViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Stepper.h"
#include "platform/ui/Switch.h"
#include "venue/Gate.h"
#include "venue/VenueRoom.h"

namespace kt::order_test {
namespace {

class PackageLinesTest : public FoodOrderFixture {
 protected:
  void SetUp() override {
    FoodOrderFixture::SetUp();
    installRoom();
    couple = room.menu().dish("5003");  // 情侣套餐: two drinks of three, and one snack
    ASSERT_TRUE(couple && couple->pack);
  }
  void TearDown() override {
    if (gate) gate->open();
    FoodOrderFixture::TearDown();
  }

  PackChildCell* row(PackChildViewController& chooser, int group, int dish) {
    render();
    return dynamic_cast<PackChildCell*>(chooser.prckChildTableView()->cellForRowAtIndexPath({group, dish}).get());
  }
  void openGroup(PackChildViewController& chooser, int group) {
    tap(*chooser.prckChildTableView()->headerViewForSection(group));
    wait(0.5);  // the section slides in
  }
  // One step up of a dish's stepper.
  void stepUp(PackChildViewController& chooser, int group, int dish) {
    PackChildCell* cell = row(chooser, group, dish);
    ASSERT_TRUE(cell && cell->stepper()->canIncrement());
    cell->stepper()->setValue(cell->stepper()->value() + 1);
    cell->stepper()->sendActionsForControlEvents(ui::ControlEventValueChanged);
  }
  void takeWhole(PackChildViewController& chooser, int group, int dish) {
    PackChildCell* cell = row(chooser, group, dish);
    ASSERT_TRUE(cell && !cell->switch_all()->isHidden());
    tap(*cell->switch_all());
  }
  void ok(PackChildViewController& chooser) {
    tap(*chooser.suerBtn());
    ASSERT_TRUE(runUntil([] { return !inPopover<PackChildViewController>(); }));
  }
  // "FoodNo x Quantity" of each line.
  static std::vector<std::string> described(const FolioList& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(line->FoodNo().value_or("?") + "x" + line->Quantity().value_or("?"));
    return out;
  }

  const venue::MenuDish* couple = nullptr;
  std::shared_ptr<venue::Gate> gate;
};

// The first package goes out and is refused while a second of the same package is put in the
// basket, so two lines of it are open; the package ordered once more edits the first alone, and
// the order charges every package with exactly the contents chosen for it.
TEST_F(PackageLinesTest, TwoOpenLinesOfOnePackageEachKeepTheirOwnContentsThroughTheChooserAndTheOrder) {
  ASSERT_NO_FATAL_FAILURE(openMenu());
  // 可乐 and 雪碧, one each; the snack group has one dish and is full as it opens.
  PackChildViewController* chooser = openPackage(*couple, "");
  ASSERT_NE(chooser, nullptr);
  ASSERT_NO_FATAL_FAILURE(openGroup(*chooser, 0));
  ASSERT_NO_FATAL_FAILURE(stepUp(*chooser, 0, 0));
  ASSERT_NO_FATAL_FAILURE(stepUp(*chooser, 0, 1));
  ASSERT_NO_FATAL_FAILURE(ok(*chooser));
  ASSERT_EQ(described(basket()), (std::vector<std::string>{"5003x1", "3012x1", "4021x1", "4022x1"}));
  const auto first = basket()[0];

  // Confirmed, its answer held and then a refusal.
  gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgConfirmInputFood, gate, venue::VenueRoom::Hold::Aside);
  room.refuseNextOrder("密码错误");
  OrderedFoodViewController* screen = openBasket();
  ASSERT_TRUE(screen);
  ASSERT_NO_FATAL_FAILURE(confirm(*screen));
  ASSERT_TRUE(waitForRequests(MsgConfirmInputFood, 1));
  ASSERT_NO_FATAL_FAILURE(backToMenu(*screen));

  // Meanwhile the package again, with 柠檬水 ×2: a line of its own.
  chooser = openPackage(*couple, "");
  ASSERT_NE(chooser, nullptr);
  ASSERT_NO_FATAL_FAILURE(openGroup(*chooser, 0));
  ASSERT_NO_FATAL_FAILURE(takeWhole(*chooser, 0, 2));
  ASSERT_NO_FATAL_FAILURE(ok(*chooser));
  ASSERT_EQ(basket().size(), 7u);
  const auto second = basket()[4];
  const FolioList secondContents{basket()[5], basket()[6]};
  ASSERT_EQ(described(secondContents), (std::vector<std::string>{"3012x1", "4024x2"}));

  gate->open();
  ASSERT_TRUE(runUntil([] { return !SocketDataHandle::sharedInstance().getTmpSelectFood()->isOrderOut(); }));
  ASSERT_TRUE(room.orders().empty());

  // Once more: it merges into the first line, and its chooser opens with that line's contents only.
  chooser = openPackage(*couple, "");
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(requests(MsgSelectFood).back()[3], "2");
  EXPECT_EQ(chooser->foodCount(), 2);
  EXPECT_EQ(groupCounts(*chooser), (std::vector<int32_t>{2, 2}));  // drinks 2 of 4, the snack full
  screenshot("package-again-chooser");
  ASSERT_NO_FATAL_FAILURE(openGroup(*chooser, 0));
  ASSERT_NO_FATAL_FAILURE(stepUp(*chooser, 0, 0));
  ASSERT_NO_FATAL_FAILURE(stepUp(*chooser, 0, 1));
  ASSERT_NO_FATAL_FAILURE(ok(*chooser));

  // The first line is replaced with its own; the second keeps its contents, the very records.
  EXPECT_EQ(std::find(basket().begin(), basket().end(), first), basket().end());
  ASSERT_NE(std::find(basket().begin(), basket().end(), second), basket().end());
  EXPECT_EQ(linesBelongingTo(basket(), *second), secondContents);
  ASSERT_EQ(basket().size(), 7u);
  const auto merged = basket()[3];
  EXPECT_EQ(described({merged}), (std::vector<std::string>{"5003x2"}));
  std::vector<std::string> mergedContents = described(linesBelongingTo(basket(), *merged));
  std::sort(mergedContents.begin(), mergedContents.end());
  EXPECT_EQ(mergedContents, (std::vector<std::string>{"3012x2", "4021x2", "4022x2"}));

  // The order: three packages, each with its own contents. The basket first tells the refusal.
  screen = openBasket();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(runUntil([&] { return !visibleAlerts().empty(); }));
  EXPECT_EQ(frontAlertMessage(), "密码错误");
  ASSERT_TRUE(tapAlertButton("确定"));
  wait(0.5);

  // Deleting the second line on the basket takes its own contents only.
  const auto rowOf = [&](const std::shared_ptr<OKFolioObject>& line) {
    return int(std::find(basket().begin(), basket().end(), line) - basket().begin());
  };
  render();
  auto secondRow = std::dynamic_pointer_cast<OrderFoodCell>(screen->tblView()->cellForRowAtIndexPath({0, rowOf(second)}));
  ASSERT_TRUE(secondRow && !secondRow->btnDelete()->isHidden());
  tap(*secondRow->btnDelete());
  render();
  ASSERT_EQ(basket().size(), 4u);
  EXPECT_EQ(basket()[0], merged);
  mergedContents = described(linesBelongingTo(basket(), *merged));
  std::sort(mergedContents.begin(), mergedContents.end());
  EXPECT_EQ(mergedContents, (std::vector<std::string>{"3012x2", "4021x2", "4022x2"}));
  // The second line comes back as it was, to be ordered with the first.
  for (const auto& line : FolioList{second, secondContents[0], secondContents[1]}) basket().push_back(line);
  screen->tblView()->reloadData();

  ASSERT_NO_FATAL_FAILURE(confirm(*screen));
  ASSERT_TRUE(runUntil([&] { return room.orders().size() == 1 && basket().empty(); }));
  EXPECT_EQ(billQuantityOf("5003"), 3);
  EXPECT_EQ(billQuantityOf("4021") + billQuantityOf("4022") + billQuantityOf("4024"), 6);
  EXPECT_EQ(billQuantityOf("3012"), 3);
  // Each package line and the content lines of its pricing, as the order sent them.
  const std::vector<venue::PlacedOrder> orders = room.orders();
  std::map<std::string, std::vector<std::string>> byGroup;
  for (const std::vector<std::string>& line : orders[0].lines)
    byGroup[line[16]].push_back(line[0] + "x" + line[4]);
  for (auto& [group, lines] : byGroup) std::sort(lines.begin(), lines.end());
  EXPECT_EQ(byGroup.size(), 2u);
  EXPECT_EQ(byGroup[textOf(second->GroupID())], (std::vector<std::string>{"3012x1", "4024x2", "5003x1"}));
  EXPECT_EQ(byGroup[textOf(merged->GroupID())], (std::vector<std::string>{"3012x2", "4021x2", "4022x2", "5003x2"}));
}

// The room server prices nothing: past the bound the popover says that the price did not come,
// and OK asks again once the link is back.
TEST_F(PackageLinesTest, APopoverWhosePriceDoesNotComeSaysSoPastTheBoundAndOkAsksAgain) {
  const venue::MenuDish* plain = room.menu().plainDish();
  ASSERT_NE(plain, nullptr);
  ASSERT_NO_FATAL_FAILURE(openMenu());
  room.setSilent(MsgSelectFood, true);
  PopViewController* popover = openDish(*plain);
  ASSERT_NE(popover, nullptr);
  ASSERT_NO_FATAL_FAILURE(orderOnPad(*popover, "2"));
  ASSERT_TRUE(waitForRequests(MsgSelectFood, 1));
  EXPECT_TRUE(popover->isAwaitingAnswer());
  EXPECT_EQ(popover->awaitingLabel()->text(), PopViewController::AwaitingPriceText);

  wait(ServerNetworkCenter::kAnswerBound - 1);
  EXPECT_TRUE(popover->isAwaitingAnswer());
  wait(2);
  ASSERT_TRUE(runUntil([&] { return server.connectionsAccepted() == 2 && ServerNetworkCenter::sharedInstance().isConnect(); }));
  ASSERT_EQ(inPopover<PopViewController>(), popover);
  EXPECT_FALSE(popover->isAwaitingAnswer());
  EXPECT_TRUE(popover->isAnswerLost());
  EXPECT_FALSE(popover->awaitingLabel()->isHidden());
  EXPECT_EQ(popover->awaitingLabel()->text(), PopViewController::AnswerLostText);
  EXPECT_TRUE(popover->padKey(PopViewController::OkTag)->isEnabled());
  EXPECT_TRUE(basket().empty());
  render();
  screenshot("price-lost");

  room.setSilent(MsgSelectFood, false);
  tap(*popover->padKey(PopViewController::OkTag));
  ASSERT_TRUE(waitForRequests(MsgSelectFood, 2));
  EXPECT_EQ(requests(MsgSelectFood).back()[3], "2");
  ASSERT_TRUE(runUntil([] { return !inPopover<PopViewController>(); }));
  EXPECT_EQ(described(basket()), (std::vector<std::string>{plain->no + "x2"}));
}

}  // namespace
}  // namespace kt::order_test
