// The client program started by a service manager of the test's own (NOTIFY_SOCKET, a datagram
// socket in a temporary folder, and WATCHDOG_USEC): it says where its start stands, READY once
// its first frame shows with where the tablet stands, pings the watchdog from its main run loop
// at half the interval, and says STOPPING at a SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/ClientProcess.h"
#include "support/NotifySocket.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;

class ClientNotifyTest : public support::TempHomeTest {};

// A port of 127.0.0.1 for the room server: one that takes connections (the kernel's queue takes
// them: nothing needs to accept) or one bound and refusing them.
struct RoomPort {
  explicit RoomPort(bool listening) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || (listening && listen(fd, 4) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
      return;
    number = std::to_string(ntohs(addr.sin_port));
  }
  ~RoomPort() {
    if (fd >= 0) close(fd);
  }
  RoomPort(const RoomPort&) = delete;
  RoomPort& operator=(const RoomPort&) = delete;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::string number;  // empty when it could not be had
};

TEST_F(ClientNotifyTest, ReadyAtTheFirstFrameWithItsStatusThenPingsUntilTheStop) {
  support::NotifySocket manager;
  ASSERT_TRUE(manager.ready());
  const std::string resources = fs::path(KT_CLIENT_PATH).parent_path() / "resources";
  const RoomPort refusing(false);
  ASSERT_FALSE(refusing.number.empty());
  support::ClientProcess client;
  // A watchdog of 2 s: a ping each second.
  ASSERT_TRUE(client.start(KT_CLIENT_PATH,
                           {"KT_OFFSCREEN=1", "KT_RESOURCES=" + resources, "NOTIFY_SOCKET=" + manager.path(),
                            "WATCHDOG_USEC=2000000", "WATCHDOG_PID"},
                           support::ClientProcess::StandardError::Read,
                           {"-Server_Ip", "127.0.0.1", "-Server_Port", refusing.number}));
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
  // Where the tablet stands: no room bound yet, the room server's reach, the store's state.
  EXPECT_NE(ready.find("\nSTATUS=no room bound, songs not bound; room server at "), std::string::npos) << ready;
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

// After a restart, with the room bound before and no guest's tap: the status named no room and
// the room server "not linked" until a guest opened the food screens. It names the room the
// server bound last, the song service's binding and the room server's reach, from a bare attempt
// of its own: a server that takes connections is reachable, one that refuses is not.
TEST_F(ClientNotifyTest, AfterARestartTheStatusNamesTheRoomAndTheServersReachBeforeAnyTap) {
  const fs::path settings = fs::path(homePath()) / "config/ktv-room-client/defaults.plist";
  fs::create_directories(settings.parent_path());
  std::ofstream(settings) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                             "<key>uid</key><string>16012345</string>"
                             "<key>Last_Room_No</key><string>8012</string></dict></plist>\n";
  const std::string resources = fs::path(KT_CLIENT_PATH).parent_path() / "resources";
  for (const bool listening : {true, false}) {
    SCOPED_TRACE(listening ? "a server that takes connections" : "a port that refuses them");
    const RoomPort room(listening);
    ASSERT_FALSE(room.number.empty());
    const std::string& port = room.number;
    support::NotifySocket manager;
    ASSERT_TRUE(manager.ready());
    support::ClientProcess client;
    ASSERT_TRUE(client.start(KT_CLIENT_PATH,
                             {"KT_OFFSCREEN=1", "KT_RESOURCES=" + resources, "NOTIFY_SOCKET=" + manager.path()},
                             support::ClientProcess::StandardError::Read,
                             {"-Server_Ip", "127.0.0.1", "-Server_Port", port}));
    const std::string head = "STATUS=room 8012 bound, songs bound; room server at 127.0.0.1:" + port +
                             (listening ? " reachable, last reached " : " unreachable since ");
    std::string status;
    while (std::optional<std::string> m = manager.next(60)) {
      const size_t at = m->find("STATUS=");
      if (at != std::string::npos && m->find(" not tried yet", at) == std::string::npos) {
        status = m->substr(at);
        if (status.find("room server") != std::string::npos) break;
      }
    }
    EXPECT_EQ(status.rfind(head, 0), 0u) << status << "\n" << client.said();
    if (!listening) {
      EXPECT_NE(status.find(" UTC, 1 attempt; basket store "), std::string::npos) << status;
    }
    client.signal(SIGTERM);
    EXPECT_EQ(client.exitStatus(), 0) << client.said();
  }
}

}  // namespace
