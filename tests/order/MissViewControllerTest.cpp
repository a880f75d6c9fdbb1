#include "order/MissViewController.h"

#include "order/GongGuanZhaoPianViewController.h"
#include "link/RoomRequests.h"
#include "order/OrderMainViewController.h"
#include "order/PendingStaffRequests.h"
#include "order/SangWuYuYuePopViewController.h"
#include "order/StaffScreenFixture.h"
#include "platform/ui/PopoverController.h"
#include "support/RectExpectations.h"
#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"
#include "venue/FrameCodec.h"
#include "venue/Gate.h"
#include "venue/SilentPort.h"

namespace kt::order_test {
namespace {

using Fields = std::vector<std::string>;

class MissViewControllerTest : public StaffScreenFixture {
 protected:
  void turn(ui::Button& button) {
    tap(button);
    wait(1.0);
  }
  double offsetX() const { return grid->gmGridView()->contentOffset().x; }
  double pageWidth() const { return grid->gmGridView()->frame().width(); }
  // The member of the cell shows called, and nothing of hers is out any more (the call's answer
  // and the list read after it are in): a tap now is not turned away as busy.
  bool calledAndSettled(int index) {
    auto c = cell(index);
    const auto& list = grid->gongGuanListArray();
    if (!c || index < 0 || static_cast<size_t>(index) >= list.size() || !list[static_cast<size_t>(index)]) return false;
    return c->btnHuJiao()->currentTitle() == std::optional<std::string>("取消呼叫") &&
           !PendingStaffRequests::shared().isOut(list[static_cast<size_t>(index)]->DangAnID());
  }
};

TEST_F(MissViewControllerTest, ListStatesAndPaging) {
  ASSERT_NO_FATAL_FAILURE(openGrid());
  EXPECT_EQ(sent(MsgGongGuanList).front(), (Fields{"0", "1", kRoom}));
  EXPECT_EQ(SocketDataHandle::sharedInstance().delegate(), grid.get());
  EXPECT_EQ(pageText(), "1/3");
  const struct {
    int index;
    const char* state;
    const char* title;
  } shown[] = {{0, "空闲", "呼叫"}, {2, "繁忙", "商务预约"}, {3, "等候(1)", "继续呼叫"}};
  for (const auto& s : shown) {
    auto c = cell(s.index);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->lblZhuangTai()->text(), s.state) << s.index;
    EXPECT_EQ(c->btnHuJiao()->currentTitle(), s.title) << s.index;
    EXPECT_EQ(c->btnHuJiao()->tag(), 1000 + s.index);
    EXPECT_EQ(c->btnShowZhaoPian()->tag(), s.index);
  }
  EXPECT_EQ(cell(0)->lblYiMing()->text(), "小雪");
  EXPECT_EQ(cell(0)->lblJiGuan()->text(), "四川");

  turn(*grid->upButton());  // nothing before page 1
  EXPECT_EQ(pageText(), "1/3");
  EXPECT_DOUBLE_EQ(offsetX(), 0);
  turn(*grid->nextButton());
  EXPECT_EQ(pageText(), "2/3");
  EXPECT_DOUBLE_EQ(offsetX(), pageWidth());
  turn(*grid->nextButton());
  turn(*grid->nextButton());  // nothing after the last page
  EXPECT_EQ(pageText(), "3/3");
  EXPECT_DOUBLE_EQ(offsetX(), 2 * pageWidth());
  turn(*grid->upButton());
  EXPECT_EQ(pageText(), "2/3");

