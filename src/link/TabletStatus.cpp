#include "link/TabletStatus.h"

#include "app/DataCenter.h"
#include "link/ServerNetworkCenter.h"
#include "link/basket/BasketStore.h"
#include "platform/core/ServiceNotifier.h"
#include "platform/core/Timer.h"

namespace kt {

TabletStatus::TabletStatus() {
  core::ServiceNotifier& service = core::ServiceNotifier::shared();
  if (!service.enabled()) return;
  service.setStatus(now());
  m_timer = core::Timer::scheduled(kLookEvery, true, [](core::Timer&) {
    core::ServiceNotifier::shared().setStatus(now());
  });
}

TabletStatus::~TabletStatus() {
  if (m_timer) m_timer->invalidate();
}

std::string TabletStatus::now() {
  const std::string room = DataCenter::sharedInstance().roomNo().value_or(std::string());
  const ServerNetworkCenter& link = ServerNetworkCenter::sharedInstance();
  std::string line = room.empty() ? "no room bound" : "room " + room + " bound";
  line += link.isConnect() ? "; room server linked"
          : link.backoff().isDown() ? "; room server away"
                                    : "; room server not linked";
  line += "; basket store ";
  line += StoreHealth::nameOf(BasketStore::sharedInstance().health().state);
  return line;
}

}  // namespace kt
