// Orders at venues whose bills the tablet cannot check: refused while the room has nothing on
// it, a service charge no line shows, a front-desk line of "1.5", cut short every time.
#include <gtest/gtest.h>

#include "link/MsgCodes.h"
#include "order/FoodOrderFixture.h"
#include "venue/Gate.h"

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
    const BillForm form = GetParam();
    if (form == BillForm::RefusedWhileEmpty) room.setOpeningLines({});
    room.setRefusingEmptyBill(form == BillForm::RefusedWhileEmpty);
    room.setServiceChargePercent(form == BillForm::ServiceCharge ? 10 : 0);
    room.setDecimalQuantityLine(form == BillForm::DecimalQuantity);
    if (form == BillForm::CutShortTwice) room.cutNextBill(1, false, 2);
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

  const venue::MenuDish* plain = nullptr;
  std::shared_ptr<venue::Gate> gate;
};

TEST_P(VenueBillFormsTest, TheOrderGoesOutAndIsChargedOnce) {
  OrderedFoodViewController* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(orderOne(screen));
  ASSERT_TRUE(runUntil([&] { return room.orders().size() == 1 && basket().empty(); }));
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
    ASSERT_TRUE(SocketDataHandle::sharedInstance().getTmpSelectFood()->isUnknown(basket().at(0).get())) << second;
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
  wait(0.5);
  // Deleted, the basket orders again.
  tap(*screen->btnDelete());
  gate->open();
  ASSERT_NO_FATAL_FAILURE(backToMenu(*screen));
  ASSERT_NO_FATAL_FAILURE(orderOne(screen));
  ASSERT_TRUE(runUntil([&] { return room.orders().size() == 2 && basket().empty(); }));
  EXPECT_EQ(requests(MsgConfirmInputFood).size(), 2u);
  EXPECT_EQ(billQuantityOf(plain->no), 2);
}

INSTANTIATE_TEST_SUITE_P(Forms, VenueBillFormsTest,
                         ::testing::Values(BillForm::RefusedWhileEmpty, BillForm::ServiceCharge,
                                           BillForm::DecimalQuantity, BillForm::CutShortTwice));

}  // namespace
}  // namespace kt::order_test