  // An empty list has no pages.
  receive(MsgGongGuanList, staffReply({}));
  ASSERT_TRUE(runUntil([&] { return grid->gongGuanListArray().empty(); }));
  EXPECT_EQ(grid->lblTotalPage()->text(), "0");
}

TEST_F(MissViewControllerTest, CallCallAgainAndCancelReturnToThePage) {
  ASSERT_NO_FATAL_FAILURE(openGrid());
  turn(*grid->nextButton());
  // 悦悦 (free) on page 2: the accepted call asks for the list again, which opens on page 2.
  ASSERT_NO_FATAL_FAILURE(press(5, MsgGongGuanHuJiao, 1));
  EXPECT_EQ(sent(MsgGongGuanHuJiao).back(), (Fields{"1006", kRoom, "", ""}));
  ASSERT_TRUE(waitForRequests(MsgGongGuanList, 2));
  ASSERT_TRUE(runUntil([&] { return cell(5)->btnHuJiao()->currentTitle() == std::optional<std::string>("取消呼叫"); }));
  EXPECT_EQ(cell(5)->lblZhuangTai()->text(), "等候(1)");
  EXPECT_EQ(DataCenter::sharedInstance().gongGuanPos(), 4);
  EXPECT_EQ(pageText(), "2/3");
  EXPECT_DOUBLE_EQ(offsetX(), pageWidth());

  // Calling again a member other rooms wait for.
  ASSERT_NO_FATAL_FAILURE(press(6, MsgGongGuanHuJiao, 2));
  EXPECT_EQ(sent(MsgGongGuanHuJiao).back(), (Fields{"1007", kRoom, "", ""}));
  ASSERT_TRUE(waitForRequests(MsgGongGuanList, 3));

  // Cancelling asks first; only "确定" sends 150.
  ASSERT_NO_FATAL_FAILURE(press(5));
  ASSERT_NE(grid->cancelAlert(), nullptr);
  EXPECT_EQ(grid->cancelAlert()->message(), "确认取消呼叫？");
  EXPECT_TRUE(tapAlertButton("取消"));
  wait(0.5);
  EXPECT_TRUE(requests(MsgCancelGongGuanHuJiao).empty());
  ASSERT_NO_FATAL_FAILURE(press(5));
  EXPECT_TRUE(tapAlertButton("确定"));
  wait(0.5);
  ASSERT_TRUE(waitForRequests(MsgCancelGongGuanHuJiao, 1));
  EXPECT_EQ(sent(MsgCancelGongGuanHuJiao).back(), (Fields{"1006", kRoom, "", ""}));
  ASSERT_TRUE(waitForRequests(MsgGongGuanList, 4));
  ASSERT_TRUE(runUntil([&] { return cell(5)->lblZhuangTai()->text() == "空闲"; }));
  EXPECT_EQ(pageText(), "2/3");

  // A refused call shows the server's message and reads the list again: the state shown was not
  // the server's.
  room.refuseNext(MsgGongGuanHuJiao, "该公关正忙");
  ASSERT_NO_FATAL_FAILURE(press(5, MsgGongGuanHuJiao, 3));
  ASSERT_TRUE(runUntil([&] { return !visibleAlerts().empty(); }));
  EXPECT_EQ(visibleAlerts().back()->message(), "该公关正忙");
  ASSERT_TRUE(waitForRequests(MsgGongGuanList, 5));
  wait(0.3);
  EXPECT_EQ(requests(MsgGongGuanList).size(), 5u);
  EXPECT_EQ(pageText(), "2/3");
}

// The room server took a call of this room the grid did not show (an answer lost with its link):
// every tap on 小雪's 呼叫 was refused ("已经呼叫过了") until the guest left the grid. The refusal
// reads the list again, which shows the call.
TEST_F(MissViewControllerTest, ARefusedCallShowsTheServersState) {
  ASSERT_NO_FATAL_FAILURE(openGrid());
  ASSERT_EQ(room.staff()->call("1001", kRoom), "");
  ASSERT_NO_FATAL_FAILURE(press(0, MsgGongGuanHuJiao, 1));
  ASSERT_TRUE(runUntil([&] { return !visibleAlerts().empty(); }));
  EXPECT_EQ(visibleAlerts().back()->message(), "已经呼叫过了，请耐心等候");
  wait(0.5);  // the alert is in
  ASSERT_TRUE(tapAlertButton("确定"));
  ASSERT_TRUE(runUntil([&] { return calledAndSettled(0); }));
  ASSERT_TRUE(runUntil([&] { return visibleAlerts().empty(); }));
  tap(*cell(0)->btnHuJiao());
  ASSERT_TRUE(tapAlertButton("确定"));
  ASSERT_TRUE(waitForRequests(MsgCancelGongGuanHuJiao, 1));
  ASSERT_TRUE(runUntil([&] { return cell(0)->lblZhuangTai()->text() == "空闲"; }));
  EXPECT_EQ(requests(MsgGongGuanHuJiao).size(), 1u);
  EXPECT_TRUE(visibleAlerts().empty()) << visibleAlerts().front()->message();
}

// After a call the list comes again and the grid reloads into reused cells: every card keeps
// its dark panel.
TEST_F(MissViewControllerTest, CardsKeepTheirPanelsWhenTheListReloads) {
  ASSERT_NO_FATAL_FAILURE(openGrid());
  const auto panelColours = [&](const char* name) {
    auto shot = screenshot(name);
    std::vector<uint32_t> colours;
    for (int i = 0; i < 4; ++i) {
      auto c = cell(i);
      colours.push_back(shot && c ? colorAt(*shot, c->convertPointTo({5, 232}, nullptr)) : 0);
    }
    return colours;
  };
  const std::vector<uint32_t> panels(4, 0xff151b28);
  EXPECT_EQ(panelColours("cards-first-list"), panels);
  ASSERT_NO_FATAL_FAILURE(press(0, MsgGongGuanHuJiao, 1));
  ASSERT_TRUE(waitForRequests(MsgGongGuanList, 2));
  ASSERT_TRUE(runUntil([&] { return calledAndSettled(0); }));
  wait(0.5);
  EXPECT_EQ(panelColours("cards-after-reload"), panels);
}

TEST_F(MissViewControllerTest, LastPartPageAndStaleButtons) {
  ASSERT_NO_FATAL_FAILURE(openGrid());
  room.setSilent(MsgGongGuanList, true);
  room.setSilent(MsgGongGuanHuJiao, true);
  receive(MsgGongGuanList, staffReply(freeStaff(10)));
  ASSERT_TRUE(runUntil([&] { return grid->gongGuanListArray().size() == 10; }));
  turn(*grid->nextButton());
  turn(*grid->nextButton());
  EXPECT_EQ(pageText(), "3/3");
  // A call on the last page, which holds two members, comes back to that page.
  ASSERT_NO_FATAL_FAILURE(press(8, MsgGongGuanHuJiao, 1));
  receive(MsgGongGuanHuJiao, {"0", ""});
  ASSERT_TRUE(waitForRequests(MsgGongGuanList, 2));
  EXPECT_EQ(DataCenter::sharedInstance().gongGuanPos(), 8);
  receive(MsgGongGuanList, staffReply(freeStaff(10)));
  wait(0.5);
  EXPECT_EQ(pageText(), "3/3");
  EXPECT_DOUBLE_EQ(offsetX(), 2 * pageWidth());

  // A code other than "0" changes nothing.
  DataCenter::sharedInstance().setGongGuanPos(0);
  ASSERT_NO_FATAL_FAILURE(press(9, MsgGongGuanHuJiao, 2));
  receive(MsgGongGuanHuJiao, {"2", "稍后"});
  wait(0.3);
  EXPECT_EQ(requests(MsgGongGuanList).size(), 2u);

  // A shorter list: buttons of members no longer listed do nothing, nor does an unknown state.
  receive(MsgGongGuanList, staffReply({{"3001", "甲", "7", "0"}, {"3002", "乙", "0", "0"}}));
  ASSERT_TRUE(runUntil([&] { return grid->gongGuanListArray().size() == 2; }));
  auto stale = ui::Button::create();
  for (int tag : {1009, 999, 1002, 1000}) {
    stale->setTag(tag);
    grid->btnhujiaoClicked(*stale);
  }
  wait(0.3);
  EXPECT_EQ(requests(MsgGongGuanHuJiao).size(), 2u);
  EXPECT_EQ(grid->tmpGongGuan()->DangAnID(), "3001");
}

TEST_F(MissViewControllerTest, HeadImageOpensThePhotographsWithTheList) {
  ASSERT_NO_FATAL_FAILURE(openGrid());
  turn(*grid->nextButton());
  tap(*cell(6)->btnShowZhaoPian());
  ASSERT_TRUE(runUntil([&] { return grid->presentedViewController() != nullptr; }));
  auto* photos = dynamic_cast<GongGuanZhaoPianViewController*>(grid->presentedViewController());
  ASSERT_NE(photos, nullptr);
  EXPECT_EQ(grid->curPos(), 6);
  EXPECT_EQ(photos->curPos(), 6);
  EXPECT_EQ(photos->gongGuanListArray(), grid->gongGuanListArray());

  // Back on the grid, it takes the replies again and asks for the list.
  photos->backAction();
  ASSERT_TRUE(runUntil([&] { return grid->presentedViewController() == nullptr; }));
  ASSERT_TRUE(waitForRequests(MsgGongGuanList, 2));
  EXPECT_EQ(SocketDataHandle::sharedInstance().delegate(), grid.get());
}

// ---- A cancel while the room server holds its answer ----

// 小雪 (the first member) called by this room, then her call's cancel sent and its answer held by
// the room server: the grid still shows the call.
class CancelHeldTest : public MissViewControllerTest {
 protected:
  void cancelHeld() {
    ASSERT_NO_FATAL_FAILURE(openGrid());
    ASSERT_NO_FATAL_FAILURE(press(0, MsgGongGuanHuJiao, 1));
    ASSERT_TRUE(waitForRequests(MsgGongGuanList, 2));
    ASSERT_TRUE(runUntil([&] { return calledAndSettled(0); }));
    room.holdAt(MsgCancelGongGuanHuJiao, gate);
    tap(*cell(0)->btnHuJiao());
    ASSERT_TRUE(tapAlertButton("确定"));
    ASSERT_TRUE(gate->waitForArrived(1, 20));
    wait(0.5);
    ASSERT_EQ(cell(0)->btnHuJiao()->currentTitle(), std::optional<std::string>("取消呼叫"));
  }
  // Lets the answer go and waits for the list it brings: the call is gone, and nothing was
  // refused.
  void answerAndExpectOneCancel(size_t lists) {
    gate->open();
    ASSERT_TRUE(waitForRequests(MsgGongGuanList, lists));
    ASSERT_TRUE(runUntil([&] { return cell(0)->lblZhuangTai()->text() == "空闲"; }));
    EXPECT_EQ(requests(MsgCancelGongGuanHuJiao).size(), 1u);
    EXPECT_TRUE(visibleAlerts().empty()) << visibleAlerts().front()->message();
    EXPECT_TRUE(room.staff()->member("1001")->calls.empty());
  }

