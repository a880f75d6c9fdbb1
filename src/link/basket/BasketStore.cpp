#include "link/basket/BasketStore.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <utility>

#include "db/SQLFaultLog.h"
#include "platform/core/Clock.h"
#include "platform/core/Json.h"
#include "platform/core/LazyShared.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"

namespace kt {

namespace {

// The key of the row a try writes to learn whether the file takes writes again.
constexpr const char* kProbe = "#written";
// Lines kept beside the store could not be written there.
constexpr int kWaitingTrouble = 1;

std::string newRunName() {
  std::random_device random;
  char name[32];
  std::snprintf(name, sizeof name, "%d-%08x%08x", static_cast<int>(::getpid()), random(), random());
  return name;
}

// Keys of the store's own (marks, the probe) and records kept aside are no basket's.
bool isRoom(const std::string& key) { return !key.starts_with("#") && !isKeptAside(key); }

BasketStore::Baskets& heldBaskets() {
  static auto* baskets = new BasketStore::Baskets;
  return *baskets;
}

}  // namespace

void BasketStore::setBaskets(Baskets baskets) {
  Baskets& held = heldBaskets();
  // An owner going lets go of its own only.
  if (!baskets.holds && held.owner != baskets.owner) return;
  held = std::move(baskets);
}

BasketStore& BasketStore::sharedInstance() { return core::LazyShared<BasketStore>::instance(); }

void BasketStore::resetSharedInstanceForTesting() {
  // The store's checkpoints end before it closes, and so before the next store opens.
  waitForCheckpoints();
  core::LazyShared<BasketStore>::reset();
}

void BasketStore::waitForCheckpoints() { StoreFile::waitForCheckpoints(); }

std::string BasketStore::path() { return core::paths::dataDir() + "/basket.sqlite"; }

BasketStore::BasketStore()
    : m_path(path()),
      m_file(m_path),
      m_health("the basket store " + m_path, [this] { retry(); }),
      m_importer(m_path, newRunName()) {}

BasketStore::~BasketStore() = default;

// ---- Health ----

const BasketStore::Health& BasketStore::health() {
  firstTry();
  return m_health.now();
}

bool BasketStore::isRead() {
  firstTry();
  return m_read;
}

bool BasketStore::takesOrders() { return isRead() && m_health.state() != State::Unusable; }

bool BasketStore::tellGuestOnce() { return m_health.tellGuestOnce(); }

std::string BasketStore::troubleLine(const StoreResult& r) const {
  const std::string head = "the basket store " + m_path;
  // What a technician checks, in the data folder that holds the store.
  const std::string folder = std::filesystem::path(m_path).parent_path().string();
  const std::string checkDisk = "; check the free space and the permissions of the data folder " + folder;
  const std::string checkOthers = "; check that no other program uses the data folder " + folder;
  switch (r.outcome) {
    case StoreOutcome::Done:
      return {};
    case StoreOutcome::Busy:
      return head + " is held by another program (" + r.why +
             "): nothing is written until it is free, tried again every few seconds" + checkOthers;
    case StoreOutcome::NotOurs:
      return head + " is not written: " + r.why + ", tried again every few seconds" + checkOthers;
    case StoreOutcome::NoFolder:
      return head + " cannot be used: " + r.why + "; orders wait until it is, tried again every few seconds" +
             "; check that the data folder " + folder + " is there and mounted";
    case StoreOutcome::CannotOpen:
      return head + " cannot be opened or made (" + r.why + "): tried again every few seconds" + checkDisk;
    case StoreOutcome::Unreadable:
      return head + " cannot be read (" + r.why + "): tried again for " +
             std::to_string(static_cast<int>(kSetAsideAfter)) + " s before a new store takes its place" + checkDisk;
    case StoreOutcome::NotAStore:
      return head + " is no store, and " + r.why + ": orders wait until it can be, tried again every few seconds" +
             checkDisk;
    case StoreOutcome::ReadOnly:
      return head + " cannot be written in place (" + r.why + "): a new file takes its place" + checkDisk;
    case StoreOutcome::WriteFailed:
      return head + " cannot be written (" + r.why + "): the file stays, tried again every few seconds" + checkDisk;
  }
  return head;
}

void BasketStore::report(const StoreResult& result, const std::string& line) {
  // A try that failed before it reached the database (the folder's lock, a file check) still
  // counts in the database's trouble with the file: one count of the tries for both.
  if (!result.done()) SQLFaultLog::failedOutside(m_path);
  if (m_health.met(result, line.empty() ? troubleLine(result) : line)) changed();
  if (retryNeeded()) m_health.retryLater();
}

void BasketStore::done(const std::string& line) {
  const std::string said = line.empty() ? std::exchange(m_asideLine, {}) : line;
  if (m_health.met(StoreResult{}, said)) changed();
}

void BasketStore::changed() {
  // Told from the run loop: whoever hears it may save, which must not run inside a save.
  if (std::exchange(m_postPending, true)) return;
  core::RunLoop::main().performBlock([self = m_weakFactory.weakPtr()] {
    if (!self) return;
    self->m_postPending = false;
    core::NotificationCenter::defaultCenter().post(HealthChangedNotification, self.get());
  });
}

bool BasketStore::retryNeeded() const {
  return !m_read || m_health.state() != State::Ready || !m_pending.empty() || m_waitingUnwritten || m_importLeft ||
         m_unsure || waitingAllTaken();
}

void BasketStore::retry() {
  if (!m_read) {
    tryRead();
    if (!m_read && m_waitingUnwritten) writeWaiting();
  } else if (!m_unsure || resolveUnsure()) {
    if (!m_pending.empty()) {
      writePending();
    } else if (m_health.state() != State::Ready) {
      // Ready only once a write works: the try writes.
      if (writeRows({{kProbe, "{}"}}, false, "")) m_records[kProbe] = StoredRecord{"{}", core::Value::Dictionary{}};
    }
  }
  if (m_read && !m_unsure && m_importLeft && m_health.state() == State::Ready) importBeside();
  removeTakenWaiting();
  if (retryNeeded()) m_health.retryLater();
}

// ---- Reading ----

void BasketStore::firstTry() {
  if (std::exchange(m_tried, true)) return;
  tryRead();
}

void BasketStore::tryRead() {
  StoredRecords records;
  // Only the first try holds the main thread a moment, for a write of another program to end;
  // the retry clock spaces the others.
  StoreResult opened = m_file.open(records, std::exchange(m_waited, true) ? 0 : kTryWait);
  if (opened.outcome == StoreOutcome::Unreadable) {
    report(opened, {});
    if (!m_health.setAsideDue()) return;
  }
  if (opened.outcome == StoreOutcome::Unreadable || opened.outcome == StoreOutcome::NotAStore) {
    if (!setAside(opened)) return;
    opened = m_file.open(records, kWriteWait);
  }
  if (!opened.done() && opened.outcome != StoreOutcome::ReadOnly) {
    report(opened, {});
    return;
  }
  m_read = true;
  m_records = std::move(records);
  if (opened.outcome == StoreOutcome::ReadOnly) {
    report(opened, {});
    replaceFile();
  } else {
    done();
  }
  // The lines this run kept beside the store are taken up by the rooms' next saves (the baskets
  // save every basket they held meanwhile).
  if (!m_waiting.empty() && m_importer.waitingMarkKey())
    for (const auto& entry : m_waiting) m_waitingRooms.insert(entry.first);
  m_waiting.clear();
  m_waitingUnwritten = false;
  importBeside();
  changed();
  if (retryNeeded()) m_health.retryLater();
}

void BasketStore::importBeside() {
  if (!ready()) {
    m_importLeft = true;
    return;
  }
  bool took = false;
  StoreImporter::Outcome imported = m_importer.importAll(
      m_file, m_records, [this](const std::string& room) { return basketOf(room); },
      [this, &took](const StoreImporter::Taken& one) {
        tellTaken(one);
        took = true;
      });
  m_importLeft = !imported.result.done() || imported.again;
  if (imported.unsure) m_unsure = std::move(imported.unsure);
  if (took) changed();
  if (!imported.result.done()) {
    report(imported.result, troubleLine(imported.result));
  } else if (imported.again) {
    m_health.retryLater();
  }
}

core::Value BasketStore::basketOf(const std::string& room) {
  const Baskets& baskets = heldBaskets();
  if (baskets.holds)
    if (std::optional<core::Value> held = baskets.holds(room)) return std::move(*held);
  return load(room).value_or(core::Value());
}

void BasketStore::tellTaken(const StoreImporter::Taken& taken) {
  // The merge holds the room's basket as it stood, a save not written yet included.
  m_pending.erase(taken.room);
  const Baskets& baskets = heldBaskets();
  if (baskets.takes && baskets.holds && baskets.holds(taken.room)) baskets.takes(taken.room, taken.merge);
}

bool BasketStore::resolveUnsure() {
  // The file is opened and read afresh: it alone says what the failed commit left.
  m_file.close();
  m_resolving = true;
  const bool opened = ready();
  m_resolving = false;
  if (!opened) return false;
  m_unsure.reset();
  // What was not taken (or all of it, when nothing of it is on the disk) is taken again.
  m_importLeft = true;
  for (const StoreImporter::Taken& one : std::exchange(m_landed, {})) tellTaken(one);
  changed();
  return true;
}

std::optional<std::pair<std::string, StoredRecord>> BasketStore::markTaken(const std::string& aside) const {
  const std::optional<std::string> key = m_importer.markKeyOf(aside);
  if (!key) return std::nullopt;
  core::Value mark = core::Value::Array{};
  for (const auto& entry : m_records)
    if (!entry.first.starts_with("#")) mark.append(core::Value(entry.first));
  const std::optional<std::string> text = core::Json::serialize(mark);
  if (!text) return std::nullopt;
  return std::make_pair(*key, StoredRecord{*text, std::move(mark)});
}

void BasketStore::arrived(const std::string& room, const core::Value& added) {
  // A basket that has not taken its record yet takes it whole, arrivals included.
  if (isRoom(room) && m_taken.count(room)) m_arrived[room].push_back(added);
}

void BasketStore::takeUnknown(const StoredRecords& there) {
  bool any = false;
  for (const auto& [key, stored] : there) {
    const auto mine = m_records.find(key);
    if (mine != m_records.end() && isKeptAside(key) && mine->second.text != stored.text) {
      // A record kept aside in the file stays under its key; memory's own (kept aside while the
      // file was closed) takes a key free in both, so that bringing the file up writes over none.
      StoredRecord moved = std::exchange(mine->second, stored);
      const std::string room = key.substr(0, key.find(".unreadable"));
      m_records[asideKey(room, [&](const std::string& k) { return m_records.count(k) > 0 || there.count(k) > 0; })] =
          std::move(moved);
      continue;
    }
    if (mine != m_records.end() || m_pending.count(key)) continue;
    m_records[key] = stored;
    arrived(key, stored.value);
    any = any || isRoom(key);
  }
  if (any) changed();
}

std::vector<core::Value> BasketStore::takeArrived(const std::string& room) {
  if (!isRead()) return {};
  if (m_taken.insert(room).second) {
    m_arrived.erase(room);
    if (std::optional<core::Value> record = load(room)) return {std::move(*record)};
    return {};
  }
  const auto found = m_arrived.find(room);
  if (found == m_arrived.end()) return {};
  std::vector<core::Value> added = std::move(found->second);
  m_arrived.erase(found);
  return added;
}

// ---- Writing ----

bool BasketStore::setAside(const StoreResult& why) {
  std::string aside;
  const StoreResult moved = m_file.moveAside(".unreadable", aside);
  if (!moved.done()) {
    if (moved.outcome == StoreOutcome::NotOurs || moved.outcome == StoreOutcome::NoFolder) {
      report(moved, {});
    } else {
      // It stays Unusable, and the move is tried again on the clock (no read of it in between).
      report({StoreOutcome::NotAStore, moved.code, "it cannot be set aside (" + moved.why + ")"},
             "the basket store " + m_path + " can be neither read (" + why.why + ") nor set aside (" + moved.why +
                 "): orders wait until it can be, tried again every few seconds");
    }
    return false;
  }
  m_aside = aside;
  m_asideLine =
      "the basket store could not be read (" + why.why + "): set aside as " + aside + ", and a new one made";
  return true;
}

bool BasketStore::replaceFile() {
  const StoreResult replaced = m_file.replace(m_records);
  if (!replaced.done()) {
    report(replaced, "the basket store " + m_path + " cannot be written in place, and " + replaced.why +
                         ": tried again every few seconds");
    return false;
  }
  size_t rooms = 0;
  for (const auto& entry : m_records) rooms += isRoom(entry.first);
  done("the basket store " + m_path + " cannot be written in place: replaced by a new file holding its " +
       std::to_string(rooms) + " records");
  return true;
}

bool BasketStore::ready() {
  if (!isRead()) return false;
  // While a commit's outcome is unknown nothing is written, but by the retry that reads it back.
  if (m_unsure && !m_resolving) return false;
  if (m_file.isOpen() && m_file.atPath()) return true;
  if (m_file.isOpen()) {
    // Its folder was removed (and made again), or the file moved: the next start reads the file
    // at the path, so the records go there.
    KT_LOG_WARN(
        "the basket store %s is no longer the file it had open: its records are written into the file at its path",
        m_path.c_str());
    m_file.close();
  }
  StoredRecords there;
  StoreResult opened = m_file.open(there, kWriteWait);
  if (opened.outcome == StoreOutcome::Unreadable) {
    report(opened, {});
    if (!m_health.setAsideDue()) return false;
  }
  bool setAsideNow = false;
  if (opened.outcome == StoreOutcome::Unreadable || opened.outcome == StoreOutcome::NotAStore) {
    if (!setAside(opened)) return false;
    setAsideNow = true;
    there.clear();
    opened = m_file.open(there, kWriteWait);
  }
  if (opened.outcome == StoreOutcome::ReadOnly) {
    takeUnknown(there);
    report(opened, {});
    return replaceFile();
  }
  if (!opened.done()) {
    report(opened, {});
    return false;
  }
  if (m_unsure) {
    // The failed commit is on the disk when its mark is: its records are the store's, and the
    // baskets take its merges.
    const auto mark = there.find(m_unsure->markKey);
    if (mark != there.end() && mark->second.text == m_unsure->markText) {
      KT_LOG_WARN("the basket store %s holds the records taken in by a commit that seemed to fail: they are kept",
             m_path.c_str());
      for (const auto& [key, text] : m_unsure->rows) {
        if (text) {
          m_records[key] = StoredRecord{*text, core::Json::parse(*text).value_or(core::Value())};
        } else {
          m_records.erase(key);
        }
      }
      m_landed = m_unsure->taken;
    }
  }
  takeUnknown(there);
  // The file is brought up to the records, on the disk, before anything else is written there.
  std::map<std::string, std::optional<std::string>> stale;
  for (const auto& [key, stored] : m_records) {
    const auto held = there.find(key);
    if (held == there.end() || held->second.text != stored.text) stale[key] = stored.text;
  }
  // The records read from the file set aside are the store's: written here, and marked taken
  // from it (until that is written), so that the importer takes in only what the store never read
  // of it.
  if (setAsideNow) {
    m_asideMark = markTaken(m_aside);
    m_importLeft = true;
    m_health.retryLater();
  }
  if (m_asideMark) stale[m_asideMark->first] = m_asideMark->second.text;
  if (stale.empty()) return true;
  const StoreResult written = m_file.write(stale, true);
  if (written.outcome == StoreOutcome::ReadOnly) {
    report(written, {});
    return replaceFile();
  }
  if (!written.done()) {
    report(written, "the basket store " + m_path + " was opened again but its records cannot be written (" +
                        written.why + "): tried again every few seconds");
    return false;
  }
  if (m_asideMark) {
    m_records[m_asideMark->first] = m_asideMark->second;
    m_asideMark.reset();
  }
  KT_LOG_INFO("the basket store %s was opened again and holds its %zu records", m_path.c_str(), m_records.size());
  return true;
}

bool BasketStore::writeRows(const std::map<std::string, std::optional<std::string>>& rows, bool synced,
                            const std::string& what) {
  if (!ready()) return false;
  StoreResult written = m_file.write(rows, synced);
  if (written.outcome == StoreOutcome::ReadOnly) {
    // The file can no longer be written in place (made read-only): a new one holding the records
    // takes its place, and the rows go there.
    report(written, {});
    if (!replaceFile()) return false;
    written = m_file.write(rows, synced);
  }
  if (!written.done()) {
    report(written, what.empty() ? troubleLine(written) : what + written.why + "; tried again every few seconds");
    return false;
  }
  done();
  m_file.checkpointLater();
  return true;
}

bool BasketStore::put(const std::string& room, StoredRecord stored, Durability durability) {
  std::map<std::string, std::optional<std::string>> rows{{room, stored.text}};
  // The lines this run kept beside the store are marked taken with the room's record, synced: the
  // file goes once every room's record holding them is on the disk.
  const bool takesWaiting = m_waitingRooms.count(room) && !m_waitingTaken.count(room);
  std::optional<std::string> markKey = takesWaiting ? m_importer.waitingMarkKey() : std::nullopt;
  core::Value mark = core::Value::Array{};
  if (markKey) {
    for (const std::string& taken : m_waitingTaken) mark.append(core::Value(taken));
    mark.append(core::Value(room));
    rows[*markKey] = core::Json::serialize(mark).value_or("[]");
  }
  const bool synced = durability == Durability::Synced || markKey.has_value();
  if (!writeRows(rows, synced, "the basket of room " + room + " was not saved: ")) return false;
  m_records[room] = std::move(stored);
  if (takesWaiting) {
    if (markKey) m_records[*markKey] = StoredRecord{*rows[*markKey], mark};
    m_waitingTaken.insert(room);
    removeTakenWaiting();
  }
  return true;
}

bool BasketStore::waitingAllTaken() const {
  return !m_waitingRooms.empty() &&
         std::includes(m_waitingTaken.begin(), m_waitingTaken.end(), m_waitingRooms.begin(), m_waitingRooms.end());
}

void BasketStore::removeTakenWaiting() {
  // A removal that fails leaves the file, tried again on the clock: its mark keeps it from being
  // taken twice meanwhile.
  if (!waitingAllTaken() || !m_importer.removeWaiting()) return;
  m_waitingRooms.clear();
  m_waitingTaken.clear();
}

void BasketStore::writePending() {
  while (!m_pending.empty()) {
    const auto next = m_pending.begin();
    const std::string room = next->first;
    StoredRecord stored = next->second;
    if (!put(room, std::move(stored), Durability::Lazy)) return;
    m_pending.erase(room);
  }
}

bool BasketStore::writeWaiting() {
  std::string problem;
  if (m_importer.writeWaiting(m_waiting, problem)) {
    m_waitingUnwritten = false;
    return true;
  }
  m_waitingUnwritten = true;
  m_health.noted(kWaitingTrouble, "the basket lines put in while the basket store cannot be read are not kept beside it in " +
                                      m_importer.waitingPath() + " (" + problem + "): tried again every few seconds");
  return false;
}

bool BasketStore::save(const std::string& room, const core::Value& record, Durability durability) {
  std::optional<std::string> text;
  core::Error error;
  if (record.isDictionary() || record.isArray()) text = core::Json::serialize(record, &error);
  if (!text) {
    if (!std::exchange(m_saidEncoding, true))
      KT_LOG_ERROR("the basket of room %s was not saved: its record cannot be written as JSON (%s)", room.c_str(),
                   record.isDictionary() || record.isArray() ? error.localizedDescription().c_str()
                                                             : "neither a dictionary nor an array");
    return false;
  }
  if (!isRead()) {
    // Nothing is written over records not read yet: kept beside the store until they are. An
    // order is never written ahead there.
    if (durability == Durability::Synced) return false;
    if (isEmptyBasket(record)) {
      // Nothing to keep: the room's lines kept before (now taken out) go from the file.
      if (!m_waiting.erase(room)) return true;
      if (!m_waiting.empty() || !m_importer.removeWaiting()) return writeWaiting();
      m_waitingUnwritten = false;
      return true;
    }
    m_waiting[room] = StoredRecord{std::move(*text), record};
    return writeWaiting();
  }
  const auto stored = m_records.find(room);
  const bool takesWaiting = m_waitingRooms.count(room) && !m_waitingTaken.count(room);
  if (durability == Durability::Lazy && stored != m_records.end() && stored->second.text == *text && !takesWaiting) {
    m_pending.erase(room);
    return true;
  }
  if (!put(room, StoredRecord{*text, record}, durability)) {
    // Tried again on the retry clock, as it stands at the room's last save.
    if (durability == Durability::Lazy) m_pending[room] = StoredRecord{std::move(*text), record};
    if (retryNeeded()) m_health.retryLater();
    return false;
  }
  m_pending.erase(room);
  if (!m_pending.empty()) writePending();
  return true;
}

std::optional<core::Value> BasketStore::load(const std::string& room) {
  if (!isRead()) return std::nullopt;
  if (const auto pending = m_pending.find(room); pending != m_pending.end()) return pending->second.value;
  const auto stored = m_records.find(room);
  if (stored == m_records.end()) return std::nullopt;
  return stored->second.value;
}

void BasketStore::keepAside(const std::string& room, const std::optional<std::string>& booking) {
  if (!isRead()) return;
  m_pending.erase(room);
  const auto stored = m_records.find(room);
  if (stored == m_records.end()) return;
  // Memory holds every key of the file open (the file is brought up to it, and a record kept
  // aside in the file while memory used the key for another moves that one on as it is opened).
  const std::string key = booking ? bookingAsideKey(room, *booking, m_records) : asideKey(room, m_records);
  StoredRecord kept = std::move(stored->second);
  m_records.erase(stored);
  m_records[key] = kept;
  if (!ready()) {
    // Kept in memory under its own key: the file is brought up to it when it is opened again.
    KT_LOG_ERROR("the unusable basket record of room %s is kept aside once the store can be written", room.c_str());
    return;
  }
  const StoreResult moved = m_file.write({{key, kept.text}, {room, std::nullopt}}, false);
  if (!moved.done()) {
    // The record stays under the room: kept in memory too, so that no save writes over it unseen.
    KT_LOG_ERROR("the unusable basket record of room %s could not be kept aside: %s", room.c_str(), moved.why.c_str());
    m_records.erase(key);
    m_records[room] = std::move(kept);
    return;
  }
  m_file.checkpointLater();
}

}  // namespace kt
