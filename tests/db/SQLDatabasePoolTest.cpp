/*
 * Exercises a pool of connections to one database file: how many connections it opens and lends
 * out, nested calls against the creation limit, a delegate that refuses connections, a file that
 * cannot be opened, transactions and savepoints, and eight threads writing at once. Each fixture
 * test starts from a pool whose tables were created through inDatabase, which leaves one
 * connection checked in. expectCounts also checks that checked-in plus checked-out always equals
 * open.
 */
#include "db/SQLDatabasePool.h"

#include "DbTestSupport.h"
#include "db/SQLDatabase.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kt {
namespace {

class SQLDatabasePoolTest : public support::TempHomeTest {
 protected:
  void SetUp() override {
    m_pool = SQLDatabasePool::databasePoolWithPath(homePath() + "/pool.db");
    // Runs before each test and leaves one open connection checked back in, which the counts in
    // several tests start from.
    m_pool->inDatabase(dbtest::createTables);
  }

  int count(const std::string& sql) { return dbtest::intForQuery(*m_pool, sql); }

  void expectCounts(std::size_t in, std::size_t out) {
    EXPECT_EQ(m_pool->countOfCheckedInDatabases(), in);
    EXPECT_EQ(m_pool->countOfCheckedOutDatabases(), out);
    EXPECT_EQ(m_pool->countOfOpenDatabases(), in + out);
  }