  std::shared_ptr<venue::Gate> gate = std::make_shared<venue::Gate>();
};

// Tapped again on the same grid, the cancel asks nothing and sends nothing: sent again, it would
// be refused ("没有呼叫记录") and the refusal shown, though the first one went through.
TEST_F(CancelHeldTest, TappedAgainItIsNotAskedNorSentAgain) {
  ASSERT_NO_FATAL_FAILURE(cancelHeld());
  tap(*cell(0)->btnHuJiao());
  EXPECT_FALSE(tapAlertButton("确定")) << "asked again";
  ASSERT_NO_FATAL_FAILURE(answerAndExpectOneCancel(3));
  // Answered, the call can be made and cancelled again.
  ASSERT_NO_FATAL_FAILURE(press(0, MsgGongGuanHuJiao, 2));
  ASSERT_TRUE(runUntil([&] { return calledAndSettled(0); }));
  tap(*cell(0)->btnHuJiao());
  ASSERT_TRUE(tapAlertButton("确定"));
  ASSERT_TRUE(waitForRequests(MsgCancelGongGuanHuJiao, 2));
}

// The same on the member's photographs, which show the call from the grid's list, and back on
// the grid.
TEST_F(CancelHeldTest, NeitherFromThePhotographsNorBackOnTheGrid) {
  ASSERT_NO_FATAL_FAILURE(cancelHeld());
  tap(*cell(0)->btnShowZhaoPian());
  ASSERT_TRUE(runUntil([&] { return grid->presentedViewController() != nullptr; }));
  auto* photos = dynamic_cast<GongGuanZhaoPianViewController*>(grid->presentedViewController());
  ASSERT_NE(photos, nullptr);
  wait(0.5);
  ASSERT_EQ(photos->btnHuJiao()->currentTitle(), std::optional<std::string>("取消呼叫"));
  tap(*photos->btnHuJiao());
  EXPECT_FALSE(tapAlertButton("确定")) << "asked on the photographs";
  photos->backAction();
  ASSERT_TRUE(runUntil([&] { return grid->presentedViewController() == nullptr; }));
  wait(0.5);
  tap(*cell(0)->btnHuJiao());
  EXPECT_FALSE(tapAlertButton("确定")) << "asked back on the grid";
  // The list asked on coming back waits behind the held answer.
  ASSERT_NO_FATAL_FAILURE(answerAndExpectOneCancel(4));
}

// The guest leaves for the songs with a cancel out: the tablet keeps the link for its answer
// rather than giving the request up itself and inviting a second one.
TEST_F(CancelHeldTest, LeavingForTheSongsKeepsTheLinkForItsAnswer) {
  ASSERT_NO_FATAL_FAILURE(cancelHeld());
  ServerNetworkCenter& link = ServerNetworkCenter::sharedInstance();
  SocketDataHandle::sharedInstance().setDelegate(nullptr);
  link.closeOnceAnswered();
  wait(0.5);
  EXPECT_TRUE(link.isConnect());
  gate->open();
  ASSERT_TRUE(runUntil([&] { return !link.isConnect(); }));
  EXPECT_FALSE(PendingStaffRequests::shared().isOut(std::string("1001")));
  EXPECT_TRUE(visibleAlerts().empty()) << visibleAlerts().front()->message();
}

// A lost link ends the wait: that answer never comes, the guest is told so, and may cancel again.
TEST_F(CancelHeldTest, LosingTheLinkLetsTheGuestCancelAgain) {
  ASSERT_NO_FATAL_FAILURE(cancelHeld());
  ServerNetworkCenter::sharedInstance().disconnectToServer();
  EXPECT_FALSE(PendingStaffRequests::shared().isOut(std::string("1001")));
  EXPECT_TRUE(alertSays(PendingStaffRequests::LostText));
  ASSERT_TRUE(tapAlertButton("确定"));
  ASSERT_TRUE(runUntil([&] { return visibleAlerts().empty(); }));
  tap(*cell(0)->btnHuJiao());
  EXPECT_TRUE(tapAlertButton("确定"));
  gate->open();
}

// ---- An answer come, its state not shown yet ----

// A call answered while the list asked next is held: a second tap would call her twice (or
// cancel what the server has not shown yet), the second refused. It sends nothing and says why.
TEST_F(MissViewControllerTest, ACallTappedAgainBeforeTheNextListIsNotSentAndTheGuestIsTold) {
  ASSERT_NO_FATAL_FAILURE(openGrid());
  auto gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgGongGuanList, gate);
  ASSERT_NO_FATAL_FAILURE(press(0, MsgGongGuanHuJiao, 1));
  // The list is asked once the answer has been handled: the loop runs meanwhile, its clock held.
  ASSERT_TRUE(support::runUntilClockHeld([&] { return gate->arrived() >= 1; }));
  ASSERT_EQ(cell(0)->btnHuJiao()->currentTitle(), std::optional<std::string>("取消呼叫"));
  tap(*cell(0)->btnHuJiao());
  wait(0.3);
  EXPECT_TRUE(runUntil([] { return shownNotice() == PendingStaffRequests::BusyText; }));

