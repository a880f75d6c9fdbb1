#include "link/ReconnectBackoff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "support/RunUntil.h"

namespace kt {
namespace {

// The room server away for 800 s, then back: a warning when the link goes down, one each 300 s
// while it stays down, and one when it holds again; nothing of it above debug for each attempt.
TEST(ReconnectBackoffTest, TheLinkAwayAndBackAreAFewWarnings) {
  support::VirtualClock clock;
  std::vector<core::LogEntry> lines;
  const core::LogSink previous = core::setLogSink([&](const core::LogEntry& e) { lines.push_back(e); });
  {
    ReconnectBackoff backoff("link");
    for (int i = 0; i < 200; ++i) {
      // Named at the first attempt only: the name stays for the later ones.
      backoff.attemptStarted(false, i == 0 ? "the room server at 10.0.0.5:9100" : "");
      backoff.ended(false);
      core::Clock::advance(4);
    }
    backoff.attemptStarted();
    backoff.connected();
    backoff.answered();
    core::Clock::advance(ReconnectBackoff::kHeldFor);
    support::drainMainLoop();
  }
  core::setLogSink(previous);
  ASSERT_EQ(lines.size(), 4u);
  // Where the link goes, and what to check while it is down.
  const std::string check = "; check that the room server at 10.0.0.5:9100 is running and that the tablet's network";
  EXPECT_NE(lines[0].text.find("link: the link to the room server at 10.0.0.5:9100 is down"), std::string::npos)
      << lines[0].text;
  EXPECT_NE(lines[0].text.find(check), std::string::npos) << lines[0].text;
  EXPECT_NE(lines[2].text.find("link: the link to the room server at 10.0.0.5:9100 is still down"), std::string::npos)
      << lines[2].text;
  EXPECT_NE(lines[2].text.find(check), std::string::npos) << lines[2].text;
  EXPECT_NE(lines[3].text.find("link: the link to the room server at 10.0.0.5:9100 holds again, after 200 failed "
                               "attempts"),
            std::string::npos)
      << lines[3].text;
  for (const core::LogEntry& e : lines) EXPECT_EQ(e.level, core::LogLevel::Warning) << e.text;
}

}  // namespace
}  // namespace kt
