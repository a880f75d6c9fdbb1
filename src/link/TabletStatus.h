#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace core {
class Timer;
}  // namespace core

namespace kt {

class RunLoopSocket;

// Where the tablet stands, for the service manager's status line (`systemctl status`): the room
// it is bound to, whether its room server can be reached and the basket store's state, e.g.
// "room 8012, songs bound; room server 192.168.1.10:9100 reachable, last reached 12:03 UTC;
// basket store ready". Looked at every few seconds on the main run loop and told to
// core::ServiceNotifier, which sends only a line that changed; not started without a service
// manager.
//
// The room is the one the room server last bound the tablet to, kept in the setting
// "Last_Room_No" so that a restart names it at once; "songs bound" is the song service's binding
// (the setting "uid"). The room server's reach is that of the last attempt, the link's own or the
// status's: a screen that uses the link says it as it goes; while none does, the status tries a
// bare connection (opened and closed, nothing written) at the start and every kProbeEvery
// seconds, so that a tablet whose guest is choosing songs reads as one whose server is there, and
// one that cannot reach it as such, without a guest's tap.
class TabletStatus {
 public:
  static constexpr double kLookEvery = 2.0;
  static constexpr double kProbeEvery = 300.0;
  static constexpr double kProbeTimeout = 5.0;
  static constexpr const char* LastRoomKey = "Last_Room_No";

  // Starts looking when a service manager listens, or when `always` (tests).
  explicit TabletStatus(bool always = false);
  ~TabletStatus();
  TabletStatus(const TabletStatus&) = delete;
  TabletStatus& operator=(const TabletStatus&) = delete;

  // The line as things stand now.
  std::string now();

 private:
  class Probe;
  // Reads the link and makes a bare attempt when one is due.
  void look();
  void probe();
  void probeEnded(bool wasReached);
  void reached();
  void failed(double since, uint32_t attempts);

  std::shared_ptr<core::Timer> m_timer;
  std::shared_ptr<RunLoopSocket> m_probe;
  std::shared_ptr<Probe> m_probeDelegate;
  double m_probedAt = -1;  // core::Clock::now() scale; -1: never
  // The last attempt's outcome: reached (at m_reachedAt, wall clock) or not since m_downSince.
  enum class Reach { Unknown, Reachable, Unreachable } m_reach = Reach::Unknown;
  double m_reachedAt = 0;
  double m_downSince = 0;  // wall clock
  uint32_t m_attempts = 0;
  uint32_t m_linkFailures = 0;  // the link's count of failures at the last look
};

}  // namespace kt
