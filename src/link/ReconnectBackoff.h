#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace core {
class Timer;
}  // namespace core

namespace kt {

// When a link may try to connect again, and what its log says about it. Every connection or
// attempt is judged when it ends:
//   - it held: it connected, a frame came on it and it stayed up kHeldFor seconds (judged as
//     soon as that is so). The count of failures goes back to 0: the next attempt may start at
//     once;
//   - the tablet ended it by choice (a screen closed it, a new attempt replaced it), or it was a
//     guest's attempt (made at a tap, whatever the wait stood at): it changes nothing, so that a
//     guest's taps never lengthen the tablet's own waits;
//   - anything else is a failure, and the next attempt waits, counted from the failure:
//       - an attempt that never connected (refused, timed out, no port): kFirstWait after the
//         first failure, twice as long after each further one, up to kLongestWait, each wait
//         drawn at random between its half and its whole so that tablets cut off together do not
//         come back together. Once at the cap an attempt is made every 2 to 4 s: a server back
//         after an outage of any length is tried within 4 s (within 6 s for a host that does not
//         answer at all, with the link's 2 s time-out), and a refused attempt costs it nothing;
//       - a connection that came up but ended before it held (closed or reset by the server, a
//         corrupt stream, an answer past its bound; a frame or two on it changes nothing): the
//         server is there and gains nothing from haste, so the wait is drawn between
//         kCutShortWait and half as long again, 5 to 7.5 s: a server that takes every connection
//         and closes it at once gets 8 to 12 of them a minute.
// The log gets one line when the link goes down (its first failure after it held, or at the
// start), a summary at most every kSummaryEvery seconds while it stays down, and one line when
// it holds again; while it is down the link's own lines about each attempt are left out
// (isDown()). Main thread only.
class ReconnectBackoff {
 public:
  static constexpr double kFirstWait = 1.0;
  static constexpr double kLongestWait = 4.0;
  static constexpr double kCutShortWait = 5.0;
  static constexpr double kHeldFor = 5.0;
  static constexpr double kSummaryEvery = 300.0;

  // `name` starts the log lines.
  explicit ReconnectBackoff(std::string name);
  ~ReconnectBackoff();
  ReconnectBackoff(const ReconnectBackoff&) = delete;
  ReconnectBackoff& operator=(const ReconnectBackoff&) = delete;

  // Seconds from now before the next attempt may start; 0 when it may start now.
  double waitBeforeAttempt() const;
  // Runs `attempt` once, after `wait` seconds, in place of one already waiting.
  void deferAttempt(double wait, std::function<void()> attempt);
  // The attempt waiting is not made.
  void cancelDeferred();
  bool isDeferred() const;

  // The steps of one attempt, in order; ended() may come at any step after attemptStarted(). A
  // guest's attempt (`byGuest`) that fails counts for nothing. `peer` names where the attempt goes
  // ("the room server at 192.168.1.10:9100") for the lines about the link; empty leaves the last
  // one named.
  void attemptStarted(bool byGuest = false, const std::string& peer = {});
  void connected();
  // A good frame came on the connection.
  void answered();
  // The connection or attempt has ended, by the tablet's choice or not. Only the first call
  // after attemptStarted() counts.
  void ended(bool byChoice);

  // Whether the last attempt judged failed: the link is down and tries again with waits.
  bool isDown() const { return m_failures > 0; }
  // Failures since the link last held.
  uint32_t failures() const { return m_failures; }
  // Since when it is down (core::Clock::now() scale), while isDown().
  double downSince() const { return m_downSince; }

 private:
  // The wait after the n-th failure in a row, of a connection cut short or an attempt that never
  // connected.
  double waitAfter(uint32_t failures, bool cutShort);
  // A share of a wait, drawn at random in [0, 1).
  double draw();
  void held();
  // " to <peer>", and what a technician checks, for the lines; empty without a peer.
  std::string peerText() const;
  std::string checkText(bool connected) const;

  std::string m_name;
  std::string m_peer;
  uint32_t m_failures = 0;
  double m_nextAttemptAt = 0;  // core::Clock::now() scale
  // The attempt under way.
  bool m_inAttempt = false;
  bool m_byGuest = false;
  bool m_connected = false;
  bool m_answered = false;
  bool m_held = false;
  double m_attemptAt = 0;
  double m_connectedAt = 0;
  // While down: since when, how many failures since the last line about it, and when that was.
  double m_downSince = 0;
  uint32_t m_untold = 0;
  double m_toldAt = 0;
  std::shared_ptr<core::Timer> m_heldTimer;
  std::shared_ptr<core::Timer> m_attemptTimer;
  std::minstd_rand m_random;
};

}  // namespace kt
