#include "order/PendingStaffRequests.h"

#include <algorithm>

#include "app/DataCenter.h"
#include "app/MixProgressHUD.h"
#include "link/MsgCodes.h"
#include "link/RoomReplies.h"
#include "link/RoomRequests.h"
#include "link/ServerNetworkCenter.h"
#include "platform/core/LazyShared.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/ThreadCheck.h"

namespace kt {

PendingStaffRequests& PendingStaffRequests::shared() { return core::LazyShared<PendingStaffRequests>::instance(); }

PendingStaffRequests::PendingStaffRequests()
    : m_observation(std::make_unique<core::Observation>(
          core::NotificationCenter::defaultCenter(), kDataCenterNotification, nullptr,
          [this](const core::Notification& notification) { heard(notification); })) {}

PendingStaffRequests::~PendingStaffRequests() = default;

void PendingStaffRequests::send(const RoomRequest& request, const Text& member) {
  KT_ASSERT_MAIN_THREAD();
  const uint64_t ticket = RoomRequests::send(request);
  if (ticket != 0) m_out.push_back({ticket, member.value_or(std::string()), false});
}

bool PendingStaffRequests::isOut(const Text& member) const {
  const std::string id = member.value_or(std::string());
  return std::any_of(m_out.begin(), m_out.end(), [&](const Out& o) { return o.member == id; });
}

bool PendingStaffRequests::refuseWhileOut(const Text& member) const {
  if (!isOut(member)) return false;
  MixProgressHUD::showError(std::string(BusyText));
  return true;
}

void PendingStaffRequests::answerShown() {
  const uint64_t answering = ServerNetworkCenter::sharedInstance().answeringTicket();
  m_out.remove_if([&](const Out& o) { return o.ticket == answering; });
}

void PendingStaffRequests::heard(const core::Notification& notification) {
  const std::string code = notification.userInfo[kBusCodeKey].stringValue();
  const std::string detail = notification.userInfo[kBusDetailKey].stringValue();
  if (code == kBusCodeSystemMessage) {
    if (detail == kBusServerDidDisconnect || detail == kBusServerConnected) m_out.clear();
    return;
  }
  if (code != kBusCodeTcpMessage || m_out.empty()) return;
  const ReplyParts parts = RoomReplies::split(detail);
  const bool succeeded = RoomReplies::partIs(parts, 2, "0");
  const int replyCode = RoomReplies::code(parts);
  // A list or a state applied shows what every answered request changed.
  if (succeeded && (replyCode == MsgGongGuanList || replyCode == MsgGongGuanCurState))
    m_out.remove_if([](const Out& o) { return o.answered; });
  const uint64_t answering = ServerNetworkCenter::sharedInstance().answeringTicket();
  auto it = std::find_if(m_out.begin(), m_out.end(), [&](const Out& o) { return o.ticket == answering; });
  if (it == m_out.end()) return;
  if (succeeded) {
    it->answered = true;
  } else {
    // Refused: nothing changed, so there is nothing to wait for.
    m_out.erase(it);
  }
}

}  // namespace kt
