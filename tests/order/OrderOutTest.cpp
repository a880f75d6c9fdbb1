// An order while the room server holds its answer: the menu and the basket screens against the
// stand-in venue room, whose reply to the order (114) waits at a gate or never comes. The order
// belongs to the basket: a new visit shows it on its way and cannot send it again, a line added
// meanwhile stays for the next order, and a link lost meanwhile is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "db/SQLDatabase.h"
#include "link/basket/BasketRecord.h"
#include "link/basket/BasketStore.h"
#include "link/FaultyDisk.h"
#include "link/HeldStore.h"
#include "link/InitViewController.h"
#include "link/MsgCodes.h"
#include "link/ReconnectBackoff.h"
#include "link/RoomRequests.h"
#include "order/BillViewController.h"
#include "order/OrderMainViewController.h"
#include "order/FoodOrderFixture.h"
#include "order/OrderedFoodViewController.h"
#include "order/RoomInfoBarView.h"
#include "platform/core/Clock.h"
#include "platform/core/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/core/UserDefaults.h"
#include "venue/Gate.h"
#include "venue/NetworkGap.h"
#include "venue/VenueRoom.h"
#include "widgets/controls/CustomDialogView.h"
#include "widgets/controls/EffectLabel.h"

namespace kt::order_test {
namespace {

using Fields = std::vector<std::string>;

class OrderOutTest : public FoodOrderFixture {
 protected:
  void SetUp() override {
    FoodOrderFixture::SetUp();
    // No notice of an earlier test is still up.
    AOProgressHUD::resetSharedView();
    installRoom();
    plain = room.menu().plainDish();
    ASSERT_NE(plain, nullptr);
    other = room.menu().find([&](const venue::MenuDish& d) {
      return !d.pack && d.freeSetId.empty() && d.autoFree.empty() && d.optionList.empty() && d.no != plain->no;
    });
    ASSERT_NE(other, nullptr);
  }
  void TearDown() override {
    if (gate) gate->open();
    if (stateGate) stateGate->open();
    if (lookUpGate) lookUpGate->open();
    FoodOrderFixture::TearDown();
  }

  // A priced line of a dish, as the dish popover puts it in the basket.
  static std::shared_ptr<OKFolioObject> dishLine(const venue::MenuDish& dish, const std::string& quantity) {
    auto line = std::make_shared<OKFolioObject>();
    line->setFoodNo(dish.no);
    line->setFoodName(dish.nameChs);
    line->setPrice(dish.price);
    line->setQuantity(quantity);
    line->setFlag("N");
    line->setMonad(dish.monad);
    return line;
  }
  static void addDish(const venue::MenuDish& dish, const std::string& quantity) {
    SocketDataHandle::sharedInstance().getTmpSelectFood()->appendLines({dishLine(dish, quantity)});
  }
  // The menu, a basket of `quantity` of the plain dish, and its order sent under the password.
  void sendAnOrder(const std::string& quantity, OrderedFoodViewController*& screen) {
    ASSERT_NO_FATAL_FAILURE(openMenu());
    addDish(*plain, quantity);
    screen = openBasket();
    ASSERT_TRUE(screen);
    ASSERT_NO_FATAL_FAILURE(confirm(*screen));
    ASSERT_TRUE(waitForRequests(MsgConfirmInputFood, 1));
  }
  // The menu, a basket of `quantity` of the plain dish, and its confirmation, the bill before the
  // order held aside by the room server.
  void confirmWithTheBillHeld(const std::string& quantity, OrderedFoodViewController*& screen) {
    gate = std::make_shared<venue::Gate>();
    room.holdAt(MsgFolio, gate, venue::VenueRoom::Hold::Aside);
    ASSERT_NO_FATAL_FAILURE(openMenu());
    addDish(*plain, quantity);
    screen = openBasket();
    ASSERT_TRUE(screen);
    ASSERT_NO_FATAL_FAILURE(confirm(*screen));
    ASSERT_TRUE(gate->waitForArrived(1, 10));
  }
  // The basket as it stands sent under the password, its answer held aside by the room server
  // (which answers everything else meanwhile); the guest back on the menu.
  void sendWithTheAnswerHeld() {
    gate = std::make_shared<venue::Gate>();
    room.holdAt(MsgConfirmInputFood, gate, venue::VenueRoom::Hold::Aside);
    OrderedFoodViewController* screen = openBasket();
    ASSERT_TRUE(screen);
    ASSERT_NO_FATAL_FAILURE(confirm(*screen));
    ASSERT_TRUE(waitForRequests(MsgConfirmInputFood, 1));
    ASSERT_NO_FATAL_FAILURE(backToMenu(*screen));
  }
  // The held answer lets the first order in; then what is left in the basket (`left` lines) is
  // ordered in turn.
  void acceptAndOrderTheRest(size_t left) {
    gate->open();
    ASSERT_TRUE(runUntil([&] { return room.orders().size() == 1 && basket().size() == left; }));
    OrderedFoodViewController* screen = openBasket();
    ASSERT_TRUE(screen);
    ASSERT_NO_FATAL_FAILURE(confirm(*screen));
    ASSERT_TRUE(runUntil([&] { return room.orders().size() == 2 && basket().empty(); }));
  }
  // An order sent with its answer held aside, and the guest gone back to the songs from the menu.
  void leaveForTheSongsWithAnOrderOut() {
    gate = std::make_shared<venue::Gate>();
    room.holdAt(MsgConfirmInputFood, gate, venue::VenueRoom::Hold::Aside);
    OrderedFoodViewController* screen = nullptr;
    ASSERT_NO_FATAL_FAILURE(sendAnOrder("1", screen));
    ASSERT_NO_FATAL_FAILURE(backToMenu(*screen));
    menu->backToSong();
    wait(0.5);
  }
  static bool showsOrderOut(OrderedFoodViewController& screen) {
    return !screen.btnConfirm()->isEnabled() && !screen.orderOutLabel()->isHidden() &&
           screen.orderOutSpinner()->superview() == screen.view().get();
  }
  // The network between the tablet and the room server goes just after the bill before the order
  // has come: the order is written into it and stays on its way (the menu and basket open).
  void orderIntoAGap(venue::NetworkGap& network, OrderedFoodViewController*& screen) {
    ASSERT_TRUE(network.start(server.port()));
    core::UserDefaults::standard().setString("Server_Port", std::to_string(network.port()));
    ASSERT_NO_FATAL_FAILURE(openMenu());
    addDish(*plain, "1");
    screen = openBasket();
    ASSERT_TRUE(screen);
    gate = std::make_shared<venue::Gate>();
    room.holdAt(MsgFolio, gate, venue::VenueRoom::Hold::Aside);
    ASSERT_NO_FATAL_FAILURE(confirm(*screen));
    ASSERT_TRUE(gate->waitForArrived(1, 10));
    network.cut();
    gate->open();
    ASSERT_TRUE(runUntil([&] { return network.held() > 0; }));
    ASSERT_TRUE(order().isOut());
  }
  // The program stops and starts again, as its supervisor starts it: nothing of its memory is
  // left but its data folder, and the room is bound again. `whileStopped` runs between the two.
  void restart(const std::function<void()>& whileStopped = {}) {
    ui::AlertView::reset();
    menu = nullptr;
    nav.reset();
    window().setRootViewController(nullptr);
    resetLink();
    if (whileStopped) whileStopped();
    DataCenter::sharedInstance().setRoomNo(std::string(kRoom));
    DataCenter::sharedInstance().setPriceId(std::string(kPriceId));
    ASSERT_NO_FATAL_FAILURE(openMenu());
  }
  // A failing disk or a store held is no reason to move the store's file.
  static void expectNothingSetAside() {
    for (const char* aside : {".readonly", ".unreadable"})
      EXPECT_FALSE(std::filesystem::exists(BasketStore::path() + aside)) << aside;
  }
  static RoomOrder& order() { return SocketDataHandle::sharedInstance().getTmpSelectFood()->order(); }
  std::string rowState(OrderedFoodViewController& screen, int row) {
    render();
    auto cell = std::dynamic_pointer_cast<OrderFoodCell>(screen.tblView()->cellForRowAtIndexPath({0, row}));
    return cell ? cell->lblFoodState()->text() : "";
  }
  // The notice shown over the basket, answered.
  std::string takeAlert() {
    if (!runUntil([&] { return !visibleAlerts().empty(); })) return "";
    const std::string message = frontAlertMessage();
    tapAlertButton("确定");
    wait(0.5);
    return message;
  }

  std::shared_ptr<venue::Gate> gate;
  std::shared_ptr<venue::Gate> stateGate;
  std::shared_ptr<venue::Gate> lookUpGate;
  const venue::MenuDish* plain = nullptr;
  const venue::MenuDish* other = nullptr;
};

TEST_F(OrderOutTest, ABasketConfirmedAgainOnANewVisitWhileItsAnswerIsHeldGoesOutOnce) {
  gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgConfirmInputFood, gate);
  OrderedFoodViewController* first = nullptr;
  ASSERT_NO_FATAL_FAILURE(sendAnOrder("1", first));
  EXPECT_TRUE(showsOrderOut(*first));
  EXPECT_EQ(first->orderOutLabel()->text(), OrderedFoodViewController::OrderOutText);
  screenshot("order-out");

