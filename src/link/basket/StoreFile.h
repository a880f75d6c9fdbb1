#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Paths.h"
#include "platform/core/Value.h"

namespace kt {

class SQLDatabase;

// What an operation on the basket store's file met. The file says only this; what follows from
// it (the store's state, a retry, a line in the log) is the store's health's to decide.
enum class StoreOutcome {
  Done,         // it worked
  Busy,         // another program holds the file
  CannotOpen,   // the file (or a new file, or a move) cannot be made or opened in its folder now
  Unreadable,   // the file cannot be read by this program, or is not a file: no store, unless mended
  NotAStore,    // not a database, damaged, or of another schema: no store
  ReadOnly,     // the file can be read but not written in place
  WriteFailed,  // the disk failed a step (an I/O error, a full disk), whatever the step
  NoFolder,     // the data folder is not there (nothing is made in its place)
  NotOurs,      // another program holds the data folder
};
constexpr int kStoreOutcomes = 9;
const char* nameOf(StoreOutcome outcome);

struct StoreResult {
  StoreOutcome outcome = StoreOutcome::Done;
  // SQLite's primary result code, or errno for a file operation; 0 when done.
  int code = 0;
  std::string why;
  bool done() const { return outcome == StoreOutcome::Done; }
};

// A record as the store keeps it: its JSON text, and the value read from it.
struct StoredRecord {
  std::string text;
  core::Value value;
};
using StoredRecords = std::map<std::string, StoredRecord>;

// Whether `key` is a record kept aside ("<room>.unreadable", "-2"..., "<room>.booking-<booking>"),
// not a room's nor the store's own ("#...").
bool isKeptAside(const std::string& key);
// The first key under which a record of `room` that cannot be used is kept aside:
// "<room>.unreadable", then "<room>.unreadable-2" and on, the first for which `taken` is false. A
// record kept aside is never written over: each takes a key of its own.
std::string asideKey(const std::string& room, const std::function<bool(const std::string&)>& taken);

// The basket store's one SQLite file (basket.sqlite in the data folder: one row per key, the
// record a value kept as its JSON text). It opens, reads, writes one transaction, replaces itself
// or moves aside, and answers each with a StoreResult. It logs nothing (but the checkpoints,
// which say their own lasting failure on their queue) and keeps no state of the store's but the
// open connection.
//
// Nothing is made or written in a data folder this program does not hold (the hold handed to it,
// setFolderHoldCheck), nor is the data folder made by it. A file it made and could not set up is removed
// again: it leaves no empty file behind.
//
// The journal is the write-ahead log with synchronous NORMAL: a plain write costs a write to the
// log, no flush; a synced one returns once the log, with every write before it, is on the disk.
// The log is copied into the file on a background queue (checkpointLater).
class StoreFile {
 public:
  // Seconds a write waits for another program's to end before it fails.
  static constexpr double kWriteWait = 0.2;

  explicit StoreFile(std::string path);
  ~StoreFile();
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;

  const std::string& path() const { return m_path; }
  bool isOpen() const { return m_db != nullptr; }
  // Whether the file open is still the one at the path (its folder not removed and made again).
  bool atPath() const;

  // Opens the file at the path (made when there is none), sets it up and reads every row into
  // `records`. A room's row that is not JSON is kept aside under a key free in the file (in the
  // file too); any other row that is not JSON stays under its key, its value null. `wait`:
  // seconds the open waits for another program's write (its writes then wait kWriteWait).
  // ReadOnly leaves the records read, no file open.
  StoreResult open(StoredRecords& records, double wait);
  // Writes the rows (a text, or nothing to delete the row) in one transaction; `synced` returns
  // only once it is on the disk. A failure other than Busy closes the file: the next try opens it
  // afresh.
  StoreResult write(const std::map<std::string, std::optional<std::string>>& rows, bool synced);
  // A new file holding `records`, made beside the path, on the disk, then renamed into place and
  // opened. The old one is not touched before the new one is whole.
  StoreResult replace(const StoredRecords& records);
  // Moves the file (with its journal files) aside under the first free name of the path followed
  // by `suffix` (then "-2" and on); `aside` names it.
  StoreResult moveAside(const std::string& suffix, std::string& aside);
  void close();

  // Copies the log into the file on a background queue, soon.
  void checkpointLater() const;
  static void waitForCheckpoints();

  // The file's own journal files, which go where it goes.
  static constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};
  static void removeWithCompanions(const std::string& file);
  // Makes the entries renamed or made in the folder of `file` durable.
  static void syncFolderOf(const std::string& file);
  // Whether this program may make or write files in the folder of `file` now: NotOurs, NoFolder
  // or Done.
  static StoreResult mayWriteBeside(const std::string& file);
  // Whether this program holds its data folder now, asked before anything is made or written
  // there (from any thread): handed once at the start by whoever takes the folder's lock (the
  // program; the tests that take it). With none handed, the folder is the program's.
  using FolderHoldCheck = core::paths::FolderHold (*)();
  static void setFolderHoldCheck(FolderHoldCheck check);

 private:
  struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
  };
  // Ends a replacement that a stop interrupted once its new file was whole.
  void finishReplacement();

  const std::string m_path;
  std::shared_ptr<SQLDatabase> m_db;
  FileId m_file;
};

}  // namespace kt
