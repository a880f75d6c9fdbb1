#pragma once

#include <functional>
#include <memory>
#include <string>

#include "link/basket/StoreFile.h"
#include "platform/core/LastingFault.h"

namespace core {
class Timer;
}  // namespace core

namespace kt {

// The basket store's health: one state, moved only by the outcomes of the file's operations
// through one table (next()), with the one retry clock, the count of tries of a file that cannot
// be read, the lasting fault's lines and whether the guest was told. It is Ready only after a read
// or a write that worked: the store reports Done for nothing else.
//
// The states (the manual's table, docs/manual.md, is this one):
// - Reading: the records are not read yet (the first try, or a file that cannot be read, tried
//   for kSetAsideAfter seconds before it is set aside).
// - Held: another program holds the file, or the data folder. Nothing is written.
// - Ready: the last read or write worked.
// - Failing: the records are read, and a write (or opening the file again) failed: an I/O error,
//   a full disk. The file stays where it is.
// - Replacing: the file cannot be written in place, and no new file has yet taken its place.
// - Unusable: no store can be written at all (none read and none can be written, none can be
//   made, or a file that is no store cannot be set aside): orders wait.
class StoreHealth {
 public:
  enum class State { Reading, Held, Ready, Failing, Replacing, Unusable };
  static constexpr int kStates = 6;
  static const char* nameOf(State state);
  // The table: the state that follows `outcome` met in `state`.
  static State next(State state, StoreOutcome outcome);

  struct Health {
    State state = State::Reading;
    // When the trouble began (core::Clock), and what its last try met; 0 and "" when Ready.
    double since = 0;
    std::string why;
  };

  // The retry clock: the first try after a trouble, then twice as long each time, up to the cap.
  static constexpr double kRetryFirst = 1.0;
  static constexpr double kRetryCap = 4.0;
  // Seconds, and tries, a file that cannot be read is tried before it is set aside.
  static constexpr double kSetAsideAfter = 3.0;
  static constexpr int kSetAsideTries = 3;
  // Seconds between the log's counts of a lasting trouble.
  static constexpr double kLogCountEvery = 900.0;

  // `retry` runs on the retry clock's ticks.
  StoreHealth(const std::string& name, std::function<void()> retry);
  ~StoreHealth();
  StoreHealth(const StoreHealth&) = delete;
  StoreHealth& operator=(const StoreHealth&) = delete;

  const Health& now() const { return m_health; }
  State state() const { return m_health.state; }

  // An operation met `result`: the state follows the table. A trouble is logged by its kind (the
  // outcome and its code) as a lasting fault, `line` saying it; Done ends the trouble, its line
  // with `line` (logged alone when there was none). Answers whether the state changed.
  bool met(const StoreResult& result, const std::string& line = {});
  // A trouble that changes nothing the guest sees (the lines put in before the read cannot be
  // kept beside the store): logged as met() logs one, tried again on the clock.
  void noted(int kind, const std::string& line);
  // Whether a file that cannot be read has been tried long enough to be set aside.
  bool setAsideDue() const;
  // Asks for a try on the retry clock, unless one is asked for already.
  void retryLater();
  // Marks the guest told of the present trouble; true when not told before (Ready forgets it).
  bool tellGuestOnce();

 private:
  Health m_health;
  core::LastingFault m_fault;
  std::function<void()> m_retry;
  std::shared_ptr<core::Timer> m_timer;
  double m_delay = kRetryFirst;
  int m_unreadableTries = 0;
  double m_unreadableSince = 0;
  bool m_told = false;
};

}  // namespace kt