  // The guest leaves; the menu and the rest of the program work on meanwhile.
  ASSERT_NO_FATAL_FAILURE(backToMenu(*first));
  auto* second = openBasket();
  ASSERT_TRUE(second);
  EXPECT_TRUE(showsOrderOut(*second));
  EXPECT_EQ(second->tblView()->numberOfRowsInSection(0), 1);
  // Neither the button, nor the screen asked directly, nor a pad's late answer sends it again.
  tap(*second->btnConfirm());
  second->confirmOrderAction(*second->btnConfirm());
  EXPECT_FALSE(second->passwordPad());
  second->customAlertViewClick(0, true, room.password());

  // The stand-in reads on once it has answered: whatever the client wrote meanwhile is counted
  // after the answer.
  gate->open();
  ASSERT_TRUE(runUntil([&] { return nav->topViewController() == menu; }));
  ASSERT_NO_FATAL_FAILURE(everythingSentArrived());
  EXPECT_EQ(requests(MsgConfirmInputFood).size(), 1u);
  EXPECT_EQ(room.orders().size(), 1u);
  EXPECT_EQ(billLinesOf(*plain), 1);
  EXPECT_TRUE(basket().empty());
  EXPECT_TRUE(visibleAlerts().empty());
}

TEST_F(OrderOutTest, ALinePutInTheBasketWhileTheOrderIsOutStaysForTheNextOrder) {
  gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgConfirmInputFood, gate);
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(sendAnOrder("2", screen));
  ASSERT_NO_FATAL_FAILURE(backToMenu(*screen));
  addDish(*other, "3");
  menu->popViewControllerDidConfirm();  // as the dish popover tells the menu
  EXPECT_EQ(menu->lblOrderNum()->text(), "2");

  gate->open();
  ASSERT_TRUE(runUntil([&] { return room.orders().size() == 1 && requests(MsgConfirmInputFood).size() == 1; }));
  ASSERT_TRUE(runUntil([&] { return basket().size() == 1; }));
  EXPECT_EQ(menu->lblOrderNum()->text(), "1");
  EXPECT_EQ(basket()[0]->FoodNo(), other->no);
  EXPECT_EQ(basket()[0]->Quantity(), "3");
  ASSERT_EQ(room.orders()[0].lines.size(), 1u);
  EXPECT_EQ(room.orders()[0].lines[0][0], plain->no);

  // The next visit counts and shows it, and orders it alone.
  screen = openBasket();
  ASSERT_TRUE(screen);
  EXPECT_FALSE(showsOrderOut(*screen));
  EXPECT_EQ(screen->lblQuantity()->text(), "3");
  EXPECT_EQ(screen->tblView()->numberOfRowsInSection(0), 1);
  ASSERT_NO_FATAL_FAILURE(confirm(*screen));
  ASSERT_TRUE(runUntil([&] { return nav->topViewController() == menu; }));
  ASSERT_EQ(room.orders().size(), 2u);
  ASSERT_EQ(room.orders()[1].lines.size(), 1u);
  EXPECT_EQ(room.orders()[1].lines[0][0], other->no);
  EXPECT_EQ(billLinesOf(*plain), 1);
  EXPECT_EQ(billLinesOf(*other), 1);
  EXPECT_TRUE(basket().empty());
}

TEST_F(OrderOutTest, ALinkLostWhileTheOrderIsOutIsToldOnTheBasketAndTheButtonComesBack) {
  room.setSilent(MsgConfirmInputFood, true);
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(sendAnOrder("1", screen));
  ASSERT_TRUE(showsOrderOut(*screen));

  const size_t bills = requests(MsgFolio).size();
  LogLines log;
  server.closeConnection();
  ASSERT_TRUE(runUntil([&] { return !visibleAlerts().empty(); }));
  EXPECT_EQ(frontAlertMessage(), SocketDataHandle::OrderUnknownText);
  // The guest's order at stake is an error in the log.
  EXPECT_EQ(log.levelOf("the link went while an order was out"), core::LogLevel::Error);
  EXPECT_TRUE(screen->btnConfirm()->isEnabled());
  EXPECT_TRUE(screen->orderOutLabel()->isHidden());
  EXPECT_EQ(screen->orderOutSpinner()->superview(), nullptr);
  EXPECT_EQ(basket().size(), 1u);
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_TRUE(tapAlertButton("确定"));

  // Once the link is back (the connection ended before it held: the next waits its turn) the
  // order is looked up on the bill, which does not hold it: its line is the guest's again, with
  // its 删除, and the guest is told.
  wait(ReconnectBackoff::kCutShortWait * 1.5);
  ASSERT_TRUE(waitForRequests(MsgFolio, bills + 1));
  ASSERT_TRUE(runUntil([&] { return frontAlertMessage() == SocketDataHandle::OrderNotTakenText; }));
  EXPECT_EQ(rowState(*screen, 0), OrderFoodCell::DefaultStateText);
  auto cell = std::dynamic_pointer_cast<OrderFoodCell>(screen->tblView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->btnDelete()->isHidden());
  screenshot("order-not-taken");
  EXPECT_TRUE(tapAlertButton("确定"));
  wait(0.5);
  EXPECT_EQ(log.levelOf("it was not taken"), core::LogLevel::Info);

  // The guest orders it again: it goes out as any line.
  room.setSilent(MsgConfirmInputFood, false);
  ASSERT_NO_FATAL_FAILURE(confirm(*screen));
  ASSERT_TRUE(runUntil([&] { return nav->topViewController() == menu; }));
  EXPECT_GE(requests(MsgFolio).size(), bills + 2);  // the look-up, and the bill before the order (a look-up too)
  EXPECT_EQ(requests(MsgConfirmInputFood).size(), 2u);
  EXPECT_EQ(room.orders().size(), 1u);
  EXPECT_EQ(billLinesOf(*plain), 1);
  EXPECT_TRUE(visibleAlerts().empty());
}

// Looked up while the guest was on the menu and not on the bill, the order was said not taken
// there and again by the basket's alert at the next visit. It is said once, where the guest is.
TEST_F(OrderOutTest, ALinkLostAfterTheGuestLeftIsToldOnceWhereTheGuestIs) {
  room.setSilent(MsgConfirmInputFood, true);
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(sendAnOrder("1", screen));
  ASSERT_NO_FATAL_FAILURE(backToMenu(*screen));

  server.closeConnection();
  ASSERT_TRUE(runUntil([&] { return server.connectionsAccepted() == 2; }));
  ASSERT_TRUE(runUntil([] { return shownNotice() == SocketDataHandle::OrderNotTakenNotice; }));
  EXPECT_FALSE(order().hasUnknown());
  EXPECT_TRUE(visibleAlerts().empty());  // the menu is no place for an alert

  screen = openBasket();
  ASSERT_TRUE(screen);
  wait(0.5);
  EXPECT_TRUE(visibleAlerts().empty());
  EXPECT_TRUE(screen->btnConfirm()->isEnabled());
  EXPECT_EQ(rowState(*screen, 0), OrderFoodCell::DefaultStateText);
}

TEST_F(OrderOutTest, ARefusalThatCameAfterTheGuestLeftIsShownAtTheNextVisit) {
  gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgConfirmInputFood, gate);
  room.refuseNextOrder("厨房已停止接单");
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(sendAnOrder("1", screen));
  ASSERT_NO_FATAL_FAILURE(backToMenu(*screen));
  gate->open();
  ASSERT_NO_FATAL_FAILURE(everythingSentArrived());
  ASSERT_TRUE(runUntil([] { return !SocketDataHandle::sharedInstance().getTmpSelectFood()->isOrderOut(); }));
  EXPECT_TRUE(visibleAlerts().empty());

  screen = openBasket();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(runUntil([&] { return !visibleAlerts().empty(); }));
  EXPECT_EQ(frontAlertMessage(), "厨房已停止接单");
  EXPECT_TRUE(screen->btnConfirm()->isEnabled());
  EXPECT_EQ(basket().size(), 1u);
  EXPECT_TRUE(room.orders().empty());
}

// ---- Ordering again while the order is out ----

TEST_F(OrderOutTest, ADishOrderedAgainWhileItsOrderIsOutIsPricedAloneAndChargedOnlyForWhatWasAsked) {
  ASSERT_NO_FATAL_FAILURE(openMenu());
  ASSERT_NO_FATAL_FAILURE(orderDish(*plain, ""));
  ASSERT_EQ(basket().size(), 1u);
  ASSERT_NO_FATAL_FAILURE(sendWithTheAnswerHeld());

  // One more of the same dish: the line on its way is not merged into, so the new one is priced
  // alone and stands beside it.
  ASSERT_NO_FATAL_FAILURE(orderDish(*plain, ""));
  ASSERT_EQ(requests(MsgSelectFood).size(), 2u);
  EXPECT_EQ(requests(MsgSelectFood).back()[3], "1");
  ASSERT_EQ(basket().size(), 2u);
  EXPECT_EQ(basket()[0]->Quantity(), "1");
  EXPECT_EQ(basket()[1]->Quantity(), "1");

  ASSERT_NO_FATAL_FAILURE(acceptAndOrderTheRest(1));
  ASSERT_EQ(room.orders()[1].lines.size(), 1u);
  EXPECT_EQ(room.orders()[1].lines[0][4], "1");
  // Two asked for, two charged.
  EXPECT_EQ(billQuantityOf(plain->no), 2);
}

