#pragma once

#include <string>
#include <string_view>

namespace kt {

// The log of the failures met on each database file, said as lasting faults (core::LastingFault):
// a file whose disk fails, that is read-only, held by another program or cannot be opened fails at
// every try of whoever uses it, and each try may open a connection of its own, on any thread. So
// the failures are kept per file path for the whole process: a kind of failure (what failed, and
// SQLite's code) is said the first time it is met, the further ones are counted and summed up
// every few minutes, and one line says when the file works again: when something that failed in
// this trouble (the same statement, or an open) next succeeds. Other successes on the file (a
// statement that never failed) say nothing, so a file whose writes fail while its reads work is
// not said to work again at every read. Safe from any thread.
class SQLFaultLog {
 public:
  // `what` failed on the file at `path` with SQLite's `code`; `line` says it. `what` is an
  // operation ("open", "close") or a statement's form (formOf).
  static void met(const std::string& path, std::string_view what, int code, const std::string& line);
  // A try on the file at `path` failed before it reached the database (its owner's own check of
  // the file or its folder, on a disk that keeps failing): counted in the file's trouble while one
  // holds, so that its summaries and its end count every try, unless the try met a failure here
  // too (counted then already). Cheap while no file is failing.
  static void failedOutside(const std::string& path);
  // `what` succeeded on the file at `path`. Cheap while no file is failing.
  static void worked(const std::string& path, std::string_view what);
  // Whether any file's trouble holds: while none does, a success needs no worked().
  static bool anyFailing();

  // A line in KT_LOG's form ("<function> [Line <n>] ..."), printf-like.
  static std::string lineOf(const char* function, int line, const char* format, ...)
      __attribute__((format(printf, 3, 4)));

  // A statement's SQL text with its literals (quoted text, numbers) replaced by "?", so that the
  // same statement with other names or values ("savepoint 'p17'") counts as the same.
  static std::string formOf(std::string_view sql);
};

}  // namespace kt
