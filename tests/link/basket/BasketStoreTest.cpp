#include "link/basket/BasketStore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/StartChecks.h"
#include "db/SQLDatabase.h"
#include "db/SQLDatabaseAdditions.h"
#include "link/FaultyDisk.h"
#include "link/HeldStore.h"
#include "link/BasketRecord.h"
#include "link/OKFolioObject.h"
#include "platform/core/Clock.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "support/RunUntil.h"
#include "support/TempHome.h"

namespace kt {
namespace {

class BasketStoreTest : public support::TempHomeTest {
 protected:
  void SetUp() override {
    BasketStore::resetSharedInstanceForTesting();
    // The checkpoints log from a thread of their own.
    m_previousSink = core::setLogSink([this](const std::string& line) {
      const std::lock_guard<std::mutex> lock(m_logLock);
      m_log.push_back(line);
    });
  }
  void TearDown() override {
    core::setLogSink(m_previousSink);
    BasketStore::resetSharedInstanceForTesting();
  }
  static BasketStore& restarted() {
    BasketStore::resetSharedInstanceForTesting();
    return BasketStore::sharedInstance();
  }
  size_t loggedLines() const {
    const std::lock_guard<std::mutex> lock(m_logLock);
    return m_log.size();
  }
  // Lets the virtual clock pass a second at a time, with what falls due run after each.
  static void passTime(double seconds) {
    const double end = core::Clock::now() + seconds;
    while (core::Clock::now() < end) {
      core::Clock::advance(1);
      support::drainMainLoop();
    }
  }
  int logged(const std::string& text) const {
    int count = 0;
    const std::lock_guard<std::mutex> lock(m_logLock);
    for (const std::string& line : m_log) count += line.find(text) != std::string::npos;
    return count;
  }
  // Expects the file to be set aside on first use, with one line said, and the store to work.
  void expectSetAside() {
    EXPECT_EQ(BasketStore::sharedInstance().load("8808"), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(BasketStore::path() + ".unreadable"));
    EXPECT_EQ(logged("set aside"), 1);
    EXPECT_TRUE(BasketStore::sharedInstance().save("8808", m_record));
    EXPECT_EQ(restarted().load("8808"), m_record);
  }