  gate->open();
  ASSERT_TRUE(runUntil([&] { return calledAndSettled(0); }));
  // Whatever was written before a request written now has reached the stand-in with it.
  const size_t states = requests(MsgRoomStateAndInfo).size();
  RoomRequests::send(RoomRequests::roomStateAndInfo());
  ASSERT_TRUE(waitForRequests(MsgRoomStateAndInfo, states + 1));
  EXPECT_EQ(requests(MsgGongGuanHuJiao).size(), 1u);
  EXPECT_TRUE(visibleAlerts().empty()) << visibleAlerts().front()->message();
  EXPECT_EQ(room.staff()->member("1001")->calls.size(), 1u);
}

// The same with a cancel answered: it is not asked or sent again before the list shows it done.
TEST_F(MissViewControllerTest, ACancelAnsweredIsNotSentAgainBeforeTheNextList) {
  ASSERT_NO_FATAL_FAILURE(openGrid());
  ASSERT_NO_FATAL_FAILURE(press(0, MsgGongGuanHuJiao, 1));
  ASSERT_TRUE(runUntil([&] { return calledAndSettled(0); }));
  auto gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgGongGuanList, gate);
  tap(*cell(0)->btnHuJiao());
  ASSERT_TRUE(tapAlertButton("确定"));
  // The list is asked once the answer has been handled: the loop runs meanwhile, its clock held.
  ASSERT_TRUE(support::runUntilClockHeld([&] { return gate->arrived() >= 1; }));
  wait(0.3);
  tap(*cell(0)->btnHuJiao());
  EXPECT_FALSE(tapAlertButton("确定")) << "asked again";
  EXPECT_TRUE(runUntil([] { return shownNotice() == PendingStaffRequests::BusyText; }));
  gate->open();
  ASSERT_TRUE(runUntil([&] { return cell(0)->lblZhuangTai()->text() == "空闲"; }));
  EXPECT_EQ(requests(MsgCancelGongGuanHuJiao).size(), 1u);
  EXPECT_TRUE(visibleAlerts().empty()) << visibleAlerts().front()->message();
}

