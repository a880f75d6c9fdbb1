// The room bill against the stand-in venue room: opened from the menu's bill button, its figures
// and lines as the room server keeps them (an order placed included), the bar refreshed by the
// room state it asks for, and the bill reply's exact shapes scripted on the room server.
#include "order/BillViewController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "link/MsgCodes.h"
#include "link/ReconnectBackoff.h"
#include "link/RoomRequests.h"
#include "link/ServerNetworkCenter.h"
#include "platform/core/UserDefaults.h"
#include "order/OrderMainViewController.h"
#include "order/OrderParsing.h"
#include "order/OrderScreenFixture.h"
#include "order/RoomInfoBarView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "support/RectExpectations.h"
#include "venue/VenueMenu.h"
#include "venue/VenueRoom.h"
#include "venue/Gate.h"
#include "widgets/controls/EffectLabel.h"
#include "widgets/feedback/ProgressOverlay.h"

namespace kt::order_test {
namespace {

using Fields = std::vector<std::string>;

// One bill line of a scripted reply: the 11 fields the screen reads, then 5 more.
Fields billLine(const std::string& name, const std::string& price, const std::string& quantity,
                const std::string& monad, const std::string& flag, const std::string& packChild = "0") {
  return {name, price, quantity, monad, flag, "100", packChild, "0", "前台", "2026-12-07 19:31", "", "N1", "", "", "", ""};
}

class BillViewControllerTest : public OrderScreenFixture {
 protected:
  void SetUp() override {
    OrderScreenFixture::SetUp();
    venue::RoomIdentity identity;
    identity.roomNo = kRoom;
    room.setIdentity(identity);
    room.setReceiveClerk("王经理");
    room.install(server);
  }
  void TearDown() override {
    bill.reset();
    OrderScreenFixture::TearDown();
  }

  // The bill screen from the storyboard on top of a plain screen, its bill asked for.
  void openHeld() {
    bill = std::dynamic_pointer_cast<BillViewController>(storyboard()->instantiate(OrderScreens::Bill));
    ASSERT_NE(bill, nullptr);
    showOnStack(std::make_shared<SongHome>(), bill);
    nav->setNavigationBarHidden(true);  // as the menu keeps it
  }
  // The same, its first bill reply read.
  void openBill() {
    ASSERT_NO_FATAL_FAILURE(openHeld());
    ASSERT_TRUE(runUntil([&] { return bill->selectedFoods() != nullptr; }));
  }
  // A scripted successful bill reply of exactly `parts` parts, the lines after the header. Its food
  // amount is what the whole lines it carries add up to (foodAmount()).
  void receiveBill(size_t parts, const std::vector<Fields>& lines) {
    Fields fields(BillViewController::LineStart - 2);
    fields[0] = "0";
    const char* header[] = {"李娜", "", "19:30", "", "", "500.00", "", "", "108.00", "0.00"};
    for (size_t i = 0; i < std::size(header); ++i) fields[i + 2] = header[i];
    fields[8] = foodAmount(parts, lines);
    for (const Fields& l : lines) fields.insert(fields.end(), l.begin(), l.end());
    fields.resize(parts - 2, "x");
    ASSERT_TRUE(server.sendFrame(MsgFolio, fields, venue::FieldForm::Joined));
  }
  // Waits until the frames sent so far are read: the answer to a 119 asked now comes after them
  // and refills the bar.
  void settle() {
    bill->roomInfobar()->lblYiXiaoFei()->setText("-");
    RoomRequests::send(RoomRequests::roomStateAndInfo());
    ASSERT_TRUE(runUntil([&] { return bill->roomInfobar()->lblYiXiaoFei()->text() == room.consumedText(); }));
  }
  // Price x quantity of the lines not free that fit whole in `parts` parts.
  static std::string foodAmount(size_t parts, const std::vector<Fields>& lines) {
    long long cents = 0;
    for (size_t i = 0; i < lines.size() && BillViewController::LineStart + 16 * (i + 1) <= parts; ++i)
      if (lines[i][4] != "F")
        cents += std::llround(std::strtod(lines[i][1].c_str(), nullptr) * 100) * std::atoll(lines[i][2].c_str());
    return venue::formatCents(cents);
  }
  std::shared_ptr<BillTableViewCell> row(int index) {
    render();
    return std::dynamic_pointer_cast<BillTableViewCell>(bill->tvMain()->cellForRowAtIndexPath({0, index}));
  }
  std::vector<std::string> headerTexts() const {
    return {bill->lblReserveClerk()->text(), bill->lblCheckInTime()->text(), bill->lblLowLimitMoney()->text(),
            bill->lblFoodMoney()->text(),    bill->lblZheHouJinE()->text(),  bill->lblOverLowLimit()->text()};
  }

