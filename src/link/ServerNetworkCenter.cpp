#include "link/ServerNetworkCenter.h"

#include <algorithm>

#include "app/DataCenter.h"
#include "link/ClientNetworkCenter.h"
#include "link/MsgCodes.h"
#include "link/RoomRequests.h"
#include "platform/core/Clock.h"
#include "platform/core/LazyShared.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Timer.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/Value.h"

namespace kt {

namespace {

// The code of a message: its second part, after a received frame's length digits or an outgoing
// body's empty first part ("000037\r\n60\r\n...", "\r\n60\r\n..."); 0 when there is none.
int codeOf(std::string_view text) {
  const size_t start = text.find("\r\n");
  if (start == std::string_view::npos) return 0;
  text.remove_prefix(start + 2);
  return core::parseInt(text.substr(0, text.find("\r\n")));
}

// The bind request as the log shows it: its second field, the device's identifier, reads "****"
// (an identifier in the log names the tablet to whoever reads it). `body` is the request's body
// as written ("\r\n100\r\n\r\n<identifier>\r\n3..."), its password already masked for an order.
std::string withoutIdentifier(int code, std::string body) {
  if (code != MsgBindClient) return body;
  // Its parts: [0] empty, [1] the code, [2] the first field, [3] the identifier.
  size_t start = 0;
  for (int part = 0; part < 3; ++part) {
    start = body.find("\r\n", start);
    if (start == std::string::npos) return body;
    start += 2;
  }
  const size_t end = body.find("\r\n", start);
  const size_t length = (end == std::string::npos ? body.size() : end) - start;
  if (length > 0) body.replace(start, length, core::kLogMask);
  return body;
}

}  // namespace

ServerNetworkCenter& ServerNetworkCenter::sharedInstance() { return core::LazyShared<ServerNetworkCenter>::instance(); }

void ServerNetworkCenter::resetSharedInstanceForTesting() { core::LazyShared<ServerNetworkCenter>::reset(); }

ServerNetworkCenter::ServerNetworkCenter()
    : m_link({.name = "ServerNetworkCenter",
              .connectedNotice = kBusServerConnected,
              .disconnectedNotice = kBusServerDidDisconnect,
              .connectTimeout = 2.0,
              .quiet = [this] { return m_backoff.isDown(); }},
             {.connected = [this] { m_backoff.connected(); },
              .ending = [this] { linkEnding(); },
              .disconnected = [this] { forgetAwaited(); },
              .bytesReceived = [this] { bytesCame(); },
              .frameReceived =
                  [this](const std::string& text) {
                    m_backoff.answered();
                    heard(text);
                  },
              .badFrame = {},
              .waitingForBody = {},
              .frameComing = [this](std::string_view partial) { answerComing(partial); }}) {}

ServerNetworkCenter::~ServerNetworkCenter() {
  if (m_boundTimer) m_boundTimer->invalidate();
}

bool ServerNetworkCenter::answerAwaited(int code) {
  switch (code) {
    case MsgFoodCategory:
    case MsgFoodList:
    case MsgSelectFood:
    case MsgAddInfoOfFood:
    case MsgPackChild:
    case MsgMultFreeItems:
    case MsgFolio:
    case MsgConfirmInputFood:
    case MsgRoomStateAndInfo:
    case MsgGongGuanList:
    case MsgGongGuanHuJiao:
    case MsgCancelGongGuanHuJiao:
    case MsgGongGuanCurState:
    case MsgGongGuanYuYue:
    case MsgCancelGongGuanYuYue:
      return true;
    default:
      // The date (60) and the binding (100), which the connect-and-bind screen waits for itself.
      return false;
  }
}

void ServerNetworkCenter::initConnect(By by) {
  m_left = false;
  if (by == By::Guest && m_link.isSocketOpen() && !m_link.isSocketConnected()) {
    // The link is being made: the guest's tap joins the attempt. One still waiting its turn is
    // made now, and what was written for it goes out on it.
    if (!m_link.isAwaitingAttempt()) return;
    m_backoff.cancelDeferred();
    attempt(by);
    return;
  }
  // The old connection goes, and what awaited an answer on it with it.
  forgetAwaited();
  ClientNetworkCenter& client = ClientNetworkCenter::sharedInstance();
  if (client.isConnect()) client.disconnectToServer();

  m_dataOffset = 0;
  m_heardAt = 0;
  // A connection still up or being made is replaced by the tablet's choice.
  if (m_link.isSocketOpen() && !m_link.isAwaitingAttempt()) m_backoff.ended(true);
  const double wait = by == By::Guest ? 0 : m_backoff.waitBeforeAttempt();
  if (wait > 0) {
    // Every road that opens the link again comes here: after a failure the attempt waits its
    // turn, the link counting as being made meanwhile. A newer call waits for the same turn.
    m_link.awaitAttempt();
    m_backoff.deferAttempt(wait, [this] { attempt(By::Tablet); });
    return;
  }
  m_backoff.cancelDeferred();
  attempt(by);
}

void ServerNetworkCenter::connectForGuest() {
  if (m_link.isSocketConnected()) {
    m_left = false;
    return;
  }
  initConnect(By::Guest);
}

void ServerNetworkCenter::attempt(By by) {
  core::UserDefaults& defaults = core::UserDefaults::standard();
  const std::optional<std::string> host = defaults.stringForKey("Server_Ip");
  const std::optional<std::string> port = defaults.stringForKey("Server_Port");
  // As the settings name it (the log writes a line break in it as "\n"), cut to a line's length.
  m_backoff.attemptStarted(by == By::Guest, "the room server at " + host.value_or("?").substr(0, 64) + ":" +
                                                port.value_or("?").substr(0, 16) + " (settings Server_Ip and Server_Port)");
  // What was written while the attempt waited is read from now on: its bounds count from here.
  const double now = core::Clock::now();
  for (Awaited& a : m_awaited) {
    a.deadline = std::max(a.deadline, now + kAnswerBound);
    a.due = std::max(a.due, now + kAnswerBound);
  }
  // The new socket's stream starts with a frame.
  m_frameFrom.reset();
  m_uncodedHeardAt.reset();
  if (!m_awaited.empty()) awaitedChanged();
  m_link.connect(defaults.stringForKey("Server_Ip"), core::parseInt(defaults.stringForKey("Server_Port").value_or("")),
                 "Server_Port");
}

void ServerNetworkCenter::linkEnding() {
  m_backoff.cancelDeferred();
  m_backoff.ended(m_closingByChoice);
}

void ServerNetworkCenter::closeByChoice() {
  m_closingByChoice = true;
  m_link.disconnect(true);
  m_closingByChoice = false;
}

bool ServerNetworkCenter::getConnected() const { return m_link.isSocketConnected(); }

void ServerNetworkCenter::disconnectToServer() { closeByChoice(); }

void ServerNetworkCenter::closeOnceAnswered() {
  m_left = true;
  if (!m_link.isSocketConnected() && m_link.isSocketOpen() && !waitsForKept()) {
    // A connection still being made carries nothing the guest waits for: it is given up, so it
    // does not come up behind the song screens.
    KT_LOG_DEBUG("the link the guest left is given up while it connects");
    m_awaited.clear();
    awaitedChanged();
    closeByChoice();
    return;
  }
  awaitedChanged();
}

bool ServerNetworkCenter::isAwaited(uint64_t ticket) const {
  // While a loss is being told, before the list is emptied, nothing is awaited any more either.
  if (ticket == 0 || !m_link.isSocketOpen()) return false;
  for (const Awaited& a : m_awaited)
    if (a.ticket == ticket) return true;
  return false;
}

void ServerNetworkCenter::keepFor(uint64_t ticket) {
  for (Awaited& a : m_awaited)
    if (a.ticket == ticket) a.kept = true;
}

void ServerNetworkCenter::orderOut(uint64_t ticket) {
  for (Awaited& a : m_awaited) {
    if (a.ticket != ticket) continue;
    a.kept = true;
    a.order = true;
    // Until its answer has come, the connection ends with a reset whatever ends it (a bound
    // passed, a new connection, the program's stop): the order's bytes not yet received by the
    // server are dropped then, rather than arriving after the order has been given up and looked
    // up. Set right after the write, it holds at the close, wherever the bytes are by then.
    m_link.setResetsOnClose(true);
  }
}

bool ServerNetworkCenter::waitsForKept() const {
  return std::any_of(m_awaited.begin(), m_awaited.end(), [](const Awaited& a) { return a.kept; });
}

bool ServerNetworkCenter::ordersAwaited() const {
  return std::any_of(m_awaited.begin(), m_awaited.end(), [](const Awaited& a) { return a.order; });
}

bool ServerNetworkCenter::isAwaitedCode(int code) const {
  return std::any_of(m_awaited.begin(), m_awaited.end(), [code](const Awaited& a) { return a.code == code; });
}

void ServerNetworkCenter::sentMsg(const std::string& text) {
  write(codeOf(text), text, RoomRequests::bodyForLog(text));
}

void ServerNetworkCenter::sentMsg(int code, const std::vector<Text>& fields) {
  std::string body = FrameCodec::terminatedBody(code, fields);
  std::string shown = code == MsgConfirmInputFood
                          ? FrameCodec::terminatedBody(code, RoomRequests::fieldsForLog(code, fields))
                          : body;
  write(code, body, shown);
}

void ServerNetworkCenter::sendMsg(int code, const std::vector<std::string>& fields) {
  std::string body = FrameCodec::joinedBody(code, fields);
  std::string shown =
      code == MsgConfirmInputFood ? FrameCodec::joinedBody(code, RoomRequests::fieldsForLog(code, fields)) : body;
  write(code, body, shown);
}

void ServerNetworkCenter::write(int code, const std::string& body, const std::string& shown) {
  // The log holds no secret: the order password and the device's identifier read "****" there,
  // while the frame carries them.
  // While the link is down its attempts are summed up, with what was written on them.
  if (!m_backoff.isDown()) core::logLine(core::LogLevel::Debug, withoutIdentifier(code, shown));
  m_lastTicket = 0;
  // Counted before it is written, so that a connection lost in the write itself ends it too. A
  // request written while the connection is being made waits in the socket's queue and goes out
  // once it is up, so it is awaited as well. On no socket it is dropped and no answer can come.
  if (!answerAwaited(code) && m_link.isSocketOpen()) m_unawaitedSent.push_back(code);
  if (answerAwaited(code) && m_link.isSocketOpen()) {
    m_lastTicket = m_nextTicket++;
    const double due = core::Clock::now() + kAnswerBound;
    m_awaited.push_back({m_lastTicket, code, due, due});
    awaitedChanged();
  }
  const uint64_t ticket = m_lastTicket;
  m_link.sentMsg(body);
  m_lastTicket = ticket;
}

void ServerNetworkCenter::bytesCame() {
  m_heardAt = core::Clock::now();
  // Bytes after a whole frame start the next one.
  if (!m_frameFrom) m_frameFrom = m_heardAt;
}

void ServerNetworkCenter::answerComing(std::string_view partial) {
  const double now = core::Clock::now();
  // What is left after the frames cut from a read began with that read.
  if (!m_frameFrom) m_frameFrom = now;
  m_uncodedHeardAt.reset();
  if (m_awaited.empty()) return;
  const size_t codeStart = partial.find("\r\n");
  if (codeStart == std::string_view::npos || partial.find("\r\n", codeStart + 2) == std::string_view::npos) {
    // Whose answer it is cannot be told before its code has come: meanwhile its bytes are not the
    // server's silence for any request awaited (deadlineOf), up to the limit from its first byte.
    m_uncodedHeardAt = now;
    awaitedChanged();
    return;
  }
  // A long answer arriving slowly is not cut off: the bound of the request it answers (the
  // oldest awaited of its code) starts again, and so do the bounds of the requests after it,
  // whose answers come behind it. Requests before it keep their own bounds, so a server that
  // answers everything but one request still has that request's silence bounded; a reply to
  // nothing awaited pushes no bound on.
  const int code = codeOf(partial);
  const auto answered =
      std::find_if(m_awaited.begin(), m_awaited.end(), [code](const Awaited& a) { return a.code == code; });
  if (answered == m_awaited.end()) {
    // The bytes of its start no longer hold any bound off.
    awaitedChanged();
    return;
  }
  // However its bytes come, the answer has its limit from its first byte: none of them push a
  // bound on past it, so a trickle ends there.
  if (answered->limit == std::numeric_limits<double>::infinity()) answered->limit = *m_frameFrom + kAnswerLimit;
  const double until = std::min(now + kAnswerBound, answered->limit);
  // Only the bounds of the link's loss move: an answer still coming, or one still waiting behind
  // it, is late once its own bound has passed (`due`), and its screen says so.
  for (auto it = answered; it != m_awaited.end(); ++it) {
    if (it->overdue) continue;
    it->deadline = std::max(it->deadline, until);
    if (it != answered) it->behind = true;
  }
  awaitedChanged();
}

double ServerNetworkCenter::deadlineOf(const Awaited& awaited) const {
  if (!m_uncodedHeardAt || !m_frameFrom || awaited.overdue) return awaited.deadline;
  return std::max(awaited.deadline, std::min(*m_uncodedHeardAt + kAnswerBound, *m_frameFrom + kAnswerLimit));
}

void ServerNetworkCenter::heard(const std::string& text) {
  const int code = codeOf(text);
  m_answeringTicket = 0;
  for (auto it = m_awaited.begin(); it != m_awaited.end(); ++it) {
    if (it->code != code) continue;
    m_answeringTicket = it->ticket;
    const bool wasOldest = it == m_awaited.begin();
    m_awaited.erase(it);
    // The next request's answer is read from now on: its bound counts from here, not from its
    // writing, since the server was busy with the one before it.
    if (wasOldest && !m_awaited.empty() && !m_awaited.front().overdue) {
      Awaited& next = m_awaited.front();
      next.deadline = std::max(next.deadline, core::Clock::now() + kAnswerBound);
      next.due = std::max(next.due, core::Clock::now() + kAnswerBound);
    }
    break;
  }
  m_frameFrom.reset();
  m_uncodedHeardAt.reset();
  if (m_answeringTicket == 0) {
    const auto own = std::find(m_unawaitedSent.begin(), m_unawaitedSent.end(), code);
    if (own != m_unawaitedSent.end()) {
      m_unawaitedSent.erase(own);
      KT_LOG_DEBUG("reply %d answers the tablet's own request, not awaited here", code);
    } else {
      KT_LOG_INFO("reply %d answers no request awaiting one", code);
    }
  }
  // Once no order awaits its answer on the connection, it may close in order again.
  if (!ordersAwaited()) m_link.setResetsOnClose(false);
  awaitedChanged();
}

void ServerNetworkCenter::forgetAwaited() {
  m_unawaitedSent.clear();
  if (m_awaited.empty()) return;
  m_awaited.clear();
  awaitedChanged();
}

bool ServerNetworkCenter::mustCloseForOverdue() const {
  bool overdue = false;
  for (const Awaited& a : m_awaited) {
    // An order within its own bound keeps the connection its answer comes on.
    if (a.order && !a.overdue) return false;
    overdue = overdue || a.overdue;
  }
  return overdue;
}

void ServerNetworkCenter::awaitedChanged() {
  if (m_left && !waitsForKept() && m_link.isSocketConnected() && !m_closePending) {
    // The guest has left and the answer the link was kept for has come: the link goes, once that
    // answer has been posted (a reply is heard as its frame is cut, before the bus hears it).
    m_closePending = true;
    core::RunLoop::current().performBlock([self = m_weakFactory.weakPtr()] {
      if (!self) return;
      self->m_closePending = false;
      if (!self->m_left || self->waitsForKept() || !self->m_link.isSocketConnected()) return;
      KT_LOG("the link the guest left is closed");
      self->m_awaited.clear();
      self->awaitedChanged();
      self->closeByChoice();
    });
  }
  if (mustCloseForOverdue() && !m_overdueClosePending) {
    // Also after an answer's frame, once it has been posted: the order it answered is told first.
    m_overdueClosePending = true;
    core::RunLoop::current().performBlock([self = m_weakFactory.weakPtr()] {
      if (!self) return;
      self->m_overdueClosePending = false;
      if (self->mustCloseForOverdue()) self->closeForOverdue();
    });
  }
  // The timer waits for the earliest bound not yet passed, or an answer becoming late.
  double due = std::numeric_limits<double>::infinity();
  for (const Awaited& a : m_awaited)
    if (!a.overdue) due = std::min(due, a.late ? deadlineOf(a) : std::min(a.due, deadlineOf(a)));
  if (due == std::numeric_limits<double>::infinity()) {
    if (m_boundTimer) m_boundTimer->invalidate();
    m_boundTimer.reset();
    return;
  }
  if (m_boundTimer && m_boundTimer->isValid()) {
    if (m_boundTimer->fireDate() != due) m_boundTimer->setFireDate(due);
    return;
  }
  m_boundTimer = core::Timer::scheduled(due - core::Clock::now(), false, [this](core::Timer&) { answerOverdue(); });
  // The answer takes the room server's real time: a test's idle loop on the virtual clock does
  // not jump to the bound while it comes.
  m_boundTimer->setBoundsOutsideWork(true);
}

void ServerNetworkCenter::answerOverdue() {
  m_boundTimer.reset();
  const double now = core::Clock::now();
  std::vector<uint64_t> late;
  for (Awaited& a : m_awaited) {
    if (a.overdue) continue;
    if (deadlineOf(a) <= now) {
      const bool cutOff = now >= a.limit || (m_uncodedHeardAt && now >= *m_frameFrom + kAnswerLimit);
      a.overdue = true;
      if (cutOff) {
        core::logFormat(core::LogLevel::Warning,
                        "ServerNetworkCenter: the answer to request %d is not whole %.0f s after its first byte",
                        a.code, kAnswerLimit);
      } else if (a.behind) {
        // The server was not silent: its bytes were another answer's, which this one waited behind.
        core::logFormat(core::LogLevel::Warning,
                        "ServerNetworkCenter: no answer to request %d; it waited behind another answer still "
                        "coming %.0f s ago",
                        a.code, now - m_heardAt);
      } else {
        core::logFormat(core::LogLevel::Warning,
                        "ServerNetworkCenter: no answer to request %d within %.0f s of the server's silence", a.code,
                        kAnswerBound);
      }
    } else if (!a.late && a.due <= now) {
      // Only the bytes of its answer, or of the one before it, have kept its bound off: it is
      // slow, not lost.
      a.late = true;
      late.push_back(a.ticket);
      core::logFormat(core::LogLevel::Info, "ServerNetworkCenter: the answer to request %d is still coming past %.0f s",
                      a.code, kAnswerBound);
    }
  }
  if (mustCloseForOverdue()) {
    closeForOverdue();
    return;
  }
  if (std::any_of(m_awaited.begin(), m_awaited.end(), [](const Awaited& a) { return a.overdue; }))
    KT_LOG_INFO("the connection is kept for the answer to the order out");
  awaitedChanged();
  // Its screen says so; an observer may send, or close the link.
  const core::WeakPtr<ServerNetworkCenter> self = m_weakFactory.weakPtr();
  for (const uint64_t ticket : late) {
    if (!self) return;
    if (!isAwaited(ticket)) continue;
    core::Value info{core::Value::Dictionary{}};
    info.set(TicketKey, core::Value(static_cast<int64_t>(ticket)));
    core::NotificationCenter::defaultCenter().post(AnswerLateNotification, this, info);
  }
}

void ServerNetworkCenter::closeForOverdue() {
  KT_LOG_INFO("the connection counts as lost");
  m_awaited.clear();
  awaitedChanged();
  // Posts the loss before it returns; whoever reopens a lost link opens it again.
  m_link.disconnect();
}

}  // namespace kt
