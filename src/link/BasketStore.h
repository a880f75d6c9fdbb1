#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/core/LastingFault.h"
#include "platform/core/Value.h"
#include "platform/core/WeakPtr.h"

namespace core {
class Timer;
}  // namespace core

namespace kt {

class SQLDatabase;

// The rooms' basket records on disk, so that a basket and its order's state outlive the program:
// one row per room in the SQLite file basket.sqlite of the data folder, the record a value kept
// as its JSON text. The records are also kept in memory, and those in memory are the store's: a
// file is only ever brought up to them.
//
// Its health is one state (health()), with one retry clock, from which the baskets and the
// screens take what they say:
// - Reading: the records are not read yet. A file that cannot be opened (no database, not
//   readable, not a file) is tried for kSetAsideAfter seconds, then set aside (renamed
//   basket.sqlite.unreadable, or .unreadable-2 and on when that name is taken) and a new store
//   takes its place; a file that is no store (not a database, damaged, another schema) is set
//   aside at once. A record that is not JSON is kept in the file under "<room>.unreadable".
// - Held: another program holds the file (or the data folder: StartChecks::holdsDataFolder()).
//   Nothing is written. Held at the start, the file is never set aside: it is read as soon as it
//   is free, and the main thread waits for it at most kTryWait, at the first try only.
// - Ready: the records are read and the file holds them.
// - Failing: a write failed (an I/O error, a full disk): the file stays where it is, and the
//   records not written wait in memory for the next try, which opens the file afresh.
// - Replacing: the file can no longer be written in place (made read-only), and no new file has
//   yet been made beside it with every record, flushed and renamed into place.
// - Unusable: no store can be written at all (the file can be neither opened nor set aside, or
//   its folder takes no new file): orders wait, as writing ahead requires.
// Every state but Ready is tried again on the clock (kRetryFirst, doubling up to kRetryCap), and
// logged through one core::LastingFault: a line when a kind of trouble starts, a count every few
// minutes, a line when it ends.
//
// Records saved while the records are not read yet (lines put in the basket while the store is
// held) are kept beside it, in basket.sqlite.waiting-<run> (written whole: a temporary file,
// flushed, renamed), so that they outlive a stop; a later run adds their lines to the records it
// reads, marking the file taken in the same transaction ("#waiting-<run>"), then removes it.
//
// Records of files set aside (basket.sqlite.readonly and basket.sqlite.unreadable*) are read
// back at the start: a room's record is taken whole where the store holds only an empty basket,
// else its lines are added to the room's (and its order out or of unknown outcome with them,
// unless the room has one of its own); the log names the file each came from.
//
// Writing: every save is one transaction on the calling (main) thread. A plain save (Lazy) costs a
// write to the file's write-ahead log, no flush; a Synced save returns only once the log, with
// every record saved before it, is on the disk, so a power cut cannot lose it. The log is copied
// into the file and flushed on a background queue after each save (a checkpoint). A file that is
// no longer at its path (its folder removed and made again) is followed: the next save writes
// every record into the file at the path, unless another program holds that folder. Nothing
// throws: a failure is a false or an absent record.
class BasketStore {
 public:
  enum class Durability { Lazy, Synced };
  enum class State { Reading, Held, Ready, Failing, Replacing, Unusable };
  struct Health {
    State state = State::Reading;
    // When the trouble began (core::Clock), and what its last try met; 0 and "" when Ready.
    double since = 0;
    std::string why;
  };

  static BasketStore& sharedInstance();
  // Tests only: closes the shared store and waits for its checkpoints, so that the next
  // sharedInstance() reads the file anew (as a restart of the program does).
  static void resetSharedInstanceForTesting();

  // Posted (object: the store) when the health changes or the records have been read.
  static constexpr const char* HealthChangedNotification = "BasketStoreHealthChanged";

  // Seconds the main thread waits for a file another program holds, at the first try.
  static constexpr double kTryWait = 0.1;
  // Seconds a save waits for another program's write to end before it fails.
  static constexpr double kWriteWait = 0.2;
  // The retry clock: the first try after a trouble, then twice as long each time, up to the cap.
  static constexpr double kRetryFirst = 1.0;
  static constexpr double kRetryCap = 4.0;
  // Seconds a file that cannot be opened is tried before it is set aside.
  static constexpr double kSetAsideAfter = 3.0;
  // Seconds between the log's counts of a lasting trouble. The SQL layer counts the file's own
  // failures every few minutes already; the store's count of its tries comes less often.
  static constexpr double kLogCountEvery = 900.0;

  BasketStore();
  ~BasketStore();
  BasketStore(const BasketStore&) = delete;
  BasketStore& operator=(const BasketStore&) = delete;

  // The file: core::paths::dataDir() + "/basket.sqlite".
  static std::string path();

  // The store's health (the first read is tried on first use).
  const Health& health();
  // Whether the records have been read. While not, load() says nothing, a synced save fails and
  // a plain save is kept beside the store.
  bool isRead();
  // Whether an order may be written ahead now: false while the store is unusable or not read.
  bool takesOrders();
  // Marks the guest told of the present trouble; true when not told before (a store back to
  // Ready forgets it).
  bool tellGuestOnce();