  const core::Value m_record = core::Value::Dictionary{{"stage", "unknown"}, {"lines", core::Value::Array{}}};
  mutable std::mutex m_logLock;
  std::vector<std::string> m_log;
  core::LogSink m_previousSink;
};

TEST_F(BasketStoreTest, RecordsOutliveARestart) {
  const core::Value other = core::Value::Dictionary{{"stage", "none"}};
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", m_record));
  ASSERT_TRUE(BasketStore::sharedInstance().save("8809", other));
  EXPECT_EQ(restarted().load("8808"), m_record);
  // A record put aside stays in the file under its own key; a save for the room writes a new one.
  restarted().keepAside("8808");
  EXPECT_EQ(restarted().load("8808"), std::nullopt);
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", other));
  EXPECT_EQ(restarted().load("8808.unreadable"), m_record);
  EXPECT_EQ(BasketStore::sharedInstance().load("8809"), other);
}

// A synced save has flushed the log before it returns, and the checkpoint after it copies the
// log into the file itself: the file alone, without its log, holds the record.
TEST_F(BasketStoreTest, ASyncedSaveIsFlushedAndTheLogIsCopiedIntoTheFile) {
  testing::FaultyDisk disk;
  BasketStore::resetSharedInstanceForTesting();
  BasketStore& store = BasketStore::sharedInstance();
  ASSERT_TRUE(store.save("8809", core::Value::Dictionary{{"stage", "none"}}));
  const int flushes = disk.logFlushes();
  ASSERT_TRUE(store.save("8808", core::Value::Dictionary{{"stage", "confirmed"}}));
  EXPECT_EQ(disk.logFlushes(), flushes);
  ASSERT_TRUE(store.save("8808", m_record, BasketStore::Durability::Synced));
  EXPECT_GT(disk.logFlushes(), flushes);

  // With the store open, the file alone, without its log, holds the record once the checkpoints
  // have run, and the log does not grow with every save.
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(store.save("8809", core::Value::Dictionary{{"stage", "none"}, {"n", i}}));
    if (i % 20 == 0) BasketStore::waitForCheckpoints();
  }
  BasketStore::waitForCheckpoints();
  EXPECT_LT(std::filesystem::file_size(BasketStore::path() + "-wal"), 256u * 1024u);
  const std::string copy = BasketStore::path() + ".copy";
  std::filesystem::copy_file(BasketStore::path(), copy);
  auto alone = SQLDatabase::databaseWithPath(copy);
  ASSERT_TRUE(alone->open());
  EXPECT_EQ(SQLDatabaseAdditions::stringForQuery(*alone, "SELECT record FROM basket WHERE room = '8808'"),
            core::Json::serialize(m_record));
  alone->close();
}

// A full disk: the save fails (said once, however many fail) and the record before stays.
TEST_F(BasketStoreTest, AFullDiskKeepsTheRecordBeforeAndIsSaidOnce) {
  testing::FaultyDisk disk;
  BasketStore::resetSharedInstanceForTesting();
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", m_record));
  disk.full = true;
  const core::Value newer = core::Value::Dictionary{{"stage", "out"}};
  EXPECT_FALSE(BasketStore::sharedInstance().save("8808", newer, BasketStore::Durability::Synced));
  EXPECT_FALSE(BasketStore::sharedInstance().save("8808", newer));
  EXPECT_EQ(logged("was not saved"), 1);
  disk.full = false;
  EXPECT_EQ(restarted().load("8808"), m_record);
}

// Files that can no longer be written (made read-only): a new file made beside the store with
// every record takes its place, and the save goes there; nothing is left aside.
TEST_F(BasketStoreTest, AStoreThatCannotBeWrittenIsReplacedWithItsRecords) {
  testing::FaultyDisk disk;
  BasketStore::resetSharedInstanceForTesting();
  const core::Value other = core::Value::Dictionary{{"stage", "none"}};
  ASSERT_TRUE(BasketStore::sharedInstance().save("8809", other));
  disk.unwritable();
  EXPECT_TRUE(BasketStore::sharedInstance().save("8808", m_record, BasketStore::Durability::Synced));
  EXPECT_EQ(logged("replaced by a new file holding its 1 records"), 1);
  for (const char* left : {".readonly", ".new", ".tmp"})
    EXPECT_FALSE(std::filesystem::exists(BasketStore::path() + left)) << left;
  EXPECT_EQ(restarted().load("8808"), m_record);
  EXPECT_EQ(BasketStore::sharedInstance().load("8809"), other);
}

// Files that cannot be written, nor any new file beside them (a file system gone read-only):
// every save tries the replacement again, and the log says so once.
TEST_F(BasketStoreTest, AReplacementThatKeepsFailingIsSaidOnce) {
  testing::FaultyDisk disk;
  BasketStore::resetSharedInstanceForTesting();
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", m_record));
  disk.readOnly = true;
  for (int i = 0; i < 5; ++i)
    EXPECT_FALSE(BasketStore::sharedInstance().save("8808", core::Value::Dictionary{{"stage", "none"}, {"n", i}}));
  EXPECT_EQ(logged("beside it"), 1);
  disk.readOnly = false;
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", m_record, BasketStore::Durability::Synced));
  EXPECT_EQ(restarted().load("8808"), m_record);
}

// The data folder removed and made again under the running program: the next save puts every
// record into the file at the path, which is the one the next start reads.
TEST_F(BasketStoreTest, AStoreWhoseFolderWasReplacedWritesItsRecordsAtItsPath) {
  const core::Value other = core::Value::Dictionary{{"stage", "none"}};
  ASSERT_TRUE(BasketStore::sharedInstance().save("8809", other));
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", m_record));
  const std::filesystem::path folder = std::filesystem::path(BasketStore::path()).parent_path();
  std::filesystem::rename(folder, folder.string() + ".old");
  std::filesystem::create_directories(folder);

  const core::Value out = core::Value::Dictionary{{"stage", "out"}};
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", out, BasketStore::Durability::Synced));
  EXPECT_EQ(restarted().load("8808"), out);
  EXPECT_EQ(BasketStore::sharedInstance().load("8809"), other);
}

// The data folder made again, and another program's lock taken there first: the store follows
// its path into no file of that program's; once it lets go, the record goes to the file there.
TEST_F(BasketStoreTest, AStoreDoesNotFollowItsPathIntoAFolderAnotherProgramHolds) {
  ASSERT_EQ(StartChecks::holdDataFolder(), std::nullopt);
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", m_record));
  const std::filesystem::path folder = std::filesystem::path(BasketStore::path()).parent_path();
  std::filesystem::rename(folder, folder.string() + ".old");
  std::filesystem::create_directories(folder);
  const int other = StartChecks::lockFolder(folder.string());
  ASSERT_GE(other, 0);

  const core::Value out = core::Value::Dictionary{{"stage", "out"}};
  EXPECT_FALSE(BasketStore::sharedInstance().save("8808", out, BasketStore::Durability::Synced));
  EXPECT_FALSE(std::filesystem::exists(BasketStore::path()));
  ::close(other);
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", out, BasketStore::Durability::Synced));
  EXPECT_EQ(restarted().load("8808"), out);
}

// Records of a file an earlier run set aside are read back for rooms with nothing in the store.
TEST_F(BasketStoreTest, RecordsOfAFileSetAsideAreReadBackAtTheStart) {
  const core::Value out = core::Value::Dictionary{{"stage", "out"}, {"lines", core::Value::Array{1}}};
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", out));
  BasketStore::resetSharedInstanceForTesting();
  std::filesystem::rename(BasketStore::path(), BasketStore::path() + ".readonly");
  for (const char* companion : {"-wal", "-shm"})
    if (std::filesystem::exists(BasketStore::path() + companion))
      std::filesystem::rename(BasketStore::path() + companion, BasketStore::path() + ".readonly" + companion);

  // Read back once, into the store, and so kept by it from then on.
  EXPECT_EQ(BasketStore::sharedInstance().load("8808"), out);
  EXPECT_EQ(logged("is read back"), 1);
  EXPECT_TRUE(std::filesystem::exists(BasketStore::path() + ".readonly.read"));
  EXPECT_EQ(restarted().load("8808"), out);
  EXPECT_EQ(logged("is read back"), 1);
}

TEST_F(BasketStoreTest, AFileThatIsNoDatabaseIsSetAside) {
  std::ofstream(BasketStore::path()) << "not a database, though long enough to look like one at first";
  expectSetAside();
}

// A record that is not JSON is kept in the file under a key of its own; the others are read and
// the file stays.
TEST_F(BasketStoreTest, ARecordThatIsNoJsonIsKeptAsideAndTheOthersAreRead) {
  const core::Value other = core::Value::Dictionary{{"stage", "none"}};
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", m_record));
  ASSERT_TRUE(BasketStore::sharedInstance().save("8809", other));
  BasketStore::resetSharedInstanceForTesting();
  auto db = SQLDatabase::databaseWithPath(BasketStore::path());
  ASSERT_TRUE(db->open() && db->executeUpdate("UPDATE basket SET record = '{\"stage\":' WHERE room = '8808'"));
  db->close();

  EXPECT_EQ(BasketStore::sharedInstance().load("8808"), std::nullopt);
  EXPECT_EQ(BasketStore::sharedInstance().load("8809"), other);
  EXPECT_FALSE(std::filesystem::exists(BasketStore::path() + ".unreadable"));
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", m_record));
  auto check = SQLDatabase::databaseWithPath(BasketStore::path());
  ASSERT_TRUE(check->open());
  EXPECT_EQ(SQLDatabaseAdditions::stringForQuery(*check, "SELECT record FROM basket WHERE room = '8808.unreadable'"),
            std::optional<std::string>("{\"stage\":"));
  check->close();
}

// Another program holds the store for an hour from the start: a few lines say so, not one for
// every try, and the records are read within seconds of its letting go.
TEST_F(BasketStoreTest, AStoreHeldForAnHourWritesAFewLogLines) {
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", m_record));
  BasketStore::resetSharedInstanceForTesting();
  support::VirtualClock clock;
  testing::HeldStore holder(BasketStore::path());
  ASSERT_TRUE(holder.holds());
  const size_t before = loggedLines();
  EXPECT_FALSE(BasketStore::sharedInstance().isRead());
  passTime(3600);
  EXPECT_LE(loggedLines() - before, 20u);
  holder.letGo();
  passTime(BasketStore::kRetryCap);
  EXPECT_EQ(BasketStore::sharedInstance().load("8808"), m_record);
}

// Another program holding the file makes a write fail (as a full disk or a read-only folder
// would, which root, running the tests, cannot be given).
TEST_F(BasketStoreTest, AWriteThatFailsKeepsTheRecordBefore) {
  const core::Value newer = core::Value::Dictionary{{"stage", "out"}};
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", m_record));
  auto holder = SQLDatabase::databaseWithPath(BasketStore::path());
  ASSERT_TRUE(holder->open() && holder->beginTransaction());

  EXPECT_FALSE(BasketStore::sharedInstance().save("8808", newer));
  // The record already stored needs no write, so nothing can fail.
  EXPECT_TRUE(BasketStore::sharedInstance().save("8808", m_record));
  holder->rollback();
  EXPECT_EQ(restarted().load("8808"), m_record);
  EXPECT_TRUE(BasketStore::sharedInstance().save("8808", newer));
  EXPECT_EQ(restarted().load("8808"), newer);
}

}  // namespace
}  // namespace kt
