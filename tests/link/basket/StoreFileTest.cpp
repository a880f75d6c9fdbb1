#include "link/basket/StoreFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "db/SQLDatabase.h"
#include "db/SQLDatabaseAdditions.h"
#include "link/FaultyDisk.h"
#include "link/basket/StoreFixture.h"
#include "platform/core/Json.h"

namespace kt {
namespace {

using StoreFileTest = BasketStoreTest;

// A synced save has flushed the log before it returns, and the checkpoint after it copies the
// log into the file itself: the file alone, without its log, holds the record.
TEST_F(StoreFileTest, ASyncedSaveIsFlushedAndTheLogIsCopiedIntoTheFile) {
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

// A record that is not JSON is kept in the file under a key of its own; the others are read and
// the file stays.
TEST_F(StoreFileTest, ARecordThatIsNoJsonIsKeptAsideAndTheOthersAreRead) {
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

// A room's record torn beside one kept aside before: the torn one is kept aside too, over none,
// and stays under its key at the starts that follow.
TEST_F(StoreFileTest, ATornRecordIsKeptAsideOverNoneUnderAKeyThatStays) {
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", m_record));
  BasketStore::sharedInstance().keepAside("8808");
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", m_record));
  BasketStore::resetSharedInstanceForTesting();
  auto db = SQLDatabase::databaseWithPath(BasketStore::path());
  ASSERT_TRUE(db->open() && db->executeUpdate("UPDATE basket SET record = '{\"stage\":' WHERE room = '8808'"));
  db->close();
  for (int start = 0; start < 2; ++start) {
    EXPECT_EQ(restarted().load("8808.unreadable"), m_record) << start;
    EXPECT_TRUE(BasketStore::sharedInstance().load("8808.unreadable-2")) << start;
  }
}

}  // namespace
}  // namespace kt