// A cancel the room server never answers holds the member only until the link's bound: the guest
// is told it was not answered, the link is made again, and the guest may cancel again.
TEST_F(MissViewControllerTest, ACancelNeverAnsweredHoldsTheMemberOnlyUntilTheBound) {
  ASSERT_NO_FATAL_FAILURE(openGrid());
  ASSERT_NO_FATAL_FAILURE(press(0, MsgGongGuanHuJiao, 1));
  ASSERT_TRUE(runUntil([&] { return calledAndSettled(0); }));
  room.setSilent(MsgCancelGongGuanHuJiao, true);
  tap(*cell(0)->btnHuJiao());
  ASSERT_TRUE(tapAlertButton("确定"));
  ASSERT_TRUE(waitForRequests(MsgCancelGongGuanHuJiao, 1));
  wait(ServerNetworkCenter::kAnswerBound - 1);
  tap(*cell(0)->btnHuJiao());
  EXPECT_FALSE(tapAlertButton("确定")) << "asked while the cancel is out";

  wait(2);
  ASSERT_TRUE(runUntil([&] { return server.connectionsAccepted() == 2 && ServerNetworkCenter::sharedInstance().isConnect(); }));
  EXPECT_TRUE(alertSays(PendingStaffRequests::LostText));
  ASSERT_TRUE(tapAlertButton("确定"));
  ASSERT_TRUE(runUntil([&] { return visibleAlerts().empty(); }));
  room.setSilent(MsgCancelGongGuanHuJiao, false);
  tap(*cell(0)->btnHuJiao());
  ASSERT_TRUE(tapAlertButton("确定"));
  ASSERT_TRUE(waitForRequests(MsgCancelGongGuanHuJiao, 2));
}

// ---- Answers, the members they are for, and new connections ----

// 小雪 called and her answer held while 晓晓's reservation popover opens; the answer went to the
// popover and was lost: the grid under it kept 小雪 free, and a tap called her twice ("已经呼叫过
// 了"). The grid shows the answer under the popover, and after it.
TEST_F(MissViewControllerTest, ACallAnsweredWhileThePopoverIsUpShowsOnTheGrid) {
  ASSERT_NO_FATAL_FAILURE(openGrid());
  auto gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgGongGuanHuJiao, gate);
  ASSERT_NO_FATAL_FAILURE(press(0));
  ASSERT_TRUE(gate->waitForArrived(1, 20));
  ASSERT_NO_FATAL_FAILURE(press(2));
  ASSERT_NE(grid->popoverController(), nullptr);
  gate->open();
  ASSERT_TRUE(runUntil([&] { return calledAndSettled(0); }));
  EXPECT_EQ(cell(2)->btnHuJiao()->currentTitle(), std::optional<std::string>("商务预约"));
  wait(0.5);
  screenshot("call-shown-under-the-popover");
  grid->popoverController()->dismissPopoverAnimated(false);
  wait(0.3);
  tap(*cell(0)->btnHuJiao());
  EXPECT_TRUE(tapAlertButton("取消")) << "not asked to cancel";
  EXPECT_EQ(requests(MsgGongGuanHuJiao).size(), 1u);
  EXPECT_TRUE(visibleAlerts().empty()) << visibleAlerts().front()->message();
}

