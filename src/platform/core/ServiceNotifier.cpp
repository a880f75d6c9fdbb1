/*
 * Sends service-manager notifications through sd_notify from one process-wide instance that is
 * created on first use and never destroyed. The constructor reads NOTIFY_SOCKET and the watchdog
 * interval once, and each message goes through send, which does nothing without a socket. READY
 * goes out once, with the current status, and STATUS only on a change.
 */
#include "platform/core/ServiceNotifier.h"

#include <systemd/sd-daemon.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Timer.h"

namespace core {
namespace {

ServiceNotifier*& sharedNotifier() {
  static ServiceNotifier* notifier = nullptr;
  return notifier;
}

// A STATUS line is one line: a line break would end it early in `systemctl status`.
std::string oneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

ServiceNotifier& ServiceNotifier::shared() {
  ServiceNotifier*& notifier = sharedNotifier();
  if (!notifier) notifier = new ServiceNotifier;  // never destroyed: the stop may still say STOPPING
  return *notifier;
}

void ServiceNotifier::resetSharedForTesting() {
  ServiceNotifier*& notifier = sharedNotifier();
  // The watchdog timer's callback captures the old instance, so it is invalidated before that
  // instance is deleted.
  if (notifier) notifier->stopWatchdog();
  delete notifier;
  notifier = new ServiceNotifier;
}

ServiceNotifier::ServiceNotifier() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  m_enabled = socket && *socket;
  uint64_t usec = 0;
  // The environment is left as it is: children the program starts are not the service.
  if (m_enabled && sd_watchdog_enabled(0, &usec) > 0) m_watchdog = static_cast<double>(usec) / 1e6;
}

void ServiceNotifier::send(const std::string& message) {
  if (!m_enabled) return;
  const int rc = sd_notify(0, message.c_str());
  if (rc < 0) KT_LOG("sd_notify: %s", std::strerror(-rc));
}

void ServiceNotifier::ready() {
  if (m_ready) return;
  m_ready = true;
  // The status rides in the same message, each assignment on its own line.
  send("READY=1" + (m_status.empty() ? std::string() : "\nSTATUS=" + m_status));
}

void ServiceNotifier::setStatus(const std::string& text) {
  const std::string line = oneLine(text);
  if (line == m_status) return;
  m_status = line;
  send("STATUS=" + m_status);
}

void ServiceNotifier::extendStart(double seconds) {
  if (m_ready || seconds <= 0) return;
  // Once ready, the start is over and no extension is sent; 1.5 s is sent as
  // EXTEND_TIMEOUT_USEC=1500000.
  send("EXTEND_TIMEOUT_USEC=" + std::to_string(static_cast<uint64_t>(seconds * 1e6)));
}

void ServiceNotifier::stopping() { send("STOPPING=1"); }

void ServiceNotifier::startWatchdog(RunLoop& loop) {
  stopWatchdog();
  if (!m_enabled || m_watchdog <= 0) return;
  send("WATCHDOG=1");
  // Half the interval lets one slow turn of the loop pass before the manager's limit is reached.
  m_timer = Timer::create(m_watchdog / 2, true, [this](Timer&) { send("WATCHDOG=1"); });
  loop.addTimer(m_timer, RunLoop::CommonModes);
}

void ServiceNotifier::stopWatchdog() {
  if (m_timer) m_timer->invalidate();
  m_timer.reset();
}

}  // namespace core