TEST_F(OrderOutTest, APackageOrderedAgainWhileItsOrderIsOutIsChosenAndChargedAlone) {
  const venue::MenuDish* package = room.menu().packageDish();
  ASSERT_NE(package, nullptr);
  ASSERT_NO_FATAL_FAILURE(openMenu());
  PackChildViewController* chooser = openPackage(*package, "2");
  ASSERT_NE(chooser, nullptr);
  ASSERT_NO_FATAL_FAILURE(fillPackage(*chooser));
  tap(*chooser->suerBtn());
  ASSERT_TRUE(runUntil([] { return !inPopover<PackChildViewController>(); }));
  const FolioList first = basket();
  ASSERT_GT(first.size(), 1u);
  ASSERT_NO_FATAL_FAILURE(sendWithTheAnswerHeld());

  // One more package: chosen for one, with nothing of the package on its way restored.
  chooser = openPackage(*package, "");
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(requests(MsgSelectFood).back()[3], "1");
  EXPECT_EQ(chooser->foodCount(), 1);
  ASSERT_NO_FATAL_FAILURE(fillPackage(*chooser));
  tap(*chooser->suerBtn());
  ASSERT_TRUE(runUntil([] { return !inPopover<PackChildViewController>(); }));
  // The lines on their way are all still there, the very records.
  for (const auto& line : first) EXPECT_NE(std::find(basket().begin(), basket().end(), line), basket().end());
  const size_t second = basket().size() - first.size();
  ASSERT_GT(second, 1u);

  ASSERT_NO_FATAL_FAILURE(acceptAndOrderTheRest(second));
  EXPECT_EQ(billQuantityOf(package->no), 3);
  EXPECT_EQ(room.orders()[1].lines.size(), second);
}

TEST_F(OrderOutTest, LinesOnTheirWaySayTheyAreSentAndNoDeletionTakesThem) {
  gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgConfirmInputFood, gate, venue::VenueRoom::Hold::Aside);
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(sendAnOrder("2", screen));
  ASSERT_NO_FATAL_FAILURE(backToMenu(*screen));
  addDish(*other, "1");
  screen = openBasket();
  ASSERT_TRUE(screen);
  auto row = [&](int r) { return std::dynamic_pointer_cast<OrderFoodCell>(screen->tblView()->cellForRowAtIndexPath({0, r})); };
  ASSERT_TRUE(row(0) && row(1));
  EXPECT_EQ(row(0)->lblFoodState()->text(), OrderedFoodViewController::SentText);
  EXPECT_TRUE(row(0)->btnDelete()->isHidden());
  EXPECT_EQ(row(1)->lblFoodState()->text(), OrderFoodCell::DefaultStateText);
  EXPECT_FALSE(row(1)->btnDelete()->isHidden());
  screenshot("sent-rows");

  // A delete aimed at the sent row (a stale tag) takes nothing; 全部删除 takes only the new line.
  screen->deleteSelect(*row(0)->btnDelete());
  EXPECT_EQ(basket().size(), 2u);
  tap(*screen->btnDelete());
  ASSERT_EQ(basket().size(), 1u);
  EXPECT_EQ(basket()[0]->FoodNo(), plain->no);
  EXPECT_EQ(screen->tblView()->numberOfRowsInSection(0), 1);

  gate->open();
  ASSERT_TRUE(runUntil([&] { return room.orders().size() == 1 && basket().empty(); }));
  EXPECT_EQ(billQuantityOf(plain->no), 2);
  EXPECT_EQ(billQuantityOf(other->no), 0);
}

// ---- Price answers ----

TEST_F(OrderOutTest, APriceAnswerChangesTheBasketOnlyForThePopoverAndDishThatAsked) {
  ASSERT_NO_FATAL_FAILURE(openMenu());
  ASSERT_NO_FATAL_FAILURE(orderDish(*plain, ""));
  ASSERT_EQ(basket().size(), 1u);
  const auto earlier = basket()[0];
  auto prices = std::make_shared<venue::Gate>();
  gate = prices;
  room.holdAt(MsgSelectFood, prices, venue::VenueRoom::Hold::Aside);

  // The first popover asks, shows that it waits, and sends no second request; then the guest
  // taps outside it.
  PopViewController* first = openDish(*other);
  ASSERT_NE(first, nullptr);
  ASSERT_NO_FATAL_FAILURE(orderOnPad(*first, ""));
  ASSERT_TRUE(waitForRequests(MsgSelectFood, 2));
  EXPECT_TRUE(first->isAwaitingAnswer());
  EXPECT_FALSE(first->awaitingLabel()->isHidden());
  EXPECT_FALSE(first->padKey(PopViewController::OkTag)->isEnabled());
  first->onClickAction(*first->padKey(PopViewController::OkTag));
  screenshot("awaiting-price");
  tap(gfx::Point{100, 740});
  wait(0.5);
  ASSERT_FALSE(inPopover<PopViewController>());

  // A second popover, for the dish already in the basket.
  PopViewController* second = openDish(*plain);
  ASSERT_NE(second, nullptr);
  ASSERT_NO_FATAL_FAILURE(orderOnPad(*second, "2"));
  ASSERT_TRUE(waitForRequests(MsgSelectFood, 3));

  prices->open();
  ASSERT_TRUE(runUntil([] { return !inPopover<PopViewController>(); }));
  ASSERT_NO_FATAL_FAILURE(everythingSentArrived());
  wait(0.5);
  // The abandoned dish is not in the basket; the second replaced the earlier line with 1 + 2.
  EXPECT_EQ(requests(MsgSelectFood).size(), 3u);
  ASSERT_EQ(basket().size(), 1u);
  EXPECT_EQ(basket()[0]->FoodNo(), plain->no);
  EXPECT_EQ(basket()[0]->Quantity(), "3");
  EXPECT_NE(basket()[0], earlier);
}

// ---- An answer that never comes ----

TEST_F(OrderOutTest, AnOrderWithNoAnswerOnALiveLinkEndsAtTheBoundAndTheLinkIsMadeAgain) {
  room.setSilent(MsgConfirmInputFood, true);
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(sendAnOrder("1", screen));
  ASSERT_TRUE(showsOrderOut(*screen));
  wait(ServerNetworkCenter::kAnswerBound - 1);
  EXPECT_TRUE(showsOrderOut(*screen));
  EXPECT_EQ(server.connectionsAccepted(), 1u);

  wait(2);
  ASSERT_TRUE(runUntil([&] { return server.connectionsAccepted() == 2 && ServerNetworkCenter::sharedInstance().isConnect(); }));
  // Looked up on the new connection, not on the bill: one notice, that it was not taken.
  ASSERT_TRUE(runUntil([&] { return !visibleAlerts().empty() && !order().hasUnknown(); }));
  EXPECT_EQ(visibleAlerts().size(), 1u);
  EXPECT_EQ(frontAlertMessage(), SocketDataHandle::OrderNotTakenText);
  EXPECT_TRUE(screen->btnConfirm()->isEnabled());
  EXPECT_FALSE(showsOrderOut(*screen));
  EXPECT_EQ(basket().size(), 1u);
  EXPECT_TRUE(tapAlertButton("确定"));
  wait(1);
  EXPECT_TRUE(visibleAlerts().empty());
}

// The order's answer announced 999,000 bytes, then came a byte every 20 s: each byte pushed its
// bound on, and 落单中 spun for good. The answer has its limit from its first byte: past it the
// order is given up like one past its bound, and looked up on the bill.
TEST_F(OrderOutTest, AnOrdersAnswerTrickledPastItsLimitIsGivenUpAndLookedUp) {
  room.setSilent(MsgConfirmInputFood, true);
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(sendAnOrder("1", screen));
  ServerNetworkCenter& link = ServerNetworkCenter::sharedInstance();
  std::string bytes = "999000\r\n114\r\n0\r\n";
  for (double at = 0; at < ServerNetworkCenter::kAnswerLimit; at += 20, bytes = "x") {
    if (at > 0) wait(20);
    const double sent = core::Clock::now();
    ASSERT_TRUE(server.send(bytes));
    ASSERT_TRUE(support::runUntilClockHeld([&] { return link.heardAt() >= sent; }));
  }
  EXPECT_TRUE(showsOrderOut(*screen));
  EXPECT_EQ(server.connectionsAccepted(), 1u);

  wait(ServerNetworkCenter::kAnswerLimit - 80 + 1);
  ASSERT_TRUE(runUntil([&] { return requests(MsgFolio).size() == 2 && !order().hasUnknown(); }));
  EXPECT_EQ(takeAlert(), SocketDataHandle::OrderNotTakenText);
  EXPECT_EQ(server.connectionsAccepted(), 2u);
  EXPECT_TRUE(screen->btnConfirm()->isEnabled());
  EXPECT_EQ(requests(MsgConfirmInputFood).size(), 1u);
}

// ---- Away from the basket ----

TEST_F(OrderOutTest, LeavingForTheSongsWithAnOrderOutKeepsTheLinkForItsAnswer) {
  ASSERT_NO_FATAL_FAILURE(leaveForTheSongsWithAnOrderOut());
  EXPECT_TRUE(ServerNetworkCenter::sharedInstance().isConnect());
  EXPECT_FALSE(SNStatusBarNotification::isVisible());

  // The answer comes on the link the order went on, which then closes for good.
  gate->open();
  ASSERT_TRUE(runUntil([] { return !ServerNetworkCenter::sharedInstance().isConnect(); }));
  wait(SocketDataHandle::kRetryDelay + 1);
  EXPECT_FALSE(ServerNetworkCenter::sharedInstance().isConnect());
  EXPECT_EQ(server.connectionsAccepted(), 1u);
  EXPECT_FALSE(SNStatusBarNotification::isVisible());
  EXPECT_EQ(billLinesOf(*plain), 1);
  EXPECT_TRUE(basket().empty());
  EXPECT_FALSE(SocketDataHandle::sharedInstance().getTmpSelectFood()->order().notice());
}

