#include "db/SQLFaultLog.h"

#include "DbTestSupport.h"
#include "db/SQLResultSet.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "support/TempHome.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using kt::SQLDatabase;

// A user that tries a file every 2 s for an hour of the virtual clock, on a connection of its own
// each time, as the basket store does while its file fails.
class SQLFaultLogTest : public support::TempHomeTest {
 protected:
  void SetUp() override { core::Clock::setVirtual(true); }
  void TearDown() override { core::Clock::setVirtual(false); }
  std::string path() const { return homePath() + "/faults.db"; }
  void anHourOf(const std::function<void()>& attempt) {
    for (int i = 0; i < 1800; ++i) {
      attempt();
      core::Clock::advance(2.0);
    }
  }
  std::shared_ptr<SQLDatabase> table() {
    auto db = SQLDatabase::databaseWithPath(path());
    EXPECT_TRUE(db->open());
    EXPECT_TRUE(db->executeUpdate("create table t (a)"));
    return db;
  }
  dbtest::LogCapture m_log;
};

TEST_F(SQLFaultLogTest, AFileHeldByAnotherConnectionForAnHourWritesAFewLines) {
  auto holder = table();
  ASSERT_TRUE(holder->beginTransaction());
  anHourOf([&] {
    auto db = SQLDatabase::databaseWithPath(path());
    ASSERT_TRUE(db->open());
    db->setBusyRetryTimeout(1);
    EXPECT_FALSE(db->executeUpdate("insert into t values (1)"));
  });
  EXPECT_LE(m_log.count(""), 20);
  EXPECT_EQ(m_log.count("works again"), 0);
  ASSERT_TRUE(holder->commit());
  auto db = SQLDatabase::databaseWithPath(path());
  ASSERT_TRUE(db->open());
  EXPECT_TRUE(db->executeUpdate("insert into t values (1)"));
  EXPECT_EQ(m_log.count("works again after 3600 s"), 1);
}

TEST_F(SQLFaultLogTest, AReadOnlyFileWhoseReadsWorkIsSaidToWorkOnlyWhenItsWriteDoes) {
  table();
  int value = 0;
  anHourOf([&] {
    auto db = SQLDatabase::databaseWithPath(path());
    ASSERT_TRUE(db->openWithFlags(SQLITE_OPEN_READONLY));
    auto rows = db->executeQuery("select count(*) from t");
    EXPECT_TRUE(rows && rows->next());
    if (rows) rows->close();
    // Another value (or save point name) at each try: still one kind of failure.
    EXPECT_FALSE(db->executeUpdate("insert into t values (" + std::to_string(++value) + ")"));
  });
  EXPECT_LE(m_log.count(""), 20);
  EXPECT_EQ(m_log.count("works again"), 0);
  auto db = SQLDatabase::databaseWithPath(path());
  ASSERT_TRUE(db->open());
  EXPECT_TRUE(db->executeUpdate("insert into t values (1)"));
  EXPECT_EQ(m_log.count("works again"), 1);
}

TEST_F(SQLFaultLogTest, AFileThatCannotBeOpenedForAnHourWritesAFewLines) {
  const std::string folder = homePath() + "/gone";
  anHourOf([&] { EXPECT_FALSE(SQLDatabase::databaseWithPath(folder + "/faults.db")->open()); });
  EXPECT_LE(m_log.count(""), 20);
  std::filesystem::create_directory(folder);
  EXPECT_TRUE(SQLDatabase::databaseWithPath(folder + "/faults.db")->open());
  EXPECT_EQ(m_log.count("works again"), 1);
}

TEST_F(SQLFaultLogTest, ALimitOfOneRetryTriesABusyStatementTwice) {
  auto holder = table();
  ASSERT_TRUE(holder->beginTransaction());
  auto db = SQLDatabase::databaseWithPath(path());
  ASSERT_TRUE(db->open());
  db->setBusyRetryTimeout(1);
  // SQLite calls the handler once per try that meets the lock; a real one would wait there.
  int tries = 0;
  sqlite3_busy_handler(
      db->sqliteHandle(), [](void* count, int) { return ++*static_cast<int*>(count), 0; }, &tries);
  EXPECT_FALSE(db->executeUpdate("insert into t values (1)"));
  EXPECT_EQ(tries, 2);
}

// Threads failing and succeeding on one file at once: whatever the order they meet, a failure after
// the file has worked again is said, and the lines agree with what holds (the log's sink pausing
// on every line).
TEST_F(SQLFaultLogTest, ThreadsMeetingFailuresAndSuccessesLeaveTheLogAgreeingWithTheFile) {
  std::mutex mutex;
  std::vector<std::string> lines;
  const core::LogSink previous = core::setLogSink([&](const std::string& line) {
    std::this_thread::sleep_for(std::chrono::microseconds(20));
    std::lock_guard lock(mutex);
    lines.push_back(line);
  });
  const std::string file = path() + ".threads";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&file] {
      for (int i = 0; i < 300; ++i) {
        kt::SQLFaultLog::met(file, "insert ?", 10, "insert failed");
        kt::SQLFaultLog::worked(file, "insert ?");
      }
    });
  for (auto& thread : threads) thread.join();
  kt::SQLFaultLog::worked(file, "insert ?");
  kt::SQLFaultLog::met(file, "insert ?", 10, "insert failed once more");
  kt::SQLFaultLog::worked(file, "insert ?");
  core::setLogSink(previous);
  ASSERT_GE(lines.size(), 4u);
  for (size_t i = 0; i < lines.size(); ++i)
    ASSERT_EQ(lines[i].find("works again") != std::string::npos, i % 2 == 1) << i << ": " << lines[i];
  EXPECT_NE(lines[lines.size() - 2].find("insert failed once more"), std::string::npos);
}

}  // namespace
