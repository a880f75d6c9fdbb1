#include "order/SangWuYuYuePopViewController.h"

#include "link/GongGuanCurState.h"
#include "order/PendingStaffRequests.h"
#include "order/StaffScreenFixture.h"
#include "platform/ui/Label.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/PopoverController.h"
#include "venue/Gate.h"

namespace kt::order_test {
namespace {

using Fields = std::vector<std::string>;

// The reservation popover of 晓晓 (busy, nothing reserved), opened from the staff grid.
class SangWuYuYuePopViewControllerTest : public StaffScreenFixture {
 protected:
  void openPopover() {
    ASSERT_NO_FATAL_FAILURE(openGrid());
    ASSERT_NO_FATAL_FAILURE(press(2, MsgGongGuanCurState, 1));
    ASSERT_NE(grid->popoverController(), nullptr);
    EXPECT_TRUE(grid->popoverController()->isPopoverVisible());
    popover = std::dynamic_pointer_cast<SangWuYuYuePopViewController>(
        grid->popoverController()->contentViewController());
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(runUntil([&] { return popover->gongGuanCurState() != nullptr; }));
    render();
  }
  // "label|button title" of each slot, the title "-" for a hidden button.
  std::string slots() const {
    std::string out;
    for (int s = 0; s < SangWuYuYuePopViewController::SlotCount; ++s) {
      const auto& button = *popover->slotButton(s);
      out += popover->slotLabel(s)->text() + "|" +
             (button.isHidden() ? std::string("-") : button.currentTitle().value_or("")) + (s < 2 ? " " : "");
    }
    return out;
  }
  // Presses a slot button and waits for the state asked again after its reply (and for that
  // state itself, unless the room server keeps the state queries unanswered).
  void pressSlot(int slot, int code, bool stateAnswered = true) {
    const size_t sent = requests(code).size();
    const size_t asked = requests(MsgGongGuanCurState).size();
    const auto shown = popover->gongGuanCurState();
    tap(*popover->slotButton(slot));
    ASSERT_TRUE(waitForRequests(code, sent + 1));
    ASSERT_TRUE(waitForRequests(MsgGongGuanCurState, asked + 1));
    // Every state reply is a record of its own: the popover has rebuilt once a new one is shown.
    if (stateAnswered) {
      ASSERT_TRUE(runUntil([&] { return popover->gongGuanCurState() != shown; }));
    }
    wait(0.3);
    render();
  }
  // Reply 151: state, calls, the three slots and their ids.
  void receiveState(const Fields& values) {
    Fields fields = {"0", ""};
    fields.insert(fields.end(), values.begin(), values.end());
    fields.resize(12);
    const auto shown = popover->gongGuanCurState();
    receive(MsgGongGuanCurState, fields);
    ASSERT_TRUE(runUntil([&] { return popover->gongGuanCurState() != shown; }));
    wait(0.3);
  }

