// The client program started by a service manager of the test's own (NOTIFY_SOCKET, a datagram
// socket in a temporary folder, and WATCHDOG_USEC): it says where its start stands, READY once
// its first frame shows with where the tablet stands, pings the watchdog from its main run loop
// at half the interval, and says STOPPING at a SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/ClientProcess.h"
#include "support/NotifySocket.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;

class ClientNotifyTest : public support::TempHomeTest {};

TEST_F(ClientNotifyTest, ReadyAtTheFirstFrameWithItsStatusThenPingsUntilTheStop) {
  support::NotifySocket manager;
  ASSERT_TRUE(manager.ready());
  const std::string resources = fs::path(KT_CLIENT_PATH).parent_path() / "resources";
  support::ClientProcess client;
  // A watchdog of 2 s: a ping each second.
  ASSERT_TRUE(client.start(KT_CLIENT_PATH, {"KT_OFFSCREEN=1", "KT_RESOURCES=" + resources,
                                            "NOTIFY_SOCKET=" + manager.path(), "WATCHDOG_USEC=2000000",
                                            "WATCHDOG_PID"}));
  std::vector<std::string> before;
  std::string ready;
  while (std::optional<std::string> m = manager.next(60)) {
    if (m->rfind("READY=1", 0) == 0) {
      ready = *m;
      break;
    }
    before.push_back(*m);
  }
  ASSERT_FALSE(ready.empty()) << client.said();
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before.front(), "STATUS=Starting: opening the display");
  EXPECT_EQ(std::count(before.begin(), before.end(), "WATCHDOG=1"), 0) << "pings before READY";
  // Where the tablet stands: no room bound yet, the room server not linked, the store's state.
  EXPECT_NE(ready.find("\nSTATUS=no room bound; room server "), std::string::npos) << ready;
  EXPECT_NE(ready.find("; basket store "), std::string::npos) << ready;

  int pings = 0;
  while (pings < 3) {
    std::optional<std::string> m = manager.next(60);
    ASSERT_TRUE(m) << client.said();
    if (*m == "WATCHDOG=1") ++pings;
    else EXPECT_EQ(m->rfind("STATUS=", 0), 0u) << *m;
  }
  client.signal(SIGTERM);
  std::optional<std::string> m;
  do m = manager.next(60);
  while (m && *m != "STOPPING=1");
  EXPECT_EQ(m, "STOPPING=1");
  EXPECT_EQ(client.exitStatus(), 0) << client.said();
}

}  // namespace
