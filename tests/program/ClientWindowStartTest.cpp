// The client program itself, in a child process, on displays that fail it while its window is
// being made, or that it must not read without bounds: it ends with status 1 and the reason (78
// when waiting cannot mend it), never hangs, spins or crashes, and SIGTERM ends it with status 0
// whatever it is doing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/ClientProcess.h"
#include "support/DisplayProxy.h"
#include "support/DisplayServers.h"
#include "support/StandInDisplay.h"
#include "support/StandInSessionBus.h"
#include "support/TempHome.h"
#include "support/WaylandRegistryProxy.h"

namespace {

using support::StandInDisplay;
using Change = support::WaylandRegistryProxy::Change;

// What a supervisor allows for SIGTERM to end the program: it ends it within a second, but the
// machine may be loaded.
constexpr double SigtermBound = 10;
constexpr const char* FirstFrame = "the window's first frame is on show";
// The least time the window system's start is given, as its line says it
// (display::MinWindowStartSeconds: longer on the sanitizer builds, which are several times slower).
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int StartLimitSeconds = 25;
#else
constexpr int StartLimitSeconds = 10;
#endif
const std::string StartLimitText = std::to_string(StartLimitSeconds) + " s";

class ClientWindowStartTest : public support::TempHomeTest {
 protected:
  void start(const std::vector<std::string>& env) { ASSERT_TRUE(m_client.start(KT_CLIENT_PATH, env)); }
  // SIGTERM ends it with status 0, in about a second at most.
  void expectSigtermEndsIt() { expectSigtermEndsIt(m_client); }
  static void expectSigtermEndsIt(support::ClientProcess& client) {
    client.signal(SIGTERM);
    EXPECT_EQ(client.exitStatus(), 0) << client.said();
    EXPECT_LT(client.sinceSignal(), SigtermBound) << client.said();
  }
  // The bytes the display sends through `proxy` for a whole start, to its first frame; SIGTERM
  // then ends it with status 0.
  static size_t wholeStart(const support::DisplayProxy& proxy, const std::vector<std::string>& env) {
    support::ClientProcess client;
    if (!client.start(KT_CLIENT_PATH, env)) return 0;
    EXPECT_TRUE(client.readUntil(FirstFrame)) << client.said();
    const size_t whole = proxy.serverBytes();
    expectSigtermEndsIt(client);
    return whole;
  }
  // A start on a display that a proxy cuts: it ends with status 1 and `line`, never by a signal;
  // past its first frame (a cut after this run's start, or none), SIGTERM ends it as usual.
  static void expectCutStartEnds(const std::vector<std::string>& env, const std::string& line) {
    support::ClientProcess client;
    ASSERT_TRUE(client.start(KT_CLIENT_PATH, env));
    if (client.readUntil(FirstFrame)) client.signal(SIGTERM);
    const int status = client.exitStatus();
    if (client.said().find(FirstFrame) != std::string::npos) {
      EXPECT_TRUE(status == 0 || status == 1) << status << "\n" << client.said();
    } else {
      EXPECT_EQ(status, 1) << client.said();
      EXPECT_NE(client.said().find(line), std::string::npos) << client.said();
    }
  }
  void expectStartFailed(const std::string& where) {
    EXPECT_EQ(m_client.exitStatus(), 1) << m_client.said();
    EXPECT_NE(m_client.said().find("The display went away while the window was being made: " + where),
              std::string::npos)
        << m_client.said();
  }

