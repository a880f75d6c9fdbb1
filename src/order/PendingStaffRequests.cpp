#include "order/PendingStaffRequests.h"

#include <algorithm>

#include "app/AlertViewQX.h"
#include "app/DataCenter.h"
#include "app/MixProgressHUD.h"
#include "link/GongGuanList.h"
#include "link/MsgCodes.h"
#include "link/RoomReplies.h"
#include "link/RoomRequests.h"
#include "link/ServerNetworkCenter.h"
#include "order/OrderParsing.h"
#include "platform/core/LazyShared.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/ThreadCheck.h"
#include "platform/core/Value.h"
#include "platform/ui/AlertView.h"

namespace kt {

PendingStaffRequests& PendingStaffRequests::shared() { return core::LazyShared<PendingStaffRequests>::instance(); }

void PendingStaffRequests::resetSharedForTesting() { core::LazyShared<PendingStaffRequests>::reset(); }

bool PendingStaffRequests::isRefusedCallOrCancel(const std::string& frameText) {
  const ReplyParts parts = RoomReplies::split(frameText);
  const int code = RoomReplies::code(parts);
  return (code == MsgGongGuanHuJiao || code == MsgCancelGongGuanHuJiao) && RoomReplies::partIs(parts, 2, "1");
}

void PendingStaffRequests::showCallTaken(GongGuanList& member) {
  if (textIs(member.State(), "3")) return;
  const int32_t waiting = core::parseInt(member.CallCount().value_or(std::string()));
  member.setCallCount(std::to_string(std::max(waiting, 0) + 1));
  member.setState(std::string("3"));
}

bool PendingStaffRequests::makesStatesStale(const core::Notification& notification) {
  const std::string code = notification.userInfo[kBusCodeKey].stringValue();
  const std::string detail = notification.userInfo[kBusDetailKey].stringValue();
  return (code == kBusCodeSystemMessage && detail == kBusServerConnected) ||
         (code == kBusCodeTcpMessage && isRefusedCallOrCancel(detail));
}

PendingStaffRequests::PendingStaffRequests()
    : m_observation(std::make_unique<core::Observation>(
          core::NotificationCenter::defaultCenter(), kDataCenterNotification, nullptr,
          [this](const core::Notification& notification) { heard(notification); })) {}

PendingStaffRequests::~PendingStaffRequests() = default;

bool PendingStaffRequests::holds(const Out& out) { return !out.answered || out.question != 0; }

void PendingStaffRequests::prune() { m_out.remove_if([](const Out& o) { return !holds(o); }); }

bool PendingStaffRequests::connectedOrSaySo() {
  ServerNetworkCenter& link = ServerNetworkCenter::sharedInstance();
  if (link.getConnected()) return true;
  // A guest's tap: the link is tried now, whatever the back-off stands at; an attempt under way
  // is joined. Nothing says the guest's own network is down while the link is being made.
  link.connectForGuest();
  setMsg(link.canSend() ? ConnectingText : NotConnectedText)->show();
  return false;
}

bool PendingStaffRequests::send(const RoomRequest& request, const Text& member) {
  KT_ASSERT_MAIN_THREAD();
  prune();
  // Written on no connection, the request would be dropped unseen; written into one still being
  // made, it would go out whenever that connection comes up, or be dropped with it unseen.
  if (!connectedOrSaySo()) return false;
  const uint64_t ticket = RoomRequests::send(request);
  if (ticket != 0) m_out.push_back({ticket, member.value_or(std::string())});
  // A guest who leaves for the songs now does not make the tablet give up the request itself: the
  // link stays until its answer (or its bound).
  ServerNetworkCenter::sharedInstance().keepFor(ticket);
  return true;
}

bool PendingStaffRequests::isOut(const Text& member) const {
  const std::string id = member.value_or(std::string());
  return std::any_of(m_out.begin(), m_out.end(), [&](const Out& o) { return o.member == id && holds(o); });
}

bool PendingStaffRequests::refuseWhileOut(const Text& member) const {
  if (!isOut(member)) return false;
  MixProgressHUD::showError(std::string(BusyText));
  return true;
}

Text PendingStaffRequests::answeringMember() const {
  const uint64_t answering = ServerNetworkCenter::sharedInstance().answeringTicket();
  if (answering == 0) return std::nullopt;
  for (const Out& o : m_out)
    if (o.ticket == answering) return o.member;
  return std::nullopt;
}

uint64_t PendingStaffRequests::askAfterAnswer(const RoomRequest& question) {
  KT_ASSERT_MAIN_THREAD();
  const uint64_t answering = ServerNetworkCenter::sharedInstance().answeringTicket();
  const uint64_t ticket = RoomRequests::send(question);
  if (answering == 0 || ticket == 0) return ticket;
  for (Out& o : m_out)
    if (o.ticket == answering) o.question = ticket;
  return ticket;
}

void PendingStaffRequests::heard(const core::Notification& notification) {
  const std::string code = notification.userInfo[kBusCodeKey].stringValue();
  const std::string detail = notification.userInfo[kBusDetailKey].stringValue();
  if (code == kBusCodeSystemMessage) {
    // A lost link, or a new one in place of the old, ends what was out on the old one: its answer
    // never comes. What was written while the new one was being made is answered on it.
    if (detail == kBusServerDidDisconnect || detail == kBusServerConnected) {
      const ServerNetworkCenter& link = ServerNetworkCenter::sharedInstance();
      bool unanswered = false;
      m_out.remove_if([&](const Out& o) {
        if (link.isAwaited(o.answered ? o.question : o.ticket)) return false;
        unanswered = unanswered || !o.answered;
        return true;
      });
      // The member is free at once; the guest learns why nothing came (the state the screens read
      // on the next connection shows whether the server took it).
      if (unanswered) setMsg(LostText)->show();
    }
    return;
  }
  if (code != kBusCodeTcpMessage || m_out.empty()) return;
  const uint64_t answering = ServerNetworkCenter::sharedInstance().answeringTicket();
  if (answering == 0) return;
  // The state asked after an answer has come (or failed): what it shows is shown.
  m_out.remove_if([&](const Out& o) { return o.question == answering; });
  auto it = std::find_if(m_out.begin(), m_out.end(), [&](const Out& o) { return o.ticket == answering; });
  if (it == m_out.end()) return;
  const ReplyParts parts = RoomReplies::split(detail);
  const int replyCode = RoomReplies::code(parts);
  if ((replyCode == MsgGongGuanYuYue || replyCode == MsgCancelGongGuanYuYue) && !RoomReplies::partIs(parts, 2, "0")) {
    const Text message = RoomReplies::part(parts, 3);
    setMsg(message && !message->empty() ? *message : std::string(ReservationRefusedText))->show();
  }
  // Answered, refused or not: the screen that takes the answer shows the new state now or asks
  // for it (askAfterAnswer), whether it hears the answer before or after this record; a refusal
  // reaches no screen, and leaves nothing to wait for.
  it->answered = true;
}

}  // namespace kt