  // Keeps `record` (a dictionary or an array that JSON can hold) as the room's, in place of the
  // one before, in one transaction. A record equal to the one stored writes nothing (a Synced save
  // of it still waits for the log to be on the disk). False when it cannot be written: a plain
  // save is then tried again on the retry clock until it is (a later save of the room replacing
  // it); a synced one is not, its caller deciding. Before the records are read, a plain save is
  // kept beside the store (true when that worked).
  bool save(const std::string& room, const core::Value& record, Durability durability = Durability::Lazy);
  // Waits for the checkpoints asked for so far: the file itself then holds every record saved.
  // The program's end calls it.
  static void waitForCheckpoints();
  // The room's record (the last saved), or nothing.
  std::optional<core::Value> load(const std::string& room);
  // The room's record could not be used: it is kept under another key (the room followed by
  // ".unreadable", replacing an older one), so that nothing saved for the room writes over it.
  void keepAside(const std::string& room);

 private:
  struct Stored {
    std::string text;
    core::Value value;
  };
  enum class Opened { Ready, Busy, Unreadable, ReadOnly, NotNow };
  struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
  };

  // ---- Health ----
  // A trouble met: logged by kind through m_fault, and the state taken (unless `state` is empty,
  // for a trouble that changes nothing the guest sees).
  void trouble(std::optional<State> state, int kind, const std::string& line);
  // The store works: Ready, the trouble's end logged (with `how`, which is logged alone when
  // there was no trouble).
  void fine(const std::string& how = {});
  void changed();
  void scheduleRetry();
  // The retry clock's tick.
  void retry();
  bool retryNeeded() const;

  // ---- Reading ----
  // The first read, and the tries after it.
  void tryRead();
  // After the first read into an open file: files set aside and records kept beside the store
  // by earlier runs.
  void takeBackEarlierRecords();
  void readBackSetAside();
  void takeWaiting();
  // Opens the file at the path, sets it up and reads its records into `records`.
  Opened openAndRead(std::map<std::string, Stored>& records, std::string& problem, double wait);
  // A file that cannot be opened now: whether it has been tried long enough to be set aside.
  bool unopenableTooLong();
  bool setUp(SQLDatabase& db, std::string& problem);

  // ---- Writing ----
  // Whether a file is open for writing at the path; reopens it (bringing it up to the records)
  // when it is not. Says its trouble when not.
  bool ready();
  bool reopen();
  // Writes the record into the file (replacing the file when it cannot be written in place);
  // says its trouble when it fails.
  bool writeNow(const std::string& room, const std::string& text, Durability durability);
  // Writes the room's record in one transaction (with the mark of the records kept beside the
  // store that it takes up).
  bool write(const std::string& room, const std::string& text, Durability durability);
  // Writes the records whose saves failed.
  void writePending();
  // Moves the file (with its journal files) aside under the first free name ending `suffix`;
  // the name, or nothing when it could not be moved.
  std::optional<std::string> moveAside(const std::string& suffix);
  // Moves the unreadable file aside and opens a fresh one; false when neither could be done.
  bool setAside(const std::string& problem);
  // Writes every record into a new file beside the path, flushes it and renames it into place.
  bool replace(const std::string& why);
  // Ends a replacement that a stop interrupted once its new file was whole.
  static void finishReplacement();
  void closeFile();
  // Copies the log into the file on a background queue.
  void checkpointLater() const;

  // ---- Records kept beside the store before it is read ----
  std::string waitingPath() const;
  bool writeWaiting();

  // The last write's failure: SQLite's extended result code and message.
  struct Failure {
    int code = 0;
    std::string message;
  };

  std::shared_ptr<SQLDatabase> m_db;
  FileId m_file;
  Failure m_failure;
  Health m_health;
  core::LastingFault m_fault;
  bool m_told = false;
  bool m_tried = false;
  bool m_read = false;
  // Whether the files of earlier runs have been taken back into an open file.
  bool m_tookBack = false;
  // Since when, and how often, the file at the path could not be opened (0: it could).
  double m_unopenableSince = 0;
  int m_unopenableTries = 0;
  std::shared_ptr<core::Timer> m_retryTimer;
  double m_retryDelay = kRetryFirst;
  std::map<std::string, Stored> m_records;
  // Plain saves that could not be written yet, by room.
  std::map<std::string, Stored> m_pending;
  // Records saved before the records were read, kept beside the store under this run's name;
  // once read, the rooms whose records still lack them (the file is removed when none is left).
  const std::string m_run;
  std::map<std::string, Stored> m_waiting;
  bool m_waitingUnwritten = false;
  std::set<std::string> m_waitingRooms;
  std::set<std::string> m_waitingTaken;
  bool m_saidEncoding = false;
  bool m_postPending = false;
  core::WeakPtrFactory<BasketStore> m_weakFactory{this};
};

}  // namespace kt