// 晓晓's reservation answered after her popover closed, with a tap on her between: no list or
// state was asked after it, and every tap said "上一个请求正在处理" for as long as the grid stayed.
TEST_F(MissViewControllerTest, AReservationAnsweredAfterItsPopoverClosedFreesTheMember) {
  ASSERT_NO_FATAL_FAILURE(openGrid());
  ASSERT_NO_FATAL_FAILURE(press(2, MsgGongGuanCurState, 1));
  auto popover = std::dynamic_pointer_cast<SangWuYuYuePopViewController>(grid->popoverController()->contentViewController());
  ASSERT_NE(popover, nullptr);
  ASSERT_TRUE(runUntil([&] { return popover->gongGuanCurState() != nullptr; }));
  auto gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgGongGuanYuYue, gate);
  render();
  tap(*popover->slotButton(0));
  ASSERT_TRUE(gate->waitForArrived(1, 20));
  grid->popoverController()->dismissPopoverAnimated(false);
  wait(0.3);
  tap(*cell(2)->btnHuJiao());
  EXPECT_TRUE(runUntil([] { return shownNotice() == PendingStaffRequests::BusyText; }));
  EXPECT_EQ(requests(MsgGongGuanCurState).size(), 1u);

  gate->open();
  ASSERT_TRUE(runUntil([] { return !PendingStaffRequests::shared().isOut(std::string("1003")); }));
  EXPECT_EQ(room.staff()->member("1003")->slots[0].masterId, kMaster);
  ASSERT_NO_FATAL_FAILURE(press(2, MsgGongGuanCurState, 2));
  auto again = std::dynamic_pointer_cast<SangWuYuYuePopViewController>(grid->popoverController()->contentViewController());
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(grid->popoverController()->isPopoverVisible());
  ASSERT_TRUE(runUntil([&] { return again->slotLabel(0)->text() == "我的预约"; }));
}

// The grid on show when the link is made again reads the staff list again and shows it: what was
// out on the old link may have been done, and the states may have moved meanwhile.
TEST_F(MissViewControllerTest, ANewConnectionReadsTheListAgain) {
  ASSERT_NO_FATAL_FAILURE(openGrid());
  room.staff()->setCalls("1001", {"8021"});
  server.closeConnection();
  ASSERT_TRUE(runUntil([&] { return server.connectionsAccepted() == 2 && ServerNetworkCenter::sharedInstance().isConnect(); }));
  ASSERT_TRUE(waitForRequests(MsgGongGuanList, 2));
  ASSERT_TRUE(runUntil([&] { return cell(0)->btnHuJiao()->currentTitle() == std::optional<std::string>("继续呼叫"); }));
  EXPECT_EQ(cell(0)->lblZhuangTai()->text(), "等候(1)");
}

// On page 3 when the link dropped and came back, the list read again took the grid to page 1:
// the guest's next tap where 阿强's 呼叫 was called 娜娜. The page stays, and the member under the
// finger with it.
TEST_F(MissViewControllerTest, AListReadOnANewConnectionKeepsThePage) {
  ASSERT_NO_FATAL_FAILURE(openGrid());
  turn(*grid->nextButton());
  turn(*grid->nextButton());
  ASSERT_EQ(pageText(), "3/3");
  const gfx::Point finger = cell(9)->btnHuJiao()->convertPointTo({20, 20}, nullptr);
  room.staff()->setCalls("1010", {"8021"});  // so that the new list shows
  server.closeConnection();
  ASSERT_TRUE(runUntil([&] { return server.connectionsAccepted() == 2 && ServerNetworkCenter::sharedInstance().isConnect(); }));
  ASSERT_TRUE(runUntil([&] { return grid->gongGuanListArray().at(9)->State() == std::optional<std::string>("2"); }));
  wait(0.5);
  EXPECT_EQ(pageText(), "3/3");
  EXPECT_DOUBLE_EQ(offsetX(), 2 * pageWidth());
  tap(finger);
  ASSERT_TRUE(waitForRequests(MsgGongGuanHuJiao, 1));
  EXPECT_EQ(sent(MsgGongGuanHuJiao).back(), (Fields{"1010", kRoom, "", ""}));
}

// 小雪's call answered 呼叫成功, the list asked after it held, and the link lost before it: the grid
// kept her 空闲 / 呼叫 while the server had her called. The answer shows her called.
TEST_F(MissViewControllerTest, ACallAnsweredShowsItsMemberCalledWhenTheListAfterItIsLost) {
  ASSERT_NO_FATAL_FAILURE(openGrid());
  auto gate = std::make_shared<venue::Gate>();
  room.holdAt(MsgGongGuanList, gate);
  ASSERT_NO_FATAL_FAILURE(press(0, MsgGongGuanHuJiao, 1));
  ASSERT_TRUE(support::runUntilClockHeld([&] { return gate->arrived() >= 1; }));
  core::UserDefaults::standard().setString("Server_Port", "70000");  // no new link for now
  ServerNetworkCenter::sharedInstance().disconnectToServer();
  wait(0.5);
  EXPECT_EQ(cell(0)->btnHuJiao()->currentTitle(), std::optional<std::string>("取消呼叫"));
  EXPECT_EQ(cell(0)->lblZhuangTai()->text(), "等候(1)");
  gate->open();
}

