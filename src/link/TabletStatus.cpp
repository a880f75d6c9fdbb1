/*
 * Builds the tablet's status line for the service manager and keeps it current: a repeating timer
 * calls look() and then hands now() to the notifier. look() reads the link's connection and
 * failure count, and when the link has not been able to send for kProbeEvery seconds it opens a
 * bare socket whose Probe delegate reports back through probeEnded. reached() and failed() keep
 * the last outcome, when it was reached or went down, and the attempts since. now() turns these
 * into text with the room and the basket store's state.
 */
#include "link/TabletStatus.h"

#include <ctime>

#include "app/DataCenter.h"
#include "link/ServerNetworkCenter.h"
#include "link/basket/BasketStore.h"
#include "link/sockets/RunLoopSocket.h"
#include "platform/core/Clock.h"
#include "platform/core/ServiceNotifier.h"
#include "platform/core/Timer.h"
#include "platform/core/UserDefaults.h"
#include "platform/net/TcpPort.h"

namespace kt {

namespace {

// "12:03 UTC", as the log's heads read.
std::string clockText(double wall) {
  const std::time_t t = static_cast<std::time_t>(wall);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M UTC", &parts);
  return text;
}

// A missing setting reads as an empty string.
std::string setting(const char* key) {
  return core::UserDefaults::standard().stringForKey(key).value_or(std::string());
}

}  // namespace

// The bare attempt's socket: its end, reached or not, goes to the status while it is there.
class TabletStatus::Probe : public RunLoopSocketDelegate {
 public:
  explicit Probe(TabletStatus* owner) : m_owner(owner) {}
  // Called from the destructor, so a socket that ends after the status is gone reports to nobody.
  void forget() { m_owner = nullptr; }
  void onSocketDidConnectToHost(RunLoopSocket& sock, const std::string&, uint16_t) override {
    m_reached = true;
    if (m_owner) m_owner->probeEnded(true);
    sock.disconnect();
  }
  void onSocketDidDisconnect(RunLoopSocket&) override {
    // A reached probe has already reported; its own disconnect must not count as a failure too.
    if (!m_reached && m_owner) m_owner->probeEnded(false);
  }

 private:
  TabletStatus* m_owner;
  bool m_reached = false;
};

TabletStatus::TabletStatus(bool always) {
  core::ServiceNotifier& service = core::ServiceNotifier::shared();
  // Without a service manager, and not forced, there is no timer and no probe; now() still works
  // on demand.
  if (!service.enabled() && !always) return;
  look();
  service.setStatus(now());
  m_timer = core::Timer::scheduled(kLookEvery, true, [this](core::Timer&) {
    look();
    core::ServiceNotifier::shared().setStatus(now());
  });
}

TabletStatus::~TabletStatus() {
  if (m_timer) m_timer->invalidate();
  if (m_probeDelegate) m_probeDelegate->forget();
  if (m_probe) {
    m_probe->setDelegate(nullptr);
    m_probe->disconnect();
  }
}

void TabletStatus::look() {
  const ServerNetworkCenter& link = ServerNetworkCenter::sharedInstance();
  const double clock = core::Clock::now();
  const ReconnectBackoff& backoff = link.backoff();
  // The link's failures since the last look: a count that fell has been through a held link.
  const uint32_t failures = backoff.failures();
  // E.g. 3 at the last look and 5 now gives 2 more; a count that fell to 1 counts as 1.
  const uint32_t more = failures >= m_linkFailures ? failures - m_linkFailures : failures;
  m_linkFailures = failures;
  if (link.isConnect()) {
    reached();
  } else if (more > 0) {
    // downSince is on the monotonic clock; the time elapsed since then is taken off the wall
    // clock.
    failed(core::Clock::wallNow() - (clock - backoff.downSince()), more);
  }
  // A screen's link is an attempt of its own: the bare one waits its turn after it.
  if (link.canSend()) m_probedAt = clock;
  if (!m_probe && (m_probedAt < 0 || clock - m_probedAt >= kProbeEvery)) probe();
}

void TabletStatus::probe() {
  m_probedAt = core::Clock::now();
  // A port that does not parse counts as one failed attempt, with no socket opened.
  const std::optional<uint16_t> port = net::tcpPort(setting("Server_Port"));
  if (!port) {
    failed(core::Clock::wallNow(), 1);
    return;
  }
  m_probeDelegate = std::make_shared<Probe>(this);
  m_probe = RunLoopSocket::create(m_probeDelegate);
  core::Error error;
  if (!m_probe->connectToHost(setting("Server_Ip"), *port, kProbeTimeout, &error)) {
    // Both are dropped so that a later look can probe again once kProbeEvery has passed.
    m_probe->setDelegate(nullptr);
    m_probe.reset();
    m_probeDelegate.reset();
    failed(core::Clock::wallNow(), 1);
  }
}

void TabletStatus::probeEnded(bool wasReached) {
  // Dropped on the next turn: the socket is still in its own handler.
  core::RunLoop::current().performBlock([socket = std::move(m_probe), delegate = std::move(m_probeDelegate)] {});
  if (wasReached) reached();
  else failed(core::Clock::wallNow(), 1);
}

void TabletStatus::reached() {
  m_reach = Reach::Reachable;
  m_reachedAt = core::Clock::wallNow();
  m_attempts = 0;
}

void TabletStatus::failed(double since, uint32_t attempts) {
  // Only the first failure after a reach, or after no outcome yet, sets the start of the outage;
  // later ones only add attempts.
  if (m_reach != Reach::Unreachable) m_downSince = since;
  m_reach = Reach::Unreachable;
  m_attempts += attempts;
}

std::string TabletStatus::now() {
  std::string room = DataCenter::sharedInstance().roomNo().value_or(std::string());
  // Falls back to the room kept in the settings, so a restart names it before the server binds
  // again.
  if (room.empty()) room = setting(LastRoomKey);
  std::string line = room.empty() ? "no room bound" : "room " + room + " bound";
  line += setting("uid").empty() ? ", songs not bound" : ", songs bound";
  line += "; room server at " + setting("Server_Ip") + ":" + setting("Server_Port");
  if (ServerNetworkCenter::sharedInstance().isConnect()) {
    line += " linked";
  } else if (m_reach == Reach::Reachable) {
    line += " reachable, last reached " + clockText(m_reachedAt);
  } else if (m_reach == Reach::Unreachable) {
    line += " unreachable since " + clockText(m_downSince) + ", " + std::to_string(m_attempts) +
            (m_attempts == 1 ? " attempt" : " attempts");
  } else {
    line += " not tried yet";
  }
  line += "; basket store ";
  line += StoreHealth::nameOf(BasketStore::sharedInstance().health().state);
  return line;
}

}  // namespace kt