TEST_F(OrderOutTest, TheMenuShowsTheOrderOutAndHearsItsOutcomeWithTheRoomsNewFigures) {
  gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgConfirmInputFood, gate, venue::VenueRoom::Hold::Aside);
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(sendAnOrder("1", screen));
  ASSERT_NO_FATAL_FAILURE(backToMenu(*screen));
  render();
  EXPECT_FALSE(menu->orderOutBadge()->isHidden());
  screenshot("menu-order-out");
  const size_t roomStates = requests(MsgRoomStateAndInfo).size();

  gate->open();
  ASSERT_TRUE(runUntil([&] { return menu->orderOutBadge()->isHidden(); }));
  EXPECT_TRUE(runUntil([] { return shownNotice() == SocketDataHandle::OrderAcceptedNotice; }));
  // The room bar is asked for its figures again, and shows what the bill now holds.
  ASSERT_TRUE(waitForRequests(MsgRoomStateAndInfo, roomStates + 1));
  ASSERT_TRUE(runUntil([&] { return menu->roomInfobar()->lblYiXiaoFei()->text() == room.consumedText(); }));
}

// ---- An order whose answer is lost, looked up on the bill ----

TEST_F(OrderOutTest, AnOrderTakenByAServerSilentPastTheBoundIsFoundOnTheBillAndNeverSentTwice) {
  // The server takes the order and then answers nothing, on any connection, until the gate opens.
  gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgConfirmInputFood, gate);
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(sendAnOrder("1", screen));
  // The rows of the order read as sent at once.
  auto cell = std::dynamic_pointer_cast<OrderFoodCell>(screen->tblView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->lblFoodState()->text(), OrderedFoodViewController::SentText);
  EXPECT_TRUE(cell->btnDelete()->isHidden());

  wait(ServerNetworkCenter::kAnswerBound + 1);
  ASSERT_TRUE(runUntil([&] { return !visibleAlerts().empty(); }));
  EXPECT_EQ(frontAlertMessage(), SocketDataHandle::OrderUnknownText);
  EXPECT_TRUE(tapAlertButton("确定"));
  wait(1);
  ASSERT_EQ(basket().size(), 1u);
  EXPECT_TRUE(SocketDataHandle::sharedInstance().getTmpSelectFood()->isUnknown(basket()[0].get()));

  // The guest confirms the basket again: it is looked up first, and nothing goes out meanwhile.
  ASSERT_TRUE(runUntil([] { return ServerNetworkCenter::sharedInstance().isConnect(); }));
  ASSERT_NO_FATAL_FAILURE(confirm(*screen));
  EXPECT_FALSE(screen->btnConfirm()->isEnabled());
  EXPECT_FALSE(screen->orderOutLabel()->isHidden());
  EXPECT_EQ(screen->orderOutLabel()->text(), OrderedFoodViewController::LookingUpText);
  screenshot("order-looked-up");

  // The server goes on: the bill it gives on the new connection holds the order.
  gate->open();
  ASSERT_TRUE(runUntil([&] { return basket().empty(); }));
  EXPECT_TRUE(runUntil([] { return shownNotice() == SocketDataHandle::OrderAcceptedNotice; }));
  ASSERT_NO_FATAL_FAILURE(everythingSentArrived());
  EXPECT_EQ(requests(MsgConfirmInputFood).size(), 1u);
  EXPECT_EQ(billLinesOf(*plain), 1);
  EXPECT_TRUE(screen->btnConfirm()->isEnabled());
}

TEST_F(OrderOutTest, AnOrderTakenJustBeforeTheLinkWasCutIsFoundOnTheBillAsSoonAsTheLinkIsBack) {
  gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgConfirmInputFood, gate, venue::VenueRoom::Hold::Aside);
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(sendAnOrder("2", screen));
  ASSERT_NO_FATAL_FAILURE(backToMenu(*screen));
  ASSERT_TRUE(runUntil([&] { return room.orders().size() == 1; }));

  server.closeConnection();
  ASSERT_TRUE(runUntil([&] { return basket().empty(); }));
  EXPECT_TRUE(runUntil([] { return shownNotice() == SocketDataHandle::OrderAcceptedNotice; }));
  EXPECT_EQ(server.connectionsAccepted(), 2u);

  // Nothing is left to order, nor to tell at the next visit.
  screen = openBasket();
  ASSERT_TRUE(screen);
  wait(0.5);
  EXPECT_TRUE(visibleAlerts().empty());
  EXPECT_EQ(screen->tblView()->numberOfRowsInSection(0), 0);
  EXPECT_EQ(requests(MsgConfirmInputFood).size(), 1u);
  EXPECT_EQ(billQuantityOf(plain->no), 2);
}

// A look-up whose bills were all refused was not made again when the basket was opened later on
// the same connection: its line read 结果未知 until the next one. The basket asks again; room
// states meanwhile ask nothing.
TEST_F(OrderOutTest, ALookUpThatProvedNothingIsMadeAgainWhenTheBasketIsOpened) {
  room.dropOnNext(MsgConfirmInputFood);
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(confirmWithTheBillHeld("1", screen));
  room.holdAt(MsgFolio, nullptr);
  room.setBillForm(venue::VenueRoom::BillForm::Refused);
  gate->open();
  EXPECT_EQ(takeAlert(), SocketDataHandle::OrderUnknownText);
  const size_t bills = 2 + RoomOrder::kRefusedAsks;  // the bill before the order, the look-up's
  ASSERT_TRUE(runUntil([&] { return requests(MsgFolio).size() == bills && !order().isLookingUp(); }));
  room.setBillForm(venue::VenueRoom::BillForm::Plain);
  ASSERT_NO_FATAL_FAILURE(backToMenu(*screen));
  wait(50);
  ASSERT_NO_FATAL_FAILURE(everythingSentArrived());
  EXPECT_EQ(requests(MsgFolio).size(), bills);
  ASSERT_TRUE(openBasket());
  EXPECT_EQ(takeAlert(), SocketDataHandle::OrderNotTakenText);
}

TEST_F(OrderOutTest, ComingBackFromTheSongsWithAnOrderOutTakesUpItsLinkUntilTheAnswer) {
  ASSERT_NO_FATAL_FAILURE(leaveForTheSongsWithAnOrderOut());

  // Back to the food screens the way 酒水 comes: through the connect-and-bind screen.
  nav->pushViewController(std::make_shared<InitViewController>(), true);
  OrderMainViewController* back = nullptr;
  ASSERT_TRUE(runUntil([&] {
    back = dynamic_cast<OrderMainViewController*>(nav->topViewController());
    return back && back != menu;
  }));
  menu = back;
  wait(8);
  render();
  EXPECT_TRUE(ServerNetworkCenter::sharedInstance().isConnect());
  EXPECT_EQ(server.connectionsAccepted(), 1u);
  EXPECT_FALSE(menu->orderOutBadge()->isHidden());
  ASSERT_TRUE(runUntil([&] { return !menu->level1TypeAry().empty(); }));

  gate->open();
  ASSERT_TRUE(runUntil([&] { return menu->orderOutBadge()->isHidden(); }));
  EXPECT_TRUE(runUntil([] { return shownNotice() == SocketDataHandle::OrderAcceptedNotice; }));
  EXPECT_TRUE(basket().empty());
  wait(SocketDataHandle::kRetryDelay + 1);
  EXPECT_TRUE(ServerNetworkCenter::sharedInstance().isConnect());
  EXPECT_EQ(server.connectionsAccepted(), 1u);
  EXPECT_EQ(billLinesOf(*plain), 1);
  EXPECT_EQ(requests(MsgConfirmInputFood).size(), 1u);
}

TEST_F(OrderOutTest, AnOutcomeThatComesWhileThePackageChooserIsOpenIsToldThere) {
  const venue::MenuDish* package = room.menu().packageDish();
  ASSERT_NE(package, nullptr);
  ASSERT_NO_FATAL_FAILURE(openMenu());
  addDish(*plain, "1");
  ASSERT_NO_FATAL_FAILURE(sendWithTheAnswerHeld());
  PackChildViewController* chooser = openPackage(*package, "");
  ASSERT_NE(chooser, nullptr);

  gate->open();
  EXPECT_TRUE(runUntil([] { return shownNotice() == SocketDataHandle::OrderAcceptedNotice; }));
  EXPECT_NE(inPopover<PackChildViewController>(), nullptr);
  EXPECT_EQ(billLinesOf(*plain), 1);
}

// ---- The bill before the order ----

