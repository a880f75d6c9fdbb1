#include "link/basket/BasketStore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/StartChecks.h"
#include "db/SQLDatabase.h"
#include "link/FaultyDisk.h"
#include "link/HeldStore.h"
#include "link/basket/StoreFixture.h"
#include "support/RunUntil.h"

namespace kt {
namespace {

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

TEST_F(BasketStoreTest, AFileThatIsNoDatabaseIsSetAside) {
  std::ofstream(BasketStore::path()) << "not a database, though long enough to look like one at first";
  expectSetAside();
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

// ---- Disks that fail, full disks, folders that come late or go ----

// The disk fails every read, write and flush for three minutes while the basket changes, then
// heals: the store is never moved aside, nothing is left beside it, and the basket kept is the last
// one saved, each line once.
TEST_F(BasketStoreTest, ADiskFailingForThreeMinutesMovesNothingAndKeepsTheLastBasketOnce) {
  testing::FaultyDisk disk;
  BasketStore::resetSharedInstanceForTesting();
  support::VirtualClock clock;
  BasketStore& store = BasketStore::sharedInstance();
  ASSERT_TRUE(store.save("8808", basketOf({"A"})));
  disk.ioErrors = true;
  disk.readsFail = true;
  EXPECT_FALSE(store.save("8808", basketOf({"A", "B"})));
  passTime(90);
  EXPECT_FALSE(store.save("8808", basketOf({"A", "B", "C"})));
  passTime(90);
  EXPECT_EQ(store.health().state, BasketStore::State::Failing);
  disk.ioErrors = false;
  disk.readsFail = false;
  passTime(BasketStore::kRetryCap);
  EXPECT_EQ(store.health().state, BasketStore::State::Ready);
  EXPECT_EQ(besideTheStore(), std::vector<std::string>{});
  EXPECT_EQ(dishesOf(restarted().load("8808")), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(dishesOf(restarted().load("8808")), (std::vector<std::string>{"A", "B", "C"}));
}

// A disk that dies under a write: the tries after it fail before they reach the database (the
// data folder's lock cannot be taken), and still count in the database's trouble, whose summary
// comes 5 minutes after its last new kind of failure (a checkpoint's, on a queue of its own, may
// come at any point of the outage); both ends say about the same count.
TEST_F(BasketStoreTest, ADeadDiskIsSummedUpByTheDatabaseAsByTheStore) {
  testing::FaultyDisk disk;
  BasketStore::resetSharedInstanceForTesting();
  support::VirtualClock clock;
  BasketStore& store = BasketStore::sharedInstance();
  ASSERT_TRUE(store.save("8808", basketOf({"A"})));
  disk.ioErrors = true;
  EXPECT_FALSE(store.save("8808", basketOf({"A", "B"})));
  StoreFile::setFolderHoldCheck([] { return core::paths::FolderHold::NoLock; });
  passTime(700);
  StoreFile::setFolderHoldCheck(&StartChecks::dataFolderHold);
  disk.ioErrors = false;
  passTime(BasketStore::kRetryCap);
  const std::string database = "the database " + BasketStore::path();
  EXPECT_GE(logged(database + ": still failing after"), 1) << ::testing::PrintToString(m_log);
  const auto count = [&](const std::string& head) {
    for (const std::string& line : m_log)
      if (line.starts_with(head + ": works again")) return std::stoi(line.substr(line.rfind('(') + 1));
    return 0;
  };
  EXPECT_GE(count(database), count("the basket store " + BasketStore::path()));
  EXPECT_GT(count(database), 50);
}

// A disk full from the start: no store can be read or made, which the basket says as such (not as
// being read); no empty file is left or set aside, and a few lines say it.
TEST_F(BasketStoreTest, AFullDiskAtTheStartLeavesNoFileAndSaysNoStoreCanBeWritten) {
  testing::FaultyDisk disk;
  disk.full = true;
  BasketStore::resetSharedInstanceForTesting();
  support::VirtualClock clock;
  BasketStore& store = BasketStore::sharedInstance();
  const size_t before = loggedLines();
  EXPECT_FALSE(store.isRead());
  passTime(90);
  EXPECT_EQ(store.health().state, BasketStore::State::Unusable);
  EXPECT_FALSE(store.takesOrders());
  EXPECT_FALSE(std::filesystem::exists(BasketStore::path()));
  EXPECT_EQ(besideTheStore(), std::vector<std::string>{});
  EXPECT_LE(loggedLines() - before, 6u);
  disk.full = false;
  passTime(BasketStore::kRetryCap);
  EXPECT_TRUE(store.isRead());
  EXPECT_EQ(store.health().state, BasketStore::State::Ready);
}

// A synced save fails on a full disk: the store stays Failing, said to work again only once a
// write does.
TEST_F(BasketStoreTest, AFullDiskIsNotReadyUntilAWriteWorks) {
  testing::FaultyDisk disk;
  BasketStore::resetSharedInstanceForTesting();
  support::VirtualClock clock;
  BasketStore& store = BasketStore::sharedInstance();
  ASSERT_TRUE(store.save("8808", m_record));
  disk.full = true;
  EXPECT_FALSE(store.save("8808", basketOf({"A"}, "out"), BasketStore::Durability::Synced));
  passTime(10);
  EXPECT_EQ(store.health().state, BasketStore::State::Failing);
  const std::string worksAgain = "the basket store " + BasketStore::path() + ": works again";
  EXPECT_EQ(logged(worksAgain), 0);
  disk.full = false;
  passTime(BasketStore::kRetryCap);
  EXPECT_EQ(store.health().state, BasketStore::State::Ready);
  EXPECT_EQ(logged(worksAgain), 1);
}

// The data folder is a link to storage mounted 3 s after the start: the store waits unread (no
// record taken for nothing), then reads what was kept there and hands it to the baskets.
TEST_F(BasketStoreTest, AStoreWhoseStorageComesLateIsReadWhenItComes) {
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", m_record));
  BasketStore::resetSharedInstanceForTesting();
  const std::filesystem::path data = folder();
  const std::filesystem::path mount = data.parent_path() / "mount";
  std::filesystem::rename(data, data.parent_path() / "card");
  std::filesystem::create_directory_symlink(mount / "card", data);
  support::VirtualClock clock;
  BasketStore& store = BasketStore::sharedInstance();
  EXPECT_FALSE(store.isRead());
  EXPECT_EQ(store.health().state, BasketStore::State::Unusable);
  EXPECT_TRUE(store.takeArrived("8808").empty());
  passTime(3);
  std::filesystem::create_directory(mount);
  std::filesystem::rename(data.parent_path() / "card", mount / "card");
  passTime(BasketStore::kRetryCap);
  ASSERT_TRUE(store.isRead());
  EXPECT_EQ(store.takeArrived("8808"), std::vector<core::Value>{m_record});
  EXPECT_EQ(restarted().load("8808"), m_record);
}

// The data folder removed under the program: it is made again and locked before the store is
// written there, so that a second program started on it then is refused.
TEST_F(BasketStoreTest, ADataFolderRemovedUnderTheProgramIsLockedBeforeTheStoreIsWritten) {
  ASSERT_EQ(StartChecks::holdDataFolder(), std::nullopt);
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", m_record));
  std::filesystem::remove_all(folder());
  const core::Value out = basketOf({"A"}, "out");
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", out, BasketStore::Durability::Synced));
  const int other = StartChecks::lockFolder(folder().string());
  EXPECT_EQ(other, -1);
  if (other >= 0) ::close(other);
  EXPECT_EQ(restarted().load("8808"), out);
}

// A folder where the file should be, in a data folder that takes no rename: it cannot be set aside,
// and the store says so and stays so (no going back to reading it between tries), until it can.
TEST_F(BasketStoreTest, AFolderAtTheFilesPathThatCannotBeMovedLeavesTheStoreUnusableWithoutFlapping) {
  std::filesystem::create_directories(BasketStore::path());
  testing::renamesFail = true;
  support::VirtualClock clock;
  BasketStore& store = BasketStore::sharedInstance();
  EXPECT_FALSE(store.isRead());
  passTime(BasketStore::kSetAsideAfter + 2 * BasketStore::kRetryCap);
  for (int second = 0; second < 60; ++second) {
    ASSERT_EQ(store.health().state, BasketStore::State::Unusable) << second;
    passTime(1);
  }
  testing::renamesFail = false;
  passTime(BasketStore::kRetryCap);
  EXPECT_EQ(store.health().state, BasketStore::State::Ready);
  EXPECT_TRUE(std::filesystem::is_directory(BasketStore::path() + ".unreadable"));
}

// The disk cannot read a page of the store at the start: that is the disk's failure, not damage.
// Nothing is set aside, and the basket is read once the disk reads again.
TEST_F(BasketStoreTest, APageTheDiskCannotReadSetsNothingAsideAndIsReadOnceItCan) {
  testing::FaultyDisk disk;
  BasketStore::resetSharedInstanceForTesting();
  support::VirtualClock clock;
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", basketOf({"A"})));
  BasketStore::resetSharedInstanceForTesting();
  disk.failReads("basket.sqlite", 4096);
  BasketStore& store = BasketStore::sharedInstance();
  EXPECT_FALSE(store.isRead());
  passTime(BasketStore::kSetAsideAfter + 2 * BasketStore::kRetryCap);
  EXPECT_EQ(besideTheStore(), std::vector<std::string>{});
  disk.failReads("");
  passTime(BasketStore::kRetryCap);
  EXPECT_EQ(dishesOf(store.load("8808")), std::vector<std::string>{"A"});
}

// The file at the store's path turns out to be another version's as the store opens it again
// while running: it is set aside, and its records, already the store's, come back once, whatever
// the starts that follow.
TEST_F(BasketStoreTest, AStoreSetAsideWhileRunningComesBackOnce) {
  testing::FaultyDisk disk;
  BasketStore::resetSharedInstanceForTesting();
  support::VirtualClock clock;
  BasketStore& store = BasketStore::sharedInstance();
  ASSERT_TRUE(store.save("8808", basketOf({"A", "B"})));
  auto other = SQLDatabase::databaseWithPath(BasketStore::path());
  ASSERT_TRUE(other->open() && other->executeUpdate("PRAGMA user_version=99"));
  other->close();
  disk.ioErrors = true;
  EXPECT_FALSE(store.save("8808", basketOf({"A", "B", "C"})));
  disk.ioErrors = false;
  passTime(2 * BasketStore::kRetryCap);
  EXPECT_EQ(logged("set aside"), 1);
  for (int start = 0; start < 2; ++start)
    EXPECT_EQ(dishesOf(restarted().load("8808")), (std::vector<std::string>{"A", "B", "C"})) << start;
}

}  // namespace
}  // namespace kt
