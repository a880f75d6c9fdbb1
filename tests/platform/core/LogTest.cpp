#include "platform/core/Log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "platform/core/Paths.h"
#include "support/TempHome.h"

namespace {

// Every form says its level to the sink, debug lines too, which reach standard error only when
// asked; there each line starts with its time (UTC, to the millisecond) and its level, and a
// notice for whoever started the program stands alone when the log does not go there. An entry
// with line breaks is one line there, its breaks written as "\n" and "\r"; the sink sees it whole.
TEST(LogTest, EachLineCarriesItsLevelToTheSinkAndItsTimeAndLevelToStandardError) {
  support::TempHome home;
  std::vector<std::pair<core::LogLevel, std::string>> seen;
  std::vector<std::string> asText;  // a sink may take the line as text
  const core::LogSink previous = core::setLogSink([&](const core::LogEntry& e) { seen.emplace_back(e.level, e.text); });
  const bool toStderr = core::logToStderr();
  core::setLogToStderr(true);
  core::setLogDebug(false);
  // Standard error into a file while the lines are written.
  const std::string path = home.path() + "/err";
  std::fflush(stderr);
  const int saved = dup(2);
  FILE* file = std::fopen(path.c_str(), "w");
  dup2(fileno(file), 2);
  KT_LOG("a diagnostic %d", 1);
  KT_LOG_INFO("linked");
  KT_LOG_WARN("the store fails");
  KT_LOG_ERROR("an order of unknown outcome");
  core::logNotice("no display yet");
  core::logNoticeUnbuffered({"signal\n", "15"});
  core::setLogDebug(true);
  core::logFormat(core::LogLevel::Debug, "a reply:\n%s", "60\r\n");
  core::setLogToStderr(false);
  core::logNotice(core::LogLevel::Info, "the display is there");
  KT_LOG_ERROR("not on standard error");
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::fclose(file);

  core::setLogToStderr(toStderr);
  core::setLogDebug(false);
  core::setLogSink([&](const std::string& line) { asText.push_back(line); });
  core::logLine(core::LogLevel::Info, "a line");
  core::setLogSink(previous);

  using L = core::LogLevel;
  EXPECT_EQ(asText, std::vector<std::string>{"a line"});
  const std::string fn = "TestBody [Line ";
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[0].first, L::Debug);
  EXPECT_EQ(seen[0].second.rfind(fn, 0), 0u) << seen[0].second;
  EXPECT_EQ(seen[1].first, L::Info);
  EXPECT_EQ(seen[2].first, L::Warning);
  EXPECT_EQ(seen[3].first, L::Error);
  EXPECT_EQ(seen[4], std::make_pair(L::Warning, std::string("no display yet")));
  EXPECT_EQ(seen[5], std::make_pair(L::Debug, std::string("a reply:\n60\r\n")));
  EXPECT_EQ(seen[6], std::make_pair(L::Info, std::string("the display is there")));

  const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )";
  const std::regex expected("^" + stamp + "info TestBody \\[Line \\d+\\] linked\n" +
                            stamp + "warning TestBody \\[Line \\d+\\] the store fails\n" +
                            stamp + "error TestBody \\[Line \\d+\\] an order of unknown outcome\n" +
                            stamp + "warning no display yet\n" +
                            stamp + "warning signal\\\\n15\n" +
                            stamp + "debug a reply:\\\\n60\\\\r\\\\n\n" +
                            "the display is there\n$");
  std::string text;
  ASSERT_TRUE(core::paths::readFile(path, text));
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

}  // namespace