TEST_F(OrderOutTest, AServerSilentFromTheConfirmationGetsNoOrderAndTheOrderAgainIsChargedOnce) {
  // The server reads the bill request, then answers nothing, on any connection, until the gate.
  gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgFolio, gate);
  ASSERT_NO_FATAL_FAILURE(openMenu());
  addDish(*plain, "1");
  OrderedFoodViewController* screen = openBasket();
  ASSERT_TRUE(screen);
  ASSERT_NO_FATAL_FAILURE(confirm(*screen));
  ASSERT_TRUE(gate->waitForArrived(1, 10));
  EXPECT_TRUE(showsOrderOut(*screen));
  const size_t roomStates = requests(MsgRoomStateAndInfo).size();

  // Past the bound nothing was ordered: the line waits to be ordered, and the guest is told.
  wait(ServerNetworkCenter::kAnswerBound + 1);
  ASSERT_TRUE(runUntil([&] { return !visibleAlerts().empty(); }));
  screenshot("order-not-sent");
  EXPECT_EQ(takeAlert(), SocketDataHandle::OrderNotSentText);
  EXPECT_EQ(rowState(*screen, 0), OrderFoodCell::DefaultStateText);
  EXPECT_TRUE(screen->btnConfirm()->isEnabled());

  // The server goes on with whatever the connection given up carried; the new connection reads
  // the room's state again, and the line ordered again is charged once.
  gate->open();
  ASSERT_TRUE(runUntil([] { return ServerNetworkCenter::sharedInstance().isConnect(); }));
  EXPECT_TRUE(waitForRequests(MsgRoomStateAndInfo, roomStates + 1));
  ASSERT_NO_FATAL_FAILURE(confirm(*screen));
  ASSERT_TRUE(runUntil([&] { return basket().empty(); }));
  ASSERT_NO_FATAL_FAILURE(everythingSentArrived());
  EXPECT_EQ(room.orders().size(), 1u);
  EXPECT_EQ(billQuantityOf(plain->no), 1);
}

TEST_F(OrderOutTest, ALineAddedWhileTheConfirmationIsLookedUpIsNotOrdered) {
  // The server takes the order and answers nothing more until the gate opens: at the bound its
  // outcome is unknown.
  gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgConfirmInputFood, gate);
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(sendAnOrder("1", screen));
  wait(ServerNetworkCenter::kAnswerBound + 1);
  EXPECT_EQ(takeAlert(), SocketDataHandle::OrderUnknownText);
  ASSERT_TRUE(order().hasUnknown());

  // Confirmed again; while the bill is slow, the guest adds a dish and never confirms it.
  ASSERT_TRUE(runUntil([] { return ServerNetworkCenter::sharedInstance().isConnect(); }));
  ASSERT_NO_FATAL_FAILURE(confirm(*screen));
  addDish(*other, "1");
  gate->open();
  ASSERT_TRUE(runUntil([&] { return basket().size() == 1 && !order().isConfirmed(); }));
  ASSERT_NO_FATAL_FAILURE(everythingSentArrived());
  EXPECT_EQ(basket()[0]->FoodNo(), std::optional<std::string>(other->no));
  EXPECT_EQ(room.orders().size(), 1u);
  EXPECT_EQ(billQuantityOf(other->no), 0);
}

// A bill whose count part came empty, carrying 1 of its 3 lines (包厢费 300 under 消费金额 390.00),
// was taken as whole: shown with nothing said, and as the bill before an order, so that a look-up
// could find the front desk's line of the dish and call the order taken. Its lines do not add up
// to its food amount: it is said incomplete, and asked for again before the order goes out.
TEST_F(OrderOutTest, ABillWithoutItsCountAndShortOfALineIsIncompleteAndNeverTheBillBeforeAnOrder) {
  ASSERT_NO_FATAL_FAILURE(openMenu());
  addDish(*plain, "1");
  OrderedFoodViewController* screen = openBasket();
  ASSERT_TRUE(screen);
  room.cutNextBill(1, true);
  ASSERT_NO_FATAL_FAILURE(confirm(*screen));
  ASSERT_TRUE(runUntil([&] { return basket().empty() && nav->topViewController() == menu; }));
  EXPECT_EQ(requests(MsgFolio).size(), 2u);
  EXPECT_EQ(billQuantityOf(plain->no), 1);
  wait(0.5);

  // The bill screen says it is incomplete, and reads it once more.
  room.cutNextBill(1, true);
  tap(*menu->billButton());
  ASSERT_TRUE(runUntil([&] { return requests(MsgFolio).size() == 4; }));
  auto* bill = dynamic_cast<BillViewController*>(nav->topViewController());
  ASSERT_TRUE(bill);
  EXPECT_EQ(bill->lblIncomplete()->text(), BillViewController::IncompleteText);
}

// While the bill before an order was awaited the line read 已发出 and the basket
// 订单已发出，正在等待确认…, though nothing had left the tablet.
TEST_F(OrderOutTest, WhileTheBillBeforeTheOrderIsReadTheBasketSaysSo) {
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(confirmWithTheBillHeld("1", screen));
  EXPECT_EQ(rowState(*screen, 0), OrderedFoodViewController::ConfirmedText);
  EXPECT_EQ(screen->orderOutLabel()->text(), OrderedFoodViewController::ReadingBillText);
  EXPECT_TRUE(showsOrderOut(*screen));
  screenshot("order-reading-the-bill-before");
}

// ---- A stop and a start ----

TEST_F(OrderOutTest, AStopBeforeTheBillBeforeTheOrderCameKeepsTheBasketUnordered) {
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(confirmWithTheBillHeld("2", screen));

  ASSERT_NO_FATAL_FAILURE(restart());
  gate->open();
  screen = openBasket();
  ASSERT_TRUE(screen);
  EXPECT_EQ(takeAlert(), SocketDataHandle::OrderStoppedText);
  ASSERT_EQ(basket().size(), 1u);
  EXPECT_EQ(rowState(*screen, 0), OrderFoodCell::DefaultStateText);
  ASSERT_NO_FATAL_FAILURE(confirm(*screen));
  ASSERT_TRUE(runUntil([&] { return basket().empty(); }));
  EXPECT_EQ(billQuantityOf(plain->no), 2);
}

TEST_F(OrderOutTest, AnOrderGivenUpOnItsWayIsKeptAcrossAStopAndNeverReachesTheServerLater) {
  venue::NetworkGap network;
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(orderIntoAGap(network, screen));

  // The bound passes: the connection is given up with a reset, and the order looked up on a new
  // one (the network works for new connections): it is not on the bill.
  wait(ServerNetworkCenter::kAnswerBound + 1);
  ASSERT_TRUE(network.waitForClientsGone(10));
  EXPECT_EQ(network.resets(), 1u);
  ASSERT_TRUE(runUntil([&] { return !order().hasUnknown() && !order().isLookingUp(); }));
  EXPECT_EQ(takeAlert(), SocketDataHandle::OrderNotTakenText);

  // The program stops and starts: the line is back, the guest's, and ordered again.
  ASSERT_NO_FATAL_FAILURE(restart());
  screen = openBasket();
  ASSERT_TRUE(screen);
  EXPECT_EQ(rowState(*screen, 0), OrderFoodCell::DefaultStateText);
  ASSERT_NO_FATAL_FAILURE(confirm(*screen));
  ASSERT_TRUE(runUntil([&] { return basket().empty(); }));

  // The old connection's network comes back: nothing of it reaches the server.
  network.mend();
  ASSERT_NO_FATAL_FAILURE(everythingSentArrived());
  EXPECT_FALSE(runUntil([&] { return room.orders().size() > 1; }, 1));
  EXPECT_EQ(billQuantityOf(plain->no), 1);
}

TEST_F(OrderOutTest, AnOrderTakenBeforeAStopIsFoundOnTheBillAfterTheStartAndTold) {
  gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgConfirmInputFood, gate, venue::VenueRoom::Hold::Aside);
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(sendAnOrder("1", screen));
  ASSERT_TRUE(runUntil([&] { return room.orders().size() == 1; }));

  ASSERT_NO_FATAL_FAILURE(restart());
  ASSERT_TRUE(runUntil([&] { return basket().empty(); }));
  EXPECT_TRUE(runUntil([] { return shownNotice() == SocketDataHandle::OrderAcceptedNotice; }));
  EXPECT_EQ(requests(MsgConfirmInputFood).size(), 1u);
}

TEST_F(OrderOutTest, AnOutcomeThatCameAmongTheSongsIsToldOnTheFirstFoodScreenBack) {
  ASSERT_NO_FATAL_FAILURE(leaveForTheSongsWithAnOrderOut());
  gate->open();
  ASSERT_TRUE(runUntil([&] { return basket().empty(); }));
  EXPECT_EQ(shownNotice(), "");

  nav->pushViewController(std::make_shared<InitViewController>(), true);
  EXPECT_TRUE(runUntil([] { return shownNotice() == SocketDataHandle::OrderAcceptedNotice; }));
}

// ---- The order's state on the disk before its bytes ----

TEST_F(OrderOutTest, AnOrderWhoseStateCannotBeStoredIsNotSentAndGoesOnceTheDiskHasRoom) {
  testing::FaultyDisk disk;
  BasketStore::resetSharedInstanceForTesting();
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(confirmWithTheBillHeld("1", screen));
  // The disk fills while the bill before the order is awaited.
  disk.full = true;
  gate->open();
  EXPECT_EQ(takeAlert(), SocketDataHandle::OrderNotRecordedText);
  EXPECT_FALSE(order().isPending());
  EXPECT_EQ(rowState(*screen, 0), OrderFoodCell::DefaultStateText);
  EXPECT_TRUE(requests(MsgConfirmInputFood).empty());

  // With room again, the order goes, its state flushed to the disk with it.
  disk.full = false;
  const int flushes = disk.logFlushes();
  ASSERT_NO_FATAL_FAILURE(confirm(*screen));
  ASSERT_TRUE(runUntil([&] { return basket().empty(); }));
  EXPECT_GT(disk.logFlushes(), flushes);
  EXPECT_EQ(requests(MsgConfirmInputFood).size(), 1u);
  EXPECT_EQ(billQuantityOf(plain->no), 1);
}

