#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "link/basket/StoreFile.h"
#include "link/basket/StoreHealth.h"
#include "link/basket/StoreImporter.h"
#include "platform/core/Value.h"
#include "platform/core/WeakPtr.h"

namespace kt {

// The rooms' basket records, so that a basket and its order's state outlive the program: a thin
// front over the store's parts, which keeps the records (those in memory are the store's: a file
// is only ever brought up to them) and the saves not yet written, and tells the baskets whenever
// records come into memory.
// - StoreFile: the SQLite file basket.sqlite in the data folder, one row per room.
// - StoreHealth: the one state (health()), its table, the retry clock and the log.
// - StoreImporter: the records kept beside the store (files set aside, lines put in while it could
//   not be read), each taken once.
//
// Records come into memory by the first read (at first use), by a read that comes late (the file
// held by another program, its storage not there yet), by an import, or by opening the file again
// and finding records of rooms the store did not know. Each time HealthChangedNotification is
// posted. A record imported meets the room's basket as memory holds it (setBaskets) in the one
// merge (BasketMerge), committed with its file's mark before the basket takes it; after a commit
// whose flush failed, nothing is written until the file, read again, says whether it is there.
// takeArrived() gives each room's basket its record the first time, and the records found later
// in the file, which the basket joins through the same merge.
//
// Before the records are read, nothing is written over them: a plain save is kept beside the
// store (StoreImporter's waiting file) and a synced one fails. Once read, the first save of each
// room kept there takes it up, synced, with the file's mark; the file goes once every room has.
//
// What moves a file aside: only a file that is no store (not a database, not readable, not a
// file); an I/O error or a full disk never does, whatever step it meets: the save fails (Failing)
// and is tried again on the clock, the file where it is. A file set aside while running leaves
// its records to the new file with its mark (they are the store's); the importer takes the rest.
//
// Writing: every save is one transaction on the calling (main) thread. A plain save (Lazy) costs a
// write to the log, no flush; a Synced one returns only once it is on the disk. Nothing throws: a
// failure is a false or an absent record.
class BasketStore {
 public:
  enum class Durability { Lazy, Synced };
  using State = StoreHealth::State;
  using Health = StoreHealth::Health;

  static BasketStore& sharedInstance();
  // Tests only: closes the shared store and waits for its checkpoints, so that the next
  // sharedInstance() reads the file anew (as a restart of the program does).
  static void resetSharedInstanceForTesting();

  // Posted (object: the store) when the health changes or records have come into memory.
  static constexpr const char* HealthChangedNotification = "BasketStoreHealthChanged";

  // Seconds the main thread waits for a file another program holds, at the first try.
  static constexpr double kTryWait = 0.1;
  // Seconds a save waits for another program's write to end before it fails.
  static constexpr double kWriteWait = StoreFile::kWriteWait;
  static constexpr double kRetryFirst = StoreHealth::kRetryFirst;
  static constexpr double kRetryCap = StoreHealth::kRetryCap;
  static constexpr double kSetAsideAfter = StoreHealth::kSetAsideAfter;

  BasketStore();
  ~BasketStore();
  BasketStore(const BasketStore&) = delete;
  BasketStore& operator=(const BasketStore&) = delete;

  // The file: core::paths::dataDir() + "/basket.sqlite" (a store keeps the one it was made with).
  static std::string path();

  // The store's health (the first read is tried on first use).
  const Health& health();
  // Whether the records have been read.
  bool isRead();
  // Whether an order may be written ahead now: false while the store is unusable or not read.
  bool takesOrders();
  // Marks the guest told of the present trouble; true when not told before.
  bool tellGuestOnce();

  // Keeps `record` (a dictionary or an array that JSON can hold) as the room's, in place of the
  // one before, in one transaction. A record equal to the one stored writes nothing. False when it
  // cannot be written: a plain save is then tried again on the retry clock until it is (a later
  // save of the room replacing it); a synced one is not, its caller deciding. Before the records
  // are read, a plain save is kept beside the store (true when that worked).
  bool save(const std::string& room, const core::Value& record, Durability durability = Durability::Lazy);
  // Waits for the checkpoints asked for so far: the file itself then holds every record saved.
  static void waitForCheckpoints();
  // The room's record (the last saved), or nothing.
  std::optional<core::Value> load(const std::string& room);
  // The room's record could not be used: it is kept under another key (the room followed by
  // ".unreadable", or "-2" and on beside an older one, never over a record kept aside in memory or
  // in the file; of another `booking`, the room followed by ".booking-<booking>"), so that nothing
  // saved for the room writes over it.
  void keepAside(const std::string& room, const std::optional<std::string>& booking = std::nullopt);

