#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "app/RecordField.h"

namespace core {
class Notification;
class Observation;
}  // namespace core

namespace kt {

class GongGuanList;
struct RoomRequest;

// The staff requests (a call, its cancel, a reservation, its cancel) that are out for a member,
// for the staff screens to hold back a second one while the first has not yet shown what it
// changed: a second call or cancel would be sent twice, and its refusal ("已经呼叫过了", "没有呼叫
// 记录") shown for a request that worked. Every staff screen asks the same record, so a request
// sent from one counts on the others too.
//
// Replies carry no member: the record tells whose request the reply being handled answers
// (answeringMember), so that a screen changes that member and no other.
//
// A request is out from its sending until its answer, and no longer when the screen that takes
// the answer shows the member's new state at once, or when no screen will ask for it. A screen
// that asks for the new state at the answer (askAfterAnswer) holds the member until the reply to
// that question. A refused answer ends it at once, as does losing the link or a new connection
// in place of the one it went on (its answer never comes): the guest is told then that it was not
// answered (LostText). Its answer has the link's bound (ServerNetworkCenter::kAnswerBound), past
// which the link counts as lost. A request goes out only on a connection that is up: one written
// while a connection is being made would go out late on its own, or be dropped with it unseen.
// Replies are told apart by the link's tickets, heard on the link's event bus whichever screen
// takes them. A refused reservation or reservation cancel is told to the guest with the server's
// message (the decoder, which shows refused calls and cancels, passes those on as a bare flag),
// whether or not its popover is still open. Main thread only.
class PendingStaffRequests {
 public:
  // Said when a tap finds a request for that member out.
  static constexpr const char* BusyText = "上一个请求正在处理，请稍候";
  // Said when a request cannot go out for want of a link (the words the basket uses).
  static constexpr const char* NotConnectedText = "当前网络未链接！请检查网络链接后再试。";
  // Said instead while the link is being made (the basket's words too).
  static constexpr const char* ConnectingText = "正在连接包房服务器，请稍候。";
  // Said when the link went before the answer to a request that went out.
  static constexpr const char* LostText = "请求未得到应答：与包房服务器的连接已断开，请在连接恢复后再试。";

  // Whether the link's connection is up; when it is not (none, or one still being made), the
  // guest's attempt is made at once (ServerNetworkCenter::connectForGuest), the guest is told
  // that the link is being made (ConnectingText; NotConnectedText when no attempt could even be
  // made), and false is answered. For a guest's tap only (a request about to go out, a popover
  // opened that has nothing to show until the link comes): a screen that merely appears says
  // nothing in a pop-up.
  static bool connectedOrSaySo();

  // Said for a refused reservation or reservation cancel that carries no message of its own.
  static constexpr const char* ReservationRefusedText = "预约未成功，请稍后再试";

  // A call of this room that the server took: the member is shown waiting for this room (state
  // "3", one call more) until a staff list read from the server says otherwise, so that an answer
  // whose list never comes (the link lost first) still shows.
  static void showCallTaken(GongGuanList& member);

  // Whether a received frame is a refused call or cancel (149 or 150 with result "1"): the state
  // the screen showed was not the server's.
  static bool isRefusedCallOrCancel(const std::string& frameText);
  // Whether a notice of the link's event bus makes the staff states shown stale, so that a screen
  // showing them reads the list again: a new connection (what was out on the old one may or may
  // not have been done) or a refused call or cancel.
  static bool makesStatesStale(const core::Notification& notification);

  // The one record, made on first use.
  static PendingStaffRequests& shared();
  // Tests only: starts again from an empty record.
  static void resetSharedForTesting();

  PendingStaffRequests();
  ~PendingStaffRequests();
  PendingStaffRequests(const PendingStaffRequests&) = delete;
  PendingStaffRequests& operator=(const PendingStaffRequests&) = delete;

  // Sends the request (RoomRequests::send) and counts it as out for the member. With no connection
  // up (none, or one still being made) it is not sent: the link is tried at once and the guest
  // told so (connectedOrSaySo), and false is answered.
  bool send(const RoomRequest& request, const Text& member);
  // Whether a request for the member is out.
  bool isOut(const Text& member) const;
  // When one is: tells the guest why nothing happens, and answers true.
  bool refuseWhileOut(const Text& member) const;
  // The member whose request the reply being handled answers; unset for a reply to none of them.
  Text answeringMember() const;
  // Sends a question for the state that the answer being handled left (a staff list or a
  // member's state); the member of that answer stays out until the question's reply. Answers the
  // question's ticket (RoomRequests::send).
  uint64_t askAfterAnswer(const RoomRequest& question);

 private:
  struct Out {
    uint64_t ticket;
    std::string member;
    bool answered = false;    // successfully
    uint64_t question = 0;    // the state asked after the answer, awaited
  };
  // Whether the entry still holds its member.
  static bool holds(const Out& out);
  void heard(const core::Notification& notification);
  void prune();

  std::list<Out> m_out;
  std::unique_ptr<core::Observation> m_observation;
};

}  // namespace kt
