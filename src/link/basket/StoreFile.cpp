#include "link/basket/StoreFile.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "db/SQLDatabase.h"
#include "db/SQLDatabaseAdditions.h"
#include "db/SQLResultSet.h"
#include "platform/core/Json.h"
#include "platform/core/LastingFault.h"
#include "platform/core/Paths.h"
#include "platform/core/Queue.h"

namespace kt {

namespace {

constexpr int kSchemaVersion = 1;
// The log is cut back to this size once it has been copied into the file whole.
constexpr int kLogSizeLimit = 64 * 1024;
constexpr const char* kCreateTable = "CREATE TABLE basket (room TEXT PRIMARY KEY NOT NULL, record TEXT NOT NULL)";

// Read by the checkpoints on their queue too.
std::atomic<StoreFile::FolderHoldCheck> g_folderHoldCheck{nullptr};

core::paths::FolderHold dataFolderHold() {
  const StoreFile::FolderHoldCheck check = g_folderHoldCheck.load();
  return check ? check() : core::paths::FolderHold::Ours;
}

// Outlives every store: a checkpoint may still run on it while the program ends.
const std::shared_ptr<core::Queue>& checkpointQueue() {
  static const auto* queue = new std::shared_ptr<core::Queue>(
      core::Queue::createSerial("kt.basket-store.checkpoint", core::Queue::Priority::Background));
  return *queue;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// One statement's first row's first column as text, or nothing when it failed.
std::optional<std::string> firstText(SQLDatabase& db, const std::string& sql) {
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

// Ends the transaction a failed statement left open. SQLite rolls some back itself (a full disk,
// an I/O error): rolling those back again would only fail.
void rollBack(SQLDatabase& db) {
  if (db.sqliteHandle() && !sqlite3_get_autocommit(db.sqliteHandle())) db.rollback();
}

// What SQLite's result code says of the file. `existing`: a file that was there before this
// open; one made just now can be no other program's nor a damaged one.
StoreOutcome outcomeOf(int code, bool existing) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return StoreOutcome::Busy;
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_NOMEM:
    case SQLITE_PROTOCOL:
      return StoreOutcome::WriteFailed;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
      return StoreOutcome::CannotOpen;
    default:
      return existing ? StoreOutcome::NotAStore : StoreOutcome::CannotOpen;
  }
}

// An errno of a file operation: the disk's own failure, or the folder's refusal.
StoreOutcome outcomeOfErrno(int error) {
  return error == EIO || error == ENOSPC || error == EDQUOT ? StoreOutcome::WriteFailed : StoreOutcome::CannotOpen;
}

StoreResult result(StoreOutcome outcome, int code, std::string why) { return {outcome, code, std::move(why)}; }

StoreResult sqlFailure(SQLDatabase& db, bool existing, const std::string& what) {
  const int code = db.lastErrorCode() & 0xff;
  std::string why = what;
  if (db.hadError()) why += " (" + db.lastErrorMessage() + ")";
  return result(outcomeOf(code, existing), code, why);
}

// Reads every page of the file's tables and indexes: Done when all read, else what SQLite's
// result code says (damage only for damage, not a database; else the disk's failure).
StoreResult readEverything(SQLDatabase& db, bool existing) {
  for (const char* sql : {"SELECT count(*) FROM sqlite_master", "SELECT room, record FROM basket",
                          "SELECT room FROM basket ORDER BY room"}) {
    auto rows = db.executeQuery(sql);
    while (rows && rows->next()) {
    }
    if (rows) rows->close();
    const int code = db.lastErrorCode() & 0xff;
    if (!rows || (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)) {
      if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        return result(StoreOutcome::NotAStore, code, "it is damaged (" + db.lastErrorMessage() + ")");
      // A table of another kind (no basket table) is judged by the schema checks that follow.
      if (code == SQLITE_ERROR) return {};
      StoreResult failed = sqlFailure(db, existing, "it cannot be read");
      if (failed.outcome == StoreOutcome::NotAStore || failed.outcome == StoreOutcome::CannotOpen)
        failed.outcome = StoreOutcome::WriteFailed;
      return failed;
    }
  }
  return {};
}

}  // namespace

bool isKeptAside(const std::string& key) {
  return !key.starts_with("#") &&
         (key.find(".unreadable") != std::string::npos || key.find(".booking-") != std::string::npos);
}

std::string asideKey(const std::string& room, const std::function<bool(const std::string&)>& taken) {
  std::string key = room + ".unreadable";
  for (int n = 2; taken(key); ++n) key = room + ".unreadable-" + std::to_string(n);
  return key;
}

const char* nameOf(StoreOutcome outcome) {
  switch (outcome) {
    case StoreOutcome::Done: return "done";
    case StoreOutcome::Busy: return "busy";
    case StoreOutcome::CannotOpen: return "cannot open";
    case StoreOutcome::Unreadable: return "unreadable";
    case StoreOutcome::NotAStore: return "not a store";
    case StoreOutcome::ReadOnly: return "read-only";
    case StoreOutcome::WriteFailed: return "write failed";
    case StoreOutcome::NoFolder: return "no folder";
    case StoreOutcome::NotOurs: return "not ours";
  }
  return "?";
}

StoreFile::StoreFile(std::string path) : m_path(std::move(path)) {}

StoreFile::~StoreFile() { close(); }

void StoreFile::close() {
  if (m_db) m_db->close();
  m_db.reset();
}

void StoreFile::removeWithCompanions(const std::string& file) {
  std::error_code error;
  std::filesystem::remove(file, error);
  for (const char* companion : kCompanions) std::filesystem::remove(file + companion, error);
}

void StoreFile::syncFolderOf(const std::string& file) {
  const int fd = ::open(std::filesystem::path(file).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void StoreFile::setFolderHoldCheck(FolderHoldCheck check) { g_folderHoldCheck = check; }

StoreResult StoreFile::mayWriteBeside(const std::string& file) {
  switch (dataFolderHold()) {
    case core::paths::FolderHold::Elsewhere:
      return result(StoreOutcome::NotOurs, 0, "another program holds its data folder");
    case core::paths::FolderHold::NoFolder:
      return result(StoreOutcome::NoFolder, ENOENT, "its data folder is not there");
    case core::paths::FolderHold::NoLock:
      return result(StoreOutcome::CannotOpen, 0, "the lock of its data folder cannot be taken");
    case core::paths::FolderHold::Ours:
      break;
  }
  struct stat st {};
  const std::string folder = std::filesystem::path(file).parent_path().string();
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return result(StoreOutcome::NoFolder, errno, "its data folder is not there");
  return {};
}

bool StoreFile::atPath() const {
  struct stat st {};
  return m_db && ::stat(m_path.c_str(), &st) == 0 && FileId{st.st_dev, st.st_ino} == m_file;
}

void StoreFile::finishReplacement() {
  removeWithCompanions(m_path + ".tmp");
  if (!exists(m_path + ".new")) return;
  // The new file was whole before the old one's log was removed.
  std::error_code error;
  for (const char* companion : kCompanions) std::filesystem::remove(m_path + companion, error);
  if (std::rename((m_path + ".new").c_str(), m_path.c_str()) == 0) syncFolderOf(m_path);
}

StoreResult StoreFile::open(StoredRecords& records, double wait) {
  close();
  records.clear();
  if (StoreResult may = mayWriteBeside(m_path); !may.done()) return may;
  finishReplacement();
  const bool existed = exists(m_path);
  struct stat st {};
  if (existed && (::stat(m_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
    return result(StoreOutcome::Unreadable, 0, "it is not a file");
  if (existed && ::access(m_path.c_str(), R_OK) != 0) {
    const int error = errno;
    return result(StoreOutcome::Unreadable, error, std::string("it cannot be read: ") + std::strerror(error));
  }

  auto db = SQLDatabase::databaseWithPath(m_path);
  StoreResult failed;
  const auto fail = [&](StoreResult r) {
    failed = std::move(r);
    rollBack(*db);
    db->close();
    records.clear();
    // A file this open made and could not set up is no store of anybody's: nothing is left.
    if (!existed && failed.outcome != StoreOutcome::Busy) removeWithCompanions(m_path);
    return failed;
  };
  if (!db->open()) {
    const int code = db->lastErrorCode() ? db->lastErrorCode() & 0xff : SQLITE_CANTOPEN;
    if (!existed) removeWithCompanions(m_path);
    return result(outcomeOf(code, existed), code, "it cannot be opened (" + db->lastErrorMessage() + ")");
  }
  waitForLocks(*db, wait);
  db->setShouldCacheStatements(true);

  // A file that can be read but not written is read as it stands, and then replaced.
  const bool readOnly = sqlite3_db_readonly(db->sqliteHandle(), "main") == 1;
  if (!readOnly) {
    // A plain write costs a write to the log, no flush; a synced one turns synchronous to FULL
    // for its commit. The log is copied into the file by the checkpoints, never by a write.
    const std::optional<std::string> mode = firstText(*db, "PRAGMA journal_mode=WAL");
    if (!mode) return fail(sqlFailure(*db, existed, "its journal cannot be set up"));
    if (*mode != "wal") return fail(result(StoreOutcome::CannotOpen, 0, "its folder takes no write-ahead log"));
    if (!db->executeUpdate("PRAGMA synchronous=NORMAL") || firstText(*db, "PRAGMA wal_autocheckpoint=0") != "0" ||
        !firstText(*db, "PRAGMA journal_size_limit=" + std::to_string(kLogSizeLimit)))
      return fail(sqlFailure(*db, existed, "it cannot be set up"));
  }
  const std::optional<std::string> check = firstText(*db, "PRAGMA quick_check");
  if (!check) return fail(sqlFailure(*db, existed, "it cannot be checked"));
  if (*check != "ok") {
    // The check finds damage and pages it could not read alike: what reading the file meets says
    // which (an I/O error is the disk's, tried again; only SQLite's damage sets the file aside).
    if (StoreResult damage = readEverything(*db, existed); !damage.done()) return fail(damage);
    if (firstText(*db, "PRAGMA quick_check") != "ok")
      return fail(result(StoreOutcome::NotAStore, SQLITE_CORRUPT, "it is damaged"));
  }

  const int version = SQLDatabaseAdditions::intForQuery(*db, "PRAGMA user_version");
  if (db->hadError()) return fail(sqlFailure(*db, existed, "its version cannot be read"));
  if (version == 0) {
    // A new file: nothing else may be in it.
    const int tables = SQLDatabaseAdditions::intForQuery(*db, "SELECT count(*) FROM sqlite_master");
    if (db->hadError()) return fail(sqlFailure(*db, existed, "its tables cannot be read"));
    if (tables != 0) return fail(result(StoreOutcome::NotAStore, 0, "it holds tables of another kind"));
    if (readOnly) {
      db->close();
      return result(StoreOutcome::ReadOnly, SQLITE_READONLY, "it cannot be written");
    }
    const bool made = db->beginTransaction() && db->executeUpdate(kCreateTable) &&
                      db->executeUpdate("PRAGMA user_version=" + std::to_string(kSchemaVersion)) && db->commit();
    if (!made) return fail(sqlFailure(*db, existed, "its table cannot be made"));
  } else if (version != kSchemaVersion) {
    return fail(result(StoreOutcome::NotAStore, 0, "its version is " + std::to_string(version)));
  }

  auto rows = db->executeQuery("SELECT room, record FROM basket");
  if (!rows) return fail(sqlFailure(*db, existed, "its records cannot be read"));
  std::map<std::string, std::string> texts;
  while (rows->next()) {
    const std::optional<std::string> room = rows->stringForColumnIndex(0);
    std::optional<std::string> text = rows->stringForColumnIndex(1);
    if (room && text) texts[*room] = std::move(*text);
  }
  if (db->hadError()) return fail(sqlFailure(*db, existed, "its records cannot be read"));
  rows.reset();
  // A room's record that is not JSON is kept as it stands under a key free among every row of the
  // file (never over a record kept aside before); one already kept aside, or the store's own, stays
  // under its key, so that no key grows at every start. The others are read.
  std::vector<std::pair<std::string, std::string>> misplaced;
  for (const auto& [key, text] : texts) {
    std::optional<core::Value> value = core::Json::parse(text);
    if (!value && !key.starts_with("#") && !isKeptAside(key)) {
      const std::string aside =
          asideKey(key, [&](const std::string& k) { return texts.count(k) > 0 || records.count(k) > 0; });
      misplaced.emplace_back(key, aside);
      records[aside] = StoredRecord{text, core::Value()};
      continue;
    }
    records[key] = StoredRecord{text, std::move(value).value_or(core::Value())};
  }
  if (readOnly) {
    db->close();
    return result(StoreOutcome::ReadOnly, SQLITE_READONLY, "it cannot be written");
  }
  for (const auto& [room, aside] : misplaced) {
    // A plain insert: it fails rather than write over another row.
    const bool moved = db->beginTransaction() &&
                       db->executeUpdate("INSERT INTO basket (room, record) VALUES (?, ?)", aside,
                                         records[aside].text) &&
                       db->executeUpdate("DELETE FROM basket WHERE room = ?", room) && db->commit();
    if (!moved) return fail(sqlFailure(*db, existed, "a record that is not JSON cannot be kept aside"));
  }
  // From now on a write waits only briefly for another program's.
  waitForLocks(*db, kWriteWait);
  if (::stat(m_path.c_str(), &st) == 0) m_file = {st.st_dev, st.st_ino};
  m_db = std::move(db);
  return {};
}

StoreResult StoreFile::write(const std::map<std::string, std::optional<std::string>>& rows, bool synced) {
  if (!m_db) return result(StoreOutcome::CannotOpen, 0, "it is not open");
  if (StoreResult may = mayWriteBeside(m_path); !may.done()) {
    close();
    return may;
  }
  // In WAL mode a FULL commit flushes the log, and with it every commit before it, to the disk.
  bool written = !synced || m_db->executeUpdate("PRAGMA synchronous=FULL");
  written = written && m_db->beginTransaction();
  for (const auto& [key, text] : rows) {
    if (!written) break;
    written = text ? m_db->executeUpdate("INSERT OR REPLACE INTO basket (room, record) VALUES (?, ?)", key, *text)
                   : m_db->executeUpdate("DELETE FROM basket WHERE room = ?", key);
  }
  written = written && m_db->commit();
  StoreResult outcome;
  if (!written) {
    // The failure is kept before the rollback, whose own result would replace it.
    outcome = sqlFailure(*m_db, true, "it cannot be written");
    // A file that no longer takes writes in place is replaced; a journal that cannot be opened
    // now is the disk's or the folder's failure of this write, and the file stays.
    if (outcome.code == SQLITE_READONLY || outcome.code == SQLITE_PERM)
      outcome.outcome = StoreOutcome::ReadOnly;
    else if (outcome.outcome == StoreOutcome::CannotOpen)
      outcome.outcome = StoreOutcome::WriteFailed;
    rollBack(*m_db);
  }
  if (synced && m_db) m_db->executeUpdate("PRAGMA synchronous=NORMAL");
  // The connection is not trusted after the disk failed it: the next write opens the file afresh.
  if (!written && outcome.outcome != StoreOutcome::Busy) close();
  return outcome;
}

StoreResult StoreFile::moveAside(const std::string& suffix, std::string& aside) {
  close();
  if (StoreResult may = mayWriteBeside(m_path); !may.done()) return may;
  // A checkpoint running meanwhile could open the moved file with the new one's shared-memory
  // file beside it. Checkpoints are asked for on this thread only, so none starts before the move
  // ends.
  waitForCheckpoints();
  // An older file set aside under the name keeps it: its records are still to be read back.
  aside = m_path + suffix;
  for (int n = 2; exists(aside); ++n) aside = m_path + suffix + "-" + std::to_string(n);
  // The companions go with the file they belong to, under the names SQLite looks for beside it;
  // stale ones under the new name are removed first, so none is paired with the wrong file.
  std::error_code error;
  for (const char* companion : kCompanions) std::filesystem::remove(aside + companion, error);
  if (std::rename(m_path.c_str(), aside.c_str()) != 0) {
    const int failure = errno;
    return result(outcomeOfErrno(failure), failure, std::string("it cannot be moved aside: ") + std::strerror(failure));
  }
  for (const char* companion : kCompanions) {
    if (!exists(m_path + companion)) continue;
    if (std::rename((m_path + companion).c_str(), (aside + companion).c_str()) != 0)
      std::filesystem::remove(m_path + companion, error);
  }
  syncFolderOf(m_path);
  return {};
}

StoreResult StoreFile::replace(const StoredRecords& records) {
  close();
  if (StoreResult may = mayWriteBeside(m_path); !may.done()) return may;
  waitForCheckpoints();
  const std::string made = m_path + ".tmp";
  removeWithCompanions(made);
  // A folder that takes no new file (a read-only file system, no right to write it).
  const int probe = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (probe < 0) {
    const int failure = errno;
    return result(outcomeOfErrno(failure), failure,
                  std::string("no new file can be made beside it: ") + std::strerror(failure));
  }
  ::close(probe);
  // The new file, whole and on the disk, before anything of the old one is touched: a rollback
  // journal, and every record in one transaction committed with a flush.
  {
    auto db = SQLDatabase::databaseWithPath(made);
    bool written = db->open() && firstText(*db, "PRAGMA journal_mode=DELETE") == "delete" &&
                   db->executeUpdate("PRAGMA synchronous=FULL") && db->beginTransaction() &&
                   db->executeUpdate(kCreateTable) &&
                   db->executeUpdate("PRAGMA user_version=" + std::to_string(kSchemaVersion));
    for (const auto& [room, stored] : records)
      written = written && db->executeUpdate("INSERT INTO basket (room, record) VALUES (?, ?)", room, stored.text);
    written = written && db->commit();
    StoreResult failed;
    if (!written) {
      failed = sqlFailure(*db, false, "the new file made beside it cannot be written");
      if (failed.outcome != StoreOutcome::Busy) failed.outcome = StoreOutcome::WriteFailed;
      rollBack(*db);
    }
    db->close();
    if (!written) {
      removeWithCompanions(made);
      return failed;
    }
  }
  // From here a stop leaves the new file as basket.sqlite.new, which the next open finishes.
  if (std::rename(made.c_str(), (m_path + ".new").c_str()) != 0) {
    const int failure = errno;
    removeWithCompanions(made);
    return result(outcomeOfErrno(failure), failure,
                  std::string("the new file cannot be put in its place: ") + std::strerror(failure));
  }
  syncFolderOf(m_path);
  finishReplacement();
  StoredRecords check;
  return open(check, 0);
}

void StoreFile::waitForCheckpoints() { checkpointQueue()->sync([] {}); }

void StoreFile::checkpointLater() const {
  // One checkpoint waiting is enough: it takes every write made before it runs.
  static std::atomic<bool> waiting{false};
  if (waiting.exchange(true)) return;
  checkpointQueue()->async([file = m_path] {
    waiting = false;
    // The serial queue's own: a checkpoint failing for a while is said as it starts and ends.
    static auto* fault = new core::LastingFault("checkpoints of the basket store");
    // A checkpoint flushes the log to the disk, copies it into the file and flushes that, on a
    // connection of its own; it never waits for a write, nor a write for it. A file gone
    // meanwhile (set aside) needs nothing, and one in a data folder this program does not hold
    // (made again, another program's) is not opened.
    if (!exists(file) || dataFolderHold() != core::paths::FolderHold::Ours) return;
    auto db = SQLDatabase::databaseWithPath(file);
    int failure = 0;
    std::string message;
    if (!db->openWithFlags(SQLITE_OPEN_READWRITE)) {
      failure = db->lastErrorCode() ? db->lastErrorCode() : SQLITE_CANTOPEN;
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
      fault->ended();
    } else {
      fault->met(failure & 0xff,
                 "a checkpoint of the basket store failed (" + message + "): its log is copied at a later one");
    }
  });
}

}  // namespace kt
