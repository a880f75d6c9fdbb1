/*
 * Hands out connections to one database path, keeping a checked-in list and a checked-out list
 * under one lock. db() reuses the most recently returned connection, or makes a new one while the
 * maximum allows; the caller gives it back with pushDatabaseBackInPool. inDatabase,
 * beginTransaction and inSavePoint wrap that checkout and return around a block. The delegate may
 * refuse a connection as it is handed out, and releaseAllDatabases drops both lists.
 */
#include "db/SQLDatabasePool.h"

#include "db/SQLDatabase.h"
#include "db/SQLDatabaseWork.h"
#include "db/SQLFaultLog.h"
#include "platform/core/Log.h"

#include <algorithm>
#include <atomic>

namespace kt {

namespace {

// Numbers the pool's save-point names across every pool: savePoint0, savePoint1 and so on.
std::atomic<long> g_savePointCounter{0};

bool contains(const std::vector<std::shared_ptr<SQLDatabase>>& list, const std::shared_ptr<SQLDatabase>& db) {
  return std::find(list.begin(), list.end(), db) != list.end();
}

void erase(std::vector<std::shared_ptr<SQLDatabase>>& list, const std::shared_ptr<SQLDatabase>& db) {
  list.erase(std::remove(list.begin(), list.end(), db), list.end());
}

}  // namespace

std::shared_ptr<SQLDatabasePool> SQLDatabasePool::databasePoolWithPath(const std::string& path) {
  return std::make_shared<SQLDatabasePool>(path);
}

SQLDatabasePool::SQLDatabasePool(std::string path) : m_path(std::move(path)) {}

SQLDatabasePool::~SQLDatabasePool() = default;

// Runs the block while holding the pool's lock.
void SQLDatabasePool::executeLocked(const std::function<void()>& block) {
  std::lock_guard lock(m_lockQueue);
  block();
}

std::shared_ptr<SQLDatabase> SQLDatabasePool::db() {
  // The connection is checked out under the lock (so the limit holds across threads), then
  // opened and offered to the delegate outside it.
  std::shared_ptr<SQLDatabase> db;
  std::weak_ptr<SQLDatabasePoolDelegate> weakDelegate;
  {
    std::lock_guard lock(m_lockQueue);
    // The last returned connection comes out first.
    if (!m_databaseInPool.empty()) {
      db = m_databaseInPool.back();
      m_databaseInPool.pop_back();
    } else {
      std::size_t open = m_databaseInPool.size() + m_databaseOutPool.size();
      // A maximum of 0 means no limit. With a maximum of 2, two checked out and none checked in,
      // open is 2, so db() logs and answers null.
      if (m_maximumNumberOfDatabasesToCreate && open >= m_maximumNumberOfDatabasesToCreate) {
        KT_LOG_WARN("Maximum number of databases (%ld) has already been reached!", static_cast<long>(open));
        return nullptr;
      }
      db = SQLDatabase::databaseWithPath(m_path);
    }
    // Listed as checked out before it is opened, so other threads count it toward the maximum.
    m_databaseOutPool.push_back(db);
    weakDelegate = m_delegate;
  }

  if (!db->open()) {
    // Said with the open's own failure, once while it lasts.
    SQLFaultLog::met(
        path(), "open", -1,
        SQLFaultLog::lineOf(__func__, __LINE__, "Could not open up the database at path %s", path().c_str()));
    // A connection that failed to open or was refused leaves the checked-out list and is never
    // checked in.
    dropCheckedOut(db);
    return nullptr;
  }
  auto delegate = weakDelegate.lock();
  if (delegate && delegate->shouldAddDatabaseToPool && !delegate->shouldAddDatabaseToPool(*this, *db)) {
    db->close();
    dropCheckedOut(db);
    return nullptr;
  }
  return db;
}

void SQLDatabasePool::dropCheckedOut(const std::shared_ptr<SQLDatabase>& db) {
  std::lock_guard lock(m_lockQueue);
  erase(m_databaseOutPool, db);
}

void SQLDatabasePool::pushDatabaseBackInPool(const std::shared_ptr<SQLDatabase>& db) {
  if (!db) return;
  std::lock_guard lock(m_lockQueue);
  // Returning the same connection twice throws rather than listing it twice.
  if (contains(m_databaseInPool, db))
    throw SQLDatabasePoolException("Database already in pool",
                                   "The SQLDatabase being put back into the pool is already present in the pool");
  m_databaseInPool.push_back(db);
  erase(m_databaseOutPool, db);
}

std::size_t SQLDatabasePool::countOfCheckedInDatabases() {
  std::lock_guard lock(m_lockQueue);
  return m_databaseInPool.size();
}

std::size_t SQLDatabasePool::countOfCheckedOutDatabases() {
  std::lock_guard lock(m_lockQueue);
  return m_databaseOutPool.size();
}

std::size_t SQLDatabasePool::countOfOpenDatabases() {
  std::lock_guard lock(m_lockQueue);
  return m_databaseInPool.size() + m_databaseOutPool.size();
}

void SQLDatabasePool::releaseAllDatabases() {
  std::vector<std::shared_ptr<SQLDatabase>> out, in;
  {
    std::lock_guard lock(m_lockQueue);
    // Connections still held by callers stay alive; giving one back later lists it as checked in
    // again.
    out.swap(m_databaseOutPool);
    in.swap(m_databaseInPool);
  }
  // The connections close here, outside the lock, as the last references go.
}

void SQLDatabasePool::inDatabase(const Block& block) {
  auto db = this->db();
  block(db.get());
  pushDatabaseBackInPool(db);
}

void SQLDatabasePool::beginTransaction(bool deferred, const RollbackBlock& block) {
  auto db = this->db();
  runTransaction(db.get(), deferred, block);
  pushDatabaseBackInPool(db);
}

std::optional<core::Error> SQLDatabasePool::inSavePoint(const RollbackBlock& block) {
  // The name is taken before checkout, so a failed checkout still uses up a number.
  std::string name = "savePoint" + std::to_string(g_savePointCounter++);
  auto db = this->db();
  auto error = runSavePoint(db.get(), name, block);
  pushDatabaseBackInPool(db);
  return error;
}

// Copied under the lock, since setPath may change it; only connections made afterward use a new
// path.
std::string SQLDatabasePool::path() const {
  std::lock_guard lock(m_lockQueue);
  return m_path;
}

void SQLDatabasePool::setPath(const std::string& path) {
  std::lock_guard lock(m_lockQueue);
  m_path = path;
}

std::weak_ptr<SQLDatabasePoolDelegate> SQLDatabasePool::delegate() const {
  std::lock_guard lock(m_lockQueue);
  return m_delegate;
}

void SQLDatabasePool::setDelegate(std::weak_ptr<SQLDatabasePoolDelegate> delegate) {
  std::lock_guard lock(m_lockQueue);
  m_delegate = std::move(delegate);
}

std::size_t SQLDatabasePool::maximumNumberOfDatabasesToCreate() const {
  std::lock_guard lock(m_lockQueue);
  return m_maximumNumberOfDatabasesToCreate;
}

void SQLDatabasePool::setMaximumNumberOfDatabasesToCreate(std::size_t maximum) {
  std::lock_guard lock(m_lockQueue);
  m_maximumNumberOfDatabasesToCreate = maximum;
}

}  // namespace kt
