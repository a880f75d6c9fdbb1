#include "link/BasketStore.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "db/SQLDatabase.h"
#include "db/SQLDatabaseAdditions.h"
#include "db/SQLResultSet.h"
#include "platform/core/Json.h"
#include "platform/core/LazyShared.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Queue.h"

namespace kt {

namespace {

constexpr int kSchemaVersion = 1;
// The log is cut back to this size once it has been copied into the file whole.
constexpr int kLogSizeLimit = 64 * 1024;
// The files SQLite keeps beside the database while it is in use.
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};
// Failures of our own, beside SQLite's result codes.
constexpr int kNoStoreFailure = -1;
constexpr int kEncodingFailure = -2;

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

// Failures that a new file in place of this one may mend.
bool fileCannotBeWritten(int code) {
  return code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_PERM || code == SQLITE_IOERR;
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
  if (m_db) m_db->close();
}

std::string BasketStore::path() { return core::paths::dataDir() + "/basket.sqlite"; }

bool BasketStore::ready() {
  if (m_db) return true;
  if (m_tried) return false;
  m_tried = true;
  std::string problem;
  switch (openAndRead(problem)) {
    case Opened::Ready:
      break;
    case Opened::Busy:
      // Its records are not written over: they stay in the file set aside.
      setAside(problem + ", held by another program for " + std::to_string(static_cast<int>(kStartWait)) + " s");
      break;
    case Opened::Unreadable:
      setAside(problem);
      break;
    case Opened::ReadOnly:
      replace(problem);
      break;
    case Opened::NoFile:
      KT_LOG("the basket store %s cannot be made (%s): no basket is kept", path().c_str(), problem.c_str());
      break;
  }
  return m_db != nullptr;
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

BasketStore::Opened BasketStore::openAndRead(std::string& problem) {
  m_records.clear();
  const bool existed = fileExists(path());
  auto db = SQLDatabase::databaseWithPath(path());
  if (!db->open()) {
    problem = "it cannot be opened";
    return existed ? Opened::Unreadable : Opened::NoFile;
  }
  waitForLocks(*db, kStartWait);
  db->setShouldCacheStatements(true);
  const auto fail = [&](std::string why) {
    problem = std::move(why);
    const int code = db->lastErrorCode() & 0xff;
    if (db->hadError()) problem += " (" + db->lastErrorMessage() + ")";
    db->close();
    m_records.clear();
    if (isBusy(code)) return Opened::Busy;
    return existed || code != SQLITE_CANTOPEN ? Opened::Unreadable : Opened::NoFile;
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
  while (rows->next()) {
    const std::optional<std::string> room = rows->stringForColumnIndex(0);
    std::optional<std::string> text = rows->stringForColumnIndex(1);
    core::Error error;
    std::optional<core::Value> value = text ? core::Json::parse(*text, &error) : std::nullopt;
    if (!room || !value) {
      rows->close();
      return fail("the record of room \"" + room.value_or("") + "\" is not JSON");
    }
    m_records[*room] = Stored{std::move(*text), std::move(*value)};
  }
  if (db->hadError()) return fail("its records cannot be read");
  if (readOnly) {
    problem = "it cannot be written";
    db->close();
    return Opened::ReadOnly;
  }
  // From now on a save waits only briefly for another program's write.
  waitForLocks(*db, kWriteWait);
  m_db = std::move(db);
  return Opened::Ready;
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
  const std::string aside = path() + ".unreadable";
  std::string ignored;
  if (moveAside(".unreadable") && openAndRead(ignored) == Opened::Ready) {
    KT_LOG("the basket store could not be read (%s): set aside as %s, starting with no baskets", problem.c_str(),
           aside.c_str());
  } else {
    m_records.clear();
    KT_LOG("the basket store could not be read (%s) nor set aside as %s: no basket is kept",
           problem.c_str(), aside.c_str());
  }
}

bool BasketStore::replace(const std::string& why) {
  if (m_db) m_db->close();
  m_db.reset();
  std::map<std::string, Stored> records = std::move(m_records);
  const std::string aside = path() + ".readonly";
  std::string problem;
  bool written = moveAside(".readonly") && openAndRead(problem) == Opened::Ready;
  if (written) {
    written = m_db->executeUpdate("PRAGMA synchronous=FULL") && m_db->beginTransaction();
    for (const auto& [room, stored] : records)
      written = written && m_db->executeUpdate("INSERT INTO basket (room, record) VALUES (?, ?)", room, stored.text);
    written = written && m_db->commit();
    m_db->executeUpdate("PRAGMA synchronous=NORMAL");
    if (!written) {
      problem = m_db->lastErrorMessage();
      if (m_db->inTransaction()) m_db->rollback();
      m_db->close();
      m_db.reset();
    }
  }
  // Its records are kept whatever happens: read from memory, and in the file moved aside.
  m_records = std::move(records);
  if (written) {
    KT_LOG("the basket store %s %s: moved aside as %s and replaced by a new file holding its %zu records",
           path().c_str(), why.c_str(), aside.c_str(), m_records.size());
  } else {
    KT_LOG("the basket store %s %s, and no new file can be written in its place%s%s: no order can be recorded",
           path().c_str(), why.c_str(), problem.empty() ? "" : ": ", problem.c_str());
  }
  return written;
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
  if (!ready()) {
    sayFailure(kNoStoreFailure, "the basket of room " + room + " was not saved: there is no basket store");
    return false;
  }
  const auto stored = m_records.find(room);
  if (durability == Durability::Lazy && stored != m_records.end() && stored->second.text == *text) return true;

  bool written = write(room, *text, durability);
  if (!written && fileCannotBeWritten(m_failure.code & 0xff)) {
    // The file cannot be written any more (made read-only, its folder's entry gone): a new one
    // holding the records takes its place, and the record goes there.
    const Failure first = m_failure;
    written = replace("cannot be written (" + first.message + ")") && write(room, *text, durability);
    if (!written && !m_db) m_failure = first;
  }
  if (!written) {
    sayFailure(m_failure.code & 0xff, "the basket of room " + room + " was not saved: " + m_failure.message);
    return false;
  }
  m_records[room] = Stored{std::move(*text), record};
  m_saidFailures.clear();
  checkpointLater();
  return true;
}

std::optional<core::Value> BasketStore::load(const std::string& room) {
  ready();
  const auto stored = m_records.find(room);
  if (stored == m_records.end()) return std::nullopt;
  return stored->second.value;
}

void BasketStore::keepAside(const std::string& room) {
  ready();
  const auto stored = m_records.find(room);
  if (stored == m_records.end()) return;
  const std::string key = room + ".unreadable";
  Stored kept = std::move(stored->second);
  m_records.erase(stored);
  if (!m_db) return;
  const bool moved =
      m_db->beginTransaction() &&
      m_db->executeUpdate("INSERT OR REPLACE INTO basket (room, record) VALUES (?, ?)", key, kept.text) &&
      m_db->executeUpdate("DELETE FROM basket WHERE room = ?", room) && m_db->commit();
  if (!moved) {
    const std::string message = m_db->lastErrorMessage();
    if (m_db->inTransaction()) m_db->rollback();
    // The record stays under the room: kept in memory too, so that no save writes over it unseen.
    KT_LOG("the unusable basket record of room %s could not be kept aside: %s", room.c_str(), message.c_str());
    m_records[room] = std::move(kept);
    return;
  }
  m_records[key] = std::move(kept);
  checkpointLater();
}

void BasketStore::checkpointLater() const {
  // One checkpoint waiting is enough: it takes every write made before it runs.
  static std::atomic<bool> waiting{false};
  if (waiting.exchange(true)) return;
  checkpointQueue()->async([file = path()] {
    waiting = false;
    // A checkpoint flushes the log to the disk, copies it into the file and flushes that, on a
    // connection of its own; it never waits for a save, nor a save for it. A file gone meanwhile
    // (set aside) needs nothing.
    if (!fileExists(file)) return;
    auto db = SQLDatabase::databaseWithPath(file);
    if (!db->openWithFlags(SQLITE_OPEN_READWRITE)) return;
    db->setBusyRetryTimeout(1);
    auto rows = db->executeQuery("PRAGMA wal_checkpoint(PASSIVE)");
    // The pragma runs as its row is stepped to.
    if (rows && rows->next() && rows->intForColumnIndex(0) != 0) KT_LOG("a checkpoint of the basket store was busy");
    if (rows) rows->close();
    db->close();
  });
}

}  // namespace kt
