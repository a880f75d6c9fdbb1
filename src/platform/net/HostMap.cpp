/*
 * Keeps a process-wide table that redirects host:port pairs to other host:port pairs. It is filled
 * on first use from the KT_HOST_MAP environment variable and changed by set, remove and clear.
 * Each public call takes the table mutex and loads the variable if that has not happened yet.
 * clear instead marks the table as loaded, so the variable is not read afterwards. Source hosts
 * are compared lowercased while targets are kept as given, and connectToEntries renders each entry
 * as host:port:host:port, with IPv6 hosts in brackets.
 */
#include "platform/net/HostMap.h"

#include "platform/core/Log.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace net {

namespace {

// Lowers byte by byte through unsigned char, so non-ASCII bytes are passed to tolower without a
// negative value.
std::string lowercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "host:port", with an IPv6 host in brackets; the port must be 1-65535.
bool splitHostPort(const std::string& text, std::string& host, int& port) {
  // Splits at the last colon, so an unbracketed IPv6 text such as ::1:80 gives host ::1 and port
  // 80. A tail of more than five characters is refused before parsing, which keeps port from
  // overflowing; for example, a:123456 fails.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size() || text.size() - colon > 6) return false;
  host = text.substr(0, colon);
  // Brackets are stripped only as a pair around at least one character: [::1]:443 gives ::1.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  port = 0;
  for (size_t i = colon + 1; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    port = port * 10 + (text[i] - '0');
  }
  // For example, 8080 passes while 0 and 70000 fail.
  return port > 0 && port <= 65535 && !host.empty();
}

// Trims spaces and tabs only; an all-blank text becomes empty.
std::string trim(const std::string& text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

struct Table {
  std::mutex mutex;
  std::vector<HostMap::Entry> entries;
  bool loaded = false;

  void loadLocked() {
    if (loaded) return;
    // Marked as loaded before parsing, so the variable is read once even if all of its items are
    // bad.
    loaded = true;
    if (const char* env = std::getenv("KT_HOST_MAP")) entries = HostMap::parse(env);
  }
};

// Never destroyed: session threads look hosts up while the process exits.
Table& table() {
  static Table* t = new Table;
  return *t;
}

std::string bracketed(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

std::vector<HostMap::Entry> HostMap::parse(const std::string& text) {
  std::vector<Entry> out;
  size_t start = 0;
  // start may reach size()+1, so a trailing item after the last comma is still visited, and an
  // empty text makes one pass that finds nothing.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string item = trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    start = comma == std::string::npos ? text.size() + 1 : comma + 1;
    if (item.empty()) continue;
    size_t eq = item.find('=');
    Entry entry;
    if (eq == std::string::npos || !splitHostPort(trim(item.substr(0, eq)), entry.host, entry.port) ||
        !splitHostPort(trim(item.substr(eq + 1)), entry.toHost, entry.toPort)) {
      KT_LOG_WARN("ignoring host map entry \"%s\"", item.c_str());
      continue;
    }
    // Only the source host is lowercased, matching the keys that set, remove and lookup build.
    entry.host = lowercase(entry.host);
    out.push_back(std::move(entry));
  }
  return out;
}

// Updates the first entry with the same lowercased host and port, the one lookup would return, and
// appends a new entry only when none matches.
void HostMap::set(const std::string& host, int port, const std::string& toHost, int toPort) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.loadLocked();
  std::string key = lowercase(host);
  for (Entry& e : t.entries) {
    if (e.host == key && e.port == port) {
      e.toHost = toHost;
      e.toPort = toPort;
      return;
    }
  }
  t.entries.push_back(Entry{key, port, toHost, toPort});
}

void HostMap::remove(const std::string& host, int port) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.loadLocked();
  std::string key = lowercase(host);
  std::erase_if(t.entries, [&](const Entry& e) { return e.host == key && e.port == port; });
}

// Sets loaded without reading the environment, so entries from KT_HOST_MAP do not return on a
// later call.
void HostMap::clear() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.loaded = true;
  t.entries.clear();
}

// A linear scan in which the first entry matching the lowercased host and the exact port wins.
std::optional<std::pair<std::string, int>> HostMap::lookup(const std::string& host, int port) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.loadLocked();
  std::string key = lowercase(host);
  for (const Entry& e : t.entries) {
    if (e.host == key && e.port == port) return std::make_pair(e.toHost, e.toPort);
  }
  return std::nullopt;
}

std::vector<std::string> HostMap::connectToEntries() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.loadLocked();
  std::vector<std::string> out;
  for (const Entry& e : t.entries) {
    out.push_back(bracketed(e.host) + ":" + std::to_string(e.port) + ":" + bracketed(e.toHost) + ":" +
                  std::to_string(e.toPort));
  }
  return out;
}

}  // namespace net
