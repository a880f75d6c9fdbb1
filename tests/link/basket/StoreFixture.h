#pragma once

// What the tests of the basket store and its parts share: a fresh home, a fresh store, the log
// caught, the virtual clock passed a second at a time, and a look at what lies beside the store.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/StartChecks.h"
#include "db/SQLDatabase.h"
#include "link/basket/BasketRecord.h"
#include "link/OKFolioObject.h"
#include "link/basket/BasketStore.h"
#include "platform/core/Clock.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "support/RunUntil.h"
#include "support/TempHome.h"

namespace kt::testing {

// While true, every rename of the test program fails as in a folder that takes none (Renames.cpp).
extern std::atomic<bool> renamesFail;
// The next `readsFail` reads of a file whose path ends with `readsFailOf` (set while none fails)
// fail as on a failing disk (EIO).
extern std::atomic<int> readsFail;
extern std::string readsFailOf;

}  // namespace kt::testing

namespace kt {

class BasketStoreTest : public support::TempHomeTest {
 protected:
  void SetUp() override {
    BasketStore::resetSharedInstanceForTesting();
    // The store follows the data folder's lock where a test takes it.
    StoreFile::setFolderHoldCheck(&StartChecks::dataFolderHold);
    // The checkpoints log from a thread of their own.
    m_previousSink = core::setLogSink([this](const std::string& line) {
      const std::lock_guard<std::mutex> lock(m_logLock);
      m_log.push_back(line);
    });
  }
  void TearDown() override {
    core::setLogSink(m_previousSink);
    BasketStore::resetSharedInstanceForTesting();
    StartChecks::letGoOfDataFolderForTesting();
    testing::renamesFail = false;
    testing::readsFail = 0;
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


 public:
  // What the tests of the baskets share with the store's.
  static std::filesystem::path folder() { return std::filesystem::path(BasketStore::path()).parent_path(); }
  // The entries of the data folder but the store's own files and the lock.
  static std::vector<std::string> besideTheStore() {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) {
      const std::string name = entry.path().filename().string();
      if (name != "basket.sqlite" && name != "basket.sqlite-wal" && name != "basket.sqlite-shm" &&
          name != "instance.lock")
        found.push_back(name);
    }
    return found;
  }
  // A basket's record holding a line of each of these dishes, with no order.
  static core::Value basketOf(std::initializer_list<const char*> dishes, const char* stage = "none") {
    FolioList lines;
    for (const char* dish : dishes) {
      auto line = std::make_shared<OKFolioObject>();
      line->setFoodNo(std::string(dish));
      line->setFoodName(std::string(dish));
      line->setQuantity(std::string("1"));
      lines.push_back(line);
    }
    core::Value record{core::Value::Dictionary{{"stage", stage}}};
    record.set("lines", encodeFolioLines(lines));
    return record;
  }
  // A record of an order of these dishes (out or unknown), after a whole bill that lacked them.
  static core::Value orderOf(std::initializer_list<const char*> dishes, const char* stage) {
    core::Value record = basketOf(dishes, stage);
    core::Value::Array order;
    for (size_t i = 0; i < dishes.size(); ++i) order.push_back(record["lines"].at(i)["id"]);
    record.set("orderId", newIdentity());
    record.set("orderLines", core::Value(std::move(order)));
    record.set("billBefore", encodeBillCounts(BillCounts()));
    return record;
  }
  // The dishes of a record's order.
  static std::vector<std::string> orderDishesOf(const core::Value& record) {
    std::vector<std::string> dishes;
    for (const auto& line : decodeFolioLines(record["lines"]))
      for (size_t i = 0; record["orderLines"].isArray() && i < record["orderLines"].size(); ++i)
        if (record["orderLines"].at(i) == core::Value(line->lineId())) dishes.push_back(line->FoodNo().value_or(""));
    return dishes;
  }
  // A file beside the store holding these records: a store's file (`name` set aside), or a
  // waiting file's JSON.
  static void keepBeside(const std::string& name, const std::map<std::string, core::Value>& records) {
    auto db = SQLDatabase::databaseWithPath(BasketStore::path() + name);
    ASSERT_TRUE(db->open() &&
                db->executeUpdate("CREATE TABLE basket (room TEXT PRIMARY KEY NOT NULL, record TEXT NOT NULL)"));
    for (const auto& [room, record] : records)
      ASSERT_TRUE(db->executeUpdate("INSERT INTO basket (room, record) VALUES (?, ?)", room,
                                    *core::Json::serialize(record)));
    db->close();
  }
  static std::string waitingText(const std::map<std::string, core::Value>& records) {
    core::Value rooms{core::Value::Dictionary{}};
    for (const auto& [room, record] : records) rooms.set(room, record);
    return *core::Json::serialize(core::Value(core::Value::Dictionary{{"rooms", rooms}}));
  }
  // The dishes of a record's lines, in order.
  static std::vector<std::string> dishesOf(const std::optional<core::Value>& record) {
    std::vector<std::string> dishes;
    if (!record) return dishes;
    for (const auto& line : decodeFolioLines((*record)["lines"])) dishes.push_back(line->FoodNo().value_or(""));
    return dishes;
  }


 protected:
  const core::Value m_record = core::Value::Dictionary{{"stage", "unknown"}, {"lines", core::Value::Array{}}};
  mutable std::mutex m_logLock;
  std::vector<std::string> m_log;
  core::LogSink m_previousSink;
};

}  // namespace kt
