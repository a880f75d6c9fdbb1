#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/RecordField.h"
#include "http/HCStringEncoding.h"
#include "link/FrameCodec.h"
#include "link/FramedLink.h"
#include "link/ReconnectBackoff.h"
#include "platform/core/WeakPtr.h"

namespace core {
class Timer;
}  // namespace core

namespace kt {

class RunLoopSocket;

// The one TCP connection to the venue's room server, a framed link: opens it on request, frames
// and writes outgoing messages, cuts the incoming stream into frames, checks each frame's CRC and
// posts the text of every good frame on the event bus ("getDataFromCenter", code "tcpMsg"), and
// the connection's opening and closing with code "sysMsg" ("serverConnected",
// "serverDidDisconnect"). It does not reconnect by itself, but every attempt the tablet asks for
// itself waits its turn (ReconnectBackoff): after a connection or attempt that failed, the next
// one is made only once the wait has passed, the link counting as being made meanwhile. A guest's
// tap is never made to wait: its attempt is made at once and its failure lengthens no wait. Main
// thread only; everything it posts is posted synchronously from the socket's callbacks.
//
// It also keeps the requests whose answers are awaited (answerAwaited), each with a ticket, from
// the moment they are written, on a connection that is up or still being made. The room server
// answers the requests of its connection in order, with the request's own code, so a reply
// answers the oldest request of its code still out. Every awaited answer has a bound on the
// server's silence (kAnswerBound, counted from the request's writing, or from the answer before
// it when that came later, or from the attempt its connection waited for, and pushed on by the
// bytes of its own answer as they come, and by those of an answer before it, which it waits
// behind; the bytes of a frame whose code has not come yet hold off every bound), and a limit of
// its own from its answer's first byte (kAnswerLimit), which no bytes push on: past either the
// connection counts as lost and is closed, which ends whatever waited on it, and whoever reopens
// a lost link opens it again. An answer still coming, or still waiting behind another answer, as
// its bound would have passed without those bytes is late: that is posted
// (AnswerLateNotification), for its screen to say so. While an order's answer
// is awaited (orderOut), the connection ends with a reset however it ends, so that none of the
// order's bytes reach the server after it was given up. An order still within its own bound
// is never ended by another request's: the close then waits for the order's answer or its bound.
// The protocol carries no request id, so only a new connection keeps a late answer from being
// taken for that of a later request.
class ServerNetworkCenter {
 public:
  // The process-wide link, created on first use.
  static ServerNetworkCenter& sharedInstance();
  // Tests only: drops the process-wide link (its socket is silenced and closed).
  static void resetSharedInstanceForTesting();

  ServerNetworkCenter();
  ~ServerNetworkCenter();
  ServerNetworkCenter(const ServerNetworkCenter&) = delete;
  ServerNetworkCenter& operator=(const ServerNetworkCenter&) = delete;

  // Seconds of the server's silence after which an awaited answer counts as lost, and the
  // connection with it.
  static constexpr double kAnswerBound = 30.0;
  // Seconds an answer may take from its first byte, however its bytes come: past it the
  // connection counts as lost, as past a bound. A few bounds, so that a long bill coming a byte a
  // tenth of a second still comes whole, while a trickle that would never end does.
  static constexpr double kAnswerLimit = 3 * kAnswerBound;
  // Posted on the default center, sender this link, when an awaited answer is late: still coming,
  // or still waiting behind another answer coming, as its bound passes. userInfo {TicketKey: the
  // request's ticket}. The answer may still come whole, or its limit pass.
  static constexpr const char* AnswerLateNotification = "ServerNetworkCenterAnswerLate";
  static constexpr const char* TicketKey = "ticket";
  // Whether the program awaits the room server's answer to a request of this code.
  static bool answerAwaited(int code);

