#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/core/Value.h"

namespace kt {

class SQLDatabase;

// The rooms' basket records on disk, so that a basket and its order's state outlive the program:
// one row per room in the SQLite file basket.sqlite of the data folder, the record a value kept
// as its JSON text.
//
// The file is opened on first use and read whole (it is small):
// - A file another program holds is waited for (kStartWait), then treated as unreadable.
// - A file that cannot be opened or read (not a database, damaged, another schema, a record that
//   is not JSON) is set aside as basket.sqlite.unreadable, replacing an older one, and the store
//   starts empty. Its records are never written over: they stay in the file set aside.
// - A file that can be read but not written (read-only) is read, set aside as
//   basket.sqlite.readonly, and replaced by a new file holding its records.
// Only where no file can be written (the data folder itself cannot be, the disk is full) does a
// save fail. Nothing throws: a failure is a false or an absent record, and one log line for each
// kind of failure until a save works again.
//
// Every save is one transaction on the calling (main) thread. A plain save (Lazy) costs a write
// to the file's write-ahead log, no flush; a Synced save returns only once the log, with every
// record saved before it, is on the disk, so a power cut cannot lose it. The log is copied into
// the file and flushed on a background queue after each save (a checkpoint), and is cut back when
// it has been copied whole, so its size stays bounded. A power cut can lose plain saves made since
// the last checkpoint ended (a few milliseconds' worth), never a synced one, and leaves the file
// whole either way.
class BasketStore {
 public:
  enum class Durability { Lazy, Synced };

  static BasketStore& sharedInstance();
  // Tests only: closes the shared store and waits for its checkpoints, so that the next
  // sharedInstance() reads the file anew (as a restart of the program does).
  static void resetSharedInstanceForTesting();

  // Seconds a file that another program holds is waited for at the start.
  static constexpr double kStartWait = 5.0;
  // Seconds a save waits for another program's write to end before it fails.
  static constexpr double kWriteWait = 0.2;

  BasketStore();
  ~BasketStore();
  BasketStore(const BasketStore&) = delete;
  BasketStore& operator=(const BasketStore&) = delete;

  // The file: core::paths::dataDir() + "/basket.sqlite".
  static std::string path();

  // Keeps `record` (a dictionary or an array that JSON can hold) as the room's, in place of the
  // one before, in one transaction. A record equal to the one stored writes nothing (a Synced save
  // of it still waits for the log to be on the disk). False, with a log line, when it cannot be
  // written: the room's record stays the one stored before.
  bool save(const std::string& room, const core::Value& record, Durability durability = Durability::Lazy);
  // Waits for the checkpoints asked for so far: the file itself then holds every record saved.
  // The program's end calls it.
  static void waitForCheckpoints();
  // The room's record, or nothing.
  std::optional<core::Value> load(const std::string& room);
  // The room's record could not be used: it is kept under another key (the room followed by
  // ".unreadable", replacing an older one), so that nothing saved for the room writes over it.
  void keepAside(const std::string& room);

 private:
  struct Stored {
    std::string text;
    core::Value value;
  };
  enum class Opened { Ready, Busy, Unreadable, ReadOnly, NoFile };

  // Opens and reads the file on first use; false when there is no usable store.
  bool ready();
  // Opens the file, sets it up and reads every record; `problem` says why not.
  Opened openAndRead(std::string& problem);
  // Sets a new or writable file up for writing.
  bool setUp(SQLDatabase& db, std::string& problem);
  // Moves the file (with its journal files) aside under `suffix`; false when it could not be moved.
  bool moveAside(const std::string& suffix);
  // Moves the unreadable file aside and opens a fresh one.
  void setAside(const std::string& problem);
  // Moves a file that cannot be written aside and writes the records read into a fresh one.
  bool replace(const std::string& why);
  // Writes the room's record in one transaction.
  bool write(const std::string& room, const std::string& text, Durability durability);
  // Says a failure once for its kind (a sqlite result code, or our own) until a save works.
  void sayFailure(int kind, const std::string& line);
  // Copies the log into the file on a background queue.
  void checkpointLater() const;

  // The last write's failure: SQLite's extended result code and message.
  struct Failure {
    int code = 0;
    std::string message;
  };

  std::shared_ptr<SQLDatabase> m_db;
  Failure m_failure;
  bool m_tried = false;
  std::set<int> m_saidFailures;
  std::map<std::string, Stored> m_records;
};

}  // namespace kt
