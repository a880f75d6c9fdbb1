#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace core {

// What a log line shows in place of a secret (a password, credentials, a keychain value): the
// log goes to standard error and the system log, where anyone on the machine may read it.
inline constexpr const char* kLogMask = "****";

// How much a line matters, as `journalctl -p` filters it:
// - Debug: the screens' diagnostics and dumps (replies, requests); written only with
//   KT_LOG_DEBUG=1 (a sink sees them always);
// - Info: a change of state (linked, bound, an order out, a look-up settled, started, stopped);
// - Warning: a fault begins or ends (the store failing, the room server away, a bill refused
//   again and again, the display gone);
// - Error: a guest's order or basket is at stake (an outcome unknown, a record kept aside).
// Lines at Info and above are one line each: one event, no dump.
enum class LogLevel { Debug, Info, Warning, Error };
// "debug", "info", "warning", "error".
const char* nameOf(LogLevel level);

// Writes one line at `level` to the system log and, when enabled, to standard error.
void logLine(LogLevel level, const std::string& line);

// A message for whoever started the program (the display is gone, no window opens): written to
// standard error once, as it stands (with its time and level where the log goes there too), and
// to the log; a warning unless said otherwise.
void logNotice(const std::string& message);
void logNotice(LogLevel level, const std::string& message);

// The same message, `parts` joined, written with nothing but system calls (at most 1 KiB of it):
// safe in a signal handler, and in a thread that must not take an allocator's lock while another
// may fork. To standard error and the system log as a warning, as logNotice writes it.
void logNoticeUnbuffered(std::initializer_list<std::string_view> parts);
// That message, then the end of the process with `status`, without its orderly stop (_exit).
[[noreturn]] void logNoticeAndExit(int status, std::initializer_list<std::string_view> parts);

// printf-style formatting into a line at `level`; not formatted at all when nothing would take it.
void logFormat(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Lines that start with the function name and the source line: "%s [Line %d] ...". KT_LOG is a
// diagnostic (debug); the others say a change of state, a fault, a guest's order at stake.
#define KT_LOG_AT(level, fmt, ...) \
  ::core::logFormat(level, "%s [Line %d] " fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define KT_LOG(fmt, ...) KT_LOG_AT(::core::LogLevel::Debug, fmt __VA_OPT__(, ) __VA_ARGS__)
#define KT_LOG_DEBUG(fmt, ...) KT_LOG_AT(::core::LogLevel::Debug, fmt __VA_OPT__(, ) __VA_ARGS__)
#define KT_LOG_INFO(fmt, ...) KT_LOG_AT(::core::LogLevel::Info, fmt __VA_OPT__(, ) __VA_ARGS__)
#define KT_LOG_WARN(fmt, ...) KT_LOG_AT(::core::LogLevel::Warning, fmt __VA_OPT__(, ) __VA_ARGS__)
#define KT_LOG_ERROR(fmt, ...) KT_LOG_AT(::core::LogLevel::Error, fmt __VA_OPT__(, ) __VA_ARGS__)

// Whether a line at `level` goes anywhere (a sink is set, or the level is written): a dump that
// costs to make is made only then.
bool logWants(LogLevel level);

// Standard error output is off by default; KT_LOG_STDERR=1 in the environment turns it on.
void setLogToStderr(bool enabled);
bool logToStderr();
// Debug lines are left out of the system log and standard error; KT_LOG_DEBUG=1 writes them.
void setLogDebug(bool enabled);

// A line as a sink sees it. It reads as its text, so a sink may take `const std::string&`.
struct LogEntry {
  LogLevel level = LogLevel::Debug;
  std::string text;
  operator const std::string&() const { return text; }
};

// Tests can see every line that is logged, debug lines too. Returns the previous sink; pass {} to
// remove.
using LogSink = std::function<void(const LogEntry&)>;
LogSink setLogSink(LogSink sink);

}  // namespace core
