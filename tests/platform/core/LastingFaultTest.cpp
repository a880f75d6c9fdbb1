#include "platform/core/LastingFault.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"

namespace {

struct LastingFaultTest : ::testing::Test {
  void SetUp() override {
    core::Clock::setVirtual(true);
    m_previous = core::setLogSink([this](const std::string& line) { m_lines.push_back(line); });
  }
  void TearDown() override {
    core::setLogSink(m_previous);
    core::Clock::setVirtual(false);
  }
  std::vector<std::string> m_lines;
  core::LogSink m_previous;
};

TEST_F(LastingFaultTest, AnHourOfFailuresEveryTwoSecondsWritesAFewLines) {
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

}  // namespace
