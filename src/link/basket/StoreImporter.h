#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/basket/StoreFile.h"
#include "platform/core/Value.h"

namespace kt {

// The records kept beside the basket store, taken into it by one importer, whatever kept them:
// - files set aside (basket.sqlite.unreadable*, and basket.sqlite.readonly of earlier versions);
// - the lines put in while the store could not be read, which a run keeps beside it in
//   basket.sqlite.waiting-<run> (written whole: a temporary file, flushed, renamed).
// A file's records are taken in one synced transaction together with a mark naming the file
// ("#taken:<name>:<inode>") and the rooms taken, so that a room is never taken twice whatever
// stops the program, and a file is removed (a file set aside: renamed <name>.read) only once
// every record of it is taken and that transaction is on the disk. A room's record is taken whole
// where the store holds none or an empty basket; otherwise its lines are added after the room's
// own, with its order when the room has none (a room whose record holds an order of its own keeps
// the record in the file, tried again at the next start).
class StoreImporter {
 public:
  // What one import took for a room: the room's record as it now stands, and what was added to it.
  struct Taken {
    std::string room;
    StoredRecord record;
    core::Value added;
    // Whether it was added to a record of the room's own (else it is the room's record whole).
    bool joined = false;
  };

  // `run` names this run's own waiting file, which is not imported (its lines are the baskets').
  StoreImporter(std::string storePath, std::string run);

  // Takes every file beside the store into `file` (open) and `records` (the store's, updated as
  // written); `taken` says what each room gained. Stops at the first write that fails and answers
  // it (the rest is tried again by the next call); Done when nothing is left that can be taken now.
  StoreResult importAll(StoreFile& file, StoredRecords& records, std::vector<Taken>& taken);

  // This run's waiting file.
  std::string waitingPath() const;
  // Writes `records` (by room) whole as this run's waiting file; false with `problem` when not.
  bool writeWaiting(const StoredRecords& records, std::string& problem) const;
  // Removes this run's waiting file (durably); false when it is still there.
  bool removeWaiting() const;
  // The mark's key, and the mark with `rooms` taken, of this run's waiting file once every room's
  // record that takes it is written (nothing when the file is not there).
  std::optional<std::string> waitingMarkKey() const;

  static constexpr const char* kMarkPrefix = "#taken:";

 private:
  std::optional<std::string> markKeyOf(const std::string& file) const;
  StoreResult importFile(const std::string& file, bool setAside, StoreFile& store, StoredRecords& records,
                         std::vector<Taken>& taken);
  StoreResult dropStaleMarks(StoreFile& store, StoredRecords& records);

  const std::string m_path;
  const std::string m_run;
};

// A record of an empty basket with no order: one that a record kept beside may take the place of.
bool isEmptyBasket(const core::Value& record);
// The room's record with the lines of `other` after its own, and the order of `other` when the
// record holds none; nothing when both hold one or either's lines cannot be read.
std::optional<core::Value> joinRecords(const core::Value& record, const core::Value& other);

}  // namespace kt
