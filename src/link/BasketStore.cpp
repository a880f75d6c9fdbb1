#include "link/BasketStore.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "db/SQLDatabase.h"
#include "db/SQLDatabaseAdditions.h"
#include "db/SQLResultSet.h"
#include "platform/core/Clock.h"
#include "platform/core/Json.h"
#include "platform/core/LazyShared.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Queue.h"
#include "platform/core/Timer.h"

namespace kt {

namespace {

constexpr int kSchemaVersion = 1;
// The log is cut back to this size once it has been copied into the file whole.
constexpr int kLogSizeLimit = 64 * 1024;
// The files SQLite keeps beside the database while it is in use.
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};
// Files earlier runs set aside, whose records are read back at the start.
constexpr const char* kSetAside[] = {".readonly", ".unreadable"};
// Failures of our own, beside SQLite's result codes.
constexpr int kNoStoreFailure = -1;
constexpr int kEncodingFailure = -2;
constexpr int kNotReadFailure = -3;
constexpr int kMovedFailure = -4;

// Outlives every store: a checkpoint may still run on it while the program ends.
const std::shared_ptr<core::Queue>& checkpointQueue() {
  static const auto* queue = new std::shared_ptr<core::Queue>(
      core::Queue::createSerial("kt.basket-store.checkpoint", core::Queue::Priority::Background));
  return *queue;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void removeWithCompanions(const std::string& file) {
  std::error_code error;
  std::filesystem::remove(file, error);
  for (const char* companion : kCompanions) std::filesystem::remove(file + companion, error);
}

// Makes the entries renamed or made in the folder of `file` durable.
void syncFolderOf(const std::string& file) {
  const int fd = ::open(std::filesystem::path(file).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// One statement's first row's first column as text, or nothing when it failed.
std::optional<std::string> firstText(SQLDatabase& db, const char* sql) {
  auto rows = db.executeQuery(sql);
  if (!rows || !rows->next()) return std::nullopt;
  std::optional<std::string> text = rows->stringForColumnIndex(0);
  rows->close();
  return text;
}

// SQLite waits for another program's lock itself; the layer tries a busy statement twice at the
// least, so each try waits half of `seconds`.
void waitForLocks(SQLDatabase& db, double seconds) {
  db.setBusyRetryTimeout(1);
  sqlite3_busy_timeout(db.sqliteHandle(), static_cast<int>(seconds * 1000 / 2));
}

bool isBusy(int code) { return code == SQLITE_BUSY || code == SQLITE_LOCKED; }

// Failures of reading that pass by themselves: the file is tried again, never set aside.
bool passes(int code) {
  return isBusy(code) || code == SQLITE_IOERR || code == SQLITE_NOMEM || code == SQLITE_FULL ||
         code == SQLITE_CANTOPEN || code == SQLITE_PROTOCOL;
}

// Failures that a new file in place of this one mends: the file cannot be written where it is.
bool fileCannotBeWritten(int code) { return code == SQLITE_READONLY || code == SQLITE_PERM; }

// Failures after which the connection is not trusted: the next save opens the file afresh.
bool connectionSuspect(int code) {
  return code == SQLITE_IOERR || code == SQLITE_CANTOPEN || code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// A record of an empty basket with no order: one that a record read back may take the place of.
bool isEmptyBasket(const core::Value& record) {
  const core::Value& lines = record["lines"];
  const core::Value& stage = record["stage"];
  return (lines.isNull() || (lines.isArray() && lines.size() == 0)) &&
         (stage.isNull() || (stage.isString() && stage.stringValue() == "none"));
}

}  // namespace

BasketStore& BasketStore::sharedInstance() { return core::LazyShared<BasketStore>::instance(); }

void BasketStore::resetSharedInstanceForTesting() {
  // The store's checkpoints end before it closes, and so before the next store opens.
  waitForCheckpoints();
  core::LazyShared<BasketStore>::reset();
}

void BasketStore::waitForCheckpoints() { checkpointQueue()->sync([] {}); }

BasketStore::BasketStore() = default;

BasketStore::~BasketStore() {
  if (m_retryTimer) m_retryTimer->invalidate();
  closeFile();
}

std::string BasketStore::path() { return core::paths::dataDir() + "/basket.sqlite"; }

void BasketStore::closeFile() {
  if (m_db) m_db->close();
  m_db.reset();
}

bool BasketStore::isRead() {
  if (!m_tried) {
    m_tried = true;
    tryRead();
  }
  return m_read;
}

void BasketStore::tryRead() {
  finishReplacement();
  std::map<std::string, Stored> records;
  std::string problem;
  switch (openAndRead(records, problem, kTryWait)) {
    case Opened::Ready:
      m_records = std::move(records);
      break;
    case Opened::ReadOnly:
      m_records = std::move(records);
      replace("cannot be written");
      break;
    case Opened::Unreadable:
      setAside(problem);
      break;
    case Opened::NotNow:
      if (!fileExists(path())) {
        // Nothing to read, and nothing made yet (the data folder cannot be written now): every
        // save tries to make the file.
        KT_LOG("the basket store %s cannot be made (%s): it is tried again at each save", path().c_str(),
               problem.c_str());
        break;
      }
      [[fallthrough]];
    case Opened::Busy:
      // Nothing is read, so nothing may be written over it: the guest waits a moment, and the
      // main thread is held no more than kTryWait at each try.
      if (!m_retryTimer) {
        m_heldSince = core::Clock::now();
        KT_LOG("the basket store %s cannot be read now (%s): it is read as soon as it can be, tried every %.0f s",
               path().c_str(), problem.c_str(), kRetryEvery);
        m_retryTimer = core::Timer::scheduled(kRetryEvery, true, [this](core::Timer&) { tryRead(); });
      }
      return;
  }
  const bool waited = m_retryTimer != nullptr;
  if (m_retryTimer) {
    m_retryTimer->invalidate();
    m_retryTimer.reset();
    KT_LOG("the basket store was read, %.1f s after its first try", core::Clock::now() - m_heldSince);
  }
  m_read = true;
  readBackSetAside();
  if (waited && m_readHandler) {
    const auto handler = m_readHandler;
    handler();
  }
}

bool BasketStore::setUp(SQLDatabase& db, std::string& problem) {
  // The journal mode WAL with synchronous NORMAL makes a plain save cost a write to the log, no
  // flush; a synced save turns synchronous to FULL for its commit. The log is copied into the file
  // by the checkpoints of checkpointLater, never by a save.
  if (firstText(db, "PRAGMA journal_mode=WAL") != "wal") {
    problem = "it is not a database it can write";
    return false;
  }
  if (!db.executeUpdate("PRAGMA synchronous=NORMAL") || firstText(db, "PRAGMA wal_autocheckpoint=0") != "0" ||
      !firstText(db, ("PRAGMA journal_size_limit=" + std::to_string(kLogSizeLimit)).c_str())) {
    problem = "it cannot be set up";
    return false;
  }
  return true;
}

BasketStore::Opened BasketStore::openAndRead(std::map<std::string, Stored>& records, std::string& problem,
                                             double wait) {
  records.clear();
  const bool existed = fileExists(path());
  auto db = SQLDatabase::databaseWithPath(path());
  if (!db->open()) {
    problem = "it cannot be opened";
    m_failure = {db->lastErrorCode(), problem};
    return Opened::NotNow;
  }
  waitForLocks(*db, wait);
  db->setShouldCacheStatements(true);
  const auto fail = [&](std::string why) {
    problem = std::move(why);
    const int code = db->lastErrorCode() & 0xff;
    if (db->hadError()) problem += " (" + db->lastErrorMessage() + ")";
    m_failure = {db->lastErrorCode(), problem};
    db->close();
    records.clear();
    if (isBusy(code)) return Opened::Busy;
    // What may pass is tried again; a file made just now cannot be unreadable.
    return passes(code) || !existed ? Opened::NotNow : Opened::Unreadable;
  };
  // A file that can be read but not written is read as it stands and then replaced.
  const bool readOnly = sqlite3_db_readonly(db->sqliteHandle(), "main") == 1;
  if (!readOnly && !setUp(*db, problem)) return fail(problem);
  if (firstText(*db, "PRAGMA quick_check") != "ok") return fail("it is damaged");

  const int version = SQLDatabaseAdditions::intForQuery(*db, "PRAGMA user_version");
  if (db->hadError()) return fail("its version cannot be read");
  if (version == 0) {
    // A new file: nothing else may be in it.
    if (SQLDatabaseAdditions::intForQuery(*db, "SELECT count(*) FROM sqlite_master") != 0)
      return fail("it holds tables of another kind");
    if (readOnly) {
      problem = "it cannot be written";
      db->close();
      return Opened::ReadOnly;
    }
    const bool made = db->beginTransaction() &&
                      db->executeUpdate("CREATE TABLE basket (room TEXT PRIMARY KEY NOT NULL, record TEXT NOT NULL)") &&
                      db->executeUpdate("PRAGMA user_version=" + std::to_string(kSchemaVersion)) && db->commit();
    if (!made) {
      if (db->inTransaction()) db->rollback();
      return fail("its table cannot be made");
    }
  } else if (version != kSchemaVersion) {
    return fail("its version is " + std::to_string(version));
  }

  auto rows = db->executeQuery("SELECT room, record FROM basket");
  if (!rows) return fail("its records cannot be read");
  // A record that is not JSON is kept as it stands under a key of its own; the others are read.
  std::vector<std::string> misplaced;
  while (rows->next()) {
    const std::optional<std::string> room = rows->stringForColumnIndex(0);
    std::optional<std::string> text = rows->stringForColumnIndex(1);
    if (!room || !text) continue;
    core::Error error;
    std::optional<core::Value> value = core::Json::parse(*text, &error);
    if (!value) {
      misplaced.push_back(*room);
      records[*room + ".unreadable"] = Stored{std::move(*text), core::Value()};
      continue;
    }
    records[*room] = Stored{std::move(*text), std::move(*value)};
  }
  if (db->hadError()) return fail("its records cannot be read");
  rows.reset();
  if (readOnly) {
    problem = "it cannot be written";
    db->close();
    return Opened::ReadOnly;
  }
  for (const std::string& room : misplaced) {
    const bool moved = db->beginTransaction() &&
                       db->executeUpdate("INSERT OR REPLACE INTO basket (room, record) VALUES (?, ?)",
                                         room + ".unreadable", records[room + ".unreadable"].text) &&
                       db->executeUpdate("DELETE FROM basket WHERE room = ?", room) && db->commit();
    if (!moved) return fail("the record of room \"" + room + "\", which is not JSON, cannot be kept aside");
    KT_LOG("the basket record of room %s in %s is not JSON: kept aside as %s.unreadable", room.c_str(),
           path().c_str(), room.c_str());
  }
  // From now on a save waits only briefly for another program's write.
  waitForLocks(*db, kWriteWait);
  struct stat st {};
  if (::stat(path().c_str(), &st) == 0) m_file = {st.st_dev, st.st_ino};
  m_db = std::move(db);
  return Opened::Ready;
}

void BasketStore::readBackSetAside() {
  if (!m_db) return;
  for (const char* suffix : kSetAside) {
    const std::string file = path() + suffix;
    if (!fileExists(file)) continue;
    auto aside = SQLDatabase::databaseWithPath(file);
    if (!aside->openWithFlags(SQLITE_OPEN_READONLY)) continue;
    aside->setBusyRetryTimeout(1);
    std::vector<std::pair<std::string, Stored>> taken;
    size_t left = 0;
    if (auto rows = aside->executeQuery("SELECT room, record FROM basket")) {
      while (rows->next()) {
        const std::optional<std::string> room = rows->stringForColumnIndex(0);
        std::optional<std::string> text = rows->stringForColumnIndex(1);
        if (!room || !text || room->ends_with(".unreadable")) continue;
        std::optional<core::Value> value = core::Json::parse(*text);
        if (!value) continue;
        const auto live = m_records.find(*room);
        if (live != m_records.end() && !isEmptyBasket(live->second.value)) {
          ++left;
          continue;
        }
        taken.emplace_back(*room, Stored{std::move(*text), std::move(*value)});
      }
    }
    aside->close();
    if (taken.empty() && left == 0) continue;
    bool written = m_db->executeUpdate("PRAGMA synchronous=FULL") && m_db->beginTransaction();
    for (const auto& [room, stored] : taken)
      written = written && m_db->executeUpdate("INSERT OR REPLACE INTO basket (room, record) VALUES (?, ?)", room,
                                               stored.text);
    written = written && m_db->commit();
    if (!written && m_db->inTransaction()) m_db->rollback();
    m_db->executeUpdate("PRAGMA synchronous=NORMAL");
    if (!written) {
      KT_LOG("the basket records of %s could not be read back: tried again at the next start", file.c_str());
      continue;
    }
    for (auto& [room, stored] : taken) {
      KT_LOG("room %s: the basket record kept in %s is read back", room.c_str(), file.c_str());
      m_records[room] = std::move(stored);
    }
    if (left > 0) {
      KT_LOG("%s holds %zu basket records of rooms whose baskets are in use: it stays as it is", file.c_str(), left);
      continue;
    }
    // Every record it held is in the store: it is not read again.
    std::error_code error;
    for (const char* companion : kCompanions) std::filesystem::remove(file + companion, error);
    std::filesystem::rename(file, file + ".read", error);
  }
}

bool BasketStore::ready() {
  if (!isRead()) return false;
  if (m_db) {
    struct stat st {};
    if (::stat(path().c_str(), &st) == 0 && FileId{st.st_dev, st.st_ino} == m_file) return true;
    // Its folder was removed (and made again), or the file was moved: the next start reads the
    // file at the path, so the records go there.
    sayFailure(kMovedFailure, "the basket store " + path() + " is no longer the file it had open: its records are "
                              "written into the file at its path");
    closeFile();
  }
  return reopen();
}

bool BasketStore::reopen() {
  finishReplacement();
  std::map<std::string, Stored> there;
  std::string problem;
  switch (openAndRead(there, problem, kWriteWait)) {
    case Opened::Ready:
    case Opened::ReadOnly:
      break;
    case Opened::Unreadable:
      // Not the store's file any more: set aside, and a fresh one takes every record.
      there.clear();
      setAside(problem);
      if (!m_db) return false;
      break;
    case Opened::Busy:
    case Opened::NotNow:
      return false;
  }
  // Records the file holds for rooms the store does not know are taken too.
  for (auto& [room, stored] : there)
    if (!m_records.count(room)) m_records[room] = stored;
  if (!m_db) return replace("cannot be written (" + problem + ")");
  std::vector<const std::pair<const std::string, Stored>*> stale;
  for (const auto& entry : m_records) {
    const auto held = there.find(entry.first);
    if (held == there.end() || held->second.text != entry.second.text) stale.push_back(&entry);
  }
  if (stale.empty()) return true;
  bool written = m_db->executeUpdate("PRAGMA synchronous=FULL") && m_db->beginTransaction();
  for (const auto* entry : stale)
    written = written && m_db->executeUpdate("INSERT OR REPLACE INTO basket (room, record) VALUES (?, ?)",
                                             entry->first, entry->second.text);
  written = written && m_db->commit();
  if (!written) {
    m_failure = {m_db->lastErrorCode(), m_db->lastErrorMessage()};
    if (m_db->inTransaction()) m_db->rollback();
    closeFile();
    return false;
  }
  m_db->executeUpdate("PRAGMA synchronous=NORMAL");
  KT_LOG("the basket store %s was opened again and holds its %zu records", path().c_str(), m_records.size());
  return true;
}

bool BasketStore::moveAside(const std::string& suffix) {
  // A checkpoint running meanwhile could open the moved file with the new one's shared-memory
  // file beside it: two mappings of one file in this process, one of which may cut it short under
  // the other. Checkpoints are asked for on this thread only, so none starts before the move ends.
  waitForCheckpoints();
  const std::string file = path();
  const std::string aside = file + suffix;
  // The companions go with the file they belong to, under the names SQLite looks for beside the
  // new one; an older set-aside file's are removed first, so none is paired with the wrong file.
  std::error_code error;
  for (const char* companion : kCompanions) std::filesystem::remove(aside + companion, error);
  if (std::rename(file.c_str(), aside.c_str()) != 0) return false;
  for (const char* companion : kCompanions) {
    if (!fileExists(file + companion)) continue;
    if (std::rename((file + companion).c_str(), (aside + companion).c_str()) != 0)
      std::filesystem::remove(file + companion, error);
  }
  return true;
}

void BasketStore::setAside(const std::string& problem) {
  closeFile();
  const std::string aside = path() + ".unreadable";
  std::map<std::string, Stored> fresh;
  std::string ignored;
  if (moveAside(".unreadable") && openAndRead(fresh, ignored, kWriteWait) == Opened::Ready) {
    KT_LOG("the basket store could not be read (%s): set aside as %s, and a new one made", problem.c_str(),
           aside.c_str());
  } else {
    KT_LOG("the basket store could not be read (%s) nor set aside as %s: it is tried again at the next save",
           problem.c_str(), aside.c_str());
  }
}

void BasketStore::finishReplacement() {
  const std::string file = path();
  removeWithCompanions(file + ".tmp");
  if (!fileExists(file + ".new")) return;
  // The new file was whole before the old one's log was removed.
  for (const char* companion : kCompanions) {
    std::error_code error;
    std::filesystem::remove(file + companion, error);
  }
  if (std::rename((file + ".new").c_str(), file.c_str()) == 0) {
    syncFolderOf(file);
    KT_LOG("the basket store %s: a replacement the last stop interrupted is finished", file.c_str());
  }
}

bool BasketStore::replace(const std::string& why) {
  closeFile();
  waitForCheckpoints();
  const std::string file = path();
  const std::string made = file + ".tmp";
  removeWithCompanions(made);
  // The new file, whole and on the disk, before anything of the old one is touched: a rollback
  // journal, and every record in one transaction committed with a flush.
  std::string problem;
  {
    auto db = SQLDatabase::databaseWithPath(made);
    bool written = db->open() && firstText(*db, "PRAGMA journal_mode=DELETE") == "delete" &&
                   db->executeUpdate("PRAGMA synchronous=FULL") && db->beginTransaction() &&
                   db->executeUpdate("CREATE TABLE basket (room TEXT PRIMARY KEY NOT NULL, record TEXT NOT NULL)") &&
                   db->executeUpdate("PRAGMA user_version=" + std::to_string(kSchemaVersion));
    for (const auto& [room, stored] : m_records)
      written = written && db->executeUpdate("INSERT INTO basket (room, record) VALUES (?, ?)", room, stored.text);
    written = written && db->commit();
    if (!written) {
      problem = db->lastErrorMessage();
      m_failure = {db->lastErrorCode(), problem};
      if (db->inTransaction()) db->rollback();
    }
    db->close();
    if (!written) {
      removeWithCompanions(made);
      KT_LOG("the basket store %s %s, and no new file can be made beside it (%s): it is tried again at the next save",
             file.c_str(), why.c_str(), problem.c_str());
      return false;
    }
  }
  // From here a stop leaves the new file as basket.sqlite.new, which the next start finishes.
  if (std::rename(made.c_str(), (file + ".new").c_str()) != 0) {
    removeWithCompanions(made);
    return false;
  }
  syncFolderOf(file);
  finishReplacement();
  std::map<std::string, Stored> check;
  if (openAndRead(check, problem, kWriteWait) != Opened::Ready) {
    KT_LOG("the basket store %s %s: replaced by a new file, which cannot be opened (%s): tried again at the next save",
           file.c_str(), why.c_str(), problem.c_str());
    closeFile();
    return false;
  }
  KT_LOG("the basket store %s %s: replaced by a new file holding its %zu records", file.c_str(), why.c_str(),
         m_records.size());
  return true;
}

bool BasketStore::write(const std::string& room, const std::string& text, Durability durability) {
  const bool synced = durability == Durability::Synced;
  // In WAL mode a FULL commit flushes the log, and with it every commit before it, to the disk.
  bool written = !synced || m_db->executeUpdate("PRAGMA synchronous=FULL");
  written = written && m_db->beginTransaction() &&
            m_db->executeUpdate("INSERT OR REPLACE INTO basket (room, record) VALUES (?, ?)", room, text) &&
            m_db->commit();
  if (!written && m_db->inTransaction()) {
    // The failure is kept for the caller to read: the rollback's own result would replace it.
    const int code = m_db->lastErrorCode();
    const std::string message = m_db->lastErrorMessage();
    m_db->rollback();
    m_failure = {code, message};
  } else if (!written) {
    m_failure = {m_db->lastErrorCode(), m_db->lastErrorMessage()};
  }
  if (synced) m_db->executeUpdate("PRAGMA synchronous=NORMAL");
  return written;
}

void BasketStore::sayFailure(int kind, const std::string& line) {
  if (m_saidFailures.insert(kind).second) KT_LOG("%s", line.c_str());
}

bool BasketStore::save(const std::string& room, const core::Value& record, Durability durability) {
  if (!record.isDictionary() && !record.isArray()) {
    sayFailure(kEncodingFailure, "the basket of room " + room + " was not saved: its record is neither a dictionary "
                                 "nor an array");
    return false;
  }
  core::Error error;
  std::optional<std::string> text = core::Json::serialize(record, &error);
  if (!text) {
    sayFailure(kEncodingFailure, "the basket of room " + room + " was not saved: " + error.localizedDescription());
    return false;
  }
  if (!isRead()) {
    sayFailure(kNotReadFailure, "the basket of room " + room + " was not saved: the basket store is not read yet");
    return false;
  }
  if (!ready()) {
    const int kind = m_failure.code ? m_failure.code & 0xff : kNoStoreFailure;
    sayFailure(kind, "the basket of room " + room + " was not saved: the basket store cannot be opened" +
                         (m_failure.message.empty() ? "" : " (" + m_failure.message + ")"));
    return false;
  }
  const auto stored = m_records.find(room);
  if (durability == Durability::Lazy && stored != m_records.end() && stored->second.text == *text) return true;

  bool written = write(room, *text, durability);
  if (!written && fileCannotBeWritten(m_failure.code & 0xff)) {
    // The file cannot be written in place any more (made read-only): a new one holding the
    // records takes its place, and the record goes there.
    const Failure first = m_failure;
    written = replace("cannot be written (" + first.message + ")") && write(room, *text, durability);
    if (!written && !m_db) m_failure = first;
  }
  if (!written) {
    const int code = m_failure.code & 0xff;
    // An I/O error is a failed save, not a reason to move the file: the connection is opened
    // afresh at the next save, which brings the file up to the records.
    if (m_db && connectionSuspect(code)) closeFile();
    sayFailure(code, "the basket of room " + room + " was not saved: " + m_failure.message);
    return false;
  }
  m_records[room] = Stored{std::move(*text), record};
  if (!m_saidFailures.empty()) KT_LOG("the basket store %s is written again", path().c_str());
  m_saidFailures.clear();
  checkpointLater();
  return true;
}

std::optional<core::Value> BasketStore::load(const std::string& room) {
  if (!isRead()) return std::nullopt;
  const auto stored = m_records.find(room);
  if (stored == m_records.end()) return std::nullopt;
  return stored->second.value;
}

void BasketStore::keepAside(const std::string& room) {
  if (!isRead()) return;
  const auto stored = m_records.find(room);
  if (stored == m_records.end()) return;
  const std::string key = room + ".unreadable";
  Stored kept = std::move(stored->second);
  m_records.erase(stored);
  m_records[key] = kept;
  if (!ready()) {
    // Kept in memory under its own key: the file is brought up to it when it is opened again.
    KT_LOG("the unusable basket record of room %s is kept aside once the store can be written", room.c_str());
    return;
  }
  const bool moved =
      m_db->beginTransaction() &&
      m_db->executeUpdate("INSERT OR REPLACE INTO basket (room, record) VALUES (?, ?)", key, kept.text) &&
      m_db->executeUpdate("DELETE FROM basket WHERE room = ?", room) && m_db->commit();
  if (!moved) {
    const std::string message = m_db->lastErrorMessage();
    if (m_db->inTransaction()) m_db->rollback();
    // The record stays under the room: kept in memory too, so that no save writes over it unseen.
    KT_LOG("the unusable basket record of room %s could not be kept aside: %s", room.c_str(), message.c_str());
    m_records.erase(key);
    m_records[room] = std::move(kept);
    return;
  }
  checkpointLater();
}

void BasketStore::checkpointLater() const {
  // One checkpoint waiting is enough: it takes every write made before it runs.
  static std::atomic<bool> waiting{false};
  if (waiting.exchange(true)) return;
  checkpointQueue()->async([file = path()] {
    waiting = false;
    // Kinds of failure said since a checkpoint last worked; the serial queue's own.
    static auto* said = new std::set<int>;
    // A checkpoint flushes the log to the disk, copies it into the file and flushes that, on a
    // connection of its own; it never waits for a save, nor a save for it. A file gone meanwhile
    // (set aside) needs nothing.
    if (!fileExists(file)) return;
    auto db = SQLDatabase::databaseWithPath(file);
    int failure = 0;
    std::string message;
    if (!db->openWithFlags(SQLITE_OPEN_READWRITE)) {
      failure = db->lastErrorCode();
      message = db->lastErrorMessage();
    } else {
      db->setBusyRetryTimeout(1);
      auto rows = db->executeQuery("PRAGMA wal_checkpoint(PASSIVE)");
      // The pragma runs as its row is stepped to.
      if (rows && rows->next()) {
        if (rows->intForColumnIndex(0) != 0) {
          failure = SQLITE_BUSY;
          message = "busy";
        }
      } else {
        failure = db->lastErrorCode() ? db->lastErrorCode() : SQLITE_ERROR;
        message = db->lastErrorMessage();
      }
      if (rows) rows->close();
    }
    db->close();
    if (failure == 0) {
      if (!said->empty()) KT_LOG("checkpoints of the basket store work again");
      said->clear();
    } else if (said->insert(failure & 0xff).second) {
      KT_LOG("a checkpoint of the basket store failed (%s): its log is copied at a later one", message.c_str());
    }
  });
}

}  // namespace kt
