#include "link/BasketStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

#include "db/SQLDatabase.h"
#include "db/SQLDatabaseAdditions.h"
#include "link/FaultyDisk.h"
#include "link/BasketRecord.h"
#include "link/OKFolioObject.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "support/TempHome.h"

namespace kt {
namespace {

std::shared_ptr<OKFolioObject> line(const char* foodNo) {
  auto l = std::make_shared<OKFolioObject>();
  l->setFoodNo(std::string(foodNo));
  return l;
}

FolioList throughJson(const FolioList& lines) {
  const auto text = core::Json::serialize(encodeFolioLines(lines));
  return decodeFolioLines(*core::Json::parse(*text));
}

TEST(BasketRecordTest, LinesKeepEveryFieldUnsetFieldsAndOwners) {
  auto package = line("0101");
  package->setNote(std::string());  // set but empty; Monad stays unset
  auto content = line("0102");
  content->setOwner(package);
  auto orphan = line("0103");
  orphan->setOwner(line("gone"));  // its owner has left the basket
  auto unsetQuantity = line("0104");
  unsetQuantity->setQuantity(std::nullopt);  // not the default "0"

  const FolioList back = throughJson({package, content, orphan, unsetQuantity});
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[0]->Note(), std::string());
  EXPECT_EQ(back[0]->Monad(), std::nullopt);
  EXPECT_EQ(back[1]->owner(), back[0]);
  EXPECT_TRUE(back[2]->hasOwner());
  EXPECT_EQ(back[2]->owner(), nullptr);
  EXPECT_FALSE(back[0]->hasOwner());
  EXPECT_EQ(back[3]->Quantity(), std::nullopt);

  // Every field, each with a text of its own.
  core::Value full = encodeFolioLines({std::make_shared<OKFolioObject>()})[0];
  full.set("Monad", "份");
  core::Value::Dictionary distinct;
  for (const auto& [name, value] : *full.asDictionary()) distinct[name] = "v-" + name;
  const core::Value lines(core::Value::Array{core::Value(distinct)});
  EXPECT_EQ(encodeFolioLines(decodeFolioLines(lines)), lines);
}

TEST(BasketRecordTest, UntrustedLinesDecodeToNothing) {
  for (const char* text : {R"([{"FoodNo":"1"},{"FoodNo":"2","owner":2}])",
                           R"([{"FoodNo":"1","owner":1},{"FoodNo":"2","owner":0}])",
                           R"([{"FoodNo":"1"},{"FoodNo":2}])", R"([{"FoodNo":"1"},"2"])"}) {
    std::string problem;
    EXPECT_TRUE(decodeFolioLines(*core::Json::parse(text), &problem).empty()) << text;
    EXPECT_FALSE(problem.empty()) << text;
  }
}

class BasketStoreTest : public support::TempHomeTest {
 protected:
  void SetUp() override {
    BasketStore::resetSharedInstanceForTesting();
    m_previousSink = core::setLogSink([this](const std::string& line) { m_log.push_back(line); });
  }
  void TearDown() override {
    core::setLogSink(m_previousSink);
    BasketStore::resetSharedInstanceForTesting();
  }
  static BasketStore& restarted() {
    BasketStore::resetSharedInstanceForTesting();
    return BasketStore::sharedInstance();
  }
  int logged(const std::string& text) const {
    int count = 0;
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

// Files that can no longer be written (made read-only): a new file takes the store's place with
// every record, and the save goes there.
TEST_F(BasketStoreTest, AStoreThatCannotBeWrittenIsReplacedWithItsRecords) {
  testing::FaultyDisk disk;
  BasketStore::resetSharedInstanceForTesting();
  const core::Value other = core::Value::Dictionary{{"stage", "none"}};
  ASSERT_TRUE(BasketStore::sharedInstance().save("8809", other));
  disk.unwritable();
  EXPECT_TRUE(BasketStore::sharedInstance().save("8808", m_record, BasketStore::Durability::Synced));
  EXPECT_TRUE(std::filesystem::exists(BasketStore::path() + ".readonly"));
  EXPECT_EQ(logged("replaced by a new file holding its 1 records"), 1);
  EXPECT_EQ(restarted().load("8808"), m_record);
  EXPECT_EQ(BasketStore::sharedInstance().load("8809"), other);
}

// Another program holds the file as the program starts: it is waited for, and its records read
// once it lets go (nothing is written over them).
TEST_F(BasketStoreTest, AStoreHeldAtTheStartIsWaitedForAndKeepsItsRecords) {
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", m_record));
  BasketStore::resetSharedInstanceForTesting();
  // Another program's connection, on a thread of its own: it takes the file, then lets go well
  // within the wait, while the store waits on this thread.
  std::promise<bool> held;
  std::thread holder([&] {
    auto db = SQLDatabase::databaseWithPath(BasketStore::path());
    const bool holds = db->open() && SQLDatabaseAdditions::stringForQuery(*db, "PRAGMA locking_mode=EXCLUSIVE") &&
                       db->beginTransaction() && db->executeUpdate("UPDATE basket SET room = room");
    held.set_value(holds);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    db->commit();
    db->close();
  });
  ASSERT_TRUE(held.get_future().get());
  EXPECT_EQ(BasketStore::sharedInstance().load("8808"), m_record);
  holder.join();
  EXPECT_FALSE(std::filesystem::exists(BasketStore::path() + ".unreadable"));
}

TEST_F(BasketStoreTest, AFileThatIsNoDatabaseIsSetAside) {
  std::ofstream(BasketStore::path()) << "not a database, though long enough to look like one at first";
  expectSetAside();
}

TEST_F(BasketStoreTest, ARecordThatIsNoJsonIsSetAside) {
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", m_record));
  BasketStore::resetSharedInstanceForTesting();
  auto db = SQLDatabase::databaseWithPath(BasketStore::path());
  ASSERT_TRUE(db->open() && db->executeUpdate("UPDATE basket SET record = '{\"stage\":'"));
  db->close();
  expectSetAside();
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
