/*
 * Small helpers over an open SQLDatabase: fetching a first row, checking for tables and columns,
 * reading the schema and compiling SQL without running it. Each helper runs its SQL through the
 * connection's query path. The existence checks close their result set before returning, so the
 * statement is released at once. validateSQL alone works on the raw handle, keeping the busy rule
 * and the fault log itself.
 */
#include "db/SQLDatabaseAdditions.h"

#include "db/SQLFaultLog.h"
#include "platform/core/Log.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>

namespace kt::SQLDatabaseAdditions {

namespace {

// Lowercases byte by byte, so names are compared without regard to ASCII case.
std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

// Answers the result set already on its first row; null when the query failed or gave no rows, and
// the set is dropped then.
std::unique_ptr<SQLResultSet> firstRowForQuery(SQLDatabase& db, const std::string& sql,
                                               const std::vector<core::Value>& arguments) {
  auto resultSet = db.executeQueryWithArgumentsInArray(sql, arguments);
  if (!resultSet || !resultSet->next()) return nullptr;
  return resultSet;
}

// The lowered name is compared against lower(name), so "Users" finds a table named "USERS".
bool tableExists(SQLDatabase& db, const std::string& tableName) {
  auto resultSet = db.executeQuery("select [sql] from sqlite_master where [type] = 'table' and lower(name) = ?",
                                   lowercased(tableName));
  if (!resultSet) return false;
  bool found = resultSet->next();
  resultSet->close();
  return found;
}

// Rows from both the main and the temporary schema, leaving out SQLite's own objects; within one
// tbl_name, type descending puts 'table' rows before 'index' rows.
std::unique_ptr<SQLResultSet> getSchema(SQLDatabase& db) {
  return db.executeQuery(
      "SELECT type, name, tbl_name, rootpage, sql FROM (SELECT * FROM sqlite_master UNION ALL SELECT * FROM "
      "sqlite_temp_master) WHERE type != 'meta' AND name NOT LIKE 'sqlite_%' ORDER BY tbl_name, type DESC, name");
}

std::unique_ptr<SQLResultSet> getTableSchema(SQLDatabase& db, const std::string& tableName) {
  // The name goes into the text as it is (a pragma takes no bound parameter here).
  return db.executeQuery("PRAGMA table_info('" + tableName + "')");
}

// Scans the rows of table_info and stops at the first whose lowered "name" equals the lowered
// column; a missing name counts as "".
bool columnExists(SQLDatabase& db, const std::string& columnName, const std::string& tableName) {
  std::string column = lowercased(columnName);
  auto resultSet = getTableSchema(db, lowercased(tableName));
  if (!resultSet) return false;
  bool found = false;
  while (!found && resultSet->next()) found = lowercased(resultSet->stringForColumn("name").value_or("")) == column;
  resultSet->close();
  return found;
}

// Same check with the table given first.
bool columnExistsColumnName(SQLDatabase& db, const std::string& tableName, const std::string& columnName) {
  return columnExists(db, columnName, tableName);
}

// Compiles the SQL and finalizes it at once, so nothing is run; the error gets the connection's
// last code and message.
bool validateSQL(SQLDatabase& db, const std::string& sql, core::Error* error) {
  sqlite3* handle = db.sqliteHandle();
  if (!handle) {
    if (error)
      *error = core::Error::withDescription(core::Error::CoreDomain, SQLITE_MISUSE, "The database is not open.");
    return false;
  }
  sqlite3_stmt* statement = nullptr;
  int retries = 0;
  int rc = sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr);
  while (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
    if (!SQLDatabase::retryAfterBusy(retries, db.busyRetryTimeout())) {
      const std::string path = db.databasePath().value_or(":memory:");
      SQLFaultLog::met(path, "compile " + SQLFaultLog::formOf(sql), SQLITE_BUSY,
                       SQLFaultLog::lineOf(__func__, __LINE__, "Database busy (%s)", path.c_str()));
      break;
    }
    // A busy prepare may still leave a statement; it is finalized before the next try.
    sqlite3_finalize(statement);
    statement = nullptr;
    rc = sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr);
  }
  // Clears a lasting compile fault for this path and SQL form, checked only while some fault is
  // recorded.
  if (rc == SQLITE_OK && SQLFaultLog::anyFailing())
    SQLFaultLog::worked(db.databasePath().value_or(":memory:"), "compile " + SQLFaultLog::formOf(sql));
  if (rc != SQLITE_OK && error)
    *error = core::Error::withDescription(core::Error::CoreDomain, db.lastErrorCode(), db.lastErrorMessage());
  sqlite3_finalize(statement);
  return rc == SQLITE_OK;
}

}  // namespace kt::SQLDatabaseAdditions