  std::shared_ptr<SQLDatabasePool> m_pool;
};

TEST_F(SQLDatabasePoolTest, NestedCallsGetTheirOwnConnectionsUpToTheMaximum) {
  m_pool->setMaximumNumberOfDatabasesToCreate(2);
  dbtest::LogCapture log;
  SQLDatabase* first = nullptr;
  SQLDatabase* second = nullptr;
  // Starts non-null, so the check below proves the innermost block really ran and was handed
  // nullptr.
  SQLDatabase* third = reinterpret_cast<SQLDatabase*>(1);
  m_pool->inDatabase([&](SQLDatabase* a) {
    first = a;
    m_pool->inDatabase([&](SQLDatabase* b) {
      second = b;
      m_pool->inDatabase([&](SQLDatabase* c) { third = c; });
      // Both connections are lent out inside the second block, so the third request got none.
      expectCounts(0, 2);
    });
  });
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_NE(first, second);
  EXPECT_EQ(third, nullptr);
  // The limit is logged once, for the third request only.
  EXPECT_EQ(log.count("Maximum number of databases (2) has already been reached!"), 1);
  expectCounts(2, 0);

  // Closes both idle connections; the count query after it opens a fresh one.
  m_pool->releaseAllDatabases();
  expectCounts(0, 0);
  EXPECT_EQ(count("select Value from Counter"), 0);
}

TEST_F(SQLDatabasePoolTest, PuttingAConnectionBackTwiceThrows) {
  auto db = m_pool->db();
  ASSERT_TRUE(db);
  m_pool->pushDatabaseBackInPool(db);
  // A null connection is accepted without a throw and changes no count.
  m_pool->pushDatabaseBackInPool(nullptr);
  try {
    m_pool->pushDatabaseBackInPool(db);
    FAIL() << "no exception";
  } catch (const SQLDatabasePoolException& e) {
    EXPECT_EQ(e.name(), "Database already in pool");
    EXPECT_STREQ(e.what(), "The SQLDatabase being put back into the pool is already present in the pool");
  }
  expectCounts(1, 0);
}

TEST_F(SQLDatabasePoolTest, AConnectionThatFailsItsChecksLeavesThePool) {
  m_pool->setMaximumNumberOfDatabasesToCreate(1);
  auto delegate = std::make_shared<SQLDatabasePoolDelegate>();
  bool allow = false;
  int asked = 0;
  delegate->shouldAddDatabaseToPool = [&](SQLDatabasePool& pool, SQLDatabase&) {
    EXPECT_EQ(&pool, m_pool.get());
    ++asked;
    return allow;
  };
  m_pool->setDelegate(delegate);

  // The connection left checked in by SetUp is asked about too, and is dropped when refused.
  expectCounts(1, 0);
  EXPECT_EQ(m_pool->db(), nullptr);
  expectCounts(0, 0);
  // A new one refused does not count either, so the limit of one is never used up.
  EXPECT_EQ(m_pool->db(), nullptr);
  expectCounts(0, 0);
  // One question for the idle connection from SetUp, one for the newly opened one.
  EXPECT_EQ(asked, 2);

  allow = true;
  // With allow set, count opens a connection that is kept and returned, leaving one checked in.
  EXPECT_EQ(count("select Value from Counter"), 0);
  expectCounts(1, 0);
}

TEST(SQLDatabasePool, AConnectionThatCannotOpenLeavesThePool) {
  support::TempHome home;
  dbtest::LogCapture log;
  std::string path = home.path() + "/missing/pool.db";
  auto pool = SQLDatabasePool::databasePoolWithPath(path);
  pool->setMaximumNumberOfDatabasesToCreate(1);
  // Three rounds show that a failed open never uses up the limit of one: each round tries again.
  for (int i = 0; i < 3; ++i) {
    bool ran = false;
    // inTransaction still runs the block, handing it nullptr.
    pool->inTransaction([&](SQLDatabase* db, bool&) {
      ran = true;
      EXPECT_EQ(db, nullptr);
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(pool->countOfOpenDatabases(), 0u);
  }
  // A file that keeps failing to open is said once.
  EXPECT_EQ(log.count("Could not open up the database at path " + path), 1);
  EXPECT_EQ(log.count("Maximum number of databases"), 0);
  // With no connection, inSavePoint skips the block and answers a non-empty optional rather than
  // nullopt.
  EXPECT_TRUE(pool->inSavePoint([](SQLDatabase*, bool&) { ADD_FAILURE() << "ran without a connection"; }));
}

TEST_F(SQLDatabasePoolTest, TransactionsAndSavePointsRollBackWhenAsked) {
  m_pool->inTransaction([](SQLDatabase* db, bool& rollback) {
    db->executeUpdate("update Counter set Value = 5");
    rollback = true;
  });
  EXPECT_EQ(count("select Value from Counter"), 0);
  // A rollback asked for by the block is not an error, so inSavePoint still answers nullopt.
  EXPECT_EQ(m_pool->inSavePoint([](SQLDatabase* db, bool& rollback) {
    db->executeUpdate("update Counter set Value = 7");
    rollback = true;
  }), std::nullopt);
  EXPECT_EQ(count("select Value from Counter"), 0);
  // The deferred transaction commits when the block leaves rollback false.
  m_pool->inDeferredTransaction([](SQLDatabase* db, bool&) { db->executeUpdate("update Counter set Value = 6"); });
  EXPECT_EQ(count("select Value from Counter"), 6);
}

TEST_F(SQLDatabasePoolTest, WritesAfterARolledBackSavePointAreSeenByAnotherConnection) {
  EXPECT_EQ(m_pool->inSavePoint([](SQLDatabase* db, bool& rollback) {
    db->executeUpdate("update Counter set Value = 7");
    rollback = true;
  }), std::nullopt);
  // The same connection comes back out of the pool for the next write.
  m_pool->inDatabase([](SQLDatabase* db) { EXPECT_TRUE(db->executeUpdate("insert into Rows values (1, 2)")); });
  // A separate connection outside the pool sees the later insert but not the rolled-back update,
  // so the savepoint left no transaction open on the reused connection.
  auto other = SQLDatabase::databaseWithPath(homePath() + "/pool.db");
  ASSERT_TRUE(other->open());
  EXPECT_EQ(SQLDatabaseAdditions::intForQuery(*other, "select count(*) from Rows"), 1);
  EXPECT_EQ(SQLDatabaseAdditions::intForQuery(*other, "select Value from Counter"), 0);
}

TEST_F(SQLDatabasePoolTest, EightThreadsLoseNoWriteAndKeepTheLimit) {
  // Each thread runs 24 steps that alternate: even steps increment the counter and insert a row,
  // odd steps only insert.
  constexpr int kThreads = 8, kSteps = 24;
  constexpr std::size_t kMaximum = 3;
  m_pool->setMaximumNumberOfDatabasesToCreate(kMaximum);
  std::atomic<std::size_t> mostOpen{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int step = 0; step < kSteps;) {
        bool done = false;
        // Raises mostOpen to the current open count; compare_exchange_weak reloads seen when it
        // fails, so the loop ends once mostOpen is at least open.
        auto note = [&] {
          std::size_t open = m_pool->countOfOpenDatabases();
          std::size_t seen = mostOpen.load();
          while (open > seen && !mostOpen.compare_exchange_weak(seen, open)) {}
        };
        if (step % 2) {
          m_pool->inDatabase([&](SQLDatabase* db) {
            if (!db) return;  // every connection is in use: try again
            note();
            done = db->executeUpdate("insert into Rows values (?, ?)", t, step);
          });
        } else {
          // Read, then write back, in an exclusive transaction: no increment may be lost.
          m_pool->inTransaction([&](SQLDatabase* db, bool&) {
            if (!db) return;
            note();
            int value = SQLDatabaseAdditions::intForQuery(*db, "select Value from Counter");
            done = db->executeUpdate("update Counter set Value = ?", value + 1) &&
                   db->executeUpdate("insert into Rows values (?, ?)", t, step);
          });
        }
        // A step repeats until its write goes through, so every thread ends with exactly kSteps
        // writes.
        if (done) ++step;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // There are 12 even steps per thread, so 8 * 24 / 2 = 96 increments are expected.
  EXPECT_EQ(count("select Value from Counter"), kThreads * kSteps / 2);
  // Each (thread, step) pair inserts one row; since step stays below 1000, Thread * 1000 + Step is
  // unique, so 192 distinct keys means no row was lost or doubled.
  EXPECT_EQ(count("select count(distinct Thread * 1000 + Step) from Rows"), kThreads * kSteps);
  // The limit held at every sample taken inside a block.
  EXPECT_LE(mostOpen.load(), kMaximum);
  EXPECT_LE(m_pool->countOfOpenDatabases(), kMaximum);
  EXPECT_EQ(m_pool->countOfCheckedOutDatabases(), 0u);
}

}  // namespace
}  // namespace kt