  std::shared_ptr<SangWuYuYuePopViewController> popover;
};

const char* const kAllFree = "可预约|我要预约 可预约|我要预约 可预约|我要预约";

TEST_F(SangWuYuYuePopViewControllerTest, ReserveAndCancelEachKind) {
  ASSERT_NO_FATAL_FAILURE(openPopover());
  EXPECT_EQ(sent(MsgGongGuanCurState).front(), (Fields{"1003", kMaster, "", ""}));
  EXPECT_EQ(requests(MsgGongGuanHuJiao).size(), 0u);
  EXPECT_EQ(SocketDataHandle::sharedInstance().delegate(), popover.get());
  EXPECT_EQ(popover->nameLbl()->text(), "晓晓");
  EXPECT_EQ(popover->stateLbl()->text(), "繁忙");
  EXPECT_EQ(slots(), kAllFree);

  const char* const reserved[] = {"我的预约|取消预约 不可预约|- 不可预约|-", "不可预约|- 我的预约|取消预约 不可预约|-",
                                  "不可预约|- 不可预约|- 我的预约|取消预约"};
  for (int slot = 0; slot < 3; ++slot) {
    SCOPED_TRACE(slot);
    ASSERT_NO_FATAL_FAILURE(pressSlot(slot, MsgGongGuanYuYue));
    EXPECT_EQ(sent(MsgGongGuanYuYue).back(), (Fields{"1003", kMaster, kRoom, std::to_string(slot), "", "", "", ""}));
    EXPECT_EQ(slots(), reserved[slot]);
    const venue::Reservation held = room.staff()->member("1003")->slots[static_cast<size_t>(slot)];
    ASSERT_FALSE(held.id.empty());
    ASSERT_NO_FATAL_FAILURE(pressSlot(slot, MsgCancelGongGuanYuYue));
    EXPECT_EQ(sent(MsgCancelGongGuanYuYue).back(), (Fields{"1003", held.id, "", ""}));
    EXPECT_EQ(slots(), kAllFree);
  }
  // One state request on loading, then one after each of the six replies.
  EXPECT_EQ(requests(MsgGongGuanCurState).size(), 7u);

  // A refused reservation asks for the state again too.
  room.refuseNext(MsgGongGuanYuYue, "该时段不可预约");
  ASSERT_NO_FATAL_FAILURE(pressSlot(0, MsgGongGuanYuYue));
  EXPECT_EQ(requests(MsgGongGuanCurState).size(), 8u);
  EXPECT_EQ(slots(), kAllFree);
}

// A reservation the server refused (该时段不可预约) said nothing: the slot still read 可预约 and the
// guest's tap seemed to do nothing. The server's message is shown, as for a refused call.
TEST_F(SangWuYuYuePopViewControllerTest, ARefusedReservationShowsTheServersMessage) {
  ASSERT_NO_FATAL_FAILURE(openPopover());
  room.refuseNext(MsgGongGuanYuYue, "该时段不可预约");
  ASSERT_NO_FATAL_FAILURE(pressSlot(0, MsgGongGuanYuYue));
  EXPECT_TRUE(alertSays("该时段不可预约"));
}

TEST_F(SangWuYuYuePopViewControllerTest, StatesExclusivityAndUnknownSlots) {
  ASSERT_NO_FATAL_FAILURE(openPopover());
  room.setSilent(MsgGongGuanCurState, true);
  room.setSilent(MsgGongGuanYuYue, true);

  ASSERT_NO_FATAL_FAILURE(receiveState({"3", "4", "0", "0", "1"}));
  EXPECT_EQ(popover->stateLbl()->text(), "等候(4)");
  EXPECT_EQ(slots(), "不可预约|- 不可预约|- 不可预约|-");

  ASSERT_NO_FATAL_FAILURE(receiveState({"0", "0", "2", "0", "0", "R9"}));
  EXPECT_EQ(popover->stateLbl()->text(), "空闲");
  EXPECT_EQ(slots(), "我的预约|取消预约 不可预约|- 不可预约|-");
  ASSERT_NO_FATAL_FAILURE(pressSlot(0, MsgCancelGongGuanYuYue, false));
  EXPECT_EQ(sent(MsgCancelGongGuanYuYue).back(), (Fields{"1003", "R9", "", ""}));
  // The room server knows no such reservation, and says so.
  ASSERT_TRUE(alertSays(venue::VenueStaff::kNoReservation));
  ASSERT_TRUE(tapAlertButton("确定"));

  // A slot whose text is not one the buttons act on offers nothing and sends nothing.
  ASSERT_NO_FATAL_FAILURE(receiveState({"1", "0", "", "0", "0"}));
  EXPECT_EQ(slots(), "不可预约|- 可预约|我要预约 可预约|我要预约");
  auto stray = ui::Button::create();
  for (int tag : {101, 100, 104}) {
    stray->setTag(tag);
    popover->onActionClicked(*stray);
  }
  wait(0.3);
  EXPECT_TRUE(requests(MsgGongGuanYuYue).empty());
  tap(*popover->slotButton(1));
  ASSERT_TRUE(waitForRequests(MsgGongGuanYuYue, 1));
  EXPECT_EQ(sent(MsgGongGuanYuYue).back()[3], "1");

  // A failed state query keeps the view as it is.
  receive(MsgGongGuanCurState, {"1", "查询失败"});
  wait(0.3);
  EXPECT_EQ(slots(), "不可预约|- 可预约|我要预约 可预约|我要预约");
}

TEST_F(SangWuYuYuePopViewControllerTest, WithoutABookingAndAfterItIsGone) {
  DataCenter::sharedInstance().setMasterID(std::nullopt);
  ASSERT_NO_FATAL_FAILURE(openPopover());
  EXPECT_EQ(sent(MsgGongGuanCurState).front(), (Fields{"1003", "", "", ""}));
  tap(*popover->slotButton(2));
  ASSERT_TRUE(waitForRequests(MsgGongGuanYuYue, 1));
  EXPECT_EQ(sent(MsgGongGuanYuYue).front(), (Fields{"1003", "", kRoom, "2", "", "", "", ""}));
  // Refused for want of a booking, which the guest is told.
  ASSERT_TRUE(alertSays(venue::VenueStaff::kNoBooking));
  ASSERT_TRUE(tapAlertButton("确定"));

  // Closed and let go, the popover hears nothing more; the grid takes the replies back on a press.
  grid->popoverController()->dismissPopoverAnimated(false);
  grid->setPopoverController(nullptr);
  popover.reset();
  wait(0.5);
  ASSERT_TRUE(runUntil([] { return SocketDataHandle::sharedInstance().delegate() == nullptr; }));
  receive(MsgGongGuanCurState, {"0", "", "1", "0", "0", "0", "0", "", "", "", "", ""});
  wait(0.3);
  ASSERT_NO_FATAL_FAILURE(press(0, MsgGongGuanHuJiao, 1));
  EXPECT_EQ(SocketDataHandle::sharedInstance().delegate(), grid.get());
}


// Two taps on 我要预约 while the room server holds the answer send one reservation, and the
// second says why nothing happens; the state read after the answer frees the member again.
TEST_F(SangWuYuYuePopViewControllerTest, ASecondTapBeforeTheStateIsShownSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(openPopover());
  auto gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgGongGuanYuYue, gate);
  tap(*popover->slotButton(0));
  ASSERT_TRUE(gate->waitForArrived(1, 20));
  tap(*popover->slotButton(0));
  wait(0.3);
  EXPECT_TRUE(runUntil([] { return shownNotice() == PendingStaffRequests::BusyText; }));
  gate->open();
  ASSERT_TRUE(waitForRequests(MsgGongGuanCurState, 2));
  ASSERT_TRUE(runUntil([&] { return slots() == "我的预约|取消预约 不可预约|- 不可预约|-"; }));
  EXPECT_EQ(requests(MsgGongGuanYuYue).size(), 1u);
  EXPECT_TRUE(visibleAlerts().empty()) << visibleAlerts().front()->message();
  // Shown, the reservation can be cancelled.
  ASSERT_NO_FATAL_FAILURE(pressSlot(0, MsgCancelGongGuanYuYue));
  EXPECT_EQ(slots(), kAllFree);
}
// The popover on show when the link is made again reads its member's state again: a reservation
// out on the old link may have been taken, and the slots may have moved meanwhile.
TEST_F(SangWuYuYuePopViewControllerTest, ANewConnectionReadsTheStateAgain) {
  ASSERT_NO_FATAL_FAILURE(openPopover());
  ASSERT_EQ(slots(), kAllFree);
  ASSERT_EQ(room.staff()->reserve("1003", "M777", "8021", "2"), "");
  server.closeConnection();
  ASSERT_TRUE(runUntil([&] { return server.connectionsAccepted() == 2 && ServerNetworkCenter::sharedInstance().isConnect(); }));
  ASSERT_TRUE(waitForRequests(MsgGongGuanCurState, 2));
  ASSERT_TRUE(runUntil([&] { return slots() == "不可预约|- 不可预约|- 不可预约|-"; }));
}

// Opened with no link, the popover stood blank with no word why. It says so, and fills itself
// when the link comes back.
TEST_F(SangWuYuYuePopViewControllerTest, OpenedWithNoLinkItSaysSoAndFillsWhenTheLinkComes) {
  ASSERT_NO_FATAL_FAILURE(openGrid());
  core::UserDefaults::standard().setString("Server_Port", "70000");
  ServerNetworkCenter::sharedInstance().disconnectToServer();
  ASSERT_NO_FATAL_FAILURE(press(2));
  ASSERT_NE(grid->popoverController(), nullptr);
  popover = std::dynamic_pointer_cast<SangWuYuYuePopViewController>(grid->popoverController()->contentViewController());
  ASSERT_NE(popover, nullptr);
  EXPECT_TRUE(alertSays(PendingStaffRequests::NotConnectedText));
  core::UserDefaults::standard().setString("Server_Port", std::to_string(server.port()));
  ASSERT_TRUE(runUntil([&] { return popover->gongGuanCurState() != nullptr; }));
  EXPECT_EQ(popover->stateLbl()->text(), "繁忙");
}
}  // namespace
}  // namespace kt::order_test
