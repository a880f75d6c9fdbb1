#include "link/BasketStore.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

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
// Waits of 20 µs each for a file another program holds: about a millisecond, then the call fails.
constexpr int kBusyRetries = 50;
// The files SQLite keeps beside the database while it is in use.
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

// Outlives every store: a flush may still run on it while the program ends.
const std::shared_ptr<core::Queue>& flushQueue() {
  static const auto* queue = new std::shared_ptr<core::Queue>(
      core::Queue::createSerial("kt.basket-store.flush", core::Queue::Priority::Background));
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

}  // namespace

BasketStore& BasketStore::sharedInstance() { return core::LazyShared<BasketStore>::instance(); }

void BasketStore::resetSharedInstanceForTesting() {
  // The store's flushes end before it closes, and so before the next store opens.
  flushQueue()->sync([] {});
  core::LazyShared<BasketStore>::reset();
}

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
  bool busy = false;
  if (openAndRead(problem, busy)) return true;
  // A file that is there but cannot be used is set aside; one that another program holds is tried
  // again at the next call. No file and no way to make one (the data folder cannot be written)
  // leaves the program without a store. Each is said once; every save then answers false.
  if (busy) {
    m_tried = false;
    if (!std::exchange(m_saidBusy, true))
      KT_LOG("the basket store %s is held by another program (%s)", path().c_str(), problem.c_str());
  } else if (fileExists(path())) {
    setAside(problem);
  } else {
    KT_LOG("the basket store %s cannot be made (%s): no basket is kept", path().c_str(),
           problem.c_str());
  }
  return m_db != nullptr;
}

bool BasketStore::openAndRead(std::string& problem, bool& busy) {
  m_records.clear();
  busy = false;
  auto db = SQLDatabase::databaseWithPath(path());
  if (!db->open()) {
    problem = "it cannot be opened";
    return false;
  }
  db->setBusyRetryTimeout(kBusyRetries);
  db->setShouldCacheStatements(true);
  const auto fail = [&](std::string why) {
    problem = std::move(why);
    const int code = db->lastErrorCode() & 0xff;
    busy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
    if (db->hadError()) problem += " (" + db->lastErrorMessage() + ")";
    db->close();
    return false;
  };
  // Writing to the log file alone (the journal mode WAL, synchronous NORMAL) makes a save cost a
  // write, no flush: the flush is done by a checkpoint on the background queue, never here.
  if (firstText(*db, "PRAGMA journal_mode=WAL") != "wal") return fail("it is not a database it can write");
  if (!db->executeUpdate("PRAGMA synchronous=NORMAL") || firstText(*db, "PRAGMA wal_autocheckpoint=0") != "0")
    return fail("it cannot be set up");
  if (firstText(*db, "PRAGMA quick_check") != "ok") return fail("it is damaged");

  const int version = SQLDatabaseAdditions::intForQuery(*db, "PRAGMA user_version");
  if (db->hadError()) return fail("its version cannot be read");
  if (version == 0) {
    // A new file: nothing else may be in it.
    if (SQLDatabaseAdditions::intForQuery(*db, "SELECT count(*) FROM sqlite_master") != 0)
      return fail("it holds tables of another kind");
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
      m_records.clear();
      return fail("the record of room \"" + room.value_or("") + "\" is not JSON");
    }
    m_records[*room] = Stored{std::move(*text), std::move(*value)};
  }
  if (db->hadError()) {
    m_records.clear();
    return fail("its records cannot be read");
  }
  m_db = std::move(db);
  return true;
}

void BasketStore::setAside(const std::string& problem) {
  const std::string file = path();
  const std::string aside = file + ".unreadable";
  // The companions go with the file they belong to, under the names SQLite looks for beside the
  // new one; an older set-aside file's are removed first, so none is paired with the wrong file.
  std::error_code error;
  for (const char* companion : kCompanions) std::filesystem::remove(aside + companion, error);
  const bool moved = std::rename(file.c_str(), aside.c_str()) == 0;
  for (const char* companion : kCompanions) {
    if (!moved || !fileExists(file + companion)) continue;
    if (std::rename((file + companion).c_str(), (aside + companion).c_str()) != 0)
      std::filesystem::remove(file + companion, error);
  }
  std::string ignored;
  bool busy = false;
  if (moved && openAndRead(ignored, busy)) {
    KT_LOG("the basket store could not be read (%s): set aside as %s, starting with no baskets", problem.c_str(),
           aside.c_str());
  } else {
    KT_LOG("the basket store could not be read (%s) nor set aside as %s: no basket is kept",
           problem.c_str(), aside.c_str());
  }
}

bool BasketStore::save(const std::string& room, const core::Value& record) {
  if (!record.isDictionary() && !record.isArray()) {
    KT_LOG("the basket of room %s was not saved: its record is neither a dictionary nor an array", room.c_str());
    return false;
  }
  core::Error error;
  std::optional<std::string> text = core::Json::serialize(record, &error);
  if (!text) {
    KT_LOG("the basket of room %s was not saved: %s", room.c_str(), error.localizedDescription().c_str());
    return false;
  }
  // No store: said once, when it was found (or at each try while another program holds it).
  if (!ready()) return false;
  const auto stored = m_records.find(room);
  if (stored != m_records.end() && stored->second.text == *text) return true;

  const bool written = m_db->beginTransaction() &&
                       m_db->executeUpdate("INSERT OR REPLACE INTO basket (room, record) VALUES (?, ?)", room, *text) &&
                       m_db->commit();
  if (!written) {
    const std::string message = m_db->lastErrorMessage();
    if (m_db->inTransaction()) m_db->rollback();
    KT_LOG("the basket of room %s was not saved: %s", room.c_str(), message.c_str());
    return false;
  }
  m_records[room] = Stored{std::move(*text), record};
  flushLater();
  return true;
}

std::optional<core::Value> BasketStore::load(const std::string& room) {
  if (!ready()) return std::nullopt;
  const auto stored = m_records.find(room);
  if (stored == m_records.end()) return std::nullopt;
  return stored->second.value;
}

void BasketStore::remove(const std::string& room) {
  if (!ready() || !m_records.contains(room)) return;
  if (!m_db->executeUpdate("DELETE FROM basket WHERE room = ?", room)) {
    KT_LOG("the basket of room %s was not removed: %s", room.c_str(), m_db->lastErrorMessage().c_str());
    return;
  }
  m_records.erase(room);
  flushLater();
}

void BasketStore::flushLater() const {
  // One flush waiting is enough: it takes every write made before it runs.
  static std::atomic<bool> waiting{false};
  if (waiting.exchange(true)) return;
  flushQueue()->async([file = path()] {
    waiting = false;
    // A checkpoint flushes the log to the disk, then copies it into the file and flushes that, on
    // a connection of its own. A file gone meanwhile (set aside) needs nothing.
    if (!fileExists(file)) return;
    auto db = SQLDatabase::databaseWithPath(file);
    if (!db->openWithFlags(SQLITE_OPEN_READWRITE)) return;
    db->setBusyRetryTimeout(kBusyRetries);
    auto rows = db->executeQuery("PRAGMA wal_checkpoint(PASSIVE)");
    if (rows) rows->close();
    db->close();
  });
}

}  // namespace kt
