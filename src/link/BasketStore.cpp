#include "link/BasketStore.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "app/StartChecks.h"
#include "db/SQLDatabase.h"
#include "db/SQLDatabaseAdditions.h"
#include "db/SQLResultSet.h"
#include "link/BasketRecord.h"
#include "platform/core/Clock.h"
#include "platform/core/Json.h"
#include "platform/core/LazyShared.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Paths.h"
#include "platform/core/Queue.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Timer.h"

namespace kt {

namespace {

constexpr int kSchemaVersion = 1;
// The log is cut back to this size once it has been copied into the file whole.
constexpr int kLogSizeLimit = 64 * 1024;
// The files SQLite keeps beside the database while it is in use.
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};
// Files set aside (by this version or earlier ones), whose records are read back at the start.
constexpr const char* kSetAside[] = {".readonly", ".unreadable"};
// Records kept beside the store while it could not be read: ".waiting-<run>".
constexpr const char* kWaiting = ".waiting-";
// The store's key of the mark of such a file whose records it has taken: "#waiting-<run>".
constexpr const char* kWaitingMark = "#waiting-";
// Kinds of trouble of our own, beside SQLite's result codes.
constexpr int kNoStoreTrouble = -1;
constexpr int kHeldTrouble = -2;
constexpr int kHeldFolderTrouble = -3;
constexpr int kUnopenableTrouble = -4;
constexpr int kNotSetAsideTrouble = -5;
constexpr int kReplaceTrouble = -6;
constexpr int kWaitingTrouble = -7;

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

// The entries of the store's folder whose names are the store's followed by `suffix` and more.
std::vector<std::string> filesBeside(const std::string& store, const std::string& suffix) {
  const std::filesystem::path path(store);
  const std::string prefix = path.filename().string() + suffix;
  std::vector<std::string> found;
  std::error_code error;
  for (std::filesystem::directory_iterator it(path.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(prefix)) found.push_back(it->path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Writes `text` as the whole of `file`: a temporary file beside it, flushed, then renamed over it.
bool writeWhole(const std::string& file, const std::string& text, std::string& problem) {
  const std::string made = file + ".tmp";
  const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool written = fd >= 0;
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  written = written && ::fsync(fd) == 0;
  if (!written) problem = std::strerror(errno);
  if (fd >= 0) ::close(fd);
  if (written && std::rename(made.c_str(), file.c_str()) != 0) {
    problem = std::strerror(errno);
    written = false;
  }
  if (!written) {
    ::unlink(made.c_str());
    return false;
  }
  syncFolderOf(file);
  return true;
}

std::optional<std::string> readWhole(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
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

// Ends the transaction a failed statement left open. SQLite rolls some back itself (a full disk,
// an I/O error): rolling those back again would only fail.
void rollBack(SQLDatabase& db) {
  if (db.sqliteHandle() && !sqlite3_get_autocommit(db.sqliteHandle())) db.rollback();
}

bool isBusy(int code) { return code == SQLITE_BUSY || code == SQLITE_LOCKED; }

// Failures of reading that may pass by themselves: the file is tried again (and set aside only
// when they last).
bool passes(int code) {
  return isBusy(code) || code == SQLITE_IOERR || code == SQLITE_NOMEM || code == SQLITE_FULL ||
         code == SQLITE_CANTOPEN || code == SQLITE_PROTOCOL || code == SQLITE_AUTH || code == SQLITE_PERM;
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

// A record with an order out, or one of unknown outcome: one order a basket can hold.
bool holdsOrder(const core::Value& record) {
  const core::Value& stage = record["stage"];
  return stage.isString() && (stage.stringValue() == "out" || stage.stringValue() == "unknown");
}

// The room's record with the lines of `other` after its own, and the order of `other` when the
// record holds none; nothing when both hold one or the lines cannot be read.
std::optional<core::Value> joinRecords(const core::Value& record, const core::Value& other) {
  if (!other.isDictionary() || (!record.isNull() && !record.isDictionary())) return std::nullopt;
  const bool takesOrder = holdsOrder(other);
  if (takesOrder && holdsOrder(record)) return std::nullopt;
  std::string problem;
  const auto linesOf = [&problem](const core::Value& r) {
    return r["lines"].isNull() ? FolioList() : decodeFolioLines(r["lines"], &problem);
  };
  FolioList lines = linesOf(record);
  const FolioList added = linesOf(other);
  if (!problem.empty()) return std::nullopt;
  core::Value joined = record.isDictionary() ? record : core::Value(core::Value::Dictionary{});
  if (takesOrder) {
    // Every field of the order, its lines counted after the record's own.
    for (const auto& [key, value] : *other.asDictionary())
      if (key != "lines" && key != "booking") joined.set(key, value);
    core::Value::Array order;
    const core::Value& indices = other["order"];
    for (size_t i = 0; indices.isArray() && i < indices.size(); ++i)
      order.emplace_back(indices.at(i).integerValue() + static_cast<int64_t>(lines.size()));
    joined.set("order", core::Value(std::move(order)));
  }
  if (!joined["booking"].isString() && other["booking"].isString()) joined.set("booking", other["booking"]);
  if (!joined["stage"].isString())
    joined.set("stage", other["stage"].isString() ? other["stage"] : core::Value("none"));
  lines.insert(lines.end(), added.begin(), added.end());
  joined.set("lines", encodeFolioLines(lines));
  return joined;
}

std::string newRunName() {
  std::random_device random;
  char name[32];
  std::snprintf(name, sizeof name, "%d-%08x%08x", static_cast<int>(::getpid()), random(), random());
  return name;
}

}  // namespace

BasketStore& BasketStore::sharedInstance() { return core::LazyShared<BasketStore>::instance(); }

void BasketStore::resetSharedInstanceForTesting() {
  // The store's checkpoints end before it closes, and so before the next store opens.
  waitForCheckpoints();
  core::LazyShared<BasketStore>::reset();
}

void BasketStore::waitForCheckpoints() { checkpointQueue()->sync([] {}); }

BasketStore::BasketStore() : m_fault("the basket store " + path(), kLogCountEvery), m_run(newRunName()) {}

BasketStore::~BasketStore() {
  if (m_retryTimer) m_retryTimer->invalidate();
  closeFile();
}

std::string BasketStore::path() { return core::paths::dataDir() + "/basket.sqlite"; }

std::string BasketStore::waitingPath() const { return path() + kWaiting + m_run; }

void BasketStore::closeFile() {
  if (m_db) m_db->close();
  m_db.reset();
}

// ---- Health ----

const BasketStore::Health& BasketStore::health() {
  isRead();
  return m_health;
}

bool BasketStore::isRead() {
  if (!m_tried) {
    m_tried = true;
    tryRead();
  }
  return m_read;
}

bool BasketStore::takesOrders() { return isRead() && m_health.state != State::Unusable; }

bool BasketStore::tellGuestOnce() { return !std::exchange(m_told, true); }

void BasketStore::trouble(std::optional<State> state, int kind, const std::string& line) {
  m_fault.met(kind, line);
  if (state) {
    const bool differs = m_health.state != *state;
    m_health.state = *state;
    m_health.since = m_fault.since();
    m_health.why = line;
    if (differs) changed();
  }
  scheduleRetry();
}

void BasketStore::fine(const std::string& how) {
  if (m_fault.holds()) {
    m_fault.ended(how);
  } else if (!how.empty()) {
    core::logLine(how);
  }
  m_told = false;
  m_retryDelay = kRetryFirst;
  const bool differs = m_health.state != State::Ready;
  m_health = Health{State::Ready, 0, {}};
  if (differs) changed();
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
  return !m_read || m_health.state != State::Ready || !m_pending.empty();
}

void BasketStore::scheduleRetry() {
  if (m_retryTimer) return;
  const double delay = m_retryDelay;
  m_retryDelay = std::min(m_retryDelay * 2, kRetryCap);
  m_retryTimer = core::Timer::scheduled(delay, false, [this](core::Timer&) { retry(); });
}

void BasketStore::retry() {
  m_retryTimer.reset();
  if (!m_read) {
    tryRead();
    if (!m_read && m_waitingUnwritten) writeWaiting();
  } else if (!m_pending.empty()) {
    writePending();
  } else if (m_health.state != State::Ready && ready()) {
    fine();
  }
  if (retryNeeded()) scheduleRetry();
}

// ---- Reading ----

void BasketStore::tryRead() {
  finishReplacement();
  std::map<std::string, Stored> records;
  std::string problem;
  // Only the first try holds the main thread a moment, for a write of another program to end;
  // the retry clock spaces the others.
  switch (openAndRead(records, problem, m_fault.holds() ? 0 : kTryWait)) {
    case Opened::Ready:
      m_records = std::move(records);
      break;
    case Opened::ReadOnly:
      m_records = std::move(records);
      replace("cannot be written");
      break;
    case Opened::Unreadable:
      // No store: its records cannot be read, and nothing is written over it.
      setAside(problem);
      break;
    case Opened::NotNow:
      if (!fileExists(path())) {
        // Nothing to read, and nothing can be made yet (the data folder cannot be written).
        trouble(State::Unusable, kNoStoreTrouble,
                "the basket store " + path() + " cannot be made (" + problem +
                    "): orders wait until it can be written, tried again every few seconds");
        break;
      }
      if (unopenableTooLong()) {
        if (!setAside(problem)) return;
        break;
      }
      trouble(State::Reading, kUnopenableTrouble,
              "the basket store " + path() + " cannot be opened (" + problem + "): tried again for " +
                  std::to_string(static_cast<int>(kSetAsideAfter)) + " s before a new store takes its place");
      return;
    case Opened::Busy:
      // Nothing is read, so nothing may be written over it: the guest waits, and the file is
      // never set aside.
      trouble(State::Held, kHeldTrouble,
              "the basket store " + path() + " is held by another program (" + problem +
                  "): it is read as soon as it is free, tried again every few seconds");
      return;
  }
  m_read = true;
  if (m_db) {
    takeBackEarlierRecords();
    fine();
  }
  // The records saved before this were kept beside the store: the rooms' records take them up as
  // they are written next (RoomBaskets writes every basket it held meanwhile).
  if (!m_waiting.empty() && fileExists(waitingPath()))
    for (const auto& entry : m_waiting) m_waitingRooms.insert(entry.first);
  changed();
}

bool BasketStore::unopenableTooLong() {
  const double now = core::Clock::now();
  if (m_unopenableTries++ == 0) m_unopenableSince = now;
  return m_unopenableTries >= 3 && now - m_unopenableSince >= kSetAsideAfter;
}

bool BasketStore::setUp(SQLDatabase& db, std::string& problem) {
  // The journal mode WAL with synchronous NORMAL makes a plain save cost a write to the log, no
  // flush; a synced save turns synchronous to FULL for its commit. The log is copied into the file
  // by the checkpoints of checkpointLater, never by a save.
  const std::optional<std::string> mode = firstText(db, "PRAGMA journal_mode=WAL");
  if (mode != "wal") {
    problem = mode ? "it is not a database it can write" : "it cannot be read";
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
  struct stat st {};
  if (existed && ::stat(path().c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    problem = "it is not a file";
    m_failure = {SQLITE_CANTOPEN, problem};
    return Opened::NotNow;
  }
  auto db = SQLDatabase::databaseWithPath(path());
  if (!db->open()) {
    problem = "it cannot be opened";
    if (existed && ::access(path().c_str(), R_OK) != 0) problem += ": " + std::string(std::strerror(errno));
    m_failure = {db->lastErrorCode() ? db->lastErrorCode() : SQLITE_CANTOPEN, problem};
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
      rollBack(*db);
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
    if (!moved) {
      rollBack(*db);
      return fail("the record of room \"" + room + "\", which is not JSON, cannot be kept aside");
    }
    KT_LOG("the basket record of room %s in %s is not JSON: kept aside as %s.unreadable", room.c_str(),
           path().c_str(), room.c_str());
  }
  // From now on a save waits only briefly for another program's write.
  waitForLocks(*db, kWriteWait);
  if (::stat(path().c_str(), &st) == 0) m_file = {st.st_dev, st.st_ino};
  m_unopenableTries = 0;
  m_unopenableSince = 0;
  m_db = std::move(db);
  return Opened::Ready;
}

void BasketStore::takeBackEarlierRecords() {
  if (!m_db || m_tookBack) return;
  m_tookBack = true;
  readBackSetAside();
  takeWaiting();
}

void BasketStore::readBackSetAside() {
  std::vector<std::string> files;
  for (const char* suffix : kSetAside)
    for (std::string& file : filesBeside(path(), suffix)) {
      // Not the journal files of a file set aside, nor one read back whole already.
      const bool companion = std::any_of(std::begin(kCompanions), std::end(kCompanions),
                                         [&](const char* c) { return file.ends_with(c); });
      struct stat st {};
      if (!companion && !file.ends_with(".read") && !file.ends_with(".tmp") && ::stat(file.c_str(), &st) == 0 &&
          S_ISREG(st.st_mode))
        files.push_back(std::move(file));
    }
  for (const std::string& file : files) {
    auto aside = SQLDatabase::databaseWithPath(file);
    if (!aside->openWithFlags(SQLITE_OPEN_READONLY)) continue;
    aside->setBusyRetryTimeout(1);
    std::vector<std::pair<std::string, Stored>> taken;
    std::vector<std::string> joined;
    size_t left = 0;
    bool read = false;
    if (auto rows = aside->executeQuery("SELECT room, record FROM basket")) {
      read = true;
      while (rows->next()) {
        const std::optional<std::string> room = rows->stringForColumnIndex(0);
        std::optional<std::string> text = rows->stringForColumnIndex(1);
        if (!room || !text || room->ends_with(".unreadable") || room->starts_with("#")) continue;
        std::optional<core::Value> value = core::Json::parse(*text);
        if (!value) continue;
        const auto live = m_records.find(*room);
        if (live == m_records.end() || isEmptyBasket(live->second.value)) {
          taken.emplace_back(*room, Stored{std::move(*text), std::move(*value)});
          continue;
        }
        if (isEmptyBasket(*value)) continue;
        // The room's basket is in use: the lines kept are shown beside its own, and an order of
        // theirs is looked up, unless the basket has an order of its own.
        std::optional<core::Value> both = joinRecords(live->second.value, *value);
        std::optional<std::string> bothText = both ? core::Json::serialize(*both) : std::nullopt;
        if (!bothText) {
          ++left;
          continue;
        }
        joined.push_back(*room);
        taken.emplace_back(*room, Stored{std::move(*bothText), std::move(*both)});
      }
      read = read && !aside->hadError();
    }
    aside->close();
    if (!read || (taken.empty() && left == 0)) continue;
    bool written = m_db->executeUpdate("PRAGMA synchronous=FULL") && m_db->beginTransaction();
    for (const auto& [room, stored] : taken)
      written = written && m_db->executeUpdate("INSERT OR REPLACE INTO basket (room, record) VALUES (?, ?)", room,
                                               stored.text);
    written = written && m_db->commit();
    if (!written) rollBack(*m_db);
    m_db->executeUpdate("PRAGMA synchronous=NORMAL");
    if (!written) {
      KT_LOG("the basket records of %s could not be read back: tried again at the next start", file.c_str());
      continue;
    }
    for (auto& [room, stored] : taken) {
      if (std::find(joined.begin(), joined.end(), room) != joined.end()) {
        KT_LOG("room %s: the basket lines kept in %s are read back beside the basket's own%s", room.c_str(),
               file.c_str(), holdsOrder(stored.value) ? ", with their order" : "");
      } else {
        KT_LOG("room %s: the basket record kept in %s is read back", room.c_str(), file.c_str());
      }
      m_records[room] = std::move(stored);
    }
    if (left > 0) {
      KT_LOG("%s holds %zu basket records of rooms whose baskets have an order of their own: it stays as it is",
             file.c_str(), left);
      continue;
    }
    // Every record it held is in the store: it is not read again.
    std::error_code error;
    for (const char* companion : kCompanions) std::filesystem::remove(file + companion, error);
    std::filesystem::rename(file, file + ".read", error);
  }
}

void BasketStore::takeWaiting() {
  std::set<std::string> present;
  for (const std::string& file : filesBeside(path(), kWaiting)) {
    if (file.ends_with(".tmp")) continue;
    const std::string run = std::filesystem::path(file).filename().string().substr(
        std::filesystem::path(path()).filename().string().size() + std::strlen(kWaiting));
    present.insert(run);
    if (run == m_run) continue;
    const std::optional<std::string> text = readWhole(file);
    const std::optional<core::Value> kept = text ? core::Json::parse(*text) : std::nullopt;
    if (!kept || !(*kept)["rooms"].isDictionary()) {
      KT_LOG("%s cannot be read: it stays as it is", file.c_str());
      continue;
    }
    // Rooms whose records took this file's up already (a stop came before it was removed).
    const std::string markKey = kWaitingMark + run;
    core::Value mark = core::Value::Array{};
    if (const auto found = m_records.find(markKey); found != m_records.end() && found->second.value.isArray())
      mark = found->second.value;
    const auto marked = [&mark](const std::string& room) {
      for (size_t i = 0; i < mark.size(); ++i)
        if (mark.at(i).isString() && mark.at(i).stringValue() == room) return true;
      return false;
    };
    std::vector<std::pair<std::string, Stored>> taken;
    size_t left = 0;
    for (const auto& [room, record] : *(*kept)["rooms"].asDictionary()) {
      if (marked(room)) continue;
      const auto live = m_records.find(room);
      std::optional<core::Value> joined = joinRecords(live == m_records.end() ? core::Value() : live->second.value,
                                                      record);
      std::optional<std::string> joinedText = joined ? core::Json::serialize(*joined) : std::nullopt;
      if (!joinedText) {
        ++left;
        continue;
      }
      taken.emplace_back(room, Stored{std::move(*joinedText), std::move(*joined)});
      mark.append(core::Value(room));
    }
    const std::optional<std::string> markText = core::Json::serialize(mark);
    if (!taken.empty() && markText) {
      bool written = m_db->executeUpdate("PRAGMA synchronous=FULL") && m_db->beginTransaction();
      for (const auto& [room, stored] : taken)
        written = written && m_db->executeUpdate("INSERT OR REPLACE INTO basket (room, record) VALUES (?, ?)", room,
                                                 stored.text);
      written = written && m_db->executeUpdate("INSERT OR REPLACE INTO basket (room, record) VALUES (?, ?)", markKey,
                                               *markText);
      written = written && m_db->commit();
      if (!written) rollBack(*m_db);
      m_db->executeUpdate("PRAGMA synchronous=NORMAL");
      if (!written) {
        KT_LOG("the basket lines kept in %s could not be taken into the store: tried again at the next start",
               file.c_str());
        continue;
      }
      for (auto& [room, stored] : taken) {
        KT_LOG("room %s: the basket lines put in while the store could not be read are back (%s)", room.c_str(),
               file.c_str());
        m_records[room] = std::move(stored);
      }
      m_records[markKey] = Stored{*markText, mark};
    }
    if (left > 0) {
      KT_LOG("%s holds %zu basket records that cannot be added to their rooms': it stays as it is", file.c_str(), left);
      continue;
    }
    if (::unlink(file.c_str()) == 0) syncFolderOf(file);
  }
  // The marks of files gone are no longer needed.
  std::vector<std::string> stale;
  for (const auto& entry : m_records)
    if (entry.first.starts_with(kWaitingMark) && !present.count(entry.first.substr(std::strlen(kWaitingMark))))
      stale.push_back(entry.first);
  if (stale.empty()) return;
  bool removed = m_db->beginTransaction();
  for (const std::string& key : stale)
    removed = removed && m_db->executeUpdate("DELETE FROM basket WHERE room = ?", key);
  removed = removed && m_db->commit();
  if (!removed) {
    rollBack(*m_db);
    return;
  }
  for (const std::string& key : stale) m_records.erase(key);
}

bool BasketStore::writeWaiting() {
  core::Value::Dictionary rooms;
  for (const auto& [room, stored] : m_waiting) rooms[room] = stored.value;
  const std::optional<std::string> text =
      core::Json::serialize(core::Value(core::Value::Dictionary{{"rooms", core::Value(std::move(rooms))}}));
  std::string problem = "its records cannot be written as JSON";
  if (text && writeWhole(waitingPath(), *text, problem)) {
    m_waitingUnwritten = false;
    return true;
  }
  m_waitingUnwritten = true;
  trouble(std::nullopt, kWaitingTrouble,
          "the basket lines put in while the basket store cannot be read are not kept beside it in " + waitingPath() +
              " (" + problem + "): tried again every few seconds");
  return false;
}

// ---- Writing ----

bool BasketStore::ready() {
  if (!isRead()) return false;
  // Another program holds the data folder (made again since this one took it): nothing of this
  // program may go into its files, the store's included.
  if (!StartChecks::holdsDataFolder()) {
    closeFile();
    trouble(State::Held, kHeldFolderTrouble,
            "the basket store " + path() +
                " is not written: another program holds its data folder; tried again every few seconds");
    return false;
  }
  if (m_db) {
    struct stat st {};
    if (::stat(path().c_str(), &st) == 0 && FileId{st.st_dev, st.st_ino} == m_file) return true;
    // Its folder was removed (and made again), or the file was moved: the next start reads the
    // file at the path, so the records go there.
    KT_LOG("the basket store %s is no longer the file it had open: its records are written into the file at its path",
           path().c_str());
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
      if (!setAside(problem)) return false;
      break;
    case Opened::Busy:
      trouble(State::Held, kHeldTrouble,
              "the basket store " + path() + " is held by another program (" + problem +
                  "): nothing is written until it is free, tried again every few seconds");
      return false;
    case Opened::NotNow:
      if (!fileExists(path())) {
        trouble(State::Unusable, kNoStoreTrouble,
                "the basket store " + path() + " cannot be made (" + problem +
                    "): orders wait until it can be written, tried again every few seconds");
        return false;
      }
      if (unopenableTooLong()) {
        there.clear();
        if (!setAside(problem)) return false;
        break;
      }
      trouble(State::Failing, kUnopenableTrouble,
              "the basket store " + path() + " cannot be opened (" + problem + "): tried again for " +
                  std::to_string(static_cast<int>(kSetAsideAfter)) + " s before a new store takes its place");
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
  if (!stale.empty()) {
    bool written = m_db->executeUpdate("PRAGMA synchronous=FULL") && m_db->beginTransaction();
    for (const auto* entry : stale)
      written = written && m_db->executeUpdate("INSERT OR REPLACE INTO basket (room, record) VALUES (?, ?)",
                                               entry->first, entry->second.text);
    written = written && m_db->commit();
    if (!written) {
      m_failure = {m_db->lastErrorCode(), m_db->lastErrorMessage()};
      rollBack(*m_db);
      closeFile();
      const int code = m_failure.code & 0xff;
      trouble(isBusy(code) ? State::Held : State::Failing, isBusy(code) ? kHeldTrouble : code,
              "the basket store " + path() + " was opened again but its records cannot be written (" +
                  m_failure.message + "): tried again every few seconds");
      return false;
    }
    m_db->executeUpdate("PRAGMA synchronous=NORMAL");
    KT_LOG("the basket store %s was opened again and holds its %zu records", path().c_str(), m_records.size());
  }
  takeBackEarlierRecords();
  return true;
}

std::optional<std::string> BasketStore::moveAside(const std::string& suffix) {
  // A checkpoint running meanwhile could open the moved file with the new one's shared-memory
  // file beside it: two mappings of one file in this process, one of which may cut it short under
  // the other. Checkpoints are asked for on this thread only, so none starts before the move ends.
  waitForCheckpoints();
  const std::string file = path();
  // An older file set aside under the name keeps it: its records are still to be read back.
  std::string aside = file + suffix;
  for (int n = 2; fileExists(aside); ++n) aside = file + suffix + "-" + std::to_string(n);
  // The companions go with the file they belong to, under the names SQLite looks for beside the
  // new one; stale ones under the new name are removed first, so none is paired with the wrong file.
  std::error_code error;
  for (const char* companion : kCompanions) std::filesystem::remove(aside + companion, error);
  if (std::rename(file.c_str(), aside.c_str()) != 0) return std::nullopt;
  for (const char* companion : kCompanions) {
    if (!fileExists(file + companion)) continue;
    if (std::rename((file + companion).c_str(), (aside + companion).c_str()) != 0)
      std::filesystem::remove(file + companion, error);
  }
  syncFolderOf(file);
  return aside;
}

bool BasketStore::setAside(const std::string& problem) {
  closeFile();
  m_unopenableTries = 0;
  m_unopenableSince = 0;
  const std::optional<std::string> aside = moveAside(".unreadable");
  if (!aside) {
    trouble(State::Unusable, kNotSetAsideTrouble,
            "the basket store " + path() + " can be neither read (" + problem + ") nor set aside (" +
                std::strerror(errno) + "): orders wait until it can be, tried again every few seconds");
    return false;
  }
  std::map<std::string, Stored> fresh;
  std::string why;
  if (openAndRead(fresh, why, kWriteWait) != Opened::Ready) {
    trouble(State::Unusable, kNoStoreTrouble,
            "the basket store could not be read (" + problem + ") and was moved to " + *aside +
                ", but no new one can be made (" + why +
                "): orders wait until it can be, tried again every few seconds");
    return false;
  }
  fine("the basket store could not be read (" + problem + "): set aside as " + *aside + ", and a new one made");
  return true;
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
  // A folder that takes no new file (a read-only file system, no right to write it): no store
  // can be written at all until it does.
  const int probe = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (probe < 0) {
    trouble(State::Unusable, kReplaceTrouble,
            "the basket store " + file + " " + why + ", and no new file can be made beside it (" +
                std::strerror(errno) + "): orders wait until one can be, tried again every few seconds");
    return false;
  }
  ::close(probe);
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
      rollBack(*db);
    }
    db->close();
    if (!written) {
      removeWithCompanions(made);
      trouble(State::Replacing, kReplaceTrouble,
              "the basket store " + file + " " + why + ", and the new file made beside it cannot be written (" +
                  problem + "): tried again every few seconds");
      return false;
    }
  }
  // From here a stop leaves the new file as basket.sqlite.new, which the next start finishes.
  if (std::rename(made.c_str(), (file + ".new").c_str()) != 0) {
    const std::string error = std::strerror(errno);
    removeWithCompanions(made);
    trouble(State::Replacing, kReplaceTrouble,
            "the basket store " + file + " " + why + ", and the new file cannot be put in its place (" + error +
                "): tried again every few seconds");
    return false;
  }
  syncFolderOf(file);
  // The old file's log is removed as the new one takes its place.
  for (const char* companion : kCompanions) {
    std::error_code error;
    std::filesystem::remove(file + companion, error);
  }
  if (std::rename((file + ".new").c_str(), file.c_str()) == 0) syncFolderOf(file);
  std::map<std::string, Stored> check;
  if (openAndRead(check, problem, kWriteWait) != Opened::Ready) {
    closeFile();
    trouble(State::Replacing, kReplaceTrouble,
            "the basket store " + file + " " + why + ": replaced by a new file, which cannot be opened (" + problem +
                "): tried again every few seconds");
    return false;
  }
  fine("the basket store " + file + " " + why + ": replaced by a new file holding its " +
       std::to_string(m_records.size()) + " records");
  return true;
}

bool BasketStore::write(const std::string& room, const std::string& text, Durability durability) {
  const bool synced = durability == Durability::Synced;
  // The records kept beside the store before it was read are marked taken with the room's.
  const bool marks = m_waitingRooms.count(room) && !m_waitingTaken.count(room);
  core::Value mark = core::Value::Array{};
  if (marks) {
    for (const std::string& taken : m_waitingTaken) mark.append(core::Value(taken));
    mark.append(core::Value(room));
  }
  const std::optional<std::string> markText = marks ? core::Json::serialize(mark) : std::nullopt;
  // In WAL mode a FULL commit flushes the log, and with it every commit before it, to the disk.
  bool written = !synced || m_db->executeUpdate("PRAGMA synchronous=FULL");
  written = written && m_db->beginTransaction() &&
            m_db->executeUpdate("INSERT OR REPLACE INTO basket (room, record) VALUES (?, ?)", room, text) &&
            (!markText || m_db->executeUpdate("INSERT OR REPLACE INTO basket (room, record) VALUES (?, ?)",
                                              kWaitingMark + m_run, *markText)) &&
            m_db->commit();
  if (!written) {
    // The failure is kept for the caller to read: the rollback's own result would replace it.
    m_failure = {m_db->lastErrorCode(), m_db->lastErrorMessage()};
    rollBack(*m_db);
  }
  if (synced) m_db->executeUpdate("PRAGMA synchronous=NORMAL");
  if (written && markText) {
    m_records[kWaitingMark + m_run] = Stored{*markText, mark};
    m_waitingTaken.insert(room);
    if (std::includes(m_waitingTaken.begin(), m_waitingTaken.end(), m_waitingRooms.begin(), m_waitingRooms.end())) {
      // Every room's record holds what was kept beside the store: the file is no longer needed.
      if (::unlink(waitingPath().c_str()) == 0) syncFolderOf(waitingPath());
      m_waiting.clear();
      m_waitingRooms.clear();
      m_waitingTaken.clear();
    }
  }
  return written;
}

bool BasketStore::writeNow(const std::string& room, const std::string& text, Durability durability) {
  if (!ready()) return false;
  bool written = write(room, text, durability);
  if (!written && fileCannotBeWritten(m_failure.code & 0xff)) {
    // The file cannot be written in place any more (made read-only): a new one holding the
    // records takes its place, and the record goes there.
    if (!replace("cannot be written (" + m_failure.message + ")")) return false;
    written = write(room, text, durability);
  }
  if (written) return true;
  const int code = m_failure.code & 0xff;
  // An I/O error is a failed save, not a reason to move the file: the connection is opened
  // afresh at the next try, which brings the file up to the records.
  if (m_db && connectionSuspect(code)) closeFile();
  if (isBusy(code)) {
    trouble(State::Held, kHeldTrouble,
            "the basket of room " + room + " was not saved: another program holds the basket store (" +
                m_failure.message + "); tried again every few seconds");
  } else {
    trouble(State::Failing, code,
            "the basket of room " + room + " was not saved: " + m_failure.message + "; tried again every few seconds");
  }
  return false;
}

void BasketStore::writePending() {
  while (!m_pending.empty()) {
    const auto next = m_pending.begin();
    const std::string room = next->first;
    Stored stored = next->second;
    if (!writeNow(room, stored.text, Durability::Lazy)) return;
    m_pending.erase(room);
    m_records[room] = std::move(stored);
    fine();
    checkpointLater();
  }
}

bool BasketStore::save(const std::string& room, const core::Value& record, Durability durability) {
  std::optional<std::string> text;
  core::Error error;
  if (record.isDictionary() || record.isArray()) text = core::Json::serialize(record, &error);
  if (!text) {
    if (!std::exchange(m_saidEncoding, true))
      KT_LOG("the basket of room %s was not saved: its record cannot be written as JSON (%s)", room.c_str(),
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
      if (!m_waiting.empty()) return writeWaiting();
      if (::unlink(waitingPath().c_str()) != 0 && errno != ENOENT) return writeWaiting();
      syncFolderOf(waitingPath());
      m_waitingUnwritten = false;
      return true;
    }
    m_waiting[room] = Stored{std::move(*text), record};
    return writeWaiting();
  }
  const auto stored = m_records.find(room);
  if (durability == Durability::Lazy && stored != m_records.end() && stored->second.text == *text &&
      !(m_waitingRooms.count(room) && !m_waitingTaken.count(room))) {
    m_pending.erase(room);
    return true;
  }
  if (!writeNow(room, *text, durability)) {
    // Tried again on the retry clock, as it stands at the room's last save.
    if (durability == Durability::Lazy) m_pending[room] = Stored{std::move(*text), record};
    return false;
  }
  m_pending.erase(room);
  m_records[room] = Stored{std::move(*text), record};
  fine();
  checkpointLater();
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

void BasketStore::keepAside(const std::string& room) {
  if (!isRead()) return;
  m_pending.erase(room);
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
    rollBack(*m_db);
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
    // The serial queue's own: a checkpoint failing for a while is said as it starts and ends.
    static auto* fault = new core::LastingFault("checkpoints of the basket store");
    // A checkpoint flushes the log to the disk, copies it into the file and flushes that, on a
    // connection of its own; it never waits for a save, nor a save for it. A file gone meanwhile
    // (set aside) needs nothing.
    if (!fileExists(file)) return;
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
