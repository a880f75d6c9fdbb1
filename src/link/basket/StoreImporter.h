#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "link/basket/BasketMerge.h"
#include "link/basket/StoreFile.h"
#include "platform/core/Value.h"

namespace kt {

// The records kept beside the basket store, taken into it by one importer, whatever kept them:
// - files set aside (basket.sqlite.unreadable*, and basket.sqlite.readonly of earlier versions);
// - the lines put in while the store could not be read, which a run keeps beside it in
//   basket.sqlite.waiting-<run> (written whole: a temporary file, flushed, renamed). A temporary
//   file another run left (a stop while it was written) takes the file's place when it holds a
//   whole record, and is removed when it does not.
// Each record meets the room's basket (as memory holds it, else as the store does) in the one
// merge (BasketMerge), and a file's merges are committed in one synced transaction together with
// a mark naming the file ("#taken:<name>:<inode>") and the rooms taken, so that a room is never
// taken twice whatever stops the program; the baskets are told only then. A record that cannot be
// decoded is kept aside under "<room>.unreadable" (or "-2"...), never over one kept before; one
// that cannot join the basket (an order beside the basket's own) stays in the file, which is then
// not removed. The marks a file set aside holds (of the files its store took) carry into the store.
// A file is removed (a file set aside: renamed <name>.read, or .read-2...) only once every record
// of it is taken and a flush that worked covers its mark. A file step that fails (a read, a rename,
// a removal) is said once, leaves the files as they are and is tried again later in the same run:
// a waiting file whose .tmp is still there is not taken before it, nor waiting files while a file
// set aside cannot be read.
class StoreImporter {
 public:
  // What one import joined to a room's basket.
  struct Taken {
    std::string room;
    BasketMerge merge;
  };
  // The room's basket as it stands now (its record, or null when there is none).
  using View = std::function<core::Value(const std::string& room)>;
  // Told once a file's merges are on the disk.
  using Told = std::function<void(const Taken&)>;
  // A file's transaction whose outcome is unknown (its commit failed at a flush): the store file
  // says whether it is there (its mark with this text), and only the store file.
  struct Attempt {
    std::string markKey;
    std::string markText;
    std::map<std::string, std::optional<std::string>> rows;
    std::vector<Taken> taken;
  };
  struct Outcome {
    StoreResult result;
    // A file step failed now (a read, a rename, a removal): it is tried again later.
    bool again = false;
    std::optional<Attempt> unsure;
  };

  // `run` names this run's own waiting file, which is not imported (its lines are the baskets').
  StoreImporter(std::string storePath, std::string run);

  // Takes every file beside the store into `file` (open) and `records` (the store's, updated as
  // written). Stops at the first write that fails and answers it (the rest is tried again by the
  // next call); Done when nothing is left that can be taken now.
  Outcome importAll(StoreFile& file, StoredRecords& records, const View& view, const Told& told);

  // This run's waiting file.
  std::string waitingPath() const;
  // Writes `records` (by room) whole as this run's waiting file; false with `problem` when not.
  bool writeWaiting(const StoredRecords& records, std::string& problem) const;
  // Removes this run's waiting file (durably); false when it is still there (said once).
  bool removeWaiting();
  // The mark's key, and the mark with `rooms` taken, of this run's waiting file once every room's
  // record that takes it is written (nothing when the file is not there).
  std::optional<std::string> waitingMarkKey() const;
  // The mark's key of `file` (nothing when it is not there).
  std::optional<std::string> markKeyOf(const std::string& file) const;

  static constexpr const char* kMarkPrefix = "#taken:";

 private:
  // `unread`: set when the file cannot be read now.
  StoreResult importFile(const std::string& file, bool setAside, StoreFile& store, StoredRecords& records,
                         const View& view, const Told& told, Outcome& outcome, bool& unread);
  StoreResult dropStaleMarks(StoreFile& store, StoredRecords& records);
  // Whether the mark `key` still names a file there (the file's name, with its inode).
  bool markStands(const std::string& key) const;
  // Another run's temporary waiting file: its file whole, else nothing. False while it is still
  // there (a step failed).
  bool finishWaiting(const std::string& tmp, Outcome& outcome);
  // A step on `file` failed (`why`): said once as a warning, tried again later. False.
  bool stepFailed(const std::string& file, const std::string& step, const std::string& why, Outcome& outcome);
  // The steps on `file` work again: said when one had failed.
  void stepWorks(const std::string& file);

  const std::string m_path;
  const std::string m_run;
  // Files a step failed on, said once as a warning; the retries after are debug lines.
  std::set<std::string> m_failing;
  // Files that cannot be read at all (no whole record), said once.
  std::set<std::string> m_unusable;
  // Marks a flush of this run has put on the disk.
  std::set<std::string> m_flushed;
};

// A record of an empty basket with no order.
bool isEmptyBasket(const core::Value& record);
// The first key under which a record of `room` that cannot be used is kept aside: "<room>.unreadable",
// then "<room>.unreadable-2" and on, free in `records` and in `also` (the rows of the same
// transaction).
std::string asideKey(const std::string& room, const StoredRecords& records,
                     const std::map<std::string, std::optional<std::string>>& also = {});
// The first key under which a record of `room` of another booking is kept aside:
// "<room>.booking-<booking>", then "-2" and on, free in `records` and in `also`.
std::string bookingAsideKey(const std::string& room, const std::string& booking, const StoredRecords& records,
                            const std::map<std::string, std::optional<std::string>>& also = {});

}  // namespace kt
