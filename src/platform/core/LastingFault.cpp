/*
 * Keeps one lasting fault's state under one mutex. met and counted feed each try in, countLocked
 * decides when a summary is due, and ended logs the end and resets everything. The next met after
 * that starts a new trouble, with its own start time and summary clock.
 */
#include "platform/core/LastingFault.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"

namespace core {

LastingFault::LastingFault(std::string name, double summaryEvery)
    : m_name(std::move(name)), m_summaryEvery(summaryEvery) {}

bool LastingFault::met(int kind, const std::string& line) {
  // The line is logged under the lock that decides it: lines of two threads come in the order of
  // their decisions, so the last one always says what holds.
  std::lock_guard lock(m_mutex);
  const double now = Clock::now();
  // This is the first try since the trouble began, or since ended reset it. The summary clock
  // starts now, so the first summary comes summaryEvery seconds later.
  if (m_times == 0) {
    m_since = now;
    m_toldAt = now;
  }
  ++m_times;
  m_last = line;
  // insert answers false for a kind already in the set. A new kind resets the untold count because
  // its own line was just logged.
  if (m_kinds.insert(kind).second) {
    m_toldAt = now;
    m_untold = 0;
    logLine(LogLevel::Warning, line);
    return true;
  }
  return countLocked(now, line);
}

bool LastingFault::counted() {
  std::lock_guard lock(m_mutex);
  // Before any met there is no line to repeat, so nothing is counted.
  if (m_times == 0) return false;
  ++m_times;
  return countLocked(Clock::now(), m_last);
}

bool LastingFault::countLocked(double now, const std::string& line) {
  // The comma counts the try even when no summary is due. With summaryEvery 300, m_toldAt 100 and
  // now 350: 250 < 300, so nothing is logged.
  if (++m_untold, now - m_toldAt < m_summaryEvery) return false;
  char head[160];
  std::snprintf(head, sizeof head, ": still failing after %.0f s, %" PRIu64 " times since the last line; last: ",
                now - m_since, m_untold);
  m_toldAt = now;
  m_untold = 0;
  logLine(LogLevel::Warning, m_name + head + line);
  return true;
}

void LastingFault::ended(const std::string& how) {
  std::lock_guard lock(m_mutex);
  if (m_times == 0) return;
  char tail[160];
  std::snprintf(tail, sizeof tail, ": works again after %.0f s (%" PRIu64 " failures)", Clock::now() - m_since,
                m_times);
  // With the kinds cleared, a kind met in the next trouble logs its line again.
  m_kinds.clear();
  m_times = 0;
  m_untold = 0;
  m_since = 0;
  m_last.clear();
  logLine(LogLevel::Warning, m_name + tail + (how.empty() ? "" : ": " + how));
}

bool LastingFault::holds() const {
  std::lock_guard lock(m_mutex);
  return m_times != 0;
}

double LastingFault::since() const {
  std::lock_guard lock(m_mutex);
  return m_since;
}

}  // namespace core