  venue::VenueRoom room;
  std::shared_ptr<BillViewController> bill;
};

TEST_F(BillViewControllerTest, TheMenuButtonOpensTheBillWithAnOrderPlacedThroughTheRoomServer) {
  auto menu = std::dynamic_pointer_cast<OrderMainViewController>(storyboard()->instantiate(OrderScreens::Menu));
  showOnStack(std::make_shared<SongHome>(), menu);
  // An order of a dish, placed as the basket places it.
  const venue::MenuDish& dish = *room.menu().plainDish();
  auto line = std::make_shared<OKFolioObject>();
  line->setFoodNo(dish.no);
  line->setFoodName(dish.nameChs);
  line->setPrice(dish.price);
  line->setQuantity("2");
  line->setMonad(dish.monad);
  line->setFlag("N");
  RoomRequests::send(RoomRequests::confirmInputFood(room.password(), std::string("0"), {line}));
  ASSERT_TRUE(runUntil([&] { return room.orders().size() == 1; }));
  DataCenter::sharedInstance().setConsumeMoney(std::string("0.00"));

  ASSERT_TRUE(menu->billButton()->isEnabled());
  tap(*menu->billButton());
  ASSERT_TRUE(runUntil([&] { return dynamic_cast<BillViewController*>(nav->topViewController()) != nullptr; }));
  bill = std::dynamic_pointer_cast<BillViewController>(nav->viewControllers().back());
  const std::vector<venue::BillLine> lines = room.billLines();
  ASSERT_TRUE(runUntil([&] { return bill->selectedFoods() && bill->selectedFoods()->size() == lines.size(); }));
  EXPECT_EQ(requests(MsgFolio), (std::vector<Fields>{{kRoom, "0", "", "0", "", ""}}));

  const venue::BillFigures f = room.billFigures();
  EXPECT_EQ(headerTexts(),
            (std::vector<std::string>{"王经理", room.billTerms().checkInTime, venue::formatCents(f.lowLimit),
                                      venue::formatCents(f.consumption), venue::formatCents(f.afterDiscount),
                                      venue::formatCents(f.overLowLimit)}));
  // The order is the last line, entered by the tablet.
  render();
  auto ordered = std::dynamic_pointer_cast<BillTableViewCell>(
      bill->tvMain()->cellForRowAtIndexPath({0, int(lines.size()) - 1}));
  ASSERT_NE(ordered, nullptr);
  EXPECT_EQ(ordered->lblName()->text(), dish.nameChs);
  EXPECT_EQ(ordered->lblPrice()->text(), dish.price + " * 2 " + dish.monad);
  EXPECT_EQ(ordered->lblFlag()->text(), "点单");
  EXPECT_EQ(ordered->lblLuoDanRwn()->text(), venue::VenueRoom::kInputClerk);

  // It holds the decoder while shown, so the room state it asks for refreshes its bar.
  ASSERT_TRUE(runUntil([&] { return bill->roomInfobar()->lblYiXiaoFei()->text() == room.consumedText(); }));
  EXPECT_EQ(SocketDataHandle::sharedInstance().delegate(), static_cast<SocketDataHandleDelegate*>(bill.get()));
  EXPECT_NE(room.consumedText(), "0.00");
  EXPECT_EQ(bill->roomInfobar()->lblDingFangRen()->text(), "王经理");
  ASSERT_FALSE(requests(MsgRoomStateAndInfo).empty());
  EXPECT_EQ(requests(MsgRoomStateAndInfo).back(), (Fields{kRoom, "", "0"}));

  // Back to the menu, which takes the decoder again.
  tap(*bill->backBtn());
  ASSERT_TRUE(runUntil([&] { return nav->topViewController() == menu.get(); }));
  EXPECT_EQ(SocketDataHandle::sharedInstance().delegate(), static_cast<SocketDataHandleDelegate*>(menu.get()));
  EXPECT_EQ(requests(MsgFolio).size(), 1u);
}

TEST_F(BillViewControllerTest, LinesAreReadOnlyWhenAllTheirPartsAreThere) {
  ASSERT_NO_FATAL_FAILURE(openBill());
  const Fields beer = billLine("啤酒", "15", "6", "瓶", "N");
  const Fields fruit = billLine("果盘", "0", "1", "份", "F");
  const struct {
    size_t parts;
    size_t lines;
  } cases[] = {{42, 0}, {43, 1}, {58, 1}, {59, 2}, {75, 3}};
  for (const auto& c : cases) {
    receiveBill(c.parts, {beer, fruit, beer});
    const std::string amount = foodAmount(c.parts, {beer, fruit, beer});
    ASSERT_TRUE(runUntil([&] { return bill->selectedFoods()->size() == c.lines &&
                                      bill->lblFoodMoney()->text() == amount; }))
        << c.parts;
    EXPECT_EQ(bill->tvMain()->numberOfRowsInSection(0), int(c.lines));
    if (c.lines >= 2) {
      EXPECT_EQ((*bill->selectedFoods())[1]->FoodName(), "果盘");
    }
    EXPECT_EQ(headerTexts(), (std::vector<std::string>{"李娜", "19:30", "500.00", amount, "108.00", "0.00"}));
    EXPECT_TRUE(bill->lblIncomplete()->isHidden());
    bill->lblFoodMoney()->setText("");
  }
}

// A quantity that is no number (the front desk's "约1.5") showed an amount of 0.0: the bill's own.
TEST_F(BillViewControllerTest, RowTextsFollowPriceFlagAndPackageContent) {
  ASSERT_NO_FATAL_FAILURE(openBill());
  Fields beer = billLine("扎啤", "40.00", "约1.5", "升", "N");
  beer[12] = "60.00";
  receiveBill(27 + 16 * 7, {billLine("蛋糕", "12.5", "3", "个", "N"), billLine("果盘", "0", "2", "份", "F", "1"),
                            billLine("茶位", "", "4", "位", "X"), billLine("纸巾", "abc", "1", "包", "N"),
                            billLine("红酒", "388", "1", "瓶", "F", "1"), billLine("零头", "0.1", "3", "", "N"), beer});
  ASSERT_TRUE(runUntil([&] { return bill->selectedFoods()->size() == 7; }));
  const struct {
    const char *name, *price, *flag, *amount;
  } rows[] = {{"蛋糕", "12.5 * 3 个", "点单", "    37.5"},     {"    果盘", "2 份", "赠送", ""},
              {"茶位", "4 位", "", ""},                        {"纸巾", "1 包", "点单", ""},
              {"    红酒", "388 * 1 瓶", "赠送", "   388.0"}, {"零头", "0.1 * 3 ", "点单", "     0.3"},
              {"扎啤", "40.00 * 约1.5 升", "点单", "60.00"}};
  for (int i = 0; i < 7; ++i) {
    auto cell = row(i);
    ASSERT_NE(cell, nullptr) << i;
    EXPECT_EQ(cell->lblName()->text(), rows[i].name) << i;
    EXPECT_EQ(cell->lblPrice()->text(), rows[i].price) << i;
    EXPECT_EQ(cell->lblFlag()->text(), rows[i].flag) << i;
    EXPECT_EQ(cell->lblAmount()->text(), rows[i].amount) << i;
    EXPECT_EQ(cell->lblLuoDanRwn()->text(), "前台");
    EXPECT_EQ(cell->lblDate()->text(), "2026-12-07 19:31");
  }
}

TEST_F(BillViewControllerTest, FailuresShortRepliesAndOtherFramesKeepWhatIsShown) {
  ASSERT_NO_FATAL_FAILURE(openBill());
  receiveBill(43, {billLine("啤酒", "15", "6", "瓶", "N")});
  ASSERT_TRUE(runUntil([&] { return bill->selectedFoods()->size() == 1 && bill->lblReserveClerk()->text() == "李娜"; }));
  const auto shown = bill->selectedFoods();
  const std::vector<std::string> header = headerTexts();

  // A failure: the server's text in an alert, nothing else changes.
  ASSERT_TRUE(server.sendFrame(MsgFolio, {"1", "账单读取失败"}, venue::FieldForm::Joined));
  ASSERT_TRUE(runUntil([&] { return !ui::AlertView::queuedAlerts().empty(); }));
  EXPECT_EQ(ui::AlertView::queuedAlerts().back()->title(), "提示信息");
  EXPECT_EQ(ui::AlertView::queuedAlerts().back()->message(), "账单读取失败");
  EXPECT_EQ(bill->selectedFoods(), shown);
  EXPECT_EQ(headerTexts(), header);
  ui::AlertView::reset();

  // Too short to hold a result; other messages and events; nothing changes and no alert.
  ASSERT_TRUE(server.sendFrame(MsgFolio, {"1"}, venue::FieldForm::Joined));
  ASSERT_TRUE(server.sendFrame(MsgGongGuanList, {"0", "", "0", ""}, venue::FieldForm::Joined));
  DataCenter::sharedInstance().forwardNoticeCode(kBusCodeSystemMessage, kBusServerConnected);
  DataCenter::sharedInstance().forwardNoticeCode(kBusCodeUpdateData, "");
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_TRUE(ui::AlertView::queuedAlerts().empty());
  EXPECT_EQ(bill->selectedFoods(), shown);
  EXPECT_EQ(headerTexts(), header);

  // A success cut short sets the figures it holds and empties the lines; "" counts as success.
  ASSERT_TRUE(server.sendFrame(MsgFolio, {"", "", "周强", "", "20:15", "", "", "800.00"}, venue::FieldForm::Joined));
  ASSERT_TRUE(runUntil([&] { return bill->selectedFoods() != shown; }));
  EXPECT_TRUE(bill->selectedFoods()->empty());
  EXPECT_EQ(headerTexts(), (std::vector<std::string>{"周强", "20:15", "800.00", header[3], header[4], header[5]}));
  EXPECT_TRUE(ui::AlertView::queuedAlerts().empty());
}

// Other code asks for the room's bill too (an order looked up on it): the answer to that request
// is not this screen's, and leaves what it shows.
TEST_F(BillViewControllerTest, OnlyTheAnswerToItsOwnRequestIsRead) {
  ASSERT_NO_FATAL_FAILURE(openBill());
  receiveBill(43, {billLine("啤酒", "15", "6", "瓶", "N")});
  ASSERT_TRUE(runUntil([&] { return bill->selectedFoods()->size() == 1; }));
  const auto shown = bill->selectedFoods();
  room.setSilent(MsgFolio, true);
  ASSERT_NE(RoomRequests::send(RoomRequests::folio()), 0u);
  ASSERT_TRUE(waitForRequests(MsgFolio, 2));
  receiveBill(59, {billLine("果盘", "0", "1", "份", "F"), billLine("红酒", "388", "1", "瓶", "N")});
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_EQ(bill->selectedFoods(), shown);
  EXPECT_EQ((*bill->selectedFoods())[0]->FoodName(), "啤酒");
}

// A bill frame cut short of its own count (1 line of 3 under 消费金额 390.00) was shown as the whole
// bill. It is shown with a word that it is incomplete and read again once, the lines left in
// sight; cut short again, it says so and is not read a third time.
TEST_F(BillViewControllerTest, ABillShortOfItsCountIsSaidIncompleteAndReadAgainOnce) {
  auto first = std::make_shared<venue::Gate>();
  room.holdAt(MsgFolio, first, venue::VenueRoom::Hold::Aside);
  room.cutNextBill(1);
  ASSERT_NO_FATAL_FAILURE(openHeld());
  ASSERT_TRUE(first->waitForArrived(1, 20));
  auto second = std::make_shared<venue::Gate>();
  room.holdAt(MsgFolio, second, venue::VenueRoom::Hold::Aside);
  room.cutNextBill(2);
  first->open();
  ASSERT_TRUE(runUntil([&] { return bill->selectedFoods() != nullptr; }));
  EXPECT_EQ(bill->selectedFoods()->size(), 1u);
  EXPECT_EQ(bill->lblFoodMoney()->text(), "390.00");
  ASSERT_TRUE(waitForRequests(MsgFolio, 2));
  ASSERT_TRUE(second->waitForArrived(1, 20));
  wait(0.5);
  EXPECT_TRUE(findViewByText(BillViewController::IncompleteText));
  EXPECT_FALSE(bill->HUD());
  screenshot("bill-incomplete");

  second->open();
  ASSERT_TRUE(runUntil([&] { return bill->selectedFoods()->size() == 2; }));
  EXPECT_TRUE(findViewByText(BillViewController::StillIncompleteText));
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_EQ(requests(MsgFolio).size(), 2u);
}

// A front-desk line of 扎啤 40.00 x "1.5" showed the amount 40.0, the venue's line being 60.00; at
// a venue with a service charge every visit warned that lines may be missing and asked twice,
// though its count part matched its lines, and then said nothing of the charge. The charge is said
// with its sum in one sentence under the lines, count or no count (with none, once the bill read
// again shows the same sum).
TEST_F(BillViewControllerTest, ADecimalQuantityCountsWholeAndAServiceChargeIsSaidWithItsSum) {
  room.setBillForm(venue::VenueRoom::BillForm::ServiceCharge);
  room.setDecimalQuantityLine(true);
  ASSERT_NO_FATAL_FAILURE(openBill());
  ASSERT_NO_FATAL_FAILURE(settle());
  ASSERT_EQ(bill->selectedFoods()->size(), 4u);
  EXPECT_EQ(row(3)->lblAmount()->text(), "    60.0");
  EXPECT_EQ(bill->lblIncomplete()->text(), BillViewController::unlistedText(room.billFigures().serviceCharge));
  EXPECT_FALSE(bill->lblIncomplete()->isHidden());
  EXPECT_EQ(requests(MsgFolio).size(), 1u);

  room.setBillForm(venue::VenueRoom::BillForm::ServiceChargeNoCount);
  ASSERT_NO_FATAL_FAILURE(openHeld());
  const std::string charge = BillViewController::unlistedText(room.billFigures().serviceCharge);
  ASSERT_TRUE(runUntil([&] { return findViewByText(charge) != nullptr; }));
  EXPECT_EQ(requests(MsgFolio).size(), 3u);
  screenshot("bill-service-charge");
}

class BillViewControllerScreens : public BillViewControllerTest,
                                  public ::testing::WithParamInterface<support::Device> {
 protected:
  // The bill opened on this tablet with its request's answer held by the room server.
  std::shared_ptr<venue::Gate> openWithTheBillHeld() {
    setDevice(GetParam());
    auto gate = std::make_shared<venue::Gate>();
    room.holdAt(MsgFolio, gate);
    openHeld();
    EXPECT_TRUE(gate->waitForArrived(1, 20));
    wait(0.5);
    return gate;
  }
};

TEST_P(BillViewControllerScreens, FramesAndScreenshot) {
  setDevice(GetParam());
  ASSERT_NO_FATAL_FAILURE(openBill());
  ASSERT_TRUE(runUntil([&] { return bill->roomInfobar()->lblYiXiaoFei()->text() == room.consumedText(); }));
  wait(0.5);
  auto cell = row(0);
  ASSERT_NE(cell, nullptr);
  const struct {
    const ui::View* view;
    double x, y, w, h;
  } frames[] = {
      {bill->roomInfobar(), 10, 19, 470, 92},     {bill->lblReserveClerk(), 134, 132, 200, 40},
      {bill->lblOverLowLimit(), 794, 176, 200, 40}, {bill->billHeader(), 20, 226, 984, 40},
      {bill->tvMain(), 20, 268, 984, 404},        {bill->backBtn(), 860, 692, 144, 56},
      {cell.get(), 0, 0, 984, 46},                {cell->lblAmount(), 596, 0, 130, 46},
      {cell->lblDate(), 846, 0, 130, 46},
  };
  for (const auto& f : frames) support::expectRect(f.view->frame(), f.x, f.y, f.w, f.h);
  EXPECT_EQ(bill->view()->backgroundColor(), gfx::Color::black());
  screenshot("bill");
}

// The six figures stood blank with no sign of loading while the room server had not answered.
TEST_P(BillViewControllerScreens, ProgressShowsWhileTheBillIsAwaitedAndGoesWithTheAnswer) {
  auto gate = openWithTheBillHeld();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(bill->HUD());
  EXPECT_EQ(bill->HUD()->superview(), bill->view().get());
  EXPECT_TRUE(findViewByText(BillViewController::LoadingText));
  EXPECT_EQ(bill->lblFoodMoney()->text(), "");
  screenshot("bill-loading");

  gate->open();
  ASSERT_TRUE(runUntil([&] { return bill->selectedFoods() != nullptr; }));
  EXPECT_FALSE(bill->HUD());
  EXPECT_FALSE(findViewByText(BillViewController::LoadingText));
}

TEST_P(BillViewControllerScreens, ProgressGoesWhenTheLinkIsLost) {
  setDevice(GetParam());
  room.setSilent(MsgFolio, true);
  ASSERT_NO_FATAL_FAILURE(openHeld());
  ASSERT_TRUE(waitForRequests(MsgFolio, 1));
  wait(0.5);
  ASSERT_TRUE(findViewByText(BillViewController::LoadingText));

  server.closeConnection();
  ASSERT_TRUE(runUntil([&] { return !bill->HUD(); }));
  EXPECT_FALSE(findViewByText(BillViewController::LoadingText));
  EXPECT_EQ(bill->selectedFoods(), nullptr);
}

// The bill opened while the room server is silent: past the bound the overlay went, and an empty
// bill stayed with no word. The screen says that the bill could not be read, and reads it on the
// new connection.
TEST_P(BillViewControllerScreens, ABillPastTheBoundIsSaidUnreadAndReadOnTheNewConnection) {
  setDevice(GetParam());
  room.setSilent(MsgFolio, true);
  ASSERT_NO_FATAL_FAILURE(openHeld());
  ASSERT_TRUE(waitForRequests(MsgFolio, 1));
  // The room state asked as the screen appeared is answered before the clock moves: its bytes,
  // come during the step, would start the bill's bound again from then.
  ASSERT_TRUE(support::runUntilClockHeld(
      [] { return !ServerNetworkCenter::sharedInstance().isAwaitedCode(MsgRoomStateAndInfo); }));
  // No new link can be made for now.
  core::UserDefaults::standard().setString("Server_Port", "70000");
  wait(ServerNetworkCenter::kAnswerBound + 1);
  ASSERT_TRUE(runUntil([&] { return !ServerNetworkCenter::sharedInstance().isConnect(); }));
  EXPECT_FALSE(bill->HUD());
  EXPECT_TRUE(findViewByText(BillViewController::UnreadText));
  screenshot("bill-unread");

  room.setSilent(MsgFolio, false);
  core::UserDefaults::standard().setString("Server_Port", std::to_string(server.port()));
  ASSERT_TRUE(runUntil([&] { return bill->selectedFoods() != nullptr; }));
  EXPECT_EQ(requests(MsgFolio).size(), 2u);
  EXPECT_FALSE(findViewByText(BillViewController::UnreadText));
  EXPECT_FALSE(bill->HUD());
  EXPECT_EQ(bill->selectedFoods()->size(), room.billLines().size());
}

// A room server that takes the connection but never answers: the link was closed and made again
// at each bound and the bill asked again at once, under 账单加载中 for good. Past a bound the
// screen says the bill could not be read, while it asks again too; once the link is up again it
// no longer says the link went (the strip said 已连接 under it), but that the bill is read again.
TEST_F(BillViewControllerTest, ABillAskedAgainPastTheBoundIsStillSaidUnread) {
  room.setSilent(MsgFolio, true);
  room.setSilent(MsgRoomStateAndInfo, true);
  ASSERT_NO_FATAL_FAILURE(openHeld());
  ASSERT_TRUE(waitForRequests(MsgFolio, 1));
  ASSERT_TRUE(findViewByText(BillViewController::LoadingText));
  // The connection that never answered was cut short: the next one waits its turn.
  wait(ServerNetworkCenter::kAnswerBound + ReconnectBackoff::kCutShortWait * 1.5);
  ASSERT_TRUE(waitForRequests(MsgFolio, 2));
  support::drainMainLoop();
  EXPECT_TRUE(findViewByText(BillViewController::RereadingText));
  EXPECT_FALSE(findViewByText(BillViewController::UnreadText));
  EXPECT_FALSE(findViewByText(BillViewController::LoadingText));
  screenshot("bill-rereading");
}

// The progress covers the bill, not the way back.
TEST_P(BillViewControllerScreens, TheGuestLeavesWhileTheBillIsAwaited) {
  auto gate = openWithTheBillHeld();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(findViewByText(BillViewController::LoadingText));
  tap(*bill->backBtn());
  ASSERT_TRUE(runUntil([&] { return nav->topViewController() != bill.get(); }));
  wait(0.5);
  EXPECT_FALSE(findViewByText(BillViewController::LoadingText));
  gate->open();
}

INSTANTIATE_TEST_SUITE_P(Tablets, BillViewControllerScreens,
                         ::testing::Values(support::Device::Standard, support::Device::LargeTablet));

}  // namespace
}  // namespace kt::order_test
