/*
 * Paces the reconnection attempts of one link and logs its outages. The owner reports each attempt
 * in order: attemptStarted, then connected, answered and ended. An attempt counts as held once it
 * has connected, had its first answer and stayed up kHeldFor; holding clears the failure count.
 * Each other end of the tablet's own attempts counts a failure and sets the wait that
 * waitBeforeAttempt reports. deferAttempt runs one attempt later on a timer, replacing any attempt
 * already deferred.
 */
#include "link/ReconnectBackoff.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Timer.h"

namespace kt {

namespace {

// Invalidating before letting go keeps a scheduled callback, which captures this, from firing
// afterwards; the destructor relies on it for both timers.
void drop(std::shared_ptr<core::Timer>& timer) {
  if (timer) timer->invalidate();
  timer.reset();
}

}  // namespace

ReconnectBackoff::ReconnectBackoff(std::string name) : m_name(std::move(name)), m_random(std::random_device{}()) {}

ReconnectBackoff::~ReconnectBackoff() {
  drop(m_heldTimer);
  drop(m_attemptTimer);
}

// Zero until a failure is counted, so a healthy link is tried at once; never negative once the set
// time has passed.
double ReconnectBackoff::waitBeforeAttempt() const {
  if (m_failures == 0) return 0;
  return std::max(0.0, m_nextAttemptAt - core::Clock::now());
}

void ReconnectBackoff::deferAttempt(double wait, std::function<void()> attempt) {
  drop(m_attemptTimer);
  // The timer is let go before the attempt runs, so the attempt may defer another and isDeferred
  // reads false inside it.
  m_attemptTimer = core::Timer::scheduled(wait, false, [this, attempt = std::move(attempt)](core::Timer&) {
    m_attemptTimer.reset();
    attempt();
  });
}

void ReconnectBackoff::cancelDeferred() { drop(m_attemptTimer); }

bool ReconnectBackoff::isDeferred() const { return m_attemptTimer && m_attemptTimer->isValid(); }

void ReconnectBackoff::attemptStarted(bool byGuest, const std::string& peer) {
  // A held timer left from the previous connection must not mark the new attempt as held.
  drop(m_heldTimer);
  if (!peer.empty()) m_peer = peer;
  m_inAttempt = true;
  m_byGuest = byGuest;
  m_connected = false;
  m_answered = false;
  m_held = false;
  m_attemptAt = core::Clock::now();
}

void ReconnectBackoff::connected() {
  // Ignored outside an attempt, as are answered and ended, so late reports of a finished attempt
  // change nothing.
  if (!m_inAttempt) return;
  m_connected = true;
  m_connectedAt = core::Clock::now();
}

std::string ReconnectBackoff::peerText() const { return m_peer.empty() ? std::string() : " to " + m_peer; }

std::string ReconnectBackoff::checkText(bool connected) const {
  if (m_peer.empty()) return {};
  // A server that takes the connection and ends it is there but unwell; one never reached may be
  // off, elsewhere, or behind a network fault.
  return connected ? "; check the program of " + m_peer + " (it takes the connection, then ends it)"
                   : "; check that " + m_peer + " is running and that the tablet's network reaches it";
}

void ReconnectBackoff::answered() {
  // Only the first answer of a connected attempt counts.
  if (!m_inAttempt || !m_connected || m_answered) return;
  m_answered = true;
  // Held once it has stayed up kHeldFor since it connected.
  const double left = m_connectedAt + kHeldFor - core::Clock::now();
  if (left <= 0) {
    held();
    return;
  }
  m_heldTimer = core::Timer::scheduled(left, false, [this](core::Timer&) {
    m_heldTimer.reset();
    held();
  });
}

void ReconnectBackoff::held() {
  m_held = true;
  if (m_failures > 0)
    core::logFormat(core::LogLevel::Warning, "%s: the link%s holds again, after %u failed attempts over %.0f s",
                    m_name.c_str(), peerText().c_str(), m_failures, core::Clock::now() - m_downSince);
  m_failures = 0;
}

void ReconnectBackoff::ended(bool byChoice) {
  if (!m_inAttempt) return;
  m_inAttempt = false;
  drop(m_heldTimer);
  const double now = core::Clock::now();
  // A frame came and the connection stayed long enough, though the timer had not run yet.
  if (!m_held && m_answered && now - m_connectedAt >= kHeldFor) held();
  // A guest's attempt that failed leaves the tablet's own waits as they stood.
  if (m_held || byChoice || m_byGuest) return;

  // The wait is set only for the tablet's own attempts that ended neither held nor by choice.
  const double wait = waitAfter(++m_failures, m_connected);
  m_nextAttemptAt = now + wait;
  const char* how = m_connected ? "the connection ended" : "the attempt failed";
  const double lasted = now - (m_connected ? m_connectedAt : m_attemptAt);
  // The first failure is logged in full and opens the outage; each later one is only counted and
  // summed up at most every kSummaryEvery seconds.
  if (m_failures == 1) {
    m_downSince = now;
    m_toldAt = now;
    m_untold = 0;
    core::logFormat(core::LogLevel::Warning,
                    "%s: the link%s is down (%s after %.1f s, before it held)%s; trying again in %.1f s, waiting "
                    "longer after each failure, up to %.0f s (%.0f to %.1f s after a connection cut short); the "
                    "attempts are summed up every %.0f s",
                    m_name.c_str(), peerText().c_str(), how, lasted, checkText(m_connected).c_str(), wait,
                    kLongestWait, kCutShortWait, kCutShortWait * 1.5, kSummaryEvery);
    return;
  }
  ++m_untold;
  if (now - m_toldAt < kSummaryEvery) return;
  core::logFormat(core::LogLevel::Warning,
                  "%s: the link%s is still down: %u more failed attempts in %.0f s (%u since %.0f s ago; the last: "
                  "%s after %.1f s)%s; trying again in %.1f s",
                  m_name.c_str(), peerText().c_str(), m_untold, now - m_toldAt, m_failures, now - m_downSince, how,
                  lasted, checkText(m_connected).c_str(), wait);
  m_toldAt = now;
  m_untold = 0;
}

double ReconnectBackoff::waitAfter(uint32_t failures, bool cutShort) {
  // Between the floor and half as long again: the server takes connections, haste gains nothing.
  if (cutShort) return kCutShortWait * (1.0 + 0.5 * draw());
  // Failures 1 gives kFirstWait, 3 gives four times it, capped at kLongestWait; capping failures
  // at 16 bounds the exponent at 15.
  const int doublings = static_cast<int>(std::min(failures, 16u)) - 1;
  const double whole = std::min(kLongestWait, std::ldexp(kFirstWait, doublings));
  // Between half the wait and the whole of it.
  return whole * (0.5 + 0.5 * draw());
}

double ReconnectBackoff::draw() {
  // The +1 is added after the cast, so the span cannot wrap for a full-range generator and draw
  // stays below 1.
  const double span = static_cast<double>(m_random.max() - m_random.min()) + 1;
  return static_cast<double>(m_random() - m_random.min()) / span;
}

}  // namespace kt
