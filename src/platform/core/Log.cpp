#include "platform/core/Log.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace core {
namespace {

bool enabledIn(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::strcmp(v, "0") != 0;
}

struct LogState {
  std::mutex mutex;
  LogSink sink;
  bool opened = false;
};

// Read without a lock: by the lines said with system calls alone (in a signal handler, which
// must not make the state above), and by logWants on every line.
std::atomic<bool> s_toStderr{enabledIn("KT_LOG_STDERR")};
std::atomic<bool> s_debug{enabledIn("KT_LOG_DEBUG")};
std::atomic<bool> s_hasSink{false};

LogState& state() {
  static LogState* s = new LogState;  // never destroyed: logging may happen during exit
  return *s;
}

int priorityOf(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return LOG_DEBUG;
    case LogLevel::Info: return LOG_INFO;
    case LogLevel::Warning: return LOG_WARNING;
    case LogLevel::Error: return LOG_ERR;
  }
  return LOG_NOTICE;
}

// The decimal digits of `value` at `out`, at least `width` of them; their count.
size_t putNumber(char* out, unsigned long value, size_t width = 1) {
  char digits[24];
  size_t n = 0;
  do digits[n++] = static_cast<char>('0' + value % 10);
  while ((value /= 10) != 0 || n < width);
  for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

// The head of a line on standard error: "2026-05-01T18:02:03.456Z warning ", the time in UTC (a
// local time needs the time zone's files, which a signal handler may not read). Made with system
// calls alone. Its length; `out` holds 48 bytes.
size_t headOf(LogLevel level, char* out) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long long seconds = now.tv_sec;
  long long days = seconds / 86400;
  const long long inDay = seconds % 86400;
  // The civil date of a count of days since 1970-01-01 (proleptic Gregorian).
  days += 719468;
  const long long era = days / 146097;
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long mp = (5 * dayOfYear + 2) / 153;
  const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yearOfEra + era * 400 + (month <= 2);
  size_t at = 0;
  auto num = [&](long long v, size_t width) { at += putNumber(out + at, static_cast<unsigned long>(v), width); };
  auto put = [&](const char* text) {
    while (*text) out[at++] = *text++;
  };
  num(year, 4), put("-"), num(month, 2), put("-"), num(day, 2), put("T");
  num(inDay / 3600, 2), put(":"), num(inDay / 60 % 60, 2), put(":"), num(inDay % 60, 2), put(".");
  num(now.tv_nsec / 1000000, 3), put("Z "), put(nameOf(level)), put(" ");
  return at;
}

// An entry as one line: a line break inside its text (a request's "\r\n", a dump) is written as
// "\r" or "\n", so that every line on standard error and in the system log is an entry of its own,
// headed by its time and level, and a reader never takes a continuation for an entry.
bool isBreak(char c) { return c == '\n' || c == '\r'; }