// The disk's flushes fail as the "out" state is committed: nothing is sent; once they work again
// the next confirmation orders, without a restart.
TEST_F(OrderOutTest, AnOrderMetByAnIOErrorGoesAtTheNextConfirmationOnceTheDiskHeals) {
  testing::FaultyDisk disk;
  BasketStore::resetSharedInstanceForTesting();
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(confirmWithTheBillHeld("1", screen));
  disk.flushesFail = true;
  gate->open();
  EXPECT_EQ(takeAlert(), SocketDataHandle::OrderNotRecordedText);
  EXPECT_TRUE(requests(MsgConfirmInputFood).empty());
  expectNothingSetAside();

  disk.flushesFail = false;
  ASSERT_NO_FATAL_FAILURE(confirm(*screen));
  ASSERT_TRUE(runUntil([&] { return basket().empty(); }));
  EXPECT_EQ(requests(MsgConfirmInputFood).size(), 1u);
  EXPECT_EQ(billQuantityOf(plain->no), 1);
}

// The disk fails while an order is out (taken by the server, its answer held) and the program is
// killed before it heals: the order's "out" state stays where the next start reads it, and the
// order is looked up and found, charged once. The guest was told the basket could not be kept.
TEST_F(OrderOutTest, AnOrderOutWhenTheDiskFailsIsLookedUpAfterAStop) {
  testing::FaultyDisk disk;
  BasketStore::resetSharedInstanceForTesting();
  gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgConfirmInputFood, gate, venue::VenueRoom::Hold::Aside);
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(sendAnOrder("1", screen));
  ASSERT_TRUE(runUntil([&] { return room.orders().size() == 1; }));
  disk.ioErrors = true;
  addDish(*other, "1");
  EXPECT_TRUE(runUntil([] { return shownNotice() == SocketDataHandle::BasketNotKeptNotice; }));
  expectNothingSetAside();

  disk.ioErrors = false;
  ASSERT_NO_FATAL_FAILURE(restart());
  ASSERT_TRUE(runUntil([&] { return basket().empty(); }));
  EXPECT_TRUE(runUntil([] { return shownNotice() == SocketDataHandle::OrderAcceptedNotice; }));
  EXPECT_EQ(requests(MsgConfirmInputFood).size(), 1u);
  EXPECT_EQ(billQuantityOf(plain->no), 1);
}

// Another program holds the store as the program starts again with an order out: the basket says
// it is being read and orders nothing, for as long as it is held; once free, the order is looked
// up and found, charged once.
TEST_F(OrderOutTest, AStoreHeldAtTheStartWithAnOrderOutIsLookedUpOnceFree) {
  gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgConfirmInputFood, gate, venue::VenueRoom::Hold::Aside);
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(sendAnOrder("1", screen));
  ASSERT_TRUE(runUntil([&] { return room.orders().size() == 1; }));
  ASSERT_NO_FATAL_FAILURE(backToMenu(*screen));

  BasketStore::resetSharedInstanceForTesting();
  testing::HeldStore holder(BasketStore::path());
  ASSERT_TRUE(holder.holds());
  ASSERT_NO_FATAL_FAILURE(restart());
  addDish(*other, "1");
  screen = openBasket();
  ASSERT_TRUE(screen);
  wait(12);
  screenshot("basket-being-read");
  EXPECT_EQ(screen->orderOutLabel()->text(), OrderedFoodViewController::ReadingBasketText);
  EXPECT_FALSE(screen->btnConfirm()->isEnabled());
  EXPECT_EQ(SocketDataHandle::sharedInstance().placeOrder(room.password()), SocketDataHandle::OrderPlacing::BeingRead);

  holder.letGo();
  ASSERT_TRUE(runUntil([&] { return basket().size() == 1 && !order().hasUnknown(); }));
  EXPECT_EQ(basket()[0]->FoodNo(), std::optional<std::string>(other->no));
  EXPECT_EQ(requests(MsgConfirmInputFood).size(), 1u);
  EXPECT_EQ(billQuantityOf(plain->no), 1);
  expectNothingSetAside();
}

// The disk fails for an hour while a line waits to be kept: a few log lines say so, not a few at
// every try (nor a rollback of what SQLite rolled back itself); once the disk heals the line is
// kept with no change of the basket.
TEST_F(OrderOutTest, AnHourOfAFailingDiskWritesAFewLogLines) {
  testing::FaultyDisk disk;
  BasketStore::resetSharedInstanceForTesting();
  ASSERT_NO_FATAL_FAILURE(openMenu());
  ASSERT_NO_FATAL_FAILURE(everythingSentArrived());
  BasketStore::waitForCheckpoints();
  {
    LogLines log;
    disk.ioErrors = true;
    addDish(*plain, "1");
    passTime(3600);
    disk.ioErrors = false;
    passTime(BasketStore::kRetryCap);
    // The trouble's start, its summaries and its end are warnings, and a few lines above debug.
    EXPECT_EQ(log.levelOf("the basket store"), core::LogLevel::Warning);
    EXPECT_EQ(log.levelOf(": works again after"), core::LogLevel::Warning);
    EXPECT_LE(log.linesFrom(core::LogLevel::Info).size(), 20u)
        << ::testing::PrintToString(log.linesFrom(core::LogLevel::Info));
    // The store's lines and the SQL layer's (the link's are not counted).
    std::vector<std::string> lines = log.lines();
    std::erase_if(lines, [](const std::string& l) { return l.find("basket") == std::string::npos; });
    EXPECT_LE(lines.size(), 20u) << ::testing::PrintToString(lines);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("cannot rollback") != std::string::npos; }),
              0);
  }
  ASSERT_NO_FATAL_FAILURE(restart());
  EXPECT_EQ(basket().size(), 1u);
}

// An hour of busy use: an order every five minutes (its bill before it, its answer), the room
// server cut every quarter of an hour. Above debug (the lines a technician reads) the log writes
// a few tens of lines (20 to 45 here, of about 140 in all), none in an idle hour after it.
TEST_F(OrderOutTest, AnHourOfBusyUseWritesAFewTensOfLinesAboveDebugAndNoneIdle) {
  ASSERT_NO_FATAL_FAILURE(openMenu());
  LogLines log;
  const double start = core::Clock::now();
  for (size_t i = 0; i < 12; ++i) {
    if (!ServerNetworkCenter::sharedInstance().isConnect()) {
      ServerNetworkCenter::sharedInstance().initConnect();
      ASSERT_TRUE(runUntil([] { return ServerNetworkCenter::sharedInstance().isConnect(); }));
    }
    addDish(*plain, "1");
    OrderedFoodViewController* screen = openBasket();
    ASSERT_TRUE(screen);
    ASSERT_NO_FATAL_FAILURE(confirm(*screen));
    ASSERT_TRUE(runUntil([&] { return nav->topViewController() == menu && room.orders().size() == i + 1; }));
    if (i % 3 == 2) server.closeConnection();
    passTime(start + 300.0 * static_cast<double>(i + 1) - core::Clock::now());
  }
  const std::vector<std::string> busy = log.linesFrom(core::LogLevel::Info);
  std::printf("an hour of busy use: %zu lines at info and above, %zu in all\n", busy.size(), log.lines().size());
  EXPECT_LE(busy.size(), 100u) << ::testing::PrintToString(busy);

  LogLines idle;
  passTime(3600);
  EXPECT_EQ(idle.linesFrom(core::LogLevel::Info), std::vector<std::string>{});
}

// The same hour, the guest going back and forth between the songs and the food (each trip back
// through the connect-and-bind screen, as 酒水 comes), the server cutting the link while on the
// food: a screen's link opening and closing, and the replies to the tablet's own date and bind,
// are the debug lines; the budget holds.
TEST_F(OrderOutTest, AnHourBetweenTheSongsAndTheFoodKeepsToTheBudget) {
  const auto link = []() -> ServerNetworkCenter& { return ServerNetworkCenter::sharedInstance(); };
  // Time passes on the virtual clock only while no answer is on its way (the stand-in's are real).
  const auto passUntil = [&](double end) {
    while (core::Clock::now() < end) {
      ASSERT_TRUE(runUntil([&] { return link().awaitedCount() == 0; }));
      passTime(std::min(0.5, end - core::Clock::now()));
    }
  };
  ASSERT_NO_FATAL_FAILURE(openMenu());
  LogLines log;
  const double start = core::Clock::now();
  for (size_t i = 0; i < 12; ++i) {
    if (i > 0) {
      menu->backToSong();
      ASSERT_NO_FATAL_FAILURE(passUntil(core::Clock::now() + 60));
      nav->pushViewController(std::make_shared<InitViewController>(), true);
      ASSERT_TRUE(runUntil([&] {
        auto* back = dynamic_cast<OrderMainViewController*>(nav->topViewController());
        return back && back != menu && (menu = back, true);
      }));
      wait(1);
    }
    addDish(*plain, "1");
    OrderedFoodViewController* screen = openBasket();
    ASSERT_TRUE(screen);
    ASSERT_NO_FATAL_FAILURE(confirm(*screen));
    ASSERT_TRUE(runUntil([&] { return nav->topViewController() == menu && room.orders().size() == i + 1; }));
    if (i % 3 == 2) server.closeConnection();
    ASSERT_NO_FATAL_FAILURE(passUntil(start + 300.0 * static_cast<double>(i + 1) - 60));
  }
  const std::vector<std::string> busy = log.linesFrom(core::LogLevel::Info);
  std::printf("an hour between the songs and the food: %zu lines at info and above, %zu in all\n", busy.size(),
              log.lines().size());
  EXPECT_LE(busy.size(), 45u) << ::testing::PrintToString(busy);
}

