#include "link/basket/StoreHealth.h"

#include <algorithm>
#include <utility>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Timer.h"

namespace kt {

namespace {

using State = StoreHealth::State;
constexpr State R = State::Reading, H = State::Held, OK = State::Ready, F = State::Failing, P = State::Replacing,
                U = State::Unusable;

// Rows: the state now; columns: the outcome met, in StoreOutcome's order:
//   done  busy  cannot-open  unreadable  not-a-store  read-only  write-failed  no-folder  not-ours
// A disk that fails (write failed) never moves the file; before the records are read it leaves no
// store to write (Unusable), after it a failed save (Failing). A file that cannot be read is tried
// while Reading, then set aside; one that cannot be set aside (not a store) leaves nothing
// usable, and stays so until a read or a write works: no state is left for an earlier one by a
// failure.
constexpr State kTable[StoreHealth::kStates][kStoreOutcomes] = {
    /* Reading   */ {OK, H, U, R, U, P, U, U, H},
    /* Held      */ {OK, H, U, U, U, P, U, U, H},
    /* Ready     */ {OK, H, F, F, U, P, F, U, H},
    /* Failing   */ {OK, H, F, F, U, P, F, U, H},
    /* Replacing */ {OK, H, U, P, U, P, P, U, H},
    /* Unusable  */ {OK, H, U, U, U, U, U, U, H},
};

}  // namespace

const char* StoreHealth::nameOf(State state) {
  switch (state) {
    case State::Reading: return "reading";
    case State::Held: return "held";
    case State::Ready: return "ready";
    case State::Failing: return "failing";
    case State::Replacing: return "replacing";
    case State::Unusable: return "unusable";
  }
  return "?";
}

StoreHealth::State StoreHealth::next(State state, StoreOutcome outcome) {
  return kTable[static_cast<int>(state)][static_cast<int>(outcome)];
}

StoreHealth::StoreHealth(const std::string& name, std::function<void()> retry)
    : m_fault(name, kLogCountEvery), m_retry(std::move(retry)) {}

StoreHealth::~StoreHealth() {
  if (m_timer) m_timer->invalidate();
}

bool StoreHealth::met(const StoreResult& result, const std::string& line) {
  const State before = m_health.state;
  const State after = next(before, result.outcome);
  if (result.done()) {
    if (m_fault.holds()) {
      m_fault.ended(line);
    } else if (!line.empty()) {
      core::logLine(core::LogLevel::Info, line);
    }
    m_told = false;
    m_delay = kRetryFirst;
    m_unreadableTries = 0;
    m_unreadableSince = 0;
    m_health = Health{State::Ready, 0, {}};
    return before != after;
  }
  if (result.outcome == StoreOutcome::Unreadable && m_unreadableTries++ == 0) m_unreadableSince = core::Clock::now();
  // A kind of trouble is its outcome with its code: each is said once while the trouble lasts.
  m_fault.met(static_cast<int>(result.outcome) * 100000 + result.code, line);
  m_health.state = after;
  m_health.since = m_fault.since();
  m_health.why = line;
  retryLater();
  return before != after;
}

void StoreHealth::noted(int kind, const std::string& line) {
  // Kinds of their own, apart from the outcomes' (which are not negative).
  m_fault.met(-1 - kind, line);
  retryLater();
}

bool StoreHealth::setAsideDue() const {
  return m_unreadableTries >= kSetAsideTries && core::Clock::now() - m_unreadableSince >= kSetAsideAfter;
}

void StoreHealth::retryLater() {
  if (m_timer) return;
  const double delay = m_delay;
  m_delay = std::min(m_delay * 2, kRetryCap);
  m_timer = core::Timer::scheduled(delay, false, [this](core::Timer&) {
    m_timer.reset();
    m_retry();
  });
}

bool StoreHealth::tellGuestOnce() { return !std::exchange(m_told, true); }

}  // namespace kt
