#include "db/SQLFaultLog.h"

#include <sqlite3.h>

#include "platform/core/LastingFault.h"

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace kt {
namespace {

// One file's trouble: the lasting fault, and what failed since it began.
struct FileFaults {
  explicit FileFaults(const std::string& path) : fault("the database " + path) {}
  core::LastingFault fault;
  std::set<std::string, std::less<>> failed;
  // A failure was met here since the last failedOutside(): that try is counted already.
  bool metSinceOutside = false;
};

// Every file that failed in this process. Never destroyed (background queues log through it up
// to the process's end); an entry, once made, stays. Its faults are met and ended under the lock.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<FileFaults>, std::less<>> files;
  // Files whose trouble holds: while none does, a success costs one load.
  std::atomic<int> failing{0};
};

Registry& registry() {
  static auto* instance = new Registry;
  return *instance;
}

// What a technician checks, said after the first line of each kind: the folder that holds the
// file, or the program holding it. Nothing for a database in memory.
std::string whatToCheck(const std::string& path, int code) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return "; check which other program holds it";
  return "; check the free space and the permissions of the folder " + path.substr(0, slash + 1);
}

}  // namespace

void SQLFaultLog::met(const std::string& path, std::string_view what, int code, const std::string& line) {
  Registry& r = registry();
  // A kind is what failed and how; the lasting fault says each kind's first line. What failed and
  // the fault's line are decided under one lock, so that a success met meanwhile on another
  // thread cannot end the fault between the two.
  const int kind = static_cast<int>(std::hash<std::string_view>{}(what) ^ (static_cast<size_t>(code) * 0x9e3779b9u));
  std::lock_guard lock(r.mutex);
  auto it = r.files.find(path);
  if (it == r.files.end()) it = r.files.emplace(path, std::make_unique<FileFaults>(path)).first;
  FileFaults& file = *it->second;
  if (file.failed.empty()) r.failing.fetch_add(1);
  file.failed.emplace(what);
  file.metSinceOutside = true;
  file.fault.met(kind, line + whatToCheck(path, code));
}

void SQLFaultLog::failedOutside(const std::string& path) {
  Registry& r = registry();
  if (r.failing.load() == 0) return;
  std::lock_guard lock(r.mutex);
  auto it = r.files.find(path);
  if (it == r.files.end() || it->second->failed.empty()) return;
  FileFaults& file = *it->second;
  if (!std::exchange(file.metSinceOutside, false)) file.fault.counted();
}

void SQLFaultLog::worked(const std::string& path, std::string_view what) {
  Registry& r = registry();
  if (r.failing.load() == 0) return;
  std::lock_guard lock(r.mutex);
  auto it = r.files.find(path);
  if (it == r.files.end()) return;
  FileFaults& file = *it->second;
  if (!file.failed.contains(what)) return;
  file.failed.clear();
  r.failing.fetch_sub(1);
  file.fault.ended();
}

std::string SQLFaultLog::lineOf(const char* function, int line, const char* format, ...) {
  char text[1024];
  int used = std::snprintf(text, sizeof text, "%s [Line %d] ", function, line);
  if (used < 0 || static_cast<size_t>(used) >= sizeof text) used = 0;
  va_list args;
  va_start(args, format);
  std::vsnprintf(text + used, sizeof text - static_cast<size_t>(used), format, args);
  va_end(args);
  return text;
}

bool SQLFaultLog::anyFailing() { return registry().failing.load() != 0; }

std::string SQLFaultLog::formOf(std::string_view sql) {
  std::string form;
  form.reserve(sql.size());
  for (size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (c == '\'') {
      // A quoted text, its doubled quotes included.
      size_t end = i + 1;
      for (; end < sql.size(); ++end) {
        if (sql[end] != '\'') continue;
        if (end + 1 < sql.size() && sql[end + 1] == '\'') {
          ++end;
          continue;
        }
        break;
      }
      form += '?';
      i = end + 1;
      continue;
    }
    const bool inName = !form.empty() && (std::isalnum(static_cast<unsigned char>(form.back())) || form.back() == '_');
    if (std::isdigit(static_cast<unsigned char>(c)) && !inName) {
      while (i < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '.')) ++i;
      form += '?';
      continue;
    }
    form += c;
    ++i;
  }
  return form;
}

}  // namespace kt