// A line put in while another program holds the store is kept beside it: it outlives a stop,
// and joins the basket kept in the store once that can be read.
TEST_F(OrderOutTest, ALinePutInWhileTheStoreIsHeldOutlivesAStop) {
  ASSERT_NO_FATAL_FAILURE(openMenu());
  // The basket learns its booking before the line goes in: lines kept without one are another
  // booking's.
  ASSERT_TRUE(runUntil([] { return SocketDataHandle::sharedInstance().getTmpSelectFood()->Booking().has_value(); }));
  addDish(*plain, "1");
  BasketStore::resetSharedInstanceForTesting();
  auto holder = std::make_unique<testing::HeldStore>(BasketStore::path());
  ASSERT_TRUE(holder->holds());
  ASSERT_NO_FATAL_FAILURE(restart());
  addDish(*other, "2");

  ASSERT_NO_FATAL_FAILURE(restart([&] { holder.reset(); }));
  ASSERT_TRUE(runUntil([&] { return basket().size() == 2; }));
  EXPECT_EQ(basket()[0]->FoodNo(), std::optional<std::string>(plain->no));
  EXPECT_EQ(basket()[1]->FoodNo(), std::optional<std::string>(other->no));
  EXPECT_EQ(basket()[1]->Quantity(), std::optional<std::string>("2"));
  // Taken once: what was kept beside the store is gone with it.
  ASSERT_NO_FATAL_FAILURE(restart());
  EXPECT_EQ(basket().size(), 2u);
}

// An order out kept in a file set aside by an earlier run, while the store holds a line of the
// room's basket: both are in the basket at the start, and the order is looked up and found.
TEST_F(OrderOutTest, AnOrderOutInAFileSetAsideIsLookedUpBesideTheBasketsLines) {
  gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgConfirmInputFood, gate, venue::VenueRoom::Hold::Aside);
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(sendAnOrder("1", screen));
  ASSERT_TRUE(runUntil([&] { return room.orders().size() == 1; }));
  resetLink();
  const std::optional<core::Value> out = BasketStore::sharedInstance().load(kRoom);
  ASSERT_TRUE(out && (*out)["stage"] == core::Value("out"));
  core::Value live = *out;
  live.set("stage", "none");
  live.set("order", core::Value::Array{});
  live.set("lines", encodeFolioLines({dishLine(*other, "1")}));
  ASSERT_TRUE(BasketStore::sharedInstance().save(kRoom, live));
  auto aside = SQLDatabase::databaseWithPath(BasketStore::path() + ".readonly");
  ASSERT_TRUE(aside->open() &&
              aside->executeUpdate("CREATE TABLE basket (room TEXT PRIMARY KEY NOT NULL, record TEXT NOT NULL)") &&
              aside->executeUpdate("INSERT INTO basket (room, record) VALUES (?, ?)", std::string(kRoom),
                                   *core::Json::serialize(*out)));
  aside->close();

  ASSERT_NO_FATAL_FAILURE(restart());
  EXPECT_TRUE(runUntil([] { return shownNotice() == SocketDataHandle::OrderAcceptedNotice; }));
  ASSERT_EQ(basket().size(), 1u);
  EXPECT_EQ(basket()[0]->FoodNo(), std::optional<std::string>(other->no));
  EXPECT_EQ(requests(MsgConfirmInputFood).size(), 1u);
  EXPECT_EQ(billQuantityOf(plain->no), 1);
}

// A notice the basket screen showed is written away with the basket: a stop straight after it
// (nothing else having written the basket since) does not bring it back.
TEST_F(OrderOutTest, ANoticeShownIsNotShownAgainAfterAStop) {
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(confirmWithTheBillHeld("1", screen));
  stateGate = std::make_shared<venue::Gate>();
  room.holdAt(MsgRoomStateAndInfo, stateGate, venue::VenueRoom::Hold::Aside);
  ASSERT_NO_FATAL_FAILURE(restart());
  screen = openBasket();
  ASSERT_TRUE(screen);
  EXPECT_EQ(takeAlert(), SocketDataHandle::OrderStoppedText);

  ASSERT_NO_FATAL_FAILURE(restart());
  screen = openBasket();
  ASSERT_TRUE(screen);
  EXPECT_FALSE(runUntil([&] { return !visibleAlerts().empty(); }, 1));
}

// A folder where the store's file should be: within seconds of the start it is set aside, a new
// store takes its place, and the guest's order goes out, charged once.
TEST_F(OrderOutTest, AFolderAtTheStoresPathIsSetAsideAndTheOrderGoesOut) {
  std::filesystem::create_directories(BasketStore::path());
  ASSERT_NO_FATAL_FAILURE(openMenu());
  addDish(*plain, "1");
  OrderedFoodViewController* screen = openBasket();
  ASSERT_TRUE(screen);
  wait(BasketStore::kSetAsideAfter + 1);
  ASSERT_NO_FATAL_FAILURE(confirm(*screen));
  ASSERT_TRUE(runUntil([&] { return basket().empty(); }));
  EXPECT_EQ(billQuantityOf(plain->no), 1);
  EXPECT_TRUE(std::filesystem::is_directory(BasketStore::path() + ".unreadable"));
}

// The program starts for a new booking while the room state is slow: the line the last guests
// left is checked, not ordered, and leaves once the room state names another booking.
TEST_F(OrderOutTest, ABasketKeptFromTheLastBookingIsNotOrderedForTheNext) {
  ASSERT_NO_FATAL_FAILURE(openMenu());
  ASSERT_NO_FATAL_FAILURE(everythingSentArrived());
  addDish(*plain, "1");
  room.setMasterId("M-NEXT");
  gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgRoomStateAndInfo, gate, venue::VenueRoom::Hold::Aside);
  ASSERT_NO_FATAL_FAILURE(restart());

  addDish(*other, "1");
  OrderedFoodViewController* screen = openBasket();
  ASSERT_TRUE(screen);
  EXPECT_EQ(rowState(*screen, 0), OrderedFoodViewController::UncheckedText);
  EXPECT_EQ(rowState(*screen, 1), OrderFoodCell::DefaultStateText);
  ASSERT_NO_FATAL_FAILURE(confirm(*screen));
  EXPECT_EQ(takeAlert(), SocketDataHandle::BookingUncheckedText);
  EXPECT_TRUE(requests(MsgConfirmInputFood).empty());

  gate->open();
  ASSERT_TRUE(runUntil([&] { return basket().size() == 1; }));
  ASSERT_NO_FATAL_FAILURE(confirm(*screen));
  ASSERT_TRUE(runUntil([&] { return basket().empty(); }));
  EXPECT_EQ(billQuantityOf(plain->no), 0);
  EXPECT_EQ(billQuantityOf(other->no), 1);
}

// Lines kept from a basket that never learned its booking (put in before any room state came)
// cannot be shown to be the next booking's: the room state takes them out as another booking's.
TEST_F(OrderOutTest, ABasketKeptWithoutABookingIsNotTakenByTheNextBooking) {
  auto line = std::make_shared<OKFolioObject>();
  line->setFoodNo(plain->no);
  line->setFoodName(plain->nameChs);
  line->setQuantity("1");
  core::Value record{core::Value::Dictionary{{"stage", "none"}}};
  record.set("lines", encodeFolioLines({line}));
  ASSERT_TRUE(BasketStore::sharedInstance().save(kRoom, record));
  ASSERT_NO_FATAL_FAILURE(restart());
  ASSERT_NO_FATAL_FAILURE(everythingSentArrived());
  EXPECT_TRUE(runUntil([&] { return basket().empty(); }));
}

// The order's answer is lost while the guest is among the songs; back at the food, the look-up
// finds it as the connecting screen shows, and the menu that follows tells it.
TEST_F(OrderOutTest, AnOrderFoundOnTheBillOnTheWayBackIsToldOnTheMenu) {
  ASSERT_NO_FATAL_FAILURE(leaveForTheSongsWithAnOrderOut());
  ASSERT_TRUE(runUntil([&] { return room.orders().size() == 1; }));
  wait(ServerNetworkCenter::kAnswerBound + 1);
  ASSERT_TRUE(runUntil([] { return order().hasUnknown() && !ServerNetworkCenter::sharedInstance().isConnect(); }));

  nav->pushViewController(std::make_shared<InitViewController>(), true);
  // Not told while the connecting screen takes the replies (the menu slides in over it and covers
  // it), but on the menu once it has appeared.
  const auto menuTakesReplies = [] {
    return dynamic_cast<OrderMainViewController*>(SocketDataHandle::sharedInstance().delegate()) != nullptr;
  };
  bool toldBeforeTheMenu = false;
  EXPECT_TRUE(runUntil([&] {
    const bool told = shownNotice() == SocketDataHandle::OrderAcceptedNotice;
    toldBeforeTheMenu = toldBeforeTheMenu || (told && !menuTakesReplies());
    return told && menuTakesReplies();
  }));
  EXPECT_FALSE(toldBeforeTheMenu);
  EXPECT_TRUE(basket().empty());
  wait(0.6);
  screenshot("order-found-on-the-way-back");
}

// ---- The venue's bill forms ----

using BillForm = venue::VenueRoom::BillForm;

