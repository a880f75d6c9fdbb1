// Orders at venues whose bills the tablet cannot check: bills refused while the room has nothing
// on it, a service charge in the food amount that no line shows, a front-desk line of "1.5", and
// bills cut short on their way every time. The bill before an order is a safety net there, not a
// gate: the order goes out, charged once, and one whose answer is lost stays of unknown outcome.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "link/MsgCodes.h"
#include "order/FoodOrderFixture.h"
#include "order/OrderedFoodViewController.h"
#include "platform/ui/Label.h"
#include "widgets/controls/EffectLabel.h"
#include "venue/Gate.h"
#include "venue/VenueRoom.h"

namespace kt::order_test {
namespace {

enum class BillForm { RefusedWhileEmpty, ServiceCharge, DecimalQuantity, CutShortTwice };

class VenueBillFormsTest : public FoodOrderFixture, public ::testing::WithParamInterface<BillForm> {
 protected:
  void SetUp() override {
    FoodOrderFixture::SetUp();
    AOProgressHUD::resetSharedView();
    installRoom();
    plain = room.menu().plainDish();
    ASSERT_NE(plain, nullptr);
    switch (GetParam()) {
      case BillForm::RefusedWhileEmpty:
        room.setOpeningLines({});
        room.setRefusingEmptyBill(true);
        break;
      case BillForm::ServiceCharge:
        room.setServiceChargePercent(10);
        break;
      case BillForm::DecimalQuantity:
        room.setDecimalQuantityLine(true);
        break;
      case BillForm::CutShortTwice:
        room.cutNextBill(1, false, 2);
        break;
    }
  }
  void TearDown() override {
    if (gate) gate->open();
    FoodOrderFixture::TearDown();
  }

  // One of the plain dish in the basket, confirmed under the password.
  void orderOne(OrderedFoodViewController*& screen) {
    ASSERT_NO_FATAL_FAILURE(openMenu());
    ASSERT_NO_FATAL_FAILURE(orderDish(*plain, "1"));
    screen = openBasket();
    ASSERT_TRUE(screen);
    ASSERT_NO_FATAL_FAILURE(confirm(*screen));
  }
  std::string rowState(OrderedFoodViewController& screen) {
    render();
    auto cell = std::dynamic_pointer_cast<OrderFoodCell>(screen.tblView()->cellForRowAtIndexPath({0, 0}));
    return cell ? cell->lblFoodState()->text() : "";
  }

  const venue::MenuDish* plain = nullptr;
  std::shared_ptr<venue::Gate> gate;
};

TEST_P(VenueBillFormsTest, TheOrderGoesOutAndIsChargedOnce) {
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(orderOne(screen));
  ASSERT_TRUE(runUntil([&] { return room.orders().size() == 1 && basket().empty(); }));
  EXPECT_TRUE(runUntil([] { return shownNotice() == SocketDataHandle::OrderAcceptedNotice; }));
  ASSERT_NO_FATAL_FAILURE(everythingSentArrived());
  // A bill cut short is asked for once more; the venue's forms are not.
  EXPECT_EQ(requests(MsgFolio).size(), GetParam() == BillForm::CutShortTwice ? 2u : 1u);
  EXPECT_EQ(requests(MsgConfirmInputFood).size(), 1u);
  EXPECT_EQ(billQuantityOf(plain->no), 1);
}

TEST_P(VenueBillFormsTest, AnOrderWhoseAnswerIsLostStaysOfUnknownOutcomeAndIsNeverSentAgain) {
  // The server takes the order; its answer is held and the link cut.
  gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgConfirmInputFood, gate, venue::VenueRoom::Hold::Aside);
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(orderOne(screen));
  ASSERT_TRUE(runUntil([&] { return room.orders().size() == 1; }));
  const size_t bills = requests(MsgFolio).size();
  server.closeConnection();
  ASSERT_TRUE(runUntil([&] { return !visibleAlerts().empty(); }));
  EXPECT_EQ(frontAlertMessage(), SocketDataHandle::OrderUnknownUncheckedText);
  EXPECT_TRUE(tapAlertButton("确定"));

  // For a minute, the link back: nothing is looked up, nothing sent again, nothing told taken.
  for (int second = 0; second < 60; ++second) {
    wait(1);
    ASSERT_NE(shownNotice(), SocketDataHandle::OrderAcceptedNotice) << second;
    ASSERT_EQ(rowState(*screen), OrderedFoodViewController::UnknownText) << second;
  }
  ASSERT_TRUE(ServerNetworkCenter::sharedInstance().isConnect());
  ASSERT_NO_FATAL_FAILURE(everythingSentArrived());
  EXPECT_EQ(requests(MsgFolio).size(), bills);
  EXPECT_EQ(requests(MsgConfirmInputFood).size(), 1u);

  // Confirmed again, it does not go out: the guest is told to ask the staff and delete it.
  ASSERT_NO_FATAL_FAILURE(confirm(*screen));
  ASSERT_TRUE(runUntil([&] { return !visibleAlerts().empty(); }));
  EXPECT_EQ(frontAlertMessage(), SocketDataHandle::UnknownBlocksOrderText);
  EXPECT_TRUE(tapAlertButton("确定"));
  ASSERT_NO_FATAL_FAILURE(everythingSentArrived());
  EXPECT_EQ(requests(MsgConfirmInputFood).size(), 1u);

  // Deleted, the basket orders again.
  wait(0.5);
  tap(*screen->btnDelete());
  EXPECT_TRUE(basket().empty());
  room.holdAt(MsgConfirmInputFood, nullptr);
  ASSERT_NO_FATAL_FAILURE(backToMenu(*screen));
  ASSERT_NO_FATAL_FAILURE(orderDish(*plain, "1"));
  screen = openBasket();
  ASSERT_TRUE(screen);
  ASSERT_NO_FATAL_FAILURE(confirm(*screen));
  ASSERT_TRUE(runUntil([&] { return room.orders().size() == 2 && basket().empty(); }));
  EXPECT_EQ(billQuantityOf(plain->no), 2);
}

INSTANTIATE_TEST_SUITE_P(Forms, VenueBillFormsTest,
                         ::testing::Values(BillForm::RefusedWhileEmpty, BillForm::ServiceCharge,
                                           BillForm::DecimalQuantity, BillForm::CutShortTwice),
                         [](const ::testing::TestParamInfo<BillForm>& info) {
                           switch (info.param) {
                             case BillForm::RefusedWhileEmpty: return "RefusedWhileEmpty";
                             case BillForm::ServiceCharge: return "ServiceCharge";
                             case BillForm::DecimalQuantity: return "DecimalQuantity";
                             case BillForm::CutShortTwice: return "CutShortTwice";
                           }
                           return "";
                         });

}  // namespace
}  // namespace kt::order_test