  // The baskets held in memory, which records kept beside the store meet: `holds` answers the
  // room's basket as its record (nothing when memory holds none for the room), `takes` is told a
  // merge into it once that is on the disk. One owner at a time; set with null functions by the
  // owner as it goes.
  struct Baskets {
    const void* owner = nullptr;
    std::function<std::optional<core::Value>(const std::string& room)> holds;
    std::function<void(const std::string& room, const BasketMerge& merge)> takes;
  };
  static void setBaskets(Baskets baskets);

  // What came into memory for the room that its basket has not taken yet: its whole record the
  // first time (nothing when there is none), then the records of the room found in the file when
  // it was opened again.
  std::vector<core::Value> takeArrived(const std::string& room);
  // Whether records arrived for rooms whose baskets took their record before.
  bool anyArrived() const { return !m_arrived.empty(); }

 private:
  void firstTry();
  void tryRead();
  // Whether the file open is the one at the path, brought up to the records; opens it (setting
  // a file that is no store aside, replacing one that cannot be written) when not.
  bool ready();
  // Writes the rows in one transaction, through ready(); says its trouble when it fails.
  bool writeRows(const std::map<std::string, std::optional<std::string>>& rows, bool synced,
                 const std::string& what);
  // Writes the room's record (taking up the lines kept beside the store for it).
  bool put(const std::string& room, StoredRecord stored, Durability durability);
  void writePending();
  bool writeWaiting();
  // Whether every room of this run's waiting file has taken it up; removes the file then.
  bool waitingAllTaken() const;
  void removeTakenWaiting();
  // Sets the file at the path aside (it is no store); false when it could not be.
  bool setAside(const StoreResult& why);
  bool replaceFile();
  void importBeside();
  // The room's basket as memory holds it, else as the store does (null when none).
  core::Value basketOf(const std::string& room);
  void tellTaken(const StoreImporter::Taken& taken);
  // After an import whose commit failed at its flush: the file is opened and read again, and the
  // merges are believed only when its mark is there. False while it cannot be read.
  bool resolveUnsure();
  // The mark of the file just set aside, naming every record the store read from it (and holds):
  // written with those records into the new file, so that the importer takes only the rest.
  std::optional<std::pair<std::string, StoredRecord>> markTaken(const std::string& aside) const;
  // Records the file holds for keys the store does not know, and the records kept aside there
  // under a key memory holds another under.
  void takeUnknown(const StoredRecords& there);
  void arrived(const std::string& room, const core::Value& added);
  void report(const StoreResult& result, const std::string& line);
  void done(const std::string& line = {});
  void changed();
  void retry();
  bool retryNeeded() const;
  std::string troubleLine(const StoreResult& result) const;

  const std::string m_path;
  StoreFile m_file;
  StoreHealth m_health;
  StoreImporter m_importer;
  bool m_tried = false;
  bool m_read = false;
  bool m_waited = false;
  bool m_importLeft = false;
  // The line a set-aside file leaves for the next read or write that works, and the file.
  std::string m_asideLine;
  std::string m_aside;
  // The mark of a file set aside while running, until the new file holds it.
  std::optional<std::pair<std::string, StoredRecord>> m_asideMark;
  // An import whose commit's outcome is unknown, while it is; what of it proved on the disk.
  std::optional<StoreImporter::Attempt> m_unsure;
  bool m_resolving = false;
  std::vector<StoreImporter::Taken> m_landed;
  StoredRecords m_records;
  // Plain saves that could not be written yet, by room.
  StoredRecords m_pending;
  // Records saved before the records were read, kept beside the store; once read, the rooms
  // whose records still lack them (the file is removed when none is left).
  StoredRecords m_waiting;
  bool m_waitingUnwritten = false;
  std::set<std::string> m_waitingRooms;
  std::set<std::string> m_waitingTaken;
  // Rooms whose baskets took their record, and what arrived for them since.
  std::set<std::string> m_taken;
  std::map<std::string, std::vector<core::Value>> m_arrived;
  bool m_saidEncoding = false;
  bool m_postPending = false;
  core::WeakPtrFactory<BasketStore> m_weakFactory{this};
};

}  // namespace kt