// A form's name as a test's: "service-charge" reads "servicecharge".
std::string formName(BillForm form) {
  std::string name = venue::VenueRoom::billFormName(form);
  std::erase(name, '-');
  return name;
}

class VenueBillFormsTest : public OrderOutTest, public ::testing::WithParamInterface<BillForm> {
 protected:
  void SetUp() override {
    OrderOutTest::SetUp();
    room.setBillForm(GetParam());
  }
  // The menu, one of the plain dish in the basket, and its confirmation; the bill before the order
  // may take some seconds.
  void confirmOne(OrderedFoodViewController*& screen) {
    ASSERT_NO_FATAL_FAILURE(openMenu());
    addDish(*plain, "1");
    screen = openBasket();
    ASSERT_TRUE(screen);
    ASSERT_NO_FATAL_FAILURE(confirm(*screen));
  }
};

// A bill refused once with 系统繁忙 was taken for the venue's form: the order went out unchecked,
// and lost it could never be looked up; so did every order at a venue adding a service charge
// under no count. A refusal is asked again a few times over some seconds, and a bill with no count
// whose lines differ from its food amount once more: the same difference is the venue's charge.
// A whole bill with no count and a front-desk line of "1.5" was asked for twice: at each form
// that line is on the bill.
TEST_P(VenueBillFormsTest, TheOrderGoesOutCheckedAndIsChargedOnce) {
  const BillForm form = GetParam();
  room.setDecimalQuantityLine(true);
  gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgConfirmInputFood, gate, venue::VenueRoom::Hold::Aside);
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(confirmOne(screen));
  ASSERT_TRUE(runUntil([&] { return room.orders().size() == 1; }));
  EXPECT_EQ(requests(MsgFolio).size(), form == BillForm::Busy || form == BillForm::ServiceChargeNoCount ? 2u : 1u);
  ASSERT_TRUE(order().billBefore());
  EXPECT_FALSE(order().billBefore()->unchecked);
  gate->open();
  ASSERT_TRUE(runUntil([&] { return basket().empty(); }));
  EXPECT_EQ(requests(MsgConfirmInputFood).size(), 1u);
  EXPECT_EQ(billQuantityOf(plain->no), 1);
}

INSTANTIATE_TEST_SUITE_P(Forms, VenueBillFormsTest,
                         ::testing::Values(BillForm::ServiceCharge, BillForm::NoCount, BillForm::Busy,
                                           BillForm::ServiceChargeNoCount),
                         [](const auto& info) { return formName(info.param); });

// Venues where no bill is whole.
class NoWholeBillTest : public VenueBillFormsTest {};

// Where no bill before the order was whole, a lost answer leaves its lines 结果未知, never looked
// up nor sent again; deleted, the basket orders again.
TEST_P(NoWholeBillTest, AnOrderWhoseAnswerIsLostWithNoWholeBillBeforeItIsNeverSentAgain) {
  gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgConfirmInputFood, gate, venue::VenueRoom::Hold::Aside);
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(confirmOne(screen));
  ASSERT_TRUE(runUntil([&] { return room.orders().size() == 1; }));
  const size_t bills = requests(MsgFolio).size();
  // Refused every time, the bill was asked again a few times; cut short, once.
  EXPECT_EQ(bills, GetParam() == BillForm::CutShort ? 2u : 1u + RoomOrder::kRefusedAsks);
  ASSERT_TRUE(order().billBefore() && order().billBefore()->unchecked);
  server.closeConnection();
  EXPECT_EQ(takeAlert(), SocketDataHandle::OrderUnknownUncheckedText);

  // For a minute, the link back: nothing is looked up, nothing sent again, nothing told taken.
  for (int second = 0; second < 60; ++second) {
    wait(1);
    ASSERT_NE(shownNotice(), SocketDataHandle::OrderAcceptedNotice) << second;
    ASSERT_TRUE(SocketDataHandle::sharedInstance().getTmpSelectFood()->isUnknown(basket().at(0).get())) << second;
  }
  ASSERT_TRUE(ServerNetworkCenter::sharedInstance().isConnect());
  ASSERT_NO_FATAL_FAILURE(everythingSentArrived());
  EXPECT_EQ(requests(MsgFolio).size(), bills);

  // Confirmed again, it does not go out: the guest is told to ask the staff and delete it.
  ASSERT_NO_FATAL_FAILURE(confirm(*screen));
  EXPECT_EQ(takeAlert(), SocketDataHandle::UnknownBlocksOrderText);
  tap(*screen->btnDelete());
  gate->open();
  ASSERT_NO_FATAL_FAILURE(backToMenu(*screen));
  ASSERT_NO_FATAL_FAILURE(confirmOne(screen));
  ASSERT_TRUE(runUntil([&] { return room.orders().size() == 2 && basket().empty(); }));
  EXPECT_EQ(requests(MsgConfirmInputFood).size(), 2u);
  EXPECT_EQ(billQuantityOf(plain->no), 2);
}

INSTANTIATE_TEST_SUITE_P(Forms, NoWholeBillTest,
                         ::testing::Values(BillForm::RefusedWhileEmpty, BillForm::Refused, BillForm::CutShort),
                         [](const auto& info) { return formName(info.param); });

class LostOrderLookUpTest : public OrderOutTest,
                            public ::testing::WithParamInterface<std::tuple<BillForm, bool>> {
 protected:
  void SetUp() override {
    OrderOutTest::SetUp();
    room.setBillForm(std::get<0>(GetParam()));
  }
  bool taken() const { return std::get<1>(GetParam()); }
};

// One refused look-up bill ended the look-up for good: the line stayed 结果未知, and a guest who
// deleted it as told was charged 0 for 1 confirmed. At a venue adding a service charge, or
// carrying a line of "1.5" not in the order, no bill could settle a lost order; with no count
// either, none. Proven not taken, the line still read 结果未知 under the notice that it was being
// looked up, and a stop brought that notice back: the line is the guest's again (待下单), said once.
TEST_P(LostOrderLookUpTest, AnOrderWhoseAnswerIsLostIsSettledFromTheNextBillAndToldOnce) {
  gate = std::make_shared<venue::Gate>();
  if (taken()) {
    room.holdAt(MsgConfirmInputFood, gate, venue::VenueRoom::Hold::Aside);
  } else {
    room.dropOnNext(MsgConfirmInputFood);
  }
  // The bill before the order is held until the next bill is set to be refused.
  auto before = std::make_shared<venue::Gate>();
  room.holdAt(MsgFolio, before, venue::VenueRoom::Hold::Aside);
  ASSERT_NO_FATAL_FAILURE(openMenu());
  addDish(*plain, "1");
  OrderedFoodViewController* screen = openBasket();
  ASSERT_TRUE(screen);
  ASSERT_NO_FATAL_FAILURE(confirm(*screen));
  ASSERT_TRUE(before->waitForArrived(1, 10));
  room.holdAt(MsgFolio, nullptr);
  room.refuseNext(MsgFolio, venue::VenueRoom::kBusy);
  before->open();
  ASSERT_TRUE(runUntil([&] { return !requests(MsgConfirmInputFood).empty(); }));
  if (taken()) {
    ASSERT_TRUE(runUntil([&] { return room.orders().size() == 1; }));
    // The look-up's bill waits until the tablet has stopped and started again.
    lookUpGate = std::make_shared<venue::Gate>();
    room.holdAt(MsgFolio, lookUpGate, venue::VenueRoom::Hold::Aside);
    server.closeConnection();
  }
  EXPECT_EQ(takeAlert(), SocketDataHandle::OrderUnknownText);

  if (taken()) {
    gate->open();  // the answer held goes to the connection gone, and lets the replies after it go
    ASSERT_NO_FATAL_FAILURE(restart());
    screen = openBasket();
    ASSERT_TRUE(screen);
    EXPECT_FALSE(runUntil([&] { return !visibleAlerts().empty(); }, 1));
    lookUpGate->open();
    ASSERT_TRUE(runUntil([&] { return basket().empty(); }));
    EXPECT_TRUE(runUntil([] { return shownNotice() == SocketDataHandle::OrderAcceptedNotice; }));
  } else {
    ASSERT_TRUE(runUntil([&] { return !order().hasUnknown(); }));
    EXPECT_EQ(rowState(*screen, 0), OrderFoodCell::DefaultStateText);
    EXPECT_EQ(takeAlert(), SocketDataHandle::OrderNotTakenText);
    ASSERT_NO_FATAL_FAILURE(restart());
    screen = openBasket();
    ASSERT_TRUE(screen);
    EXPECT_FALSE(runUntil([&] { return !visibleAlerts().empty(); }, 1));
    ASSERT_NO_FATAL_FAILURE(confirm(*screen));
    ASSERT_TRUE(runUntil([&] { return room.orders().size() == 1 && basket().empty(); }));
  }
  ASSERT_NO_FATAL_FAILURE(everythingSentArrived());
  EXPECT_EQ(requests(MsgConfirmInputFood).size(), taken() ? 1u : 2u);
  EXPECT_EQ(billQuantityOf(plain->no), 1);
}

INSTANTIATE_TEST_SUITE_P(Forms, LostOrderLookUpTest,
                         ::testing::Combine(::testing::Values(BillForm::Plain, BillForm::ServiceCharge,
                                                              BillForm::DecimalQuantity,
                                                              BillForm::ServiceChargeNoCount),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return formName(std::get<0>(info.param)) + (std::get<1>(info.param) ? "Taken" : "NotTaken");
                         });

}  // namespace
}  // namespace kt::order_test
