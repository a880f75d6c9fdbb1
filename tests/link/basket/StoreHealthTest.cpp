#include "link/basket/StoreHealth.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "support/RunUntil.h"

namespace kt {
namespace {

using State = StoreHealth::State;

std::vector<State> allStates() {
  std::vector<State> states;
  for (int s = 0; s < StoreHealth::kStates; ++s) states.push_back(static_cast<State>(s));
  return states;
}

std::vector<StoreOutcome> allOutcomes() {
  std::vector<StoreOutcome> outcomes;
  for (int o = 0; o < kStoreOutcomes; ++o) outcomes.push_back(static_cast<StoreOutcome>(o));
  return outcomes;
}

// Every state with every outcome: what the table must keep, cell by cell.
TEST(StoreHealthTableTest, EveryStateMeetingEveryOutcome) {
  for (State state : allStates()) {
    const bool read = state == State::Ready || state == State::Failing;
    for (StoreOutcome outcome : allOutcomes()) {
      const State next = StoreHealth::next(state, outcome);
      const std::string cell = std::string(StoreHealth::nameOf(state)) + " / " + nameOf(outcome);
      if (outcome == StoreOutcome::Done) {
        EXPECT_EQ(next, State::Ready) << cell;
        continue;
      }
      // Only a read or a write that worked is ready.
      EXPECT_NE(next, State::Ready) << cell;
      if (outcome == StoreOutcome::Busy || outcome == StoreOutcome::NotOurs) {
        EXPECT_EQ(next, State::Held) << cell;
        continue;
      }
      // No failure goes back to reading a file but a file still tried before it is set aside,
      // and nothing leaves Unusable but a success or another program: no flapping.
      if (next == State::Reading) {
        EXPECT_TRUE(state == State::Reading && outcome == StoreOutcome::Unreadable) << cell;
      }
      if (state == State::Unusable) {
        EXPECT_EQ(next, State::Unusable) << cell;
      }
      switch (outcome) {
        case StoreOutcome::WriteFailed:
        case StoreOutcome::CannotOpen:
          // The disk's failure: a failed save of records read; before them, no store at all.
          if (read) {
            EXPECT_EQ(next, State::Failing) << cell;
          }
          if (state == State::Reading || state == State::Held) {
            EXPECT_EQ(next, State::Unusable) << cell;
          }
          break;
        case StoreOutcome::NotAStore:
        case StoreOutcome::NoFolder:
          EXPECT_EQ(next, State::Unusable) << cell;
          break;
        case StoreOutcome::ReadOnly:
          if (state != State::Unusable) {
            EXPECT_EQ(next, State::Replacing) << cell;
          }
          break;
        default:
          break;
      }
    }
  }
}

// The manual's table of states is the store's own, cell by cell.
TEST(StoreHealthTableTest, TheManualsTableIsTheTable) {
  std::ifstream manual(std::string(KT_SOURCE_DIR) + "/docs/manual.md");
  ASSERT_TRUE(manual);
  const auto cellsOf = [](const std::string& row) {
    std::vector<std::string> cells;
    std::stringstream in(row);
    std::string cell;
    std::getline(in, cell, '|');
    while (std::getline(in, cell, '|')) {
      const size_t first = cell.find_first_not_of(' ');
      const size_t last = cell.find_last_not_of(' ');
      if (first != std::string::npos) cells.push_back(cell.substr(first, last - first + 1));
    }
    return cells;
  };
  std::string line;
  while (std::getline(manual, line) && line.find("| state / outcome |") == std::string::npos) {
  }
  const std::vector<std::string> header = cellsOf(line);
  ASSERT_EQ(header.size(), 1u + kStoreOutcomes) << "the table's header is not in the manual";
  for (StoreOutcome outcome : allOutcomes())
    EXPECT_EQ(header[1 + static_cast<int>(outcome)], nameOf(outcome));
  std::getline(manual, line);
  for (State state : allStates()) {
    ASSERT_TRUE(std::getline(manual, line));
    const std::vector<std::string> row = cellsOf(line);
    ASSERT_EQ(row.size(), 1u + kStoreOutcomes) << line;
    EXPECT_EQ(row[0], StoreHealth::nameOf(state));
    for (StoreOutcome outcome : allOutcomes())
      EXPECT_EQ(row[1 + static_cast<int>(outcome)], StoreHealth::nameOf(StoreHealth::next(state, outcome)))
          << StoreHealth::nameOf(state) << " / " << nameOf(outcome);
  }
}

class StoreHealthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previous = core::setLogSink([this](const std::string& line) { m_lines.push_back(line); });
  }
  void TearDown() override { core::setLogSink(m_previous); }

  support::VirtualClock m_clock;
  std::vector<std::string> m_lines;
  core::LogSink m_previous;
  int m_retries = 0;
  StoreHealth m_health{"the store", [this] { ++m_retries; }};
};

// A file that cannot be read is set aside only once tried three times over 3 s, and a failure met
// meanwhile leaves its count; a success forgets it.
TEST_F(StoreHealthTest, AFileThatCannotBeReadIsDueToBeSetAsideAfterThreeTriesAndThreeSeconds) {
  const StoreResult unreadable{StoreOutcome::Unreadable, 13, "it cannot be read"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(m_health.setAsideDue());
    m_health.met(unreadable, "cannot be read");
    core::Clock::advance(1);
  }
  m_health.met({StoreOutcome::WriteFailed, 10, "disk"}, "disk");
  EXPECT_TRUE(m_health.setAsideDue());
  m_health.met({});
  EXPECT_FALSE(m_health.setAsideDue());
}

}  // namespace
}  // namespace kt