// 确定 on the cancel alert while the link is down sent nothing and said nothing.
TEST_F(MissViewControllerTest, ACancelWithNoLinkSaysSo) {
  ASSERT_NO_FATAL_FAILURE(openGrid());
  ASSERT_NO_FATAL_FAILURE(press(0, MsgGongGuanHuJiao, 1));
  ASSERT_TRUE(runUntil([&] { return calledAndSettled(0); }));
  tap(*cell(0)->btnHuJiao());
  // The link goes, and no new one can be made.
  core::UserDefaults::standard().setString("Server_Port", "70000");
  ServerNetworkCenter::sharedInstance().disconnectToServer();
  ASSERT_TRUE(tapAlertButton("确定"));
  ASSERT_TRUE(runUntil([&] { return !visibleAlerts().empty(); }));
  EXPECT_EQ(visibleAlerts().back()->message(), PendingStaffRequests::NotConnectedText);
  EXPECT_TRUE(requests(MsgCancelGongGuanHuJiao).empty());
}

// A call tapped while the link's connection was still being made went into that connection: out
// late on its own if it came up, dropped unseen if not, its member held meanwhile. It is refused
// at the tap, nothing is written, and the guest is told that the link is being made.
TEST_F(MissViewControllerTest, ACallTappedWhileTheConnectionIsBeingMadeIsRefused) {
  ASSERT_NO_FATAL_FAILURE(openGrid());
  venue::SilentPort silent;
  ASSERT_TRUE(silent.isReady());
  core::UserDefaults::standard().setString("Server_Port", std::to_string(silent.port()));
  ServerNetworkCenter& link = ServerNetworkCenter::sharedInstance();
  link.initConnect();
  ASSERT_TRUE(link.canSend() && !link.getConnected());
  tap(*cell(0)->btnHuJiao());
  EXPECT_EQ(link.awaitedCount(), 0u);
  EXPECT_FALSE(PendingStaffRequests::shared().isOut(std::string("1001")));
  EXPECT_TRUE(alertSays(PendingStaffRequests::ConnectingText));
}

// The server back, a 呼叫 tapped while the tablet waited its turn said that the guest's network
// was down, and the link came only when the tablet's own wait was over.
TEST_F(MissViewControllerTest, ACallAfterAnOutageTriesTheLinkAtTheTap) {
  ASSERT_NO_FATAL_FAILURE(openGrid());
  ServerNetworkCenter& link = ServerNetworkCenter::sharedInstance();
  ASSERT_TRUE(server.setRefusing(true));
  server.resetConnection();
  wait(30.0);
  // Back right after an attempt failed, the tap half a second later; the clock then stands still.
  const uint32_t failures = link.backoff().failures();
  ASSERT_TRUE(runUntil([&] { return link.backoff().failures() > failures; }));
  ASSERT_TRUE(server.setRefusing(false));
  wait(0.5);
  tap(*cell(0)->btnHuJiao());
  EXPECT_TRUE(alertSays(PendingStaffRequests::ConnectingText));
  EXPECT_TRUE(support::runUntilClockHeld([&] { return link.isConnect(); }));
}

// Opened with no link, the grid stood empty ("1/0") with no word why, then said so in a pop-up
// though nothing on it had been tapped. It says so under the grid, and fills itself when the link
// comes back.
TEST_F(MissViewControllerTest, OpenedWithNoLinkItSaysSoAndFillsWhenTheLinkComes) {
  SocketDataHandle::sharedInstance();  // the decoder, which makes a lost link again, as at start
  ServerNetworkCenter::sharedInstance().initConnect();
  ASSERT_TRUE(runUntil([] { return ServerNetworkCenter::sharedInstance().isConnect(); }));
  core::UserDefaults::standard().setString("Server_Port", "70000");
  ServerNetworkCenter::sharedInstance().disconnectToServer();
  grid = std::dynamic_pointer_cast<MissViewController>(storyboard()->instantiate(OrderScreens::StaffGrid));
  nav = std::make_shared<ui::NavigationController>(std::make_shared<SongHome>());
  window().setRootViewController(nav);
  nav->pushViewController(grid, false);
  ASSERT_TRUE(runUntil([&] { return findViewByText(MissViewController::ListUnreadText) != nullptr; }));
  EXPECT_TRUE(visibleAlerts().empty());
  core::UserDefaults::standard().setString("Server_Port", std::to_string(server.port()));
  ASSERT_TRUE(runUntil([&] { return grid->gongGuanListArray().size() == 12; }));
}

// Every frame of the server trickling a byte each 2 s, the room state asked before the staff list:
// the list waited behind the room state's answer, which pushed its bound on, and the grid stood
// empty ("1/0") with nothing said until that answer's limit passed. It says the list is slow once
// the list's own bound has passed.
TEST_F(MissViewControllerTest, AListWaitingBehindATricklingAnswerIsSaidToBeSlow) {
  room.setSilent(MsgRoomStateAndInfo, true);
  room.setSilent(MsgGongGuanList, true);
  grid = std::dynamic_pointer_cast<MissViewController>(storyboard()->instantiate(OrderScreens::StaffGrid));
  ASSERT_NO_FATAL_FAILURE(showBehindTheRoomState(grid));
  ASSERT_TRUE(waitForRequests(MsgGongGuanList, 1));
  ASSERT_NO_FATAL_FAILURE(trickleRoomState());
  EXPECT_EQ(grid->lblListState()->text(), MissViewController::ListSlowText);
  EXPECT_FALSE(grid->lblListState()->isHidden());
}

