#include "platform/core/LastingFault.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"

namespace {

struct LastingFaultTest : ::testing::Test {
  void SetUp() override {
    core::Clock::setVirtual(true);
    m_previous = core::setLogSink([this](const core::LogEntry& e) {
      m_lines.push_back(e.text);
      m_levels.push_back(e.level);
    });
  }
  void TearDown() override {
    core::setLogSink(m_previous);
    core::Clock::setVirtual(false);
  }
  std::vector<std::string> m_lines;
  std::vector<core::LogLevel> m_levels;
  core::LogSink m_previous;
};

TEST_F(LastingFaultTest, AnHourOfFailuresEveryTwoSecondsWritesAFewWarnings) {
  core::LastingFault fault("the store");
  for (int i = 0; i < 1800; ++i) {
    fault.met(i % 2 ? 10 : 11, "write failed");
    core::Clock::advance(2.0);
  }
  // The two kinds' first lines, a summary each 300 s, and nothing else.
  EXPECT_LE(m_lines.size(), 2u + 3600 / 300);
  EXPECT_GE(m_lines.size(), 2u + 3600 / 300 - 1);
  EXPECT_NE(m_lines.back().find("still failing"), std::string::npos);
  fault.ended();
  EXPECT_NE(m_lines.back().find("works again after 3600 s (1800 failures)"), std::string::npos);
  // Its start, its summaries and its end are warnings.
  EXPECT_EQ(m_levels, std::vector<core::LogLevel>(m_lines.size(), core::LogLevel::Warning));
  EXPECT_FALSE(fault.holds());
  // Once ended, the trouble coming back is said again.
  EXPECT_TRUE(fault.met(10, "write failed"));
}

TEST_F(LastingFaultTest, ThreadsMeetingItAtOnceSayItsFirstLineOnce) {
  core::LastingFault fault("the checkpoints");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&fault] {
      for (int i = 0; i < 500; ++i) fault.met(5, "checkpoint failed");
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(m_lines.size(), 1u);
  fault.ended();
  EXPECT_EQ(m_lines.size(), 2u);
}

// Threads meeting and ending one fault at once, the log's sink pausing on every line: the lines
// come in the order of what they say (a failure, then its end, and so on), so the last one says
// what holds.
TEST_F(LastingFaultTest, LinesOfThreadsMeetingAndEndingItAgreeWithItsState) {
  std::mutex mutex;
  std::vector<std::string> lines;
  core::setLogSink([&](const std::string& line) {
    std::this_thread::sleep_for(std::chrono::microseconds(20));
    std::lock_guard lock(mutex);
    lines.push_back(line);
  });
  core::LastingFault fault("the store");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&fault] {
      for (int i = 0; i < 300; ++i) {
        fault.met(7, "write failed");
        fault.ended();
      }
    });
  for (auto& thread : threads) thread.join();
  ASSERT_FALSE(lines.empty());
  for (size_t i = 0; i < lines.size(); ++i)
    ASSERT_EQ(lines[i].find("works again") != std::string::npos, i % 2 == 1) << i << ": " << lines[i];
  EXPECT_FALSE(fault.holds());
  EXPECT_NE(lines.back().find("works again"), std::string::npos);
}

}  // namespace
