#include "link/basket/StoreImporter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "db/SQLDatabase.h"
#include "db/SQLDatabaseAdditions.h"
#include "link/FaultyDisk.h"
#include "link/HeldStore.h"
#include "link/basket/StoreFixture.h"
#include "platform/core/Json.h"

namespace kt {
namespace {

using StoreImporterTest = BasketStoreTest;

// Records of a file an earlier run set aside are read back for rooms with nothing in the store,
// an order out as an order of unknown outcome.
TEST_F(StoreImporterTest, RecordsOfAFileSetAsideAreReadBackAtTheStart) {
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", orderOf({"A"}, "out")));
  BasketStore::resetSharedInstanceForTesting();
  std::filesystem::rename(BasketStore::path(), BasketStore::path() + ".readonly");
  for (const char* companion : {"-wal", "-shm"})
    if (std::filesystem::exists(BasketStore::path() + companion))
      std::filesystem::rename(BasketStore::path() + companion, BasketStore::path() + ".readonly" + companion);

  // Read back once, into the store, and so kept by it from then on.
  const std::optional<core::Value> back = BasketStore::sharedInstance().load("8808");
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)["stage"], core::Value("unknown"));
  EXPECT_EQ(orderDishesOf(*back), std::vector<std::string>{"A"});
  EXPECT_EQ(logged("is read back"), 1);
  EXPECT_TRUE(std::filesystem::exists(BasketStore::path() + ".readonly.read"));
  EXPECT_EQ(restarted().load("8808"), back);
  EXPECT_EQ(logged("is read back"), 1);
}

// A file set aside holds room 8808 with an order out (the store's 8808 has its own) and room 8809
// with one line: 8809's line is taken once, however many starts read the file, and the file stays
// for 8808's order.
TEST_F(StoreImporterTest, LinesOfAFileSetAsideAreTakenOnceWhateverTheStarts) {
  const core::Value liveOut = basketOf({"A"}, "out");
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", liveOut));
  BasketStore::resetSharedInstanceForTesting();
  const std::string aside = BasketStore::path() + ".unreadable";
  keepBeside(".unreadable", {{"8808", orderOf({"B"}, "out")}, {"8809", basketOf({"Y"})}});

  for (int start = 0; start < 3; ++start) {
    BasketStore& store = restarted();
    EXPECT_EQ(dishesOf(store.load("8809")), std::vector<std::string>{"Y"}) << start;
    EXPECT_EQ(store.load("8808"), liveOut) << start;
  }
  EXPECT_TRUE(std::filesystem::exists(aside));
}

// Lines put in while another program holds the store are kept beside it; a power cut just after
// the save that takes them into the store (and removes their file), before any checkpoint, loses
// none of them.
TEST_F(StoreImporterTest, LinesKeptBesideAHeldStoreOutliveAPowerCutJustAfterTheyAreTakenIn) {
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", basketOf({"A"})));
  testing::FaultyDisk disk;
  BasketStore::resetSharedInstanceForTesting();
  support::VirtualClock clock;
  testing::HeldStore holder(BasketStore::path());
  ASSERT_TRUE(holder.holds());
  BasketStore& store = BasketStore::sharedInstance();
  EXPECT_FALSE(store.isRead());
  ASSERT_TRUE(store.save("8808", basketOf({"B"})));
  ASSERT_EQ(besideTheStore().size(), 1u);
  holder.letGo();
  passTime(BasketStore::kRetryCap);
  ASSERT_TRUE(store.isRead());

  // The basket joins the record read with the line put in meanwhile, and saves it plainly.
  disk.holdUnflushed();
  ASSERT_TRUE(store.save("8808", basketOf({"A", "B"})));
  EXPECT_EQ(besideTheStore(), std::vector<std::string>{});
  disk.cut();
  BasketStore::resetSharedInstanceForTesting();
  disk.powerBack();
  EXPECT_EQ(dishesOf(BasketStore::sharedInstance().load("8808")), (std::vector<std::string>{"A", "B"}));
}