  support::ClientProcess m_client;
};

// ---- stand-in displays that answer the first exchange, then fail the window system's own ------

// A compositor that answers the first exchange and then never answers SDL's connection: the
// window system's start is given up at its limit with the reason and status 1, and SIGTERM ends
// it meanwhile.
TEST_F(ClientWindowStartTest, ACompositorThatStallsAfterTheFirstExchangeEndsItOrSigtermDoes) {
  support::TempHome runtime;
  for (const bool terminated : {false, true}) {
    SCOPED_TRACE(terminated ? "SIGTERM" : "the start's limit");
    const std::string path = runtime.path() + "/wayland-stalls";
    auto stalls = StandInDisplay::wayland(path, StandInDisplay::Stalls);
    ASSERT_NE(stalls, nullptr);
    support::ClientProcess client;
    ASSERT_TRUE(client.start(KT_CLIENT_PATH, {"WAYLAND_DISPLAY=wayland-stalls", "XDG_RUNTIME_DIR=" + runtime.path(),
                                              "DISPLAY", terminated ? "KT_DISPLAY_WAIT=300" : "KT_DISPLAY_WAIT=1"}));
    ASSERT_TRUE(stalls->waitForConnections(2)) << client.said();
    if (terminated) {
      client.signal(SIGTERM);
      EXPECT_EQ(client.exitStatus(), 0) << client.said();
      EXPECT_LT(client.sinceSignal(), SigtermBound) << client.said();
    } else {
      EXPECT_EQ(client.exitStatus(), 1) << client.said();
      EXPECT_NE(client.said().find("The display went away while the window was being made: the Wayland compositor at " +
                                   path + ": the window system's start did not end within"),
                std::string::npos)
          << client.said();
    }
    unlink(path.c_str());
  }
}

// A compositor that answers the first exchange and closes SDL's connection at once: SDL's start
// crashed on it; now the loss is said and the status is 1, not a signal.
TEST_F(ClientWindowStartTest, ACompositorThatClosesTheWindowSystemsConnectionEndsItWithStatusOne) {
  support::TempHome runtime;
  const std::string path = runtime.path() + "/wayland-closes";
  auto closes = StandInDisplay::wayland(path, StandInDisplay::ClosesAtOnce);
  ASSERT_NE(closes, nullptr);
  start({"WAYLAND_DISPLAY=wayland-closes", "XDG_RUNTIME_DIR=" + runtime.path(), "DISPLAY", "KT_DISPLAY_WAIT=300"});
  expectStartFailed("the Wayland compositor at " + path);
}

// A compositor that answers the first exchange, then answers the window system's own connection
// with the display's error and closes it (or only closes it): the loss is said in one line. The
// start's watch (the connection hung up) and the crash's handler (SDL's start crashed on it) both
// said it, when the two came at the same moment: a few runs each. With the close coming after SDL
// had crashed on the error (a busy machine), the crash was taken for the program's own, the
// display answering, and the process ended by SIGSEGV: the close is looked for again once the
// display has answered.
TEST_F(ClientWindowStartTest, ACompositorThatFailsTheWindowSystemsConnectionIsSaidInOneLine) {
  support::TempHome runtime;
  const std::pair<StandInDisplay::Behaviour, const char*> behaviours[] = {
      {StandInDisplay::ErrsAtOnce, "errs"},
      {StandInDisplay::ClosesAtOnce, "closes"},
      {StandInDisplay::ErrsThenClosesLate, "errs, closes late"}};
  for (const auto& [behaviour, what] : behaviours) {
    for (int run = 0; run < 8; ++run) {
      SCOPED_TRACE(std::string(what) + ", run " + std::to_string(run));
      const std::string path = runtime.path() + "/wayland-fails";
      auto fails = StandInDisplay::wayland(path, behaviour);
      ASSERT_NE(fails, nullptr);
      support::ClientProcess client;
      ASSERT_TRUE(client.start(KT_CLIENT_PATH, {"WAYLAND_DISPLAY=wayland-fails", "XDG_RUNTIME_DIR=" + runtime.path(),
                                                "DISPLAY", "KT_DISPLAY_WAIT=300"}));
      EXPECT_EQ(client.exitStatus(), 1) << client.said();
      const std::string said = client.said();
      const std::string line = "The display went away while the window was being made: the Wayland compositor at " + path;
      size_t lines = 0;
      for (size_t at = said.find("went away"); at != std::string::npos; at = said.find("went away", at + 1)) ++lines;
      EXPECT_EQ(lines, 1u) << said;
      EXPECT_NE(said.find(line), std::string::npos) << said;
      fails.reset();
      unlink(path.c_str());
    }
  }
}

// The same of an X server: its set-up answered, then SDL's connection stalled or closed.
TEST_F(ClientWindowStartTest, AnXServerThatStallsOrClosesAfterTheFirstExchangeEndsItOrSigtermDoes) {
  {
    auto stalls = StandInDisplay::x11(StandInDisplay::Stalls);
    ASSERT_NE(stalls, nullptr);
    support::ClientProcess client;
    ASSERT_TRUE(client.start(KT_CLIENT_PATH, {"DISPLAY=" + stalls->display(), "WAYLAND_DISPLAY", "KT_DISPLAY_WAIT=300"}));
    ASSERT_TRUE(stalls->waitForConnections(2)) << client.said();
    client.signal(SIGTERM);
    EXPECT_EQ(client.exitStatus(), 0) << client.said();
    EXPECT_LT(client.sinceSignal(), SigtermBound) << client.said();
  }
  {
    auto stalls = StandInDisplay::x11(StandInDisplay::Stalls);
    ASSERT_NE(stalls, nullptr);
    support::ClientProcess client;
    ASSERT_TRUE(client.start(KT_CLIENT_PATH, {"DISPLAY=" + stalls->display(), "WAYLAND_DISPLAY", "KT_DISPLAY_WAIT=1"}));
    EXPECT_EQ(client.exitStatus(), 1) << client.said();
    EXPECT_NE(client.said().find("The display went away while the window was being made: the X server at " +
                                 stalls->display() + ": the window system's start did not end within"),
              std::string::npos)
        << client.said();
  }
  {
    // Xlib gives up on a connection closed during its set-up, and SDL with it: the wait goes on
    // and ends with the reason, as for a server that is not there yet.
    auto closes = StandInDisplay::x11(StandInDisplay::ClosesAtOnce);
    ASSERT_NE(closes, nullptr);
    support::ClientProcess client;
    ASSERT_TRUE(client.start(KT_CLIENT_PATH, {"DISPLAY=" + closes->display(), "WAYLAND_DISPLAY", "KT_DISPLAY_WAIT=1"}));
    EXPECT_EQ(client.exitStatus(), 1) << client.said();
    EXPECT_NE(client.said().find("the X server at " + closes->display()), std::string::npos) << client.said();
    EXPECT_NE(client.said().find("Stopping."), std::string::npos) << client.said();
  }
}

// ---- real servers failing during the start --------------------------------------------------

// Weston killed at a random moment of the program's start (the probe, SDL's start, the first
// frame, or after): every run ends, with status 1 on its own, or 0 after SIGTERM. SDL's start
// used to spin for ever on the dead connection, deaf to SIGTERM.
TEST_F(ClientWindowStartTest, ACompositorKilledDuringTheStartEndsIt) {
  if (support::findProgram("Xvfb").empty() || support::findProgram("weston").empty())
    GTEST_SKIP() << "Xvfb or weston is not installed";
  support::XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  support::WestonServer weston(x.display(), 1024, 768);
  ASSERT_TRUE(weston.isReady()) << "weston did not start; see " << weston.logPath();
  std::mt19937 random(static_cast<unsigned>(getpid()));
  for (int run = 0; run < 4; ++run) {
    const int delay = std::uniform_int_distribution<int>(20, 150)(random);
    SCOPED_TRACE("run " + std::to_string(run) + ", killed after " + std::to_string(delay) + " ms");
    if (run > 0) {
      ASSERT_TRUE(weston.restart()) << "weston did not start again; see " << weston.logPath();
    }
    support::ClientProcess client;
    ASSERT_TRUE(client.start(KT_CLIENT_PATH, {"WAYLAND_DISPLAY=" + weston.socket(),
                                              "XDG_RUNTIME_DIR=" + weston.runtimeDir(), "DISPLAY", "KT_DISPLAY_WAIT=1"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    weston.kill(SIGKILL);
    const bool terminated = run % 2 == 1;
    // Once it hears signals (before that, SIGTERM's default action ends it).
    if (terminated) {
      client.readUntil("started: resources");
      client.signal(SIGTERM);
    }
    const int status = client.exitStatus();
    if (terminated) {
      EXPECT_TRUE(status == 0 || status == 1) << status << "\n" << client.said();
    } else {
      EXPECT_EQ(status, 1) << client.said();
    }
  }
}

// An X server whose connections are cut at a byte near the end of the window system's start (the
// total a whole start makes the server send, measured first, less up to 700 bytes): every run ends
// with status 1 and the line, never by a signal (SDL crashed in its event reading, or Xlib
// aborted on the short answer). A cut past this run's start may come after its first frame, or
// never: then SIGTERM ends it as usual.
TEST_F(ClientWindowStartTest, AnXServerCutNearTheEndOfTheStartEndsItWithTheLineNeverBySignal) {
  if (support::findProgram("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
  support::XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const std::vector<std::string> env{"WAYLAND_DISPLAY", "KT_DISPLAY_WAIT=0"};
  auto withProxy = [&env](const support::DisplayProxy& proxy) {
    std::vector<std::string> e = env;
    e.push_back("DISPLAY=" + proxy.display());
    return e;
  };
  size_t whole = 0;
  {
    auto proxy = support::DisplayProxy::x11(x.display());
    ASSERT_NE(proxy, nullptr);
    whole = wholeStart(*proxy, withProxy(*proxy));
  }
  ASSERT_GT(whole, 1000u);
  for (size_t before = 700; before >= 25; before = before > 100 ? before - 100 : before - 25) {
    const size_t cut = whole - before;
    SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(whole) + " bytes");
    auto proxy = support::DisplayProxy::x11(x.display(), {cut, 0});
    ASSERT_NE(proxy, nullptr);
    expectCutStartEnds(withProxy(*proxy), "The display went away");
    if (before == 25) break;
  }
}

// A compositor whose connections are cut at a byte of the start (passed through a proxy, with the
// descriptors its messages carry): at points across the whole of what a start makes it send
// (measured first), the probe's exchange among them, and closely near its end. Every run ends
// with status 1 and a line, never by a signal (SDL's end of a start cut short crashed in libdecor
// once the watch had ended); a cut past this run's start may come after its first frame, or
// never: then SIGTERM ends it as usual. Held at some of those points instead (the compositor
// stops answering the program, but answers a new connection), SIGTERM ends it with status 0, or,
// left held, the start's limit does with status 1, saying the compositor answers.
TEST_F(ClientWindowStartTest, ACompositorCutOrStalledAtAnyPointOfTheStartEndsItNeverBySignal) {
  if (support::findProgram("Xvfb").empty() || support::findProgram("weston").empty())
    GTEST_SKIP() << "Xvfb or weston is not installed";
  support::XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  support::WestonServer weston(x.display(), 1024, 768);
  ASSERT_TRUE(weston.isReady()) << "weston did not start; see " << weston.logPath();
  const std::string upstream = weston.runtimeDir() + "/" + weston.socket();
  const std::string path = weston.runtimeDir() + "/wayland-proxy";
  const std::vector<std::string> env{"WAYLAND_DISPLAY=wayland-proxy", "XDG_RUNTIME_DIR=" + weston.runtimeDir(),
                                     "DISPLAY", "KT_DISPLAY_WAIT=0"};
  size_t whole = 0;
  {
    auto proxy = support::DisplayProxy::wayland(upstream, path);
    ASSERT_NE(proxy, nullptr);
    whole = wholeStart(*proxy, env);
  }
  ASSERT_GT(whole, 100u);
  std::vector<size_t> cuts;
  for (size_t k = 1; k < 16; ++k) cuts.push_back(whole * k / 16);
  for (size_t before = 64; before >= 1; before /= 2) cuts.push_back(whole - before);
  for (const size_t cut : cuts) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(whole) + " bytes");
    auto proxy = support::DisplayProxy::wayland(upstream, path, {cut, 0});
    ASSERT_NE(proxy, nullptr);
    expectCutStartEnds(env, "Stopping.");
  }
  for (size_t k = 1; k < 8; k += 2) {
    const size_t hold = whole * k / 8;
    SCOPED_TRACE("held after " + std::to_string(hold) + " of " + std::to_string(whole) + " bytes");
    auto proxy = support::DisplayProxy::wayland(upstream, path, {0, hold});
    ASSERT_NE(proxy, nullptr);
    support::ClientProcess client;
    ASSERT_TRUE(client.start(KT_CLIENT_PATH, env));
    ASSERT_TRUE(proxy->waitUntilHolding()) << client.said();
    if (k != 3) {
      expectSigtermEndsIt(client);
      continue;
    }
    // Left held: the start ends at its limit, the compositor answering a fresh connection.
    EXPECT_EQ(client.exitStatus(), 1) << client.said();
    EXPECT_NE(client.said().find("The window system's start is stuck: it did not end within " + StartLimitText +
                                     ", though the Wayland compositor at " + path + " answers. Stopping."),
              std::string::npos)
        << client.said();
  }
}

// A compositor stopped (SIGSTOP) right after the window was made: the first frame is not counted
// as shown until the compositor has taken it, so the start ends at its limit with status 1, as on
// X11 (the program used to count a frame merely committed, and ran on for ever). Should the
// compositor have taken the first frame before it was stopped, the run says so and is made again.
TEST_F(ClientWindowStartTest, ACompositorStoppedAfterTheWindowIsMadeEndsItAtTheStartsLimit) {
  if (support::findProgram("Xvfb").empty() || support::findProgram("weston").empty())
    GTEST_SKIP() << "Xvfb or weston is not installed";
  support::XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  bool stoppedInTime = false;
  for (int run = 0; run < 3 && !stoppedInTime; ++run) {
    support::WestonServer weston(x.display(), 1024, 768);
    ASSERT_TRUE(weston.isReady()) << "weston did not start; see " << weston.logPath();
    struct Resume {
      support::WestonServer& w;
      ~Resume() { w.signal(SIGCONT); }
    } resume{weston};
    support::ClientProcess client;
    ASSERT_TRUE(client.start(KT_CLIENT_PATH, {"WAYLAND_DISPLAY=" + weston.socket(),
                                              "XDG_RUNTIME_DIR=" + weston.runtimeDir(), "DISPLAY", "KT_DISPLAY_WAIT=0"}));
    ASSERT_TRUE(client.readUntil("shown in a window")) << client.said();
    weston.signal(SIGSTOP);
    // Ends by itself (the stream's end), or says the first frame was taken before the stop.
    if (client.readUntil(FirstFrame)) continue;
    stoppedInTime = true;
    EXPECT_EQ(client.exitStatus(), 1) << client.said();
    EXPECT_NE(client.said().find("The display went away while the window was being made: the Wayland compositor at " +
                                 weston.runtimeDir() + "/" + weston.socket() +
                                 ": the window system's start did not end within " + StartLimitText +
                                     ", and the display does not answer. Stopping."),
              std::string::npos)
        << client.said() << "\nweston's log:\n" << weston.log();
  }
  EXPECT_TRUE(stoppedInTime) << "the compositor took the first frame before it was stopped, in every run";
}

// The program paused (SIGSTOP) during the window system's start for longer than its limit, then
// resumed: the pause is not the start's time, so with its display alive it goes on (it is still
// running a while after it was resumed, longer than it takes to ask the display) and, the start
// let go on, shows its first frame; with its display gone meanwhile it ends with status 1 and the
// display's loss (said by the watch, the window, or the wait that follows a start cut short). The
// start is held there by the X server's answers being kept back (a proxy).
TEST_F(ClientWindowStartTest, AProgramPausedPastTheStartsLimitGoesOnUnlessItsDisplayWentAway) {
  if (support::findProgram("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
  for (const bool displayGone : {false, true}) {
    SCOPED_TRACE(displayGone ? "the display gone meanwhile" : "the display alive");
    support::XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    // Past the probe's answer and into SDL's own start.
    auto proxy = support::DisplayProxy::x11(x.display(), {0, 20000});
    ASSERT_NE(proxy, nullptr);
    // With the display alive the start goes on after the pause, and is given a limit long enough
    // for a loaded machine to finish it.
    const int limit = displayGone ? StartLimitSeconds : 3 * StartLimitSeconds;
    support::ClientProcess client;
    ASSERT_TRUE(client.start(KT_CLIENT_PATH, {"DISPLAY=" + proxy->display(), "WAYLAND_DISPLAY", "KT_DISPLAY_WAIT=0",
                                              "KT_WINDOW_START=" + std::to_string(limit)}));
    ASSERT_TRUE(proxy->waitUntilHolding()) << client.said();
    client.signal(SIGSTOP);
    if (displayGone) x.kill(SIGKILL);
    // Longer than the start's limit: the sleep can only be longer.
    std::this_thread::sleep_for(std::chrono::seconds(limit + 1));
    client.signal(SIGCONT);
    if (displayGone) {
      EXPECT_EQ(client.exitStatus(), 1) << client.said();
      const bool said = client.said().find("The display went away") != std::string::npos ||
                        client.said().find("No window could be opened on the desktop") != std::string::npos;
      EXPECT_TRUE(said) << client.said();
      continue;
    }
    // Counted from the pause, the limit has passed: the program, resumed, would end now (the
    // display answers at once, a fresh connection passing the proxy).
    const int early = client.exitStatus(4);
    ASSERT_EQ(early, -1) << "ended with status " << early << ": " << client.said();
    proxy->release();
    ASSERT_TRUE(client.readUntil(FirstFrame)) << client.said();
    expectSigtermEndsIt(client);
  }
}

// A start that makes no progress while its display answers: a stand-in X server that answers
// every connection's set-up and none of the window system's requests. The start ends at its
// limit with status 1 and says the display answers: it ran for ever, given the limit again
// each time the display answered. (A compositor that answers new connections only is held in the
// proxy test below.)
TEST_F(ClientWindowStartTest, AStartStuckWhileItsDisplayAnswersEndsAtItsLimit) {
  auto answers = StandInDisplay::x11(StandInDisplay::Answers);
  ASSERT_NE(answers, nullptr);
  // The limit as the environment sets it.
  start({"DISPLAY=" + answers->display(), "WAYLAND_DISPLAY", "KT_DISPLAY_WAIT=0", "KT_WINDOW_START=3"});
  EXPECT_EQ(m_client.exitStatus(), 1) << m_client.said();
  EXPECT_NE(m_client.said().find("The window system's start is stuck: it did not end within 3 s"
                                       ", though the X server at " + answers->display() + " answers. Stopping."),
            std::string::npos)
      << m_client.said();
}

// A session bus that takes connections and never answers (a hung daemon), beside a healthy X
// server (named by DBUS_SESSION_BUS_ADDRESS) and beside Weston (found in the runtime folder, the
// variable unset): SDL's start waited on it for ever, given the start's limit again and again.
// The bus is asked once, within its own limit, and the window shows without it, said once.
TEST_F(ClientWindowStartTest, ASessionBusThatNeverAnswersDoesNotKeepTheWindowFromShowing) {
  if (support::findProgram("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
  support::XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  for (const bool wayland : {false, true}) {
    SCOPED_TRACE(wayland ? "Wayland, the bus in the runtime folder" : "X11, the bus named");
    std::unique_ptr<support::WestonServer> weston;
    if (wayland) {
      if (support::findProgram("weston").empty()) GTEST_SKIP() << "weston is not installed";
      weston = std::make_unique<support::WestonServer>(x.display(), 1024, 768);
      ASSERT_TRUE(weston->isReady()) << "weston did not start; see " << weston->logPath();
    }
    const std::string path = wayland ? weston->runtimeDir() + "/bus" : homePath() + "/silent-bus";
    auto bus = support::StandInSessionBus::at(path, support::StandInSessionBus::Silent);
    ASSERT_NE(bus, nullptr);
    // The bus's own limit is what is looked at, not the start's: a loaded machine gets its time.
    std::vector<std::string> env{"KT_DISPLAY_WAIT=0", "KT_WINDOW_START=600"};
    if (wayland) {
      env.insert(env.end(), {"WAYLAND_DISPLAY=" + weston->socket(), "XDG_RUNTIME_DIR=" + weston->runtimeDir(),
                             "DISPLAY", "DBUS_SESSION_BUS_ADDRESS"});
    } else {
      env.insert(env.end(), {"DISPLAY=" + x.display(), "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + path});
    }
    support::ClientProcess client;
    ASSERT_TRUE(client.start(KT_CLIENT_PATH, env));
    ASSERT_TRUE(client.readUntil(FirstFrame)) << "status " << client.exitStatus(1) << "\n" << client.said();
    const std::string line = "The session bus at unix:path=" + path +
                             " did not answer within 2 s: the window is shown without it (no screen saver "
                             "inhibition, input methods or desktop settings).";
    const size_t at = client.said().find(line);
    EXPECT_NE(at, std::string::npos) << client.said();
    EXPECT_EQ(client.said().find(line, at + 1), std::string::npos) << client.said();
    // Asked once, by the look; SDL never connected to it.
    EXPECT_EQ(bus->accepted(), 1) << client.said();
    expectSigtermEndsIt(client);
  }
}

// A session bus over TCP at a host name, one that takes the connection and never answers, with
// the program started with SIGCHLD ignored (a launcher's disposition, which a program inherits):
// the kernel reaped the host's lookup as it ended, the lookup's answer was taken for "not found",
// and the bus was left to SDL's start, which waited on it for ever. The window shows without the
// bus after its limit, said once.
TEST_F(ClientWindowStartTest, ATcpSessionBusThatNeverAnswersDoesNotKeepTheWindowFromShowingWithSigchldIgnored) {
  if (support::findProgram("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
  // coreutils' env starts the program with SIGCHLD ignored.
  const std::string env = support::findProgram("env");
  ASSERT_FALSE(env.empty());
  support::XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  // A listener on 127.0.0.1 that never accepts: the kernel's queue takes the connection.
  struct Listener {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ~Listener() {
      if (fd >= 0) close(fd);
    }
  } listener;
  ASSERT_GE(listener.fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  ASSERT_EQ(bind(listener.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener.fd, 4), 0);
  ASSERT_EQ(getsockname(listener.fd, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  const std::string bus = "tcp:host=localhost,port=" + std::to_string(ntohs(addr.sin_port));
  support::ClientProcess client;
  ASSERT_TRUE(client.start(env.c_str(),
                           {"DISPLAY=" + x.display(), "WAYLAND_DISPLAY", "KT_DISPLAY_WAIT=0", "KT_WINDOW_START=600",
                            "DBUS_SESSION_BUS_ADDRESS=" + bus},
                           support::ClientProcess::StandardError::Read, {"--ignore-signal=CHLD", KT_CLIENT_PATH}));
  ASSERT_TRUE(client.readUntil(FirstFrame)) << "status " << client.exitStatus(1) << "\n" << client.said();
  const std::string line = "The session bus at " + bus +
                           " did not answer within 2 s: the window is shown without it (no screen saver "
                           "inhibition, input methods or desktop settings).";
  const size_t at = client.said().find(line);
  EXPECT_NE(at, std::string::npos) << client.said();
  EXPECT_EQ(client.said().find(line, at + 1), std::string::npos) << client.said();
  expectSigtermEndsIt(client);
}

// An X server stopped (SIGSTOP) while the program starts, and after its first frame: SIGTERM
// still ends it, with status 0, though its main thread is blocked on the server.
TEST_F(ClientWindowStartTest, AnXServerStoppedDuringOrAfterTheStartLetsSigtermEndIt) {
  if (support::findProgram("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
  for (const bool afterFirstFrame : {false, true}) {
    SCOPED_TRACE(afterFirstFrame ? "after the first frame" : "during the start");
    support::XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    // Its end needs it running again.
    struct Resume {
      support::XServer& x;
      ~Resume() { x.signal(SIGCONT); }
    } resume{x};
    support::ClientProcess client;
    ASSERT_TRUE(client.start(KT_CLIENT_PATH, {"DISPLAY=" + x.display(), "WAYLAND_DISPLAY", "KT_DISPLAY_WAIT=300"}));
    if (afterFirstFrame) {
      ASSERT_TRUE(client.readUntil(FirstFrame)) << client.said();
      x.signal(SIGSTOP);
    } else {
      ASSERT_TRUE(client.readUntil("started: resources")) << client.said();
      x.signal(SIGSTOP);
      // Past the probe, into SDL's start or the window's first frames.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    client.signal(SIGTERM);
    EXPECT_EQ(client.exitStatus(), 0) << client.said();
    EXPECT_LT(client.sinceSignal(), SigtermBound) << client.said();
  }
}

// SIGTERM on a window that works: the program stops in order ("stopped"), not cut short by the
// thread that ends it when its main thread is stuck.
TEST_F(ClientWindowStartTest, SigtermOnAWorkingWindowStopsItInOrder) {
  if (support::findProgram("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
  support::XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  start({"DISPLAY=" + x.display(), "WAYLAND_DISPLAY", "KT_DISPLAY_WAIT=300"});
  ASSERT_TRUE(m_client.readUntil(FirstFrame)) << m_client.said();
  expectSigtermEndsIt();
  EXPECT_NE(m_client.said().find("stopped"), std::string::npos) << m_client.said();
  EXPECT_EQ(m_client.said().find("the program did not stop within"), std::string::npos) << m_client.said();
}

// SIGTERM while the window's start looks at a session bus that never answers: a stop, said as
// one. The start's interruption was taken for a display not there yet ("No window could be opened
// on the desktop yet (...): The window's start was interrupted.. Waiting up to 300 s for it."), said
// before "stopped". The bus signals the program as it takes the look's connection.
TEST_F(ClientWindowStartTest, SigtermDuringTheSessionBusLookIsAStopNotAWait) {
  auto answers = StandInDisplay::x11(StandInDisplay::Answers);
  ASSERT_NE(answers, nullptr);
  const std::string path = homePath() + "/silent-bus";
  auto bus = support::StandInSessionBus::at(path, support::StandInSessionBus::Silent);
  ASSERT_NE(bus, nullptr);
  ASSERT_TRUE(bus->waitUntilServing());
  ASSERT_TRUE(answers->waitUntilServing());
  start({"DISPLAY=" + answers->display(), "WAYLAND_DISPLAY", "KT_DISPLAY_WAIT=300",
         "DBUS_SESSION_BUS_ADDRESS=unix:path=" + path});
  bus->signalOnNextConnection(m_client.pid(), SIGTERM);
  EXPECT_EQ(m_client.exitStatus(), 0) << m_client.said();
  EXPECT_EQ(bus->accepted(), 1) << m_client.said();
  EXPECT_NE(m_client.said().find("stopped"), std::string::npos) << m_client.said();
  EXPECT_EQ(m_client.said().find("Waiting"), std::string::npos) << m_client.said();
  EXPECT_EQ(m_client.said().find(".."), std::string::npos) << m_client.said();
}

// ---- what a compositor offers ------------------------------------------------------------------

// Weston's headless backend offers no seat, as a kiosk compositor does while its touch panel is
// not there yet: SDL's mouse set-up crashed on it (SIGSEGV at once, started again by the
// supervisor for ever). The seat is a display not there yet: said once, waited for, status 1 at
// the wait's end. With an X server named too, the window opens there.
TEST_F(ClientWindowStartTest, ACompositorWithoutASeatIsWaitedForAndAnXServerNamedTooIsUsed) {
  if (support::findProgram("weston").empty() || !support::WestonServer::hasHeadlessBackend())
    GTEST_SKIP() << "weston or its headless backend is not installed";
  support::WestonServer headless(support::WestonServer::Headless{}, 1024, 768);
  ASSERT_TRUE(headless.isReady()) << "weston did not start; see " << headless.logPath();
  const std::string where = "the Wayland compositor at " + headless.runtimeDir() + "/" + headless.socket();
  const std::string missing = where + " offers no wl_seat: no touch, pointer or keyboard yet";
  start({"WAYLAND_DISPLAY=" + headless.socket(), "XDG_RUNTIME_DIR=" + headless.runtimeDir(), "DISPLAY",
         "KT_DISPLAY_WAIT=1"});
  EXPECT_EQ(m_client.exitStatus(), 1) << m_client.said();
  const std::string& said = m_client.said();
  const size_t waiting = said.find("No window could be opened on the desktop yet (WAYLAND_DISPLAY=" +
                                   headless.socket() + ", DISPLAY unset): " + missing + ". Waiting up to 1 s for it.");
  EXPECT_NE(waiting, std::string::npos) << said;
  EXPECT_NE(said.find(missing + " (waited 1 s). Stopping."), std::string::npos) << said;
  // Said when the wait began and when it ended, not at every try.
  EXPECT_EQ(said.find(missing, said.find(missing, waiting) + 1), said.rfind(missing)) << said;

  if (support::findProgram("Xvfb").empty()) return;
  support::XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  start({"WAYLAND_DISPLAY=" + headless.socket(), "XDG_RUNTIME_DIR=" + headless.runtimeDir(), "DISPLAY=" + x.display(),
         "KT_DISPLAY_WAIT=300"});
  ASSERT_TRUE(m_client.readUntil(FirstFrame)) << m_client.said();
  expectSigtermEndsIt();
}

class CompositorGlobalsTest : public ClientWindowStartTest {
 protected:
  void SetUp() override {
    ClientWindowStartTest::SetUp();
    if (support::findProgram("Xvfb").empty() || support::findProgram("weston").empty())
      GTEST_SKIP() << "Xvfb or weston is not installed";
    m_x = std::make_unique<support::XServer>();
    ASSERT_FALSE(m_x->display().empty()) << "Xvfb did not start";
    m_weston = std::make_unique<support::WestonServer>(m_x->display(), 1024, 768);
    ASSERT_TRUE(m_weston->isReady()) << "weston did not start; see " << m_weston->logPath();
  }
  // Weston behind a registry proxy with `changes`, at wayland-proxy in its runtime folder.
  std::unique_ptr<support::WaylandRegistryProxy> proxy(std::vector<Change> changes) {
    unlink(proxyPath().c_str());
    return support::WaylandRegistryProxy::start(m_weston->runtimeDir() + "/" + m_weston->socket(), proxyPath(),
                                                std::move(changes));
  }
  std::string proxyPath() const { return m_weston->runtimeDir() + "/wayland-proxy"; }
  std::vector<std::string> env(const std::string& wait) const {
    return {"WAYLAND_DISPLAY=wayland-proxy", "XDG_RUNTIME_DIR=" + m_weston->runtimeDir(), "DISPLAY",
            "KT_DISPLAY_WAIT=" + wait};
  }
  std::string where() const { return "the Wayland compositor at " + proxyPath(); }

  std::unique_ptr<support::XServer> m_x;
  std::unique_ptr<support::WestonServer> m_weston;
};

// A compositor without a global the window cannot do without, or with an older one than SDL binds:
// SDL or its decoration plug-in crashed (SIGSEGV), or the compositor hung up on a request the old
// version lacks. Now the line names the global and the versions, at once, with status 78.
TEST_F(CompositorGlobalsTest, AGlobalMissingOrTooOldForTheWindowEndsItWithItsNameAndStatus78) {
  struct Case {
    Change change;
    std::string said;
  } cases[] = {
      {{"wl_compositor", Change::Hide}, "offers no wl_compositor, which the window needs (version 3 or later)"},
      {{"wl_shm", Change::Hide}, "offers no wl_shm, which the window needs (version 1 or later)"},
      {{"xdg_wm_base", Change::Hide}, "offers no xdg_wm_base, which the window needs (version 1 or later)"},
      {{"wl_compositor", Change::Lower, 1}, "offers wl_compositor at version 1, below the 3 the window needs"},
      // SDL binds every output at version 2: the probe said the title bar was left out, then SDL's
      // start found no display until the wait's end (status 1).
      {{"wl_output", Change::Lower, 1}, "offers wl_output at version 1, below the 2 the window needs"},
      // A compositor refuses every bind at version 0: the probe said "offers no wl_shm".
      {{"wl_shm", Change::Lower, 0}, "offers wl_shm at version 0, below the 1 the window needs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    auto through = proxy({c.change});
    ASSERT_NE(through, nullptr);
    support::ClientProcess client;
    ASSERT_TRUE(client.start(KT_CLIENT_PATH, env("300")));
    EXPECT_EQ(client.exitStatus(), 78) << client.said();
    EXPECT_NE(client.said().find("No window can be opened on the desktop (WAYLAND_DISPLAY=wayland-proxy, DISPLAY "
                                 "unset): " + where() + " " + c.said + ". Stopping."),
              std::string::npos)
        << client.said();
  }
}

// What only the title bar needs (libdecor's plug-in binds a subcompositor, the seat at version 3
// and the output at 2, whatever is offered, and crashed without them): the window is shown without
// its title bar, said once.
TEST_F(CompositorGlobalsTest, WhatOnlyTheTitleBarNeedsLeavesTheWindowShownWithoutIt) {
  struct Case {
    Change change;
    std::string said;
  } cases[] = {
      {{"wl_subcompositor", Change::Hide}, "offers no wl_subcompositor"},
      {{"wl_seat", Change::Lower, 1}, "offers wl_seat at version 1, below the 3 that drawing the title bar needs"},
      // The plug-in draws in ARGB8888, and crashed in its dispatch without it.
      {{"wl_shm", Change::Formats, std::vector<uint32_t>{1}},
       "offers wl_shm without the pixel format ARGB8888 that the title bar is drawn in (it announces 1 in all)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    auto through = proxy({c.change});
    ASSERT_NE(through, nullptr);
    support::ClientProcess client;
    ASSERT_TRUE(client.start(KT_CLIENT_PATH, env("300")));
    ASSERT_TRUE(client.readUntil(FirstFrame)) << "status " << client.exitStatus(1) << "\n" << client.said();
    const std::string line = where() + " " + c.said + ": the window is shown without a title bar.";
    const size_t at = client.said().find(line);
    EXPECT_NE(at, std::string::npos) << client.said();
    EXPECT_EQ(client.said().find(line, at + 1), std::string::npos) << client.said();
    expectSigtermEndsIt(client);
  }
}

// A seat announced late (a touch panel whose driver loads after the compositor started): the
// program crashed before it came. Now it says what it waits for, and the window opens as soon as
// the seat is there, as it does for an output announced late.
TEST_F(CompositorGlobalsTest, ASeatOrAnOutputAnnouncedLateOpensTheWindowWhenItComes) {
  struct Case {
    const char* interface;
    std::string said;
  } cases[] = {
      {"wl_seat", "offers no wl_seat: no touch, pointer or keyboard yet"},
      {"wl_output", "offers no wl_output: no screen to show the window on yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interface);
    auto through = proxy({{c.interface, Change::Hold}});
    ASSERT_NE(through, nullptr);
    support::ClientProcess client;
    ASSERT_TRUE(client.start(KT_CLIENT_PATH, env("300")));
    ASSERT_TRUE(client.readUntil(where() + " " + c.said + ". Waiting up to 300 s for it.")) << client.said();
    through->release();
    ASSERT_TRUE(client.readUntil(FirstFrame)) << client.said();
    // A warning like the wait's own line, with how long the display was waited for.
    EXPECT_NE(client.said().find(" warning The display is there: the window is open. It was waited for "),
              std::string::npos)
        << client.said();
    expectSigtermEndsIt(client);
  }
}

// wl_shm whose formats lack XRGB8888, the format our frames go out in: SDL crashed in the clean-up
// of its failed start (no formats at all) or the plug-in in its dispatch (neither ARGB8888 nor
// XRGB8888), and with the title bar off (no subcompositor) Mesa's EGL did not start ("window: EGL
// not initialized" for the whole wait). Now the line names wl_shm and the format, status 78.
TEST_F(CompositorGlobalsTest, WlShmWithoutTheFormatTheWindowDrawsInEndsItWithStatus78) {
  constexpr uint32_t Rgb565 = 0x36314752, Xbgr8888 = 0x34324258;
  struct Case {
    std::vector<Change> changes;
    std::string said;
  } cases[] = {
      {{{"wl_shm", Change::Formats, std::vector<uint32_t>{}}}, "(it announces none)"},
      {{{"wl_shm", Change::Formats, std::vector<uint32_t>{Rgb565, Xbgr8888}}}, "(it announces 2 in all)"},
      {{{"wl_shm", Change::Formats, std::vector<uint32_t>{Rgb565, Xbgr8888}}, {"wl_subcompositor", Change::Hide}},
       "(it announces 2 in all)"},
      {{{"wl_shm", Change::Formats, std::vector<uint32_t>{}}, {"wl_subcompositor", Change::Hide}}, "(it announces none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.changes.size());
    auto through = proxy(c.changes);
    ASSERT_NE(through, nullptr);
    support::ClientProcess client;
    ASSERT_TRUE(client.start(KT_CLIENT_PATH, env("300")));
    EXPECT_EQ(client.exitStatus(), 78) << client.said();
    EXPECT_NE(client.said().find("No window can be opened on the desktop (WAYLAND_DISPLAY=wayland-proxy, DISPLAY "
                                 "unset): " + where() + " offers wl_shm without the pixel format XRGB8888 that the "
                                 "window draws in " + c.said + ". Stopping."),
              std::string::npos)
        << client.said();
  }
}

// Several globals of an interface: SDL and the plug-in bind every seat and output (a second one
// at version 1 after Weston's ended the start at once, saying the display went away), and SDL
// keeps the last compositor announced (a second one at version 1 did the same). Each is judged by
// the one that counts: the lowest seat leaves the title bar out, the lowest output and the last
// compositor end it with status 78, and 16 compositors at version 1 before Weston's are no bar.
TEST_F(CompositorGlobalsTest, SeveralGlobalsOfAnInterfaceAreJudgedByTheOneThatCounts) {
  struct Case {
    Change change;
    std::string said;
    bool shown;
  } cases[] = {
      {{"wl_seat", Change::Repeat, 1, 1},
       "offers wl_seat at version 1 (the lowest of the 2 it announces, each of which the window binds), below the 3 "
       "that drawing the title bar needs: the window is shown without a title bar.",
       true},
      {{"wl_output", Change::Repeat, 1, 1},
       "offers wl_output at version 1 (the lowest of the 2 it announces, each of which the window binds), below the "
       "2 the window needs. Stopping.",
       false},
      {{"wl_compositor", Change::Repeat, 1, 1},
       "offers wl_compositor at version 1 (the last of the 2 it announces, the one the window uses), below the 3 the "
       "window needs. Stopping.",
       false},
      {{"wl_output", Change::Repeat, 0, 1},
       "offers wl_output at version 0 (the lowest of the 2 it announces, each of which the window binds), below the "
       "2 the window needs. Stopping.",
       false},
      {{"wl_compositor", Change::Repeat, 1, 16, true}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change.interface + " " + std::to_string(c.change.count));
    auto through = proxy({c.change});
    ASSERT_NE(through, nullptr);
    support::ClientProcess client;
    ASSERT_TRUE(client.start(KT_CLIENT_PATH, env("300")));
    if (!c.shown) {
      EXPECT_EQ(client.exitStatus(), 78) << client.said();
      EXPECT_NE(client.said().find("No window can be opened on the desktop (WAYLAND_DISPLAY=wayland-proxy, DISPLAY "
                                   "unset): " + where() + " " + c.said),
                std::string::npos)
          << client.said();
      continue;
    }
    if (!client.readUntil(FirstFrame)) {
      ADD_FAILURE() << "status " << client.exitStatus(1) << "\n" << client.said();
      continue;
    }
    if (!c.said.empty()) EXPECT_NE(client.said().find(where() + " " + c.said), std::string::npos) << client.said();
    else EXPECT_EQ(client.said().find("title bar"), std::string::npos) << client.said();
    expectSigtermEndsIt(client);
  }
}

// 20 outputs (or seats), the first 16 removed as soon as they are announced: four remain, and the
// window opens. The probe kept only the first 16 of an interface, and said there was none, waiting
// for one until the wait's end.
TEST_F(CompositorGlobalsTest, GlobalsRemovedAmongManyLeaveTheRestCounted) {
  for (const char* interface : {"wl_output", "wl_seat"}) {
    SCOPED_TRACE(interface);
    auto through = proxy({{interface, Change::Repeat, 99, 19}, {interface, Change::RemoveAtOnce, 16}});
    ASSERT_NE(through, nullptr);
    support::ClientProcess client;
    ASSERT_TRUE(client.start(KT_CLIENT_PATH, env("300")));
    ASSERT_TRUE(client.readUntil(FirstFrame)) << "status " << client.exitStatus(1) << "\n" << client.said();
    EXPECT_EQ(client.said().find("offers no"), std::string::npos) << client.said();
    expectSigtermEndsIt(client);
  }
}

// ---- what the program reads of the display without bounds -----------------------------------

// An X authority file that is a FIFO (its reading would block for ever), a device without end,
// or larger than any file of cookies: what waiting cannot mend, said at once, status 78.
TEST_F(ClientWindowStartTest, AnXAuthorityFileThatIsNotOneEndsItAtOnceAsAConfigurationError) {
  support::TempHome files;
  const std::string fifo = files.path() + "/fifo", large = files.path() + "/large";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    const int fd = ::open(large.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 2 << 20), 0);
    close(fd);
  }
  struct Case {
    std::string file;
    std::string said;
  } cases[] = {
      {fifo, "is a FIFO, not a regular file of cookies"},
      {"/dev/zero", "is a character device, not a regular file of cookies"},
      {large, "is 2097152 bytes, larger than any file of cookies"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    support::ClientProcess client;
    ASSERT_TRUE(client.start(KT_CLIENT_PATH, {"DISPLAY=:4321", "WAYLAND_DISPLAY", "KT_DISPLAY_WAIT=300",
                                              "XAUTHORITY=" + c.file}));
    EXPECT_EQ(client.exitStatus(), 78) << client.said();
    EXPECT_NE(client.said().find("No window can be opened on the desktop (WAYLAND_DISPLAY unset, DISPLAY=:4321): "
                                 "the X authority file " + c.file + " (XAUTHORITY) " + c.said),
              std::string::npos)
        << client.said();
  }
}

// SDL_VIDEODRIVER as SDL reads it (any case, a list): the display is looked at first all the same,
// so a silent X server ends the wait with its reason instead of hanging SDL.
TEST_F(ClientWindowStartTest, SdlVideoDriverInAnyCaseStillHasTheDisplayLookedAt) {
  for (const char* driver : {"X11", "kmsdrm,X11"}) {
    SCOPED_TRACE(driver);
    auto silent = StandInDisplay::x11(StandInDisplay::Silent);
    ASSERT_NE(silent, nullptr);
    support::ClientProcess client;
    ASSERT_TRUE(client.start(KT_CLIENT_PATH, {"DISPLAY=" + silent->display(), "WAYLAND_DISPLAY", "KT_DISPLAY_WAIT=1",
                                              std::string("SDL_VIDEODRIVER=") + driver}));
    EXPECT_EQ(client.exitStatus(), 1) << client.said();
    EXPECT_NE(client.said().find("the X server at " + silent->display() + " does not answer (waited 1 s)"),
              std::string::npos)
        << client.said();
  }
}

// An X server over TCP (as SSH forwarding gives) is looked at too, within the wait.
TEST_F(ClientWindowStartTest, ASilentXServerOverTcpEndsTheWaitWithItsReason) {
  auto silent = StandInDisplay::x11(StandInDisplay::Silent, true);
  ASSERT_NE(silent, nullptr);
  start({"DISPLAY=" + silent->display(), "WAYLAND_DISPLAY", "KT_DISPLAY_WAIT=1"});
  EXPECT_EQ(m_client.exitStatus(), 1) << m_client.said();
  EXPECT_NE(m_client.said().find("the X server at " + silent->display() + " does not answer (waited 1 s)"),
            std::string::npos)
      << m_client.said();
}

// A refusal whose words carry a line break, a forged line and terminal escapes: they are said on
// the reason's own line, the escapes made harmless.
TEST_F(ClientWindowStartTest, AServersWordsCannotForgeALogLineOrCarryEscapes) {
  const std::string words = "full\nThe display is there: the window is open.\n\x1b[2J\x1b]0;title\x07";
  auto refuses = StandInDisplay::x11(StandInDisplay::Refuses, false, words);
  ASSERT_NE(refuses, nullptr);
  start({"DISPLAY=" + refuses->display(), "WAYLAND_DISPLAY", "KT_DISPLAY_WAIT=0"});
  EXPECT_EQ(m_client.exitStatus(), 1) << m_client.said();
  const std::string& said = m_client.said();
  EXPECT_NE(said.find("refused the connection (full The display is there: the window is open. ?[2J?]0;title?)"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("\nThe display is there"), std::string::npos) << said;
  EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
  EXPECT_EQ(said.find('\x07'), std::string::npos) << said;
}

}  // namespace
