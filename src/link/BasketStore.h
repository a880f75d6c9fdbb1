#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace kt {

class SQLDatabase;

// The rooms' basket records on disk, so that a basket and its order's state outlive the program:
// one row per room in the SQLite file basket.sqlite of the data folder, the record a value kept
// as its JSON text.
//
// The file is opened on first use and read whole (it is small). A file that cannot be opened or
// read (not a database, damaged, another schema, a record that is not JSON) is set aside as
// basket.sqlite.unreadable, replacing an older one, with one log line, and the store starts
// empty. Nothing throws: a failure is a false or an absent record, and a log line.
//
// Writes are synchronous on the calling (main) thread and cost a write to the file's journal,
// well under a millisecond; the flush to the disk itself is done on a background queue right
// after, so a crash or a stop of the program never loses a saved record, and a power cut loses
// at most the last few milliseconds of them (the file stays whole either way).
class BasketStore {
 public:
  static BasketStore& sharedInstance();
  // Tests only: closes the shared store and waits for its flushes, so that the next
  // sharedInstance() reads the file anew (as a restart of the program does).
  static void resetSharedInstanceForTesting();

  BasketStore();
  ~BasketStore();
  BasketStore(const BasketStore&) = delete;
  BasketStore& operator=(const BasketStore&) = delete;

  // The file: core::paths::dataDir() + "/basket.sqlite".
  static std::string path();

  // Keeps `record` (a dictionary or an array that JSON can hold) as the room's, in place of the
  // one before, in one transaction. A record equal to the one stored writes nothing. False, with
  // a log line, when it cannot be written: the room's record stays the one stored before.
  bool save(const std::string& room, const core::Value& record);
  // The room's record, or nothing.
  std::optional<core::Value> load(const std::string& room);
  // Forgets the room's record.
  void remove(const std::string& room);

 private:
  struct Stored {
    std::string text;
    core::Value value;
  };

  // Opens and reads the file on first use; false when there is no usable store.
  bool ready();
  // Opens the file, sets it up and reads every record; `problem` says why not, and `busy` whether
  // only because another program holds the file.
  bool openAndRead(std::string& problem, bool& busy);
  // Moves the unreadable file (with its journal files) aside and opens a fresh one.
  void setAside(const std::string& problem);
  // Flushes what was written to the disk, on a background queue.
  void flushLater() const;

  std::shared_ptr<SQLDatabase> m_db;
  bool m_tried = false;
  bool m_saidBusy = false;
  std::map<std::string, Stored> m_records;
};

}  // namespace kt