// Another run's kept lines are taken into the store with the file's mark in one transaction: a
// stop before the file is removed takes nothing twice at the next start.
TEST_F(StoreImporterTest, LinesOfAnotherRunAreTakenOnceThoughTheirFileOutlivesAStop) {
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", basketOf({"A"})));
  BasketStore::resetSharedInstanceForTesting();
  const std::string waiting = BasketStore::path() + ".waiting-1-run";
  std::ofstream(waiting) << waitingText({{"8808", basketOf({"B"})}});
  // A second name of the file, out of the importer's sight, brings it back after its removal as a
  // stop just before the removal would have left it.
  const std::string kept = folder().string() + "/kept";
  std::filesystem::create_hard_link(waiting, kept);
  EXPECT_EQ(dishesOf(BasketStore::sharedInstance().load("8808")), (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(std::filesystem::exists(waiting));
  BasketStore::resetSharedInstanceForTesting();
  std::filesystem::create_hard_link(kept, waiting);
  std::filesystem::remove(kept);
  EXPECT_EQ(dishesOf(BasketStore::sharedInstance().load("8808")), (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(std::filesystem::exists(waiting));
}

// A waiting file an earlier version had taken part of before a stop kept it: the rooms its mark
// names are not taken again. Its record of a form this version cannot read, beside a basket with
// lines, is kept aside under the room's own key, the basket as it was.
TEST_F(StoreImporterTest, RoomsAnEarlierVersionTookFromAWaitingFileAreNotTakenAgain) {
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", basketOf({"A", "B"})));
  ASSERT_TRUE(BasketStore::sharedInstance().save("8810", basketOf({"D"})));
  ASSERT_TRUE(BasketStore::sharedInstance().save("#waiting-1-run", core::Value::Array{core::Value("8808")}));
  BasketStore::resetSharedInstanceForTesting();
  const core::Value future = basketOf({"X"}, "paid");
  std::ofstream(BasketStore::path() + ".waiting-1-run")
      << waitingText({{"8808", basketOf({"B"})}, {"8809", basketOf({"C"})}, {"8810", future}});
  EXPECT_EQ(dishesOf(BasketStore::sharedInstance().load("8808")), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(dishesOf(BasketStore::sharedInstance().load("8809")), std::vector<std::string>{"C"});
  EXPECT_EQ(dishesOf(BasketStore::sharedInstance().load("8810")), std::vector<std::string>{"D"});
  EXPECT_EQ(BasketStore::sharedInstance().load("8810.unreadable"), future);
  EXPECT_EQ(besideTheStore(), std::vector<std::string>{});
}

// A file set aside cannot be read at the start, and is tried again; as it is taken in, the disk
// says its flush failed though the commit reached it: the store, read again, keeps the file's
// line beside the room's own, and the file's other room.
TEST_F(StoreImporterTest, AFlushThatFailsWhileAFileSetAsideIsTakenInKeepsItsLines) {
  testing::FaultyDisk disk;
  BasketStore::resetSharedInstanceForTesting();
  support::VirtualClock clock;
  ASSERT_TRUE(BasketStore::sharedInstance().save("8012", basketOf({"A"})));
  BasketStore::resetSharedInstanceForTesting();
  keepBeside(".unreadable", {{"8012", basketOf({"B"})}, {"8013", basketOf({"C"})}});
  disk.failReads(".unreadable");
  BasketStore& store = BasketStore::sharedInstance();
  ASSERT_TRUE(store.save("8014", basketOf({"D"})));
  disk.flushesFailLate = true;
  disk.failReads("");
  passTime(BasketStore::kRetryCap);
  disk.flushesFailLate = false;
  passTime(2 * BasketStore::kRetryCap);
  EXPECT_EQ(dishesOf(store.load("8012")), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(dishesOf(restarted().load("8012")), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(dishesOf(BasketStore::sharedInstance().load("8013")), std::vector<std::string>{"C"});
  EXPECT_EQ(besideTheStore(), std::vector<std::string>{"basket.sqlite.unreadable.read"});
}

// A stop cut another run's waiting file as it was written anew (its line C added): the temporary
// file is taken in when whole, and removed when not (the file before it then holds the lines);
// each line is taken once, however many starts follow.
TEST_F(StoreImporterTest, AWaitingFileCutByAStopIsTakenInWholeOrNotAtAll) {
  const std::string waiting = BasketStore::path() + ".waiting-1-run";
  const std::string newer = waitingText({{"8808", basketOf({"B", "C"})}});
  for (const size_t cut : {size_t{0}, newer.size() / 2, newer.size()}) {
    BasketStore::resetSharedInstanceForTesting();
    StoreFile::removeWithCompanions(BasketStore::path());
    ASSERT_TRUE(BasketStore::sharedInstance().save("8808", basketOf({"A"})));
    BasketStore::resetSharedInstanceForTesting();
    std::ofstream(waiting) << waitingText({{"8808", basketOf({"B"})}});
    std::ofstream(waiting + ".tmp") << newer.substr(0, cut);
    const std::vector<std::string> expected =
        cut == newer.size() ? std::vector<std::string>{"A", "B", "C"} : std::vector<std::string>{"A", "B"};
    for (int start = 0; start < 2; ++start) EXPECT_EQ(dishesOf(restarted().load("8808")), expected) << cut;
    EXPECT_EQ(besideTheStore(), std::vector<std::string>{}) << cut;
  }
}

// Another run's .tmp written whole beside its waiting file cannot be put in place at the start (a
// rename, or a read of it, fails): both files stay, the older not taken before the .tmp, and the
// step is tried again in the same run: the lines are taken once.
TEST_F(StoreImporterTest, AFileStepThatFailsLeavesTheWaitingFilesAndIsTriedAgain) {
  const std::string waiting = BasketStore::path() + ".waiting-1-run";
  support::VirtualClock clock;
  for (const bool renaming : {true, false}) {
    ASSERT_TRUE(restarted().save("8808", basketOf({"A"})));
    BasketStore::resetSharedInstanceForTesting();
    std::ofstream(waiting) << waitingText({{"8808", basketOf({"B"})}});
    std::ofstream(waiting + ".tmp") << waitingText({{"8808", basketOf({"B", "C"})}});
    testing::renamesFail = renaming;
    testing::readsFailOf = ".waiting-1-run.tmp";
    testing::readsFail = renaming ? 0 : 1;
    EXPECT_EQ(dishesOf(BasketStore::sharedInstance().load("8808")), std::vector<std::string>{"A"});
    testing::renamesFail = false;
    passTime(2 * BasketStore::kRetryCap);
    EXPECT_EQ(dishesOf(restarted().load("8808")), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(besideTheStore(), std::vector<std::string>{});
  }
}

// A store that took another run's waiting file (the file left by a stop before its removal) is of
// a newer version at the next start: set aside, its mark carries over, and the file is not taken again.
TEST_F(StoreImporterTest, AWaitingFileTakenByAStoreSetAsideAtTheStartIsNotTakenAgain) {
  BasketStore& store = BasketStore::sharedInstance();
  ASSERT_TRUE(store.save("8808", basketOf({"A"})));
  const std::string waiting = BasketStore::path() + ".waiting-1-run";
  std::ofstream(waiting) << waitingText({{"8808", basketOf({"B"})}});
  ASSERT_TRUE(store.save("8808", basketOf({"A", "B"})));
  ASSERT_TRUE(store.save(*StoreImporter(BasketStore::path(), "").markKeyOf(waiting), core::Value::Array{"8808"}));
  BasketStore::resetSharedInstanceForTesting();
  auto newer = SQLDatabase::databaseWithPath(BasketStore::path());
  ASSERT_TRUE(newer->open() && newer->executeUpdate("PRAGMA user_version=99"));
  newer->close();
  EXPECT_EQ(dishesOf(BasketStore::sharedInstance().load("8808")), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(besideTheStore(), std::vector<std::string>{"basket.sqlite.unreadable.read"});
}

// The store's record in its log from a power cut, another run's waiting file is taken in by a
// commit whose flush fails, and the program stops there: the next start reads the mark from what
// the system holds, but the file stays until a flush works; the power cut after loses no line.
TEST_F(StoreImporterTest, AKeptFileIsNotRemovedOnTheStrengthOfAMarkNeverFlushed) {
  testing::FaultyDisk disk;
  BasketStore::resetSharedInstanceForTesting();
  ASSERT_TRUE(BasketStore::sharedInstance().save("8808", basketOf({"A"})));
  disk.cut();
  BasketStore::resetSharedInstanceForTesting();
  disk.powerBack();
  std::ofstream(BasketStore::path() + ".waiting-1-run") << waitingText({{"8808", basketOf({"B"})}});
  disk.holdUnflushed();
  disk.flushesFail = true;
  disk.stopAtFailedFlush = true;
  EXPECT_TRUE(BasketStore::sharedInstance().isRead());
  BasketStore::resetSharedInstanceForTesting();
  disk.startAgain();
  EXPECT_EQ(dishesOf(BasketStore::sharedInstance().load("8808")), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(besideTheStore(), std::vector<std::string>{"basket.sqlite.waiting-1-run"});
  disk.cut();
  BasketStore::resetSharedInstanceForTesting();
  disk.powerBack();
  disk.flushesFail = false;
  EXPECT_EQ(dishesOf(BasketStore::sharedInstance().load("8808")), (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace kt