  // Who asks for an attempt: the tablet itself (a lost link made again), or a guest's tap that
  // needs the link (重试, a staff tap, a screen opened, a list read).
  enum class By { Tablet, Guest };
  // Starts a new connection attempt to the "Server_Ip" / "Server_Port" settings (read as the
  // attempt is made), closing the venue-client link first when it is connected. A socket still
  // connected or connecting is silenced and closed first: nothing from it reaches the bus any
  // more. After a failure the tablet's attempt waits its turn (ReconnectBackoff::waitBeforeAttempt),
  // while canSend() reads true and what is written goes out once it is made; a newer call waits
  // for the same turn, and disconnectToServer or closeOnceAnswered end the wait as a failed
  // attempt ("serverDidDisconnect"). A guest's attempt is made at once, whatever the back-off
  // stands at, and its failure counts for nothing there; it joins an attempt being made (one
  // waiting its turn is made now, with what was written for it) rather than replacing it, so that
  // no tapping floods the server. A
  // "Server_Port" outside 1-65535 is not tried: the attempt fails at once, logged with the setting
  // named, and on the next turn of the run loop "serverDidDisconnect" is posted, as for a refused
  // connection. It ends a close waiting for answers (closeOnceAnswered).
  void initConnect(By by = By::Tablet);
  // A guest's tap that needs the link: a connection up is kept as it is, else the guest's attempt
  // (initConnect(By::Guest)).
  void connectForGuest();
  // Whether the socket itself is connected.
  bool getConnected() const;
  // Whether a request written now goes out: the socket is connected or being connected, or the
  // attempt waits its turn.
  bool canSend() const { return m_link.isSocketOpen(); }
  // Closes the connection, by the tablet's choice (no failure for the back-off);
  // "serverDidDisconnect" is posted before this returns.
  void disconnectToServer();
  // The guest leaves the screens that use the link: closes it once no answer it is kept for
  // (keepFor, orderOut) is awaited on it (at once when none is, else at the last such answer or
  // its bound), and it stays closed (isLeft) until initConnect or keepOpen. Other answers are not
  // waited for. A connection still being made, with nothing kept written on it, is given up at once.
  void closeOnceAnswered();
  // Whether the link is kept open, though left, for an awaited answer.
  bool isKept() const { return m_left && canSend() && waitsForKept(); }
  // A link the guest leaves is kept open until the answer to the request of `ticket` comes or its
  // bound passes: an answer that changes the room on the server (a staff call, the bill an order
  // waits for) is not given up by the tablet itself.
  void keepFor(uint64_t ticket);
  // The request of `ticket` is an order: besides being kept for, until its answer the connection
  // ends with a reset however it ends, so that none of the order's bytes reach the server after it
  // was given up, and no other request's bound ends the connection while the order is within its
  // own.
  void orderOut(uint64_t ticket);
  // A screen that uses the link again: a close waiting for answers does not happen.
  void keepOpen() { m_left = false; }
  // Whether the guest has left the link (closeOnceAnswered) and nobody has used it since.
  bool isLeft() const { return m_left; }

  // ---- Awaited answers ----
  // The ticket of the last request written whose answer is awaited; 0 when the last request
  // awaits none or went out on no connection (it will get no answer).
  uint64_t lastTicket() const { return m_lastTicket; }
  // The ticket of the request that the reply being handled answers; 0 for a reply to nothing
  // awaited. Set as the reply's frame is cut, before it is posted.
  uint64_t answeringTicket() const { return m_answeringTicket; }
  // Whether the request with this ticket still awaits its answer on the current connection.
  bool isAwaited(uint64_t ticket) const;
  // How many answers are awaited.
  size_t awaitedCount() const { return m_awaited.size(); }
  // Whether an answer to a request of this code is awaited.
  bool isAwaitedCode(int code) const;
  // When the server last sent bytes on this connection (core::Clock::now() scale; 0 for never).
  double heardAt() const { return m_heardAt; }
  // When the attempts may be made again.
  const ReconnectBackoff& backoff() const { return m_backoff; }

  // YES from the connect callback to the disconnect callback.
  bool isConnect() const { return m_link.isConnect(); }
  void setIsConnect(bool connected) { m_link.setIsConnect(connected); }

  // Logs the text, then frames it as it stands and writes it (5.0 s time-out). A text that is
  // not UTF-8, or whose frame would exceed 999,999 bytes, is refused and logged. The log shows
  // the order password of request 114 as "****"; the frame carries it unchanged.
  void sentMsg(const std::string& text);
  // "\r\n<code>\r\n" then each field followed by "\r\n", up to the first unset field.
  void sentMsg(int code, const std::vector<Text>& fields);
  // "\r\n<code>\r\n" then the fields joined by "\r\n" (nothing after the last one).
  void sendMsg(int code, const std::vector<std::string>& fields);