const std::string& oneLine(const std::string& text, std::string& escaped) {
  if (std::none_of(text.begin(), text.end(), isBreak)) return text;
  escaped.reserve(text.size() + 8);
  for (const char c : text) {
    if (isBreak(c)) {
      escaped += '\\';
      escaped += c == '\n' ? 'n' : 'r';
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// What the program's libraries write themselves (fontconfig's "Fontconfig error: ...", which has
// no hook and writes to the process's standard error) is left as it comes: standard error is not
// turned into a pipe read back into this log. Such a pipe needs a thread that reads it for ever;
// the lines written with system calls alone (a signal handler's, the last words before _exit) would
// wait in it and be lost with the process, a reader held up (by this log's lock, or a full system
// log) would block every writer of standard error, the program's own included, and the children
// the program starts would inherit the pipe. The unit's journal keeps those lines, with its own
// time, beside ours.

// Lines go to the system log through syslog(3) with their priority and the tag "ktv-client":
// journald reads /dev/log and keeps both (what `journalctl -p` filters and `-t` names), a plain
// syslog daemon does as well where there is no journald, and the lines said with system calls
// alone (a signal handler's) reach the same socket the same way, so every line of the program is
// found in one place whatever the machine runs.
void writeLine(LogLevel level, const std::string& entry, bool toStderr) {
  LogState& s = state();
  std::string escaped;
  const std::string& line = oneLine(entry, escaped);
  const bool written = level != LogLevel::Debug || s_debug.load();
  LogSink sink;
  {
    std::lock_guard lock(s.mutex);
    if (!s.opened) {
      openlog("ktv-client", LOG_PID, LOG_USER);
      s.opened = true;
    }
    if (s_toStderr.load() && written) {
      char head[48];
      const size_t n = headOf(level, head);
      std::fprintf(stderr, "%.*s%s\n", static_cast<int>(n), head, line.c_str());
    } else if (toStderr) {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    sink = s.sink;
  }
  if (written) syslog(priorityOf(level), "%s", line.c_str());
  if (sink) sink(LogEntry{level, entry});
}

}  // namespace

const char* nameOf(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "?";
}

void logLine(LogLevel level, const std::string& line) { writeLine(level, line, false); }

void logNotice(const std::string& message) { writeLine(LogLevel::Warning, message, true); }

void logNotice(LogLevel level, const std::string& message) { writeLine(level, message, true); }

bool logWants(LogLevel level) {
  return level != LogLevel::Debug || s_debug.load() || s_hasSink.load();
}

void logFormat(LogLevel level, const char* format, ...) {
  if (!logWants(level)) return;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string line;
  if (n > 0) {
    line.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(line.data(), line.size(), format, args);
    line.resize(static_cast<size_t>(n));
  }
  va_end(args);
  logLine(level, line);
}

namespace {

// How long a line said with system calls waits for standard error to take it: a reader that
// stopped reading (a full pipe) must not hold the end of the process that says it.
constexpr int StderrWaitMilliseconds = 500;

// The whole of `text` to `fd`, through interruptions and short writes, as long as `fd` takes
// some of it within StderrWaitMilliseconds each time.
void writeAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, StderrWaitMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(p.revents & POLLOUT)) return;
    const ssize_t n = ::write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

}  // namespace

void logNoticeUnbuffered(std::initializer_list<std::string_view> parts) {
  // The system log's datagram: priority (user, warning), the program's name and process, the
  // line; on standard error with its time and level where the log goes there.
  char line[1280];
  size_t at = 0;
  // A line break in the message is written as "\n" or "\r" (oneLine), within the same bound.
  auto put = [&](std::string_view s) {
    for (const char c : s) {
      const bool escape = isBreak(c);
      if (at + (escape ? 2 : 1) > sizeof line - 1) break;
      if (escape) line[at++] = '\\';
      line[at++] = escape ? (c == '\n' ? 'n' : 'r') : c;
    }
  };
  put("<12>ktv-client[");
  at += putNumber(line + at, static_cast<unsigned long>(getpid()));
  put("]: ");
  const size_t message = at;
  for (std::string_view part : parts) put(part.substr(0, 1024 - std::min<size_t>(1024, at - message)));
  const size_t end = at;
  line[at++] = '\n';
  const int saved = errno;
  if (s_toStderr.load()) {
    char head[48];
    writeAll(STDERR_FILENO, head, headOf(LogLevel::Warning, head));
  }
  writeAll(STDERR_FILENO, line + message, at - message);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, "/dev/log", sizeof "/dev/log");
    ssize_t sent = ::sendto(fd, line, end, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    (void)sent;
    ::close(fd);
  }
  errno = saved;
}

void logNoticeAndExit(int status, std::initializer_list<std::string_view> parts) {
  logNoticeUnbuffered(parts);
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's _exit flushes the standard streams first, and waits for ever on standard
  // error's lock when the thread this end is for is stuck writing there (a reader that stopped).
  syscall(SYS_exit_group, status);
#endif
  _exit(status);
}

void setLogToStderr(bool enabled) { s_toStderr = enabled; }

bool logToStderr() { return s_toStderr.load(); }

void setLogDebug(bool enabled) { s_debug = enabled; }

LogSink setLogSink(LogSink sink) {
  std::lock_guard lock(state().mutex);
  std::swap(state().sink, sink);
  s_hasSink = state().sink != nullptr;
  return sink;
}

}  // namespace core