// The staff list never answered: the link was made again past each bound and the list asked
// again, while the grid stood empty ("1/0") with no word. It says that the list did not come, that
// it is asked again once the link is back, and a list that comes ends it.
TEST_F(MissViewControllerTest, AListThatDidNotComeIsSaidAndAskedAgain) {
  room.setSilent(MsgGongGuanList, true);
  grid = std::dynamic_pointer_cast<MissViewController>(storyboard()->instantiate(OrderScreens::StaffGrid));
  ASSERT_NO_FATAL_FAILURE(showOnStack(std::make_shared<SongHome>(), grid));
  ASSERT_TRUE(waitForRequests(MsgGongGuanList, 1));
  core::UserDefaults::standard().setString("Server_Port", "70000");  // no new link for now
  wait(ServerNetworkCenter::kAnswerBound + 1);
  ASSERT_FALSE(ServerNetworkCenter::sharedInstance().isConnect());
  EXPECT_TRUE(findViewByText(MissViewController::ListUnreadText));
  EXPECT_EQ(pageText(), "1/0");

  core::UserDefaults::standard().setString("Server_Port", std::to_string(server.port()));
  ASSERT_TRUE(runUntil([&] { return requests(MsgGongGuanList).size() == 2; }));
  ASSERT_TRUE(runUntil([&] { return findViewByText(MissViewController::ListRereadingText) != nullptr; }));
  room.setSilent(MsgGongGuanList, false);
  server.closeConnection();
  ASSERT_TRUE(runUntil([&] { return grid->gongGuanListArray().size() == 12; }));
  EXPECT_TRUE(grid->lblListState()->isHidden());
}

// ---- The fold from the menu, frames and screenshots ----

class MissViewControllerScreens : public MissViewControllerTest,
                                  public ::testing::WithParamInterface<support::Device> {};

TEST_P(MissViewControllerScreens, FoldFromTheMenuFramesAndScreenshots) {
  setDevice(GetParam());
  auto menu = std::dynamic_pointer_cast<OrderMainViewController>(storyboard()->instantiate(OrderScreens::Menu));
  ASSERT_NO_FATAL_FAILURE(showOnStack(std::make_shared<SongHome>(), menu));
  tap(*menu->staffButton());
  wait(0.15);
  EXPECT_NE(screenshot("staff-fold-halfway"), nullptr);
  ASSERT_TRUE(runUntil([&] { return dynamic_cast<MissViewController*>(nav->topViewController()) != nullptr; }));
  grid = std::dynamic_pointer_cast<MissViewController>(nav->topViewController()->sharedController());
  ASSERT_TRUE(runUntil([&] { return grid->gongGuanListArray().size() == 12; }));
  wait(1.0);
  EXPECT_EQ(SocketDataHandle::sharedInstance().delegate(), grid.get());

  support::expectRect(grid->scrollView()->frame(), 12, 118, 1000, 470, "scroll view");
  support::expectRect(grid->gmGridView()->frame(), 0, 0, 1000, 470, "grid");
  support::expectRect(grid->backButton()->frame(), 20, 32, 110, 48, "back");
  support::expectRect(grid->upButton()->frame(), 312, 628, 130, 52, "previous");
  support::expectRect(grid->nextButton()->frame(), 582, 628, 130, 52, "next");
  support::expectRect(grid->lblCurrentPage()->frame(), 452, 632, 50, 44, "page");
  auto first = cell(0);
  EXPECT_EQ(first->frame().size, (gfx::Size{208, 395}));
  support::expectRect(first->btnHuJiao()->frame(), 24, 332, 160, 48, "action");
  support::expectRect(first->imgGongGuanZhaoPian()->frame(), 19, 14, 170, 213, "head");
  EXPECT_DOUBLE_EQ(cell(1)->frame().x() - first->frame().x(), 243);
  EXPECT_NE(screenshot("staff-grid"), nullptr);

  ASSERT_NO_FATAL_FAILURE(press(2, MsgGongGuanCurState, 1));
  wait(0.5);
  auto popover = grid->popoverController();
  ASSERT_NE(popover, nullptr);
  auto* reservation = dynamic_cast<SangWuYuYuePopViewController*>(popover->contentViewController().get());
  ASSERT_NE(reservation, nullptr);
  support::expectRect(reservation->view()->bounds(), 0, 0, 320, 480, "popover");
  support::expectRect(reservation->headPhoto()->frame(), 18, 18, 108, 135, "head");
  support::expectRect(reservation->slotButton(1)->frame(), 170, 20, 114, 46, "slot button");
  EXPECT_NE(screenshot("staff-reservation-popover"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Devices, MissViewControllerScreens,
                         ::testing::Values(support::Device::Standard, support::Device::LargeTablet),
                         deviceName);

}  // namespace
}  // namespace kt::order_test
