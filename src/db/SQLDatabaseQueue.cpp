/*
 * Runs database work one job at a time on a serial queue that belongs to one SQLite connection,
 * and gives each job that connection. run() is the only way in. It refuses calls made from work
 * already on this queue and keeps the object alive until the job ends. close() drops the
 * connection inside a job, and the next database() call inside a job reopens it from the current
 * path. Savepoint names come from a counter shared by every queue in the process.
 */
#include "db/SQLDatabaseQueue.h"

#include "db/SQLDatabase.h"
#include "db/SQLDatabaseWork.h"
#include "db/SQLFaultLog.h"
#include "platform/core/Log.h"
#include "platform/core/Queue.h"

#include <atomic>
#include <cstdio>

namespace kt {

namespace {

// Shared by all queues, so each inSavePoint gets a fresh name, e.g. savePoint0 and then
// savePoint1, even when savepoints are nested or run on different queues.
std::atomic<long> g_savePointCounter{0};

std::shared_ptr<SQLDatabase> openDatabase(const std::string& path) {
  auto db = SQLDatabase::databaseWithPath(path);
  if (!db || !db->open()) return nullptr;
  return db;
}

}  // namespace

std::shared_ptr<SQLDatabaseQueue> SQLDatabaseQueue::databaseQueueWithPath(const std::string& path) {
  auto db = openDatabase(path);
  if (!db) {
    SQLFaultLog::met(
        path, "open", -1,
        SQLFaultLog::lineOf(__func__, __LINE__, "Could not create database queue for path %s", path.c_str()));
    return nullptr;
  }
  return std::make_shared<SQLDatabaseQueue>(Key{}, path, std::move(db));
}

SQLDatabaseQueue::SQLDatabaseQueue(Key, std::string path, std::shared_ptr<SQLDatabase> db)
    : m_path(std::move(path)), m_db(std::move(db)) {
  char label[64];
  // The object's address makes each queue's label distinct from the labels of other live queues.
  std::snprintf(label, sizeof label, "db.queue.%p", static_cast<void*>(this));
  m_queue = core::Queue::createSerial(label);
}

SQLDatabaseQueue::~SQLDatabaseQueue() = default;

std::string SQLDatabaseQueue::path() const {
  std::lock_guard lock(m_pathMutex);
  return m_path;
}

void SQLDatabaseQueue::setPath(const std::string& path) {
  std::lock_guard lock(m_pathMutex);
  m_path = path;
}

bool SQLDatabaseQueue::run(const char* caller, const std::function<void()>& work) {
  // A sync onto this queue from work already running on it would wait for itself forever, so the
  // call is refused and the caller gets false.
  if (m_queue->isCurrent()) {
    KT_LOG_WARN("%s refused: called from inside work already running on this database queue", caller);
    return false;
  }
  auto self = shared_from_this();  // alive until the work is done
  m_queue->sync(work);
  return true;
}

SQLDatabase* SQLDatabaseQueue::database() {
  if (!m_db) {
    // This happens after close(), or after an earlier reopen failed. On failure m_db stays null,
    // so the next call tries to open again.
    m_db = openDatabase(path());
    // Said with the open's own failure, once while it lasts.
    if (!m_db)
      SQLFaultLog::met(path(), "open", -1,
                       SQLFaultLog::lineOf(__func__, __LINE__, "SQLDatabaseQueue could not reopen database for path %s",
                                           path().c_str()));
  }
  return m_db.get();
}

void SQLDatabaseQueue::close() {
  run(__func__, [this] {
    if (m_db) m_db->close();
    m_db.reset();
  });
}

bool SQLDatabaseQueue::inDatabase(const Block& block) {
  return run(__func__, [&] {
    // This can be null when reopening failed, and the block is still called with it.
    SQLDatabase* db = database();
    block(db);
    if (db && db->hasOpenResultSets())
      KT_LOG("Warning: there is at least one open result set around after performing [SQLDatabaseQueue inDatabase:]");
  });
}

bool SQLDatabaseQueue::beginTransaction(bool deferred, const RollbackBlock& block) {
  return run(__func__, [&] { runTransaction(database(), deferred, block); });
}

std::optional<core::Error> SQLDatabaseQueue::inSavePoint(const RollbackBlock& block) {
  std::optional<core::Error> error;
  bool ran = run(__func__, [&] {
    error = runSavePoint(database(), "savePoint" + std::to_string(g_savePointCounter++), block);
  });
  // A refused run reports the refused error, so a caller never mistakes a skipped block for a
  // savepoint that succeeded.
  if (!ran) error = refusedError();
  return error;
}

}  // namespace kt
