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

struct RoomRequest;

// The staff requests (a call, its cancel, a reservation, its cancel) that are out for a member,
// for the staff screens to hold back a second one while the first has not yet shown what it
// changed: a second call or cancel would be sent twice, and its refusal ("已经呼叫过了", "没有呼叫
// 记录") shown for a request that worked. Every staff screen asks the same record, so a request
// sent from one counts on the others too.
//
// A request is out from its sending until the member's new state is shown: the next staff list
// (147) or member state (151) heard after its successful answer, or a screen that shows the new
// state at the answer itself (answerShown). A refused answer ends it at once, as does losing the
// link or a new connection (their answers never come). Its answer has the link's bound
// (ServerNetworkCenter::kAnswerBound), past which the link counts as lost. Replies are told
// apart by the link's tickets, heard on the link's event bus whichever screen takes them.
// Main thread only.
class PendingStaffRequests {
 public:
  // Said when a tap finds a request for that member out.
  static constexpr const char* BusyText = "上一个请求正在处理，请稍候";

  // The one record, made on first use.
  static PendingStaffRequests& shared();

  PendingStaffRequests();
  ~PendingStaffRequests();
  PendingStaffRequests(const PendingStaffRequests&) = delete;
  PendingStaffRequests& operator=(const PendingStaffRequests&) = delete;

  // Sends the request (RoomRequests::send) and, when it went out on a connection, counts it as out
  // for the member. Sent while the link is down, it never gets an answer: it is not counted.
  void send(const RoomRequest& request, const Text& member);
  // Whether a request for the member is out.
  bool isOut(const Text& member) const;
  // When one is: tells the guest why nothing happens, and answers true.
  bool refuseWhileOut(const Text& member) const;
  // A screen has just shown the state that the answer being handled left: its request is done.
  void answerShown();

 private:
  struct Out {
    uint64_t ticket;
    std::string member;
    bool answered;  // successfully; waits for the state to be shown
  };
  void heard(const core::Notification& notification);

  std::list<Out> m_out;
  std::unique_ptr<core::Observation> m_observation;
};

}  // namespace kt
