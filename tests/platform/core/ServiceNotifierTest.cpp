#include "platform/core/ServiceNotifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "support/NotifySocket.h"
#include "support/RunUntil.h"
#include "support/ScopedEnv.h"

namespace {

using Messages = std::vector<std::string>;

// READY once, the start's limit moved only before it, a status sent only when it changed and on
// one line, and the watchdog's pings from the turning loop: a ping each half interval of its
// clock, none while the loop stands still however much time passes, and one (not a burst) once
// it turns again.
TEST(ServiceNotifierTest, TellsTheManagerItsStateAndPingsOnlyWhileTheLoopTurns) {
  support::VirtualClock clock;
  support::NotifySocket manager;
  ASSERT_TRUE(manager.ready());
  support::ScopedEnv notify("NOTIFY_SOCKET", manager.path().c_str()), watchdog("WATCHDOG_USEC", "20000000"),
      pid("WATCHDOG_PID", nullptr);
  core::ServiceNotifier::resetSharedForTesting();
  core::ServiceNotifier& service = core::ServiceNotifier::shared();
  EXPECT_EQ(service.watchdogInterval(), 20.0);

  service.setStatus("Starting");
  service.setStatus("Starting");
  service.extendStart(90);
  service.ready();
  service.ready();
  service.extendStart(90);  // ready: the start is over
  service.setStatus("room 8012 bound;\nroom server linked");
  EXPECT_EQ(manager.taken(), (Messages{"STATUS=Starting", "EXTEND_TIMEOUT_USEC=90000000", "READY=1\nSTATUS=Starting",
                                       "STATUS=room 8012 bound; room server linked"}));

  service.startWatchdog(core::RunLoop::main());
  EXPECT_EQ(manager.taken(), Messages{"WATCHDOG=1"});
  core::Clock::advance(10);
  support::drainMainLoop();
  EXPECT_EQ(manager.taken(), Messages{"WATCHDOG=1"});

  Messages whileStill{"not looked at"};
  core::RunLoop::main().performBlock([&] {
    core::Clock::advance(60);
    whileStill = manager.taken();
  });
  support::drainMainLoop();
  support::drainMainLoop();
  EXPECT_EQ(whileStill, Messages{});
  EXPECT_EQ(manager.taken(), Messages{"WATCHDOG=1"});

  service.stopWatchdog();
  core::Clock::advance(60);
  support::drainMainLoop();
  EXPECT_EQ(manager.taken(), Messages{});

  // Without a manager nothing is told, and no watchdog runs.
  unsetenv("NOTIFY_SOCKET");
  core::ServiceNotifier::resetSharedForTesting();
  EXPECT_FALSE(core::ServiceNotifier::shared().enabled());
  EXPECT_EQ(core::ServiceNotifier::shared().watchdogInterval(), 0.0);
}

}  // namespace