  // True when the frame's last byte is the CRC of all the bytes before it.
  static bool checkIfVaildMsg(std::string_view frame) { return FrameCodec::isValidFrame(frame); }
  static uint8_t getCRC(const void* bytes, int32_t length) { return FrameCodec::crc8(bytes, length); }

  // The string encoding of message text, both ways: GB 18030 (the frame codec converts by its 2000
  // table).
  uint64_t encGBK() const { return m_encGBK; }

  // The current socket (none before the first initConnect, nor after one whose "Server_Port" is
  // not a port from 1 to 65535).
  const std::shared_ptr<RunLoopSocket>& mainSocket() const { return m_link.socket(); }
  int32_t dataOffset() const { return m_dataOffset; }

 private:
  // Makes the attempt, now.
  void attempt(By by);
  // The connection or attempt ends: judged for the back-off, and a wait for the next is over.
  void linkEnding();
  // Closes the link by the tablet's choice.
  void closeByChoice();
  // Logs `shown` and writes `body`, counting its answer as awaited when it is.
  void write(int code, const std::string& body, const std::string& shown);
  // A frame came: it answers the oldest awaited request of its code.
  void heard(const std::string& text);
  // The server spoke.
  void bytesCame();
  // A frame has begun to come and waits for the rest (`partial`): the bound of the request it
  // answers starts again, and before its code has come, no bound passes while its bytes come.
  void answerComing(std::string_view partial);
  // Whether the connection is to be closed for an answer past its bound: one is overdue, and no
  // order within its own bound waits on the connection.
  bool mustCloseForOverdue() const;
  void closeForOverdue();
  // Nothing awaited on this connection gets its answer any more.
  void forgetAwaited();
  // Sets the timer at the earliest bound; closes a link being left once nothing is awaited.
  void awaitedChanged();
  // A bound or a limit has passed, or an answer has become late.
  void answerOverdue();

  struct Awaited {
    uint64_t ticket;
    int code;
    double deadline;  // its bound, core::Clock::now() scale
    double due;       // the same, pushed on by no answer's bytes: past it, the answer is late
    double limit = std::numeric_limits<double>::infinity();  // set by its answer's first byte
    bool overdue = false;  // its bound or limit passed; still answered by its reply, in turn
    bool late = false;     // posted as late
    bool kept = false;     // keepFor
    bool order = false;    // orderOut
    bool behind = false;   // its bound was pushed on by the bytes of an answer before it
  };
  // The bound after which the request counts as lost, its answer or the one before it coming:
  // while a frame whose code has not yet come is coming, not before 30 s after its last bytes,
  // within the limit from its first byte.
  double deadlineOf(const Awaited& awaited) const;
  // Whether an answer is awaited that a link left is kept for.
  bool waitsForKept() const;
  bool ordersAwaited() const;

  FramedLink m_link;
  // In the order written.
  std::deque<Awaited> m_awaited;
  // The codes of the requests written on this connection whose answers are not awaited (the
  // date, the binding), in the order written: their replies are the tablet's own, not unasked.
  std::deque<int> m_unawaitedSent;
  uint64_t m_nextTicket = 1;
  uint64_t m_lastTicket = 0;
  uint64_t m_answeringTicket = 0;
  std::shared_ptr<core::Timer> m_boundTimer;
  bool m_left = false;
  bool m_closePending = false;
  bool m_overdueClosePending = false;
  double m_heardAt = 0;
  // When the first byte of the frame being cut came; unset between frames.
  std::optional<double> m_frameFrom;
  // When the last bytes came of the frame being cut, while its code has not come yet.
  std::optional<double> m_uncodedHeardAt;
  ReconnectBackoff m_backoff{"ServerNetworkCenter"};
  bool m_closingByChoice = false;
  core::WeakPtrFactory<ServerNetworkCenter> m_weakFactory{this};
  const uint64_t m_encGBK = HCStringEncodingGB18030;
  int32_t m_dataOffset = 0;
};

}  // namespace kt
