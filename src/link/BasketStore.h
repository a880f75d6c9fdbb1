#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/core/Value.h"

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
// Reading (at first use):
// - A file another program holds is not waited for on the main thread beyond a moment
//   (kTryWait): it is tried again every kRetryEvery seconds, and read as soon as it is free
//   (isRead() says so meanwhile, and the read handler is called then). A file that cannot be read
//   now (an I/O error) is tried again the same way. Neither is ever set aside.
// - A file that is no store (not a database, damaged, another schema) is set aside as
//   basket.sqlite.unreadable and the store starts empty. A record that is not JSON is kept in the
//   file under "<room>.unreadable" and the others are read.
// - Records of files set aside by earlier runs (basket.sqlite.readonly, basket.sqlite.unreadable)
//   are read back for rooms the store holds nothing for (or only an empty basket), and the log
//   names the file each came from.
//
// Writing: every save is one transaction on the calling (main) thread. A plain save (Lazy) costs a
// write to the file's write-ahead log, no flush; a Synced save returns only once the log, with
// every record saved before it, is on the disk, so a power cut cannot lose it. The log is copied
// into the file and flushed on a background queue after each save (a checkpoint), and is cut
// back when it has been copied whole. A save that fails (a full disk, an I/O error, another
// program's write) leaves the record before and the file where they are; the next save tries
// again, reopening the file when it had to be closed. A file that can no longer be written in
// place (made read-only) is replaced by a new one made beside it holding every record, renamed
// into place only once it is on the disk. A file that is no longer at its path (its folder
// removed and made again) is followed: the next save writes every record into the file at the
// path (made there when there is none) before it returns. Nothing throws: a failure is a false
// or an absent record, and one log line for each kind of failure until a save works again.
class BasketStore {
 public:
  enum class Durability { Lazy, Synced };

  static BasketStore& sharedInstance();
  // Tests only: closes the shared store and waits for its checkpoints, so that the next
  // sharedInstance() reads the file anew (as a restart of the program does).
  static void resetSharedInstanceForTesting();

  // Seconds the main thread waits for a file another program holds, at each try.
  static constexpr double kTryWait = 0.1;
  // Seconds between tries to read a file held or unreadable for now.
  static constexpr double kRetryEvery = 1.0;
  // Seconds a save waits for another program's write to end before it fails.
  static constexpr double kWriteWait = 0.2;

  BasketStore();
  ~BasketStore();
  BasketStore(const BasketStore&) = delete;
  BasketStore& operator=(const BasketStore&) = delete;

  // The file: core::paths::dataDir() + "/basket.sqlite".
  static std::string path();

  // Whether the records have been read (tries now on first use). False while the file is held by
  // another program or cannot be read for now: load() then says nothing and save() fails, so
  // that no record is written over one not yet read.
  bool isRead();
  // Called once the records are read after isRead() said false.
  void setReadHandler(std::function<void()> handler) { m_readHandler = std::move(handler); }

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
  enum class Opened { Ready, Busy, Unreadable, ReadOnly, NotNow };
  struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
  };

  // The first read, and the tries after it while the file is held.
  void tryRead();
  // Reads the records of files set aside by earlier runs for rooms the store lacks.
  void readBackSetAside();
  // Whether a file is open for writing at the path; reopens it (bringing it up to the records)
  // when it is not.
  bool ready();
  // Opens the file at the path, sets it up and reads its records into `records`.
  Opened openAndRead(std::map<std::string, Stored>& records, std::string& problem, double wait);
  // Opens the file at the path again after it was closed or left its path, and writes every
  // record the file does not hold as it stands.
  bool reopen();
  // Sets a new or writable file up for writing.
  bool setUp(SQLDatabase& db, std::string& problem);
  // Moves the file (with its journal files) aside under `suffix`; false when it could not be moved.
  bool moveAside(const std::string& suffix);
  // Moves the unreadable file aside and opens a fresh one.
  void setAside(const std::string& problem);
  // Writes every record into a new file beside the path, flushes it and renames it into place.
  bool replace(const std::string& why);
  // Ends a replacement that a stop interrupted once its new file was whole.
  static void finishReplacement();
  // Writes the room's record in one transaction.
  bool write(const std::string& room, const std::string& text, Durability durability);
  // Says a failure once for its kind (a sqlite result code, or our own) until a save works.
  void sayFailure(int kind, const std::string& line);
  void closeFile();
  // Copies the log into the file on a background queue.
  void checkpointLater() const;

  // The last write's failure: SQLite's extended result code and message.
  struct Failure {
    int code = 0;
    std::string message;
  };

  std::shared_ptr<SQLDatabase> m_db;
  FileId m_file;
  Failure m_failure;
  bool m_read = false;
  bool m_tried = false;
  double m_heldSince = 0;
  std::shared_ptr<core::Timer> m_retryTimer;
  std::function<void()> m_readHandler;
  std::set<int> m_saidFailures;
  std::map<std::string, Stored> m_records;
};

}  // namespace kt
