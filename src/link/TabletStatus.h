#pragma once

#include <memory>
#include <string>

namespace core {
class Timer;
}  // namespace core

namespace kt {

// Where the tablet stands, for the service manager's status line (`systemctl status`): the room
// it is bound to, the room server's link and the basket store's state, e.g.
// "room 8012 bound; room server linked; basket store ready". Looked at every few seconds on the
// main run loop and told to core::ServiceNotifier, which sends only a line that changed; not
// started without a service manager.
class TabletStatus {
 public:
  static constexpr double kLookEvery = 2.0;

  TabletStatus();
  ~TabletStatus();
  TabletStatus(const TabletStatus&) = delete;
  TabletStatus& operator=(const TabletStatus&) = delete;

  // The line as things stand now.
  static std::string now();

 private:
  std::shared_ptr<core::Timer> m_timer;
};

}  // namespace kt
