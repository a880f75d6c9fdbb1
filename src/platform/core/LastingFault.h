#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace core {

// A trouble that may last (a disk that keeps failing, a file another program holds, a statement
// that fails at every try), said so that an hour of it writes a few lines, not one per try:
// - the first time each kind of it is met, its line is logged as it stands;
// - while it lasts, the tries are only counted, and a summary ("<name>: still failing after 300 s,
//   150 times since the last line; last: ...") is logged at most every `summaryEvery` seconds;
// - when it ends, one line says so, with how long it lasted and how often it was met.
// Times are read from core::Clock (the virtual clock in tests). Safe from any thread: each line is
// logged under the lock that decides it, so the lines agree with the state whatever the threads
// (the log's sink must not come back to this fault).
class LastingFault {
 public:
  static constexpr double kSummaryEvery = 300.0;

  explicit LastingFault(std::string name, double summaryEvery = kSummaryEvery);

  // The trouble was met (again). `kind` tells its kinds apart (an error code, say): a kind not
  // met since the trouble began has its line logged; a kind met already is counted. Answers
  // whether `line` was logged.
  bool met(int kind, const std::string& line);
  bool met(const std::string& line) { return met(0, line); }
  // The trouble was met again where its line is said by someone else (a try that failed before it
  // reached this fault's owner): counted, and summed up when due, as a kind met already is.
  // Nothing when the trouble does not hold. Answers whether a summary was logged.
  bool counted();
  // The trouble no longer holds: one line, when it held. `how` may say what mended it.
  void ended(const std::string& how = {});

  bool holds() const;
  // Since when it holds (core::Clock::now() scale); 0 when it does not.
  double since() const;
  const std::string& name() const { return m_name; }

 private:
  // One more try of a kind met already: the summary when one is due. Under m_mutex.
  bool countLocked(double now, const std::string& line);

  mutable std::mutex m_mutex;
  std::string m_name;
  double m_summaryEvery;
  std::set<int> m_kinds;
  double m_since = 0;
  double m_toldAt = 0;
  uint64_t m_times = 0;
  uint64_t m_untold = 0;
  std::string m_last;
};

}  // namespace core
