#pragma once

#include <memory>
#include <string>

namespace core {

class RunLoop;
class Timer;

// What the program tells the service manager that started it (a systemd unit of Type=notify,
// through libsystemd's sd_notify): READY once it is of use, a STATUS line for `systemctl status`,
// a start that waits as designed given more time, the stop, and the watchdog's pings from a run
// loop, so that a loop that stops turning is ended and started again by the manager. Without a
// manager (no NOTIFY_SOCKET) every call does nothing. Used from the main thread.
class ServiceNotifier {
 public:
  static ServiceNotifier& shared();

  // Whether a manager listens (NOTIFY_SOCKET names one).
  bool enabled() const { return m_enabled; }

  // READY=1, once; the status goes with it.
  void ready();
  bool isReady() const { return m_ready; }
  // STATUS=`text`, sent only when it changed.
  void setStatus(const std::string& text);
  const std::string& status() const { return m_status; }
  // The start's time limit moved to `seconds` from now (EXTEND_TIMEOUT_USEC), when that is later.
  void extendStart(double seconds);
  // STOPPING=1: the orderly stop began.
  void stopping();

  // The watchdog's interval the manager asks for (sd_watchdog_enabled, WATCHDOG_USEC), in
  // seconds; 0 without one.
  double watchdogInterval() const { return m_watchdog; }
  // Pings the watchdog (WATCHDOG=1) from a timer on `loop` in its common modes, at half the
  // interval, so that a loop that stops turning misses them; at once too. Nothing without a
  // watchdog.
  void startWatchdog(RunLoop& loop);
  void stopWatchdog();

  // For tests: reads NOTIFY_SOCKET and WATCHDOG_USEC again, forgetting what was sent.
  static void resetSharedForTesting();

 private:
  ServiceNotifier();
  void send(const std::string& message);

  bool m_enabled = false;
  bool m_ready = false;
  double m_watchdog = 0;
  std::string m_status;
  std::shared_ptr<Timer> m_timer;
};

}  // namespace core
