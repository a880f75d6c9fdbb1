#include "link/SocketDataHandle.h"

#include <algorithm>

#include "app/AlertViewQX.h"
#include "app/DataCenter.h"
#include "app/MixProgressHUD.h"
#include "link/BasketRecord.h"
#include "link/BasketStore.h"
#include "link/CancelGongGuanHuJiao.h"
#include "link/FoodTypeObject.h"
#include "link/GongGuanCurState.h"
#include "link/GongGuanHuJiao.h"
#include "link/GongGuanList.h"
#include "link/MsgCodes.h"
#include "link/OKFoodObject.h"
#include "link/OKPackChild.h"
#include "link/OKPackChildFood.h"
#include "link/OKSelectFoodObject.h"
#include "link/RoomOrder.h"
#include "link/RoomReplies.h"
#include "link/RoomRequests.h"
#include "link/ServerNetworkCenter.h"
#include "platform/core/LazyShared.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/core/ThreadCheck.h"
#include "platform/core/Timer.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "widgets/feedback/SNStatusBarNotification.h"

namespace kt {

namespace {

using Delegate = SocketDataHandleDelegate;

const char* const kConfirmInputAmount = "confirmInputAmount";
const char* const kOrderFailedText = "提交失败";

void showStrip() { SNStatusBarNotification::showCustomStatus(); }

void showConnectionText(const char* text) {
  SNStatusBarNotification::sharedInstance()->setOffLineStr(std::string(text));
  showStrip();
}

// Replies 107 and 108 reach the same slot.
void deliverPackChild(Delegate* delegate, std::optional<RoomReplies::PackChildReply> reply) {
  if (reply && delegate)
    delegate->socketDataHandleDidPackChild(std::move(reply->foods), reply->count, std::move(reply->groups));
}

// ---- A basket's record in the store ----
// {"booking", "lines" (the basket's lines), "stage" ("none", "confirmed", "out", "unknown"),
//  "order" (indices of the order's lines among "lines"), "billBefore" (the bill's counts),
//  "notice"}. No password and no ticket: they mean nothing after a restart.

core::Value basketRecord(const OKSelectFoodObject& basket) {
  const FolioList& lines = basket.foodSetArray();
  const RoomOrder& order = basket.order();
  core::Value record{core::Value::Dictionary{}};
  if (basket.Booking()) record.set("booking", core::Value(*basket.Booking()));
  record.set("lines", encodeFolioLines(lines));
  const char* stage = order.isOut()        ? "out"
                      : order.hasUnknown()  ? "unknown"
                      : order.isConfirmed() ? "confirmed"
                                            : "none";
  record.set("stage", core::Value(stage));
  core::Value::Array indices;
  for (const auto& line : order.lines()) {
    const auto at = std::find(lines.begin(), lines.end(), line);
    if (at != lines.end()) indices.push_back(core::Value(static_cast<int64_t>(at - lines.begin())));
  }
  record.set("order", core::Value(std::move(indices)));
  if (order.billBefore()) record.set("billBefore", encodeBillCounts(*order.billBefore()));
  if (basket.orderNotice()) record.set("notice", core::Value(*basket.orderNotice()));
  return record;
}

}  // namespace

SocketDataHandle& SocketDataHandle::sharedInstance() { return core::LazyShared<SocketDataHandle>::instance(); }

void SocketDataHandle::resetSharedInstanceForTesting() {
  core::LazyShared<SocketDataHandle>::reset();
  // The next test has a data folder of its own.
  BasketStore::resetSharedInstanceForTesting();
}

SocketDataHandle::SocketDataHandle() {
  m_observation = std::make_unique<core::Observation>(
      core::NotificationCenter::defaultCenter(), kDataCenterNotification, nullptr,
      [this](const core::Notification& notification) { didReceiveDataFromSocket(notification); });
  m_endObservation = std::make_unique<core::Observation>(
      core::NotificationCenter::defaultCenter(), ui::Application::WillTerminateNotification, nullptr,
      [this](const core::Notification&) { saveBaskets(); });
}

SocketDataHandle::~SocketDataHandle() {
  if (m_retryTimer) m_retryTimer->invalidate();
  m_observation.reset();
  m_endObservation.reset();
}

void SocketDataHandle::setDelegate(SocketDataHandleDelegate* delegate) {
  KT_ASSERT_MAIN_THREAD();
  m_delegate = delegate ? delegate->weakPtr() : nullptr;
  // An outcome found while the guest was among the songs is told on the first food screen shown,
  // once it is in front.
  if (delegate && m_untoldOutcome && !ServerNetworkCenter::sharedInstance().isLeft())
    core::RunLoop::current().performBlock([self = m_weakFactory.weakPtr(), screen = delegate->weakPtr()] {
      if (!self || !screen || !self->m_untoldOutcome || ServerNetworkCenter::sharedInstance().isLeft()) return;
      const UntoldOutcome outcome = *std::exchange(self->m_untoldOutcome, std::nullopt);
      showOutcome(outcome.accepted, outcome.notice);
    });
}

std::shared_ptr<OKSelectFoodObject> SocketDataHandle::getTmpSelectFood() {
  const Text& room = DataCenter::sharedInstance().roomNo();
  // No room is bound yet: there is no basket to key.
  if (!room) return nullptr;
  auto& basket = m_tmpSelectDict[*room];
  if (!basket) basket = restoredBasket(*room);
  return basket;
}

std::shared_ptr<OKSelectFoodObject> SocketDataHandle::restoredBasket(const std::string& room) {
  auto basket = std::make_shared<OKSelectFoodObject>();
  const std::optional<core::Value> record = BasketStore::sharedInstance().load(room);
  if (!record) return basket;
  FolioList lines = decodeFolioLines((*record)["lines"]);
  if ((*record)["booking"].isString()) basket->setBooking((*record)["booking"].stringValue());
  const std::string stage = (*record)["stage"].stringValue();
  std::optional<std::string> notice;
  if ((*record)["notice"].isString()) notice = (*record)["notice"].stringValue();
  if ((stage == "out" || stage == "unknown") && (*record)["billBefore"].isArray()) {
    // The order may or may not have been taken: it is looked up on the bill once the link is up.
    FolioList orderLines;
    const core::Value& indices = (*record)["order"];
    for (size_t i = 0; i < indices.size(); ++i) {
      const int64_t at = indices.at(i).integerValue();
      if (at >= 0 && static_cast<size_t>(at) < lines.size() &&
          std::find(orderLines.begin(), orderLines.end(), lines[static_cast<size_t>(at)]) == orderLines.end())
        orderLines.push_back(lines[static_cast<size_t>(at)]);
    }
    basket->order().restoreUnknown(std::move(orderLines), decodeBillCounts((*record)["billBefore"]));
    if (basket->order().hasUnknown()) notice = OrderUnknownText;
  } else if (stage == "confirmed") {
    // The program stopped before the bill before the order came: nothing was ordered.
    notice = OrderNotSentText;
  }
  basket->foodSetArray() = std::move(lines);
  basket->setOrderNotice(std::move(notice));
  KT_LOG("room %s: the basket kept at the last stop is back (%zu lines%s)", room.c_str(),
         basket->foodSetArray().size(), basket->order().hasUnknown() ? ", an order of unknown outcome" : "");
  return basket;
}

void SocketDataHandle::saveBaskets() {
  if (m_tmpSelectDict.empty()) return;
  BasketStore& store = BasketStore::sharedInstance();
  // The store writes a record only when it differs from the one it holds.
  for (const auto& [room, basket] : m_tmpSelectDict)
    if (basket) store.save(room, basketRecord(*basket));
}

void SocketDataHandle::bookingCame(const std::string& booking) {
  auto basket = getTmpSelectFood();
  if (!basket || booking.empty()) return;
  if (basket->Booking() != std::optional<std::string>(booking) && !basket->isOrderPending()) {
    // A basket of the room's previous booking is not this one's guests'. One whose order is on
    // its way waits for the order's answer; the next room state empties it.
    if (basket->Booking()) {
      KT_LOG("room %s: a new booking; the basket of the one before is emptied",
             DataCenter::sharedInstance().roomNo()->c_str());
      *basket = OKSelectFoodObject();
    }
    basket->setBooking(booking);
  }
  // A basket kept at the last stop with an order of unknown outcome: the room is bound and the
  // link up, so the order is looked up now.
  lookUpUnknownOrder();
}

bool SocketDataHandle::reconnectPending() const { return m_retryTimer && m_retryTimer->isValid(); }

void SocketDataHandle::didReceiveDataFromSocket(const core::Notification& notification) {
  dispatch(notification.userInfo[kBusCodeKey].stringValue(), notification.userInfo[kBusDetailKey].stringValue());
}

void SocketDataHandle::dispatch(const std::string& code, const std::string& detail) {
  KT_ASSERT_MAIN_THREAD();
  handle(code, detail);
  // A reply or a connection change may have changed a basket or its order, and so may have the
  // screen that posted a basket change ("updateData"): the records are written now.
  saveBaskets();
}

void SocketDataHandle::handle(const std::string& code, const std::string& detail) {
  if (code == kConfirmInputAmount) {
    if (auto* delegate = answering(&Delegate::socketDataHandleDidConfirmInputAmount))
      delegate->socketDataHandleDidConfirmInputAmount();
  } else if (code == kBusCodeSystemMessage) {
    handleSystemMessage(detail);
  } else if (code == kBusCodeTcpMessage) {
    handleReply(detail);
  }
}

void SocketDataHandle::ordersLost() {
  // What still awaits its answer went on the connection being made now (a look-up written while
  // connecting): it stays. Everything else went on a connection that is gone.
  const ServerNetworkCenter& link = ServerNetworkCenter::sharedInstance();
  bool ended = false;
  bool unknown = false;
  bool notSent = false;
  for (auto& [room, basket] : m_tmpSelectDict) {
    if (!basket) continue;
    RoomOrder& order = basket->order();
    if (order.isConfirmed() && !link.isAwaited(order.confirmTicket())) {
      KT_LOG("room %s: the link went before the bill before the order came: nothing is ordered", room.c_str());
      order.dropConfirmation();
      basket->setOrderNotice(std::string(OrderNotSentText));
      notSent = true;
    }
    if (order.isLookingUp() && !link.isAwaited(order.lookupTicket())) order.lookupLost();
    if (!order.isOut() || link.isAwaited(order.orderTicket())) continue;
    if (order.lost()) {
      KT_LOG("room %s: the link went while an order was out; it is looked up on the bill", room.c_str());
      basket->setOrderNotice(std::string(OrderUnknownText));
      unknown = true;
    } else {
      KT_LOG("room %s: the link went while an order was out, before the bill before it came; its answer will "
             "not come", room.c_str());
      basket->setOrderNotice(std::string(OrderAnswerLostText));
      ended = true;
    }
  }
  if (ended) {
    tellOrderOutcome(false, OrderLostNotice);
  } else if (unknown) {
    tellOrderOutcome(false, OrderUnknownNotice);
  } else if (notSent) {
    tellOrderOutcome(false, OrderNotSentNotice);
  }
}

void SocketDataHandle::tellOrderOutcome(bool accepted, const char* notice) {
  // The guest is among the songs: the basket tells it at the next visit. Otherwise whichever food
  // screen is shown tells it (a pop-up or the package chooser in front included), unless the
  // screen taking the replies tells it itself.
  if (ServerNetworkCenter::sharedInstance().isLeft()) {
    m_untoldOutcome = UntoldOutcome{accepted, notice};
    return;
  }
  m_untoldOutcome.reset();
  SocketDataHandleDelegate* screen = m_delegate.get();
  if (screen && screen->showsOrderOutcome) return;
  showOutcome(accepted, notice);
}

void SocketDataHandle::showOutcome(bool accepted, const char* notice) {
  if (accepted) {
    MixProgressHUD::showSuccess(std::string(notice));
  } else {
    MixProgressHUD::showError(std::string(notice));
  }
}

SocketDataHandle::OrderPlacing SocketDataHandle::placeOrder(const std::string& password) {
  auto basket = getTmpSelectFood();
  if (!basket || basket->isOrderPending() || basket->foodSetArray().empty()) return OrderPlacing::Nothing;
  ServerNetworkCenter& link = ServerNetworkCenter::sharedInstance();
  if (!link.getConnected()) return OrderPlacing::NotConnected;
  RoomOrder& order = basket->order();
  // The confirmation covers the lines in the basket now, and no line added later.
  FolioList lines;
  for (const auto& line : basket->foodSetArray())
    if (line) lines.push_back(line);
  // The order waits for the room's bill, on this connection: its answer is the bill before the
  // order, and, with lines of unknown outcome, the look-up's answer too (a look-up out already
  // serves for both).
  uint64_t billTicket = order.isLookingUp() ? order.lookupTicket() : RoomRequests::send(RoomRequests::folio());
  if (!link.isAwaited(billTicket)) return OrderPlacing::NotConnected;
  // A guest who leaves for the songs now keeps the link until the order has its answer.
  link.holdForOrder(billTicket);
  order.confirm(std::move(lines), password, billTicket);
  saveBaskets();
  return order.hasUnknown() ? OrderPlacing::LookingUp : OrderPlacing::Sent;
}

void SocketDataHandle::sendOrder(OKSelectFoodObject& basket, const BillCounts& billBefore) {
  RoomOrder& order = basket.order();
  const std::string password = order.password();
  // The confirmed lines still in the basket: a line of unknown outcome found on the bill has left.
  FolioList lines;
  for (const auto& line : order.confirmedLines())
    if (std::find(basket.foodSetArray().begin(), basket.foodSetArray().end(), line) != basket.foodSetArray().end())
      lines.push_back(line);
  if (lines.empty()) {
    order.dropConfirmation();
    return;
  }
  // Marked before it is written, so that a link lost in the write itself ends it too.
  order.written(lines, billBefore);
  const uint64_t orderTicket =
      RoomRequests::send(RoomRequests::confirmInputFood(password, RoomOrder::amountText(lines), lines));
  if (basket.isOrderOut()) order.setOrderTicket(orderTicket);
}

bool SocketDataHandle::lookUpUnknownOrder() {
  auto basket = getTmpSelectFood();
  if (!basket || !basket->order().hasUnknown()) return false;
  if (basket->order().isLookingUp()) return true;
  ServerNetworkCenter& link = ServerNetworkCenter::sharedInstance();
  if (!link.canSend()) return false;
  const uint64_t ticket = RoomRequests::send(RoomRequests::folio());
  if (!link.isAwaited(ticket)) return false;
  KT_LOG("the order whose answer was lost is looked up on the bill");
  basket->order().lookingUp(ticket);
  return true;
}

void SocketDataHandle::billCame(const std::vector<std::string>& parts) {
  const uint64_t ticket = ServerNetworkCenter::sharedInstance().answeringTicket();
  if (ticket == 0) return;
  const RoomReplies::FolioReply reply = RoomReplies::folio(parts);
  // A bill is read whole or not at all: a refusal or a reply cut before its lines says nothing.
  const bool good = !reply.failed && RoomReplies::partIs(parts, 2, "0") && parts.size() >= RoomReplies::FolioLinesStart;
  const BillCounts bill = good ? RoomOrder::countsOf(reply.lines) : BillCounts();
  for (auto& [room, basket] : m_tmpSelectDict) {
    if (!basket) continue;
    RoomOrder& order = basket->order();
    const bool confirmation = order.isConfirmed() && order.confirmTicket() == ticket;
    FolioList settled;
    bool found = false;
    const RoomOrder::Settled settledHow = order.billCame(ticket, good, bill, &settled);
    switch (settledHow) {
      case RoomOrder::Settled::Nothing:
        break;
      case RoomOrder::Settled::Accepted:
        KT_LOG("room %s: the order whose answer was lost is on the bill: it was taken", room.c_str());
        basket->removeLines(settled);
        basket->setOrderNotice(std::nullopt);
        if (!ServerNetworkCenter::sharedInstance().isLeft()) RoomRequests::send(RoomRequests::roomStateAndInfo());
        tellOrderOutcome(true, OrderAcceptedNotice);
        found = true;
        break;
      case RoomOrder::Settled::NotOnBill:
        KT_LOG("room %s: the order whose answer was lost is not on the bill", room.c_str());
        // Confirmed again: its lines go out with the rest, as any line.
        if (confirmation) order.orderedAgain();
        break;
      case RoomOrder::Settled::Unreadable:
        KT_LOG("room %s: the bill could not be read to look the order up", room.c_str());
        break;
    }
    if (confirmation) {
      if (getTmpSelectFood() != basket) {
        // The tablet was bound to another room meanwhile: the order would go out for that room.
        KT_LOG("room %s: the room changed before the bill before the order came: nothing is ordered", room.c_str());
        order.dropConfirmation();
        basket->setOrderNotice(std::string(OrderNotSentText));
      } else if (!good) {
        // No bill before it, no order: nothing went out, and the guest may try again.
        KT_LOG("room %s: the bill before the order could not be read: nothing is ordered", room.c_str());
        order.dropConfirmation();
        basket->setOrderNotice(std::string(OrderLookupFailedText));
      } else {
        KT_LOG("room %s: the bill before the order has come, %.1f ms after the confirmation", room.c_str(),
               order.msSinceConfirmed());
        sendOrder(*basket, bill);
      }
    }
    auto* delegate = answering(&Delegate::socketDataHandleDidLookUpOrder);
    if (delegate && (settledHow != RoomOrder::Settled::Nothing || confirmation))
      delegate->socketDataHandleDidLookUpOrder(found);
  }
}

void SocketDataHandle::handleSystemMessage(const std::string& detail) {
  // Either notice means the connection an order went on is gone (a new connection replaces the
  // old one, whether or not its loss was posted), and before any screen hears of it.
  if (detail == kBusServerConnected || detail == kBusServerDidDisconnect) ordersLost();
  const bool reconnected = m_hadConnection;
  if (detail == kBusServerConnected || detail == kBusServerDidDisconnect) m_hadConnection = true;
  if (detail == kBusServerDidDisconnect && ServerNetworkCenter::sharedInstance().isLeft()) {
    // The guest left the link for the songs and it has been closed: it stays closed, and the
    // strip, put away then, stays away.
    m_wasConnected = false;
    if (m_retryTimer) m_retryTimer->invalidate();
    return;
  }
  if (detail == kBusServerConnected) {
    m_wasConnected = true;
    if (m_retryTimer) m_retryTimer->invalidate();
    showConnectionText("已连接");
    if (auto* delegate = answering(&Delegate::serverConnect)) delegate->serverConnect(*this, true);
    // The room's state (what it has consumed) may have changed while the link was down: the room
    // bars show it read again. (The screens read it as they open on the first connection.)
    if (reconnected && DataCenter::sharedInstance().roomNo() && !ServerNetworkCenter::sharedInstance().isLeft())
      RoomRequests::send(RoomRequests::roomStateAndInfo());
    // An order whose answer was lost is looked up as soon as a link is up.
    lookUpUnknownOrder();
  } else if (detail == kBusServerDidDisconnect) {
    const bool wasConnected = m_wasConnected;
    m_wasConnected = false;
    showConnectionText("断开连接");
    if (auto* delegate = answering(&Delegate::serverConnect)) {
      // That screen decides about the connection now: drop a retry still waiting.
      if (m_retryTimer) m_retryTimer->invalidate();
      delegate->serverConnect(*this, false);
    } else if (wasConnected) {
      // A connection that was up: open it again at once, or when its turn comes after a failure.
      ServerNetworkCenter::sharedInstance().initConnect();
    } else if (!reconnectPending()) {
      // An attempt that never connected: try again after a pause, so that a venue server that
      // is down is not hammered and the run loop stays free.
      m_retryTimer = core::Timer::scheduled(kRetryDelay, false, [this](core::Timer&) { reconnect(); });
    }
  }
  // "clientConnected" and "clientDidDisconnect": the venue-client link asks nothing of us.
}

void SocketDataHandle::reconnect() {
  m_retryTimer.reset();
  // A screen that took connection changes meanwhile decides for itself; a link the guest left
  // for the songs stays closed until a food screen uses it again.
  if (answering(&Delegate::serverConnect) || ServerNetworkCenter::sharedInstance().isLeft()) return;
  ServerNetworkCenter::sharedInstance().initConnect();
}

void SocketDataHandle::handleReply(const std::string& detail) {
  const ReplyParts parts = RoomReplies::split(detail);
  const size_t c = parts.size();

  switch (RoomReplies::code(parts)) {
    case MsgSysDate: {
      if (c < 5) {
        KT_LOG("系统日期数据错误");
        return;
      }
      UserInfo::sharUserInfo().setSysTime(parts[4]);
      SNStatusBarNotification::sharedInstance()->setWifiStr("系统日期：" + parts[4]);
      showStrip();
      return;
    }
    case MsgBindClient:
      if (auto* delegate = answering(&Delegate::boundClient)) delegate->boundClient(*this, parts);
      return;
    case MsgFoodCategory: {
      FoodTypeList categories = RoomReplies::foodCategories(parts);
      auto* delegate = answering(&Delegate::socketDataHandleDidCategory);
      if (!categories.empty() && delegate) delegate->socketDataHandleDidCategory(std::move(categories));
      return;
    }
    case MsgFoodList:
      if (auto* delegate = answering(&Delegate::socketDataHandleDidFoodList))
        delegate->socketDataHandleDidFoodList(RoomReplies::foods(parts));
      return;
    case MsgSelectFood: {
      auto basket = getTmpSelectFood();
      if (!basket) return;
      basket->setErrorCode(RoomReplies::part(parts, 2));
      basket->setErrorMsg(RoomReplies::part(parts, 3));
      if (basket->ErrorCode() == std::optional<std::string>("1")) {
        setMsg(basket->ErrorMsg().value_or(std::string()))->show();
        return;
      }
      basket->setHasMultFreeItems(RoomReplies::part(parts, 4));
      basket->setMultFreeCount(RoomReplies::part(parts, 5));
      basket->setMultFreeItemsSetID(RoomReplies::part(parts, 6));
      basket->setGroupID(RoomReplies::part(parts, 7));
      basket->setDataCount(RoomReplies::part(parts, 8));
      FolioLines lines = RoomReplies::selectedFoodLines(parts, basket->GroupID(), m_addInfo,
                                                        DataCenter::sharedInstance().printId());
      if (auto* delegate = answering(&Delegate::socketDataHandleDidSelectFood)) {
        delegate->socketDataHandleDidSelectFood(std::move(lines));
      } else {
        KT_LOG("a price answer, but no dish popover is open: the basket stays");
      }
      return;
    }
    case MsgAddInfoOfFood: {
      auto options = RoomReplies::addInfoOfFood(parts);
      auto* delegate = answering(&Delegate::socketDataHandleDidAddInfoOfFood);
      if (options && delegate) delegate->socketDataHandleDidAddInfoOfFood(std::move(*options));
      return;
    }
    case MsgPackChild: {
      if (RoomReplies::partIs(parts, 2, "1")) {
        ui::AlertView::create("提示信息", RoomReplies::part(parts, 3).value_or(std::string()), nullptr,
                              std::string("确定"))
            ->show();
        return;
      }
      deliverPackChild(answering(&Delegate::socketDataHandleDidPackChild), RoomReplies::packChild(parts));
      return;
    }
    case MsgMultFreeItems: {
      auto basket = getTmpSelectFood();
      deliverPackChild(answering(&Delegate::socketDataHandleDidPackChild),
                       RoomReplies::multFreeItems(parts, basket ? basket->MultFreeCount() : Text()));
      return;
    }
    case MsgConfirmInputFood: {
      // The basket whose order this reply answers: by the order's own ticket alone.
      const uint64_t ticket = ServerNetworkCenter::sharedInstance().answeringTicket();
      std::shared_ptr<OKSelectFoodObject> basket;
      for (const auto& [room, other] : m_tmpSelectDict)
        if (!basket && other && other->isOrderOut() && ticket != 0 && other->order().orderTicket() == ticket)
          basket = other;
      if (!basket) {
        // Nothing of ours awaits it: no screen may take it for the answer to an order.
        KT_LOG("reply 114 (result \"%s\"), but no order is out: the basket stays",
               RoomReplies::part(parts, 2).value_or("").c_str());
        return;
      }
      auto* delegate = answering(&Delegate::socketDataHandleDidConfirmInputFood);
      if (RoomReplies::partIs(parts, 2, "0")) {
        // Only a confirmed order leaves the basket, and only the lines it carried: a line put in
        // the basket while the answer was awaited has not been ordered.
        basket->orderAccepted();
        // The room's consumption has grown: the room bars ask for it again (reply 119).
        if (!ServerNetworkCenter::sharedInstance().isLeft()) RoomRequests::send(RoomRequests::roomStateAndInfo());
        tellOrderOutcome(true, OrderAcceptedNotice);
        if (delegate) delegate->socketDataHandleDidConfirmInputFood(std::string());
        return;
      }
      // Anything else is a failure and keeps the basket; "" would read as success, so a reply
      // without a message gets one.
      Text message = RoomReplies::part(parts, 3);
      if (!message || message->empty()) message = kOrderFailedText;
      // Kept for the basket screen too, which takes it when it shows it: the screen that sent
      // the order may have gone, and the guest then hears of it at the next visit.
      basket->setOrderNotice(*message);
      basket->orderEnded();
      tellOrderOutcome(false, OrderRefusedNotice);
      if (delegate) delegate->socketDataHandleDidConfirmInputFood(message);
      return;
    }
    case MsgFolio:
      // The bill screen reads its own bill; here only those asked for an order.
      billCame(parts);
      return;
    case MsgRoomStateAndInfo: {
      if (c >= 27) {
        DataCenter& room = DataCenter::sharedInstance();
        room.setMasterID(parts[7]);
        bookingCame(parts[7]);
        room.setReceiveClerk(parts[13]);
        room.setConsumeMoney(parts[26]);
        KT_LOG("%s,%s", parts[13].c_str(), parts[26].c_str());
      }
      if (auto* delegate = answering(&Delegate::socketDataHandleDidRoomStateAndInfo))
        delegate->socketDataHandleDidRoomStateAndInfo();
      return;
    }
    case MsgGongGuanList:
      if (auto* delegate = answering(&Delegate::socketDataHandleDidGongGuanList);
          RoomReplies::partIs(parts, 2, "0") && delegate)
        delegate->socketDataHandleDidGongGuanList(RoomReplies::gongGuanList(parts));
      return;
    case MsgGongGuanHuJiao:
    case MsgCancelGongGuanHuJiao: {
      const bool cancel = RoomReplies::code(parts) == MsgCancelGongGuanHuJiao;
      if (cancel) {
        std::string all = "(";
        for (size_t i = 0; i < c; ++i) all += (i ? ", \"" : "\"") + parts[i] + "\"";
        KT_LOG("%s)", all.c_str());
      }
      if (RoomReplies::partIs(parts, 2, "1")) {
        setMsg(RoomReplies::part(parts, 3).value_or(std::string()))->show();
        return;
      }
      if (cancel) {
        if (auto* delegate = answering(&Delegate::socketDataHandleDidCancelGongGuanHuJiao))
          delegate->socketDataHandleDidCancelGongGuanHuJiao(RoomReplies::cancelGongGuanHuJiao(parts));
      } else if (auto* delegate = answering(&Delegate::socketDataHandleDidGongGuanHuJiao)) {
        delegate->socketDataHandleDidGongGuanHuJiao(RoomReplies::gongGuanHuJiao(parts));
      }
      return;
    }
    case MsgGongGuanCurState: {
      if (RoomReplies::partIs(parts, 2, "0")) {
        // A state cut short is no state: nothing is delivered.
        auto state = RoomReplies::gongGuanCurState(parts);
        auto* delegate = answering(&Delegate::socketDataHandleDidGongGuanCurState);
        if (state && delegate) delegate->socketDataHandleDidGongGuanCurState(std::move(state));
      } else if (RoomReplies::partIs(parts, 2, "1")) {
        MixProgressHUD::showError(RoomReplies::part(parts, 3));
        if (auto* delegate = answering(&Delegate::socketDataHandleDidGongGuanCurState))
          delegate->socketDataHandleDidGongGuanCurState(nullptr);
      }
      return;
    }
    case MsgGongGuanYuYue:
      if (auto* delegate = answering(&Delegate::socketDataHandleDidGongGuanYuYue))
        delegate->socketDataHandleDidGongGuanYuYue(RoomReplies::partIs(parts, 2, "0"));
      return;
    case MsgCancelGongGuanYuYue:
      if (auto* delegate = answering(&Delegate::socketDataHandleDidCancelGongGuanYuYue))
        delegate->socketDataHandleDidCancelGongGuanYuYue(RoomReplies::partIs(parts, 2, "0"));
      return;
    default:
      // 101, 102, 110 to 113, 115 to 118, 148 and anything unknown.
      return;
  }
}

}  // namespace kt
