/*
 * Keeps generic-password items in one JSON file and answers add, copy, update and remove against
 * it. Every operation goes through withStore: it takes an exclusive flock on "<store>.lock", reads
 * and decodes the whole file into a vector of Item, runs the operation on that vector, and an
 * operation that changes anything writes the whole vector back before the lock is released. The
 * encoders turn Item values into the format described below, and the decoders turn them back. A
 * file that cannot be decoded stops every operation with Decode, so it is never overwritten.
 * Keychain::shared hands out one long-lived Keychain per store path.
 */
#include "platform/security/Keychain.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/TextEncoding.h"

namespace security {
namespace {

using nlohmann::json;

// The only item class accepted; every stored entry carries it as "class", and decoding rejects any
// other.
constexpr const char* kGenericPassword = "genp";
constexpr const char* kFormatName = "ktv-keychain";
constexpr int kFormatVersion = 1;
// Owner read and write only; used for both the lock file and the store file.
constexpr unsigned kFileMode = 0600;

// ---- base64 (standard alphabet, padded; decoding is strict) ----

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three input bytes become four characters, and a short tail is padded. Example: "Ma" (0x4D 0x61)
// leaves rest 2, so v = 0x4D6100 gives 19, 22, 4, which is "TWE=".
std::string base64Encode(const std::string& in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  for (; i + 3 <= in.size(); i += 3) {
    const uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  const size_t rest = in.size() - i;
  if (rest) {
    // With one leftover byte, only two characters come from it, followed by "==".
    const uint32_t v = (p[i] << 16) | (rest == 2 ? p[i + 1] << 8 : 0);
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Gives the 6-bit value of an alphabet character, or -1 for anything else, including '=' and
// whitespace.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict decoding: the length must be a multiple of 4, '=' may appear only at positions 2 or 3 of
// the last group, and nothing may follow it. Empty input yields an empty string.
std::optional<std::string> base64Decode(const std::string& in) {
  if (in.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(in.size() / 4 * 3);
  for (size_t i = 0; i < in.size(); i += 4) {
    const bool last = i + 4 == in.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = in[i + k];
      // "AB=C" fails because 'C' follows padding; "A=BC" fails because '=' at position 1 is not
      // taken as padding and base64Value rejects it.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad) return std::nullopt;  // data after padding
      v[k] = base64Value(c);
      if (v[k] < 0) return std::nullopt;
    }
    // The four 6-bit values make 24 bits. Each '=' drops one trailing byte, so "TWE=" yields two
    // bytes.
    const uint32_t w = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>(w >> 16);
    if (pad < 2) out += static_cast<char>((w >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(w & 0xFF);
  }
  return out;
}

// ---- the file format: {"format": "ktv-keychain", "version": 1, "items": [{...}, ...]} ----
// Text attributes are JSON strings when they are UTF-8, else {"base64": "..."}; the generic
// attribute and the data are always base64.

struct TextField {
  const char* key;
  // A pointer to member lets one table drive encoding, decoding, matching and updating of the
  // optional text attributes.
  std::optional<std::string> Attributes::*member;
};

// Adding an attribute here makes it stored, parsed, matchable and updatable all at once.
constexpr TextField kTextFields[] = {
    {"description", &Attributes::description}, {"account", &Attributes::account},
    {"label", &Attributes::label},             {"accessGroup", &Attributes::accessGroup},
    {"service", &Attributes::service},
};

json encodeText(const std::string& text) {
  if (core::isValidUtf8(text)) return json(text);
  return json{{"base64", base64Encode(text)}};
}

// Accepts only a plain string or an object whose single key is "base64". Anything else is nullopt,
// which rejects the whole store.
std::optional<std::string> decodeText(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() && value.size() == 1) {
    auto it = value.find("base64");
    if (it != value.end() && it->is_string()) return base64Decode(it->get<std::string>());
  }
  return std::nullopt;
}

std::optional<std::string> decodeBase64Field(const json& value) {
  if (!value.is_string()) return std::nullopt;
  return base64Decode(value.get<std::string>());
}

// Attributes that are absent are omitted, while "class" and "data" are always written, even for
// empty data. dump(1) indents by one space.
std::string encodeStore(const std::vector<Item>& items) {
  json list = json::array();
  for (const Item& item : items) {
    json entry = json::object();
    entry["class"] = kGenericPassword;
    for (const TextField& f : kTextFields) {
      const auto& v = item.attributes.*f.member;
      if (v) entry[f.key] = encodeText(*v);
    }
    if (item.attributes.generic) entry["generic"] = base64Encode(*item.attributes.generic);
    entry["data"] = base64Encode(item.data);
    list.push_back(std::move(entry));
  }
  json root = {{"format", kFormatName}, {"version", kFormatVersion}, {"items", std::move(list)}};
  return root.dump(1) + "\n";
}

// Parses the store; nullopt when it is not a store this code understands.
std::optional<std::vector<Item>> decodeStore(const std::string& bytes) {
  // Parsing without exceptions: invalid JSON yields a discarded value instead of throwing.
  const json root = json::parse(bytes, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  auto format = root.find("format");
  auto version = root.find("version");
  auto list = root.find("items");
  if (format == root.end() || !format->is_string() || format->get<std::string>() != kFormatName) return std::nullopt;
  // The version must be the integer 1 exactly; any other version makes load return Decode, so the
  // file is left as it is.
  if (version == root.end() || !version->is_number_integer() || version->get<int64_t>() != kFormatVersion) {
    return std::nullopt;
  }
  if (list == root.end() || !list->is_array()) return std::nullopt;
  std::vector<Item> items;
  items.reserve(list->size());
  for (const json& entry : *list) {
    // A single malformed entry rejects the whole store, not just that entry.
    if (!entry.is_object()) return std::nullopt;
    Item item;
    auto cls = entry.find("class");
    if (cls == entry.end() || !cls->is_string() || cls->get<std::string>() != kGenericPassword) return std::nullopt;
    item.attributes.itemClass = kGenericPassword;
    for (const TextField& f : kTextFields) {
      auto it = entry.find(f.key);
      if (it == entry.end()) continue;
      auto text = decodeText(*it);
      if (!text) return std::nullopt;
      item.attributes.*f.member = std::move(*text);
    }
    if (auto it = entry.find("generic"); it != entry.end()) {
      auto generic = decodeBase64Field(*it);
      if (!generic) return std::nullopt;
      item.attributes.generic = std::move(*generic);
    }
    auto data = entry.find("data");
    // "data" is required, while "generic" is optional.
    if (data == entry.end()) return std::nullopt;
    auto bytesOfData = decodeBase64Field(*data);
    if (!bytesOfData) return std::nullopt;
    item.data = std::move(*bytesOfData);
    items.push_back(std::move(item));
  }
  return items;
}

// ---- file access ----

// An exclusive lock on "<store>.lock" for the life of the object (shared by threads and processes).
class StoreLock {
 public:
  // Creates the lock file if needed, then blocks until no other holder remains. On any failure
  // held() is false, and withStore answers IO.
  explicit StoreLock(const std::string& storePath) {
    const std::string lockPath = storePath + ".lock";
    m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode);
    if (m_fd < 0 && errno == ENOENT) {
      // First use of a store whose folder does not exist yet.
      const size_t slash = storePath.rfind('/');
      // The condition slash > 0 keeps a path such as "/keychain.db" from asking for an empty
      // directory name.
      if (slash != std::string::npos && slash > 0) core::paths::makeDirectories(storePath.substr(0, slash));
      m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode);
    }
    if (m_fd < 0) {
      KT_LOG_WARN("cannot open %s: %s", lockPath.c_str(), std::strerror(errno));
      return;
    }
    ::fchmod(m_fd, kFileMode);
    // flock waits for other threads and processes holding the lock, and is retried when a signal
    // interrupts it.
    while (::flock(m_fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      KT_LOG_WARN("cannot lock %s: %s", lockPath.c_str(), std::strerror(errno));
      ::close(m_fd);
      m_fd = -1;
      return;
    }
  }
  ~StoreLock() {
    if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  bool held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// Reads the store: a missing file is an empty store; a file that does not parse is Decode and
// is left as it is, so that no item in it is lost by a later write.
Status load(const std::string& path, std::vector<Item>& items) {
  // Cleared first, so every return that is not Success leaves items empty.
  items.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Success;
    KT_LOG_WARN("cannot open %s: %s", path.c_str(), std::strerror(errno));
    return IO;
  }
  std::string bytes;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      KT_LOG_WARN("cannot read %s: %s", path.c_str(), std::strerror(errno));
      ::close(fd);
      return IO;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  // A zero-length file counts as an empty store, like a missing one.
  if (bytes.empty()) return Success;  // nothing in it to lose
  auto decoded = decodeStore(bytes);
  if (!decoded) {
    KT_LOG_WARN("keychain store %s is corrupt (%zu bytes); left untouched", path.c_str(), bytes.size());
    return Decode;
  }
  items = std::move(*decoded);
  return Success;
}

Status save(const std::string& path, const std::vector<Item>& items) {
  // The whole store is rewritten from items on every change; errno from the failed write is
  // logged.
  if (!core::paths::writeFileAtomically(path, encodeStore(items), kFileMode)) {
    KT_LOG_WARN("cannot write %s: %s", path.c_str(), std::strerror(errno));
    return IO;
  }
  return Success;
}

// ---- matching ----

bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b) {
  // Folds only ASCII letters, so "Mail" equals "mAIL"; bytes of 0x80 and above must match exactly.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

const std::string& orEmpty(const std::optional<std::string>& v) {
  static const std::string* empty = new std::string;  // never destroyed: read on any thread
  return v ? *v : *empty;
}

// Only attributes set in the query constrain the match, and an absent item attribute compares as
// "". A query for "" therefore matches items lacking that attribute. generic is always compared
// exactly, even with caseInsensitive, and itemClass is not compared here.
bool matches(const Query& query, const Item& item) {
  const Attributes& want = query.match;
  for (const TextField& f : kTextFields) {
    const auto& w = want.*f.member;
    if (!w) continue;
    const std::string& have = orEmpty(item.attributes.*f.member);
    if (query.caseInsensitive ? !equalsIgnoringAsciiCase(*w, have) : *w != have) return false;
  }
  if (want.generic && *want.generic != orEmpty(item.attributes.generic)) return false;
  return true;
}

// The uniqueness key is account, service and access group, compared exactly, with an absent value
// equal to "".
bool sameKey(const Item& a, const Item& b) {
  return orEmpty(a.attributes.account) == orEmpty(b.attributes.account) &&
         orEmpty(a.attributes.service) == orEmpty(b.attributes.service) &&
         orEmpty(a.attributes.accessGroup) == orEmpty(b.attributes.accessGroup);
}

bool queryClassSupported(const Query& query) {
  return !query.match.itemClass || *query.match.itemClass == kGenericPassword;
}

// Runs one operation on the stored items with the store locked and loaded.
Status withStore(const std::string& path, const std::function<Status(std::vector<Item>&)>& operation) {
  // The lock is taken before the load and held until the operation, including its save, returns,
  // so one read-modify-write cannot interleave with another.
  StoreLock lock(path);
  if (!lock.held()) return IO;
  std::vector<Item> items;
  if (Status s = load(path, items); s != Success) return s;
  return operation(items);
}

// Hands every item the query matches to visit (only the first with limitOne). False when none does.
bool forEachMatch(const Query& query, std::vector<Item>& items, const std::function<void(Item&)>& visit) {
  bool found = false;
  for (Item& item : items) {
    if (!matches(query, item)) continue;
    found = true;
    visit(item);
    if (query.limitOne) break;
  }
  return found;
}

}  // namespace

// The mutex guards the map; the map itself is never freed, so references stay valid even during
// static destruction.
Keychain& Keychain::shared() {
  static std::mutex mutex;
  // Every store handed out stays alive: callers keep references.
  static auto* stores = new std::map<std::string, std::unique_ptr<Keychain>>;
  const std::string path = core::paths::dataDir() + "/keychain.db";
  std::lock_guard lock(mutex);
  // operator[] inserts an empty slot for a new path, which is filled on first use.
  auto& slot = (*stores)[path];
  if (!slot) slot = std::make_unique<Keychain>(path);
  return *slot;
}

Keychain::Keychain(std::string path) : m_path(std::move(path)) {}

Status Keychain::add(const Item& item) {
  // A missing class is a parameter error; any class other than generic password is Unimplemented.
  if (!item.attributes.itemClass) return Param;
  if (*item.attributes.itemClass != kGenericPassword) return Unimplemented;
  return withStore(m_path, [&](std::vector<Item>& items) {
    for (const Item& existing : items) {
      // When the key is a duplicate, nothing is saved and the file stays as it was.
      if (sameKey(existing, item)) return DuplicateItem;
    }
    items.push_back(item);
    items.back().attributes.itemClass = kGenericPassword;
    return save(m_path, items);
  });
}

Status Keychain::copyMatching(const Query& query, std::vector<Item>* out) {
  if (out) out->clear();
  if (!queryClassSupported(query)) return Unimplemented;
  return withStore(m_path, [&](std::vector<Item>& items) {
    // Moving items out is harmless here: the loaded vector is discarded and never saved by this
    // operation.
    const bool found = forEachMatch(query, items, [&](Item& item) {
      if (out) out->push_back(std::move(item));
    });
    // With out null, the call only reports whether anything matches.
    return found ? Success : ItemNotFound;
  });
}

Status Keychain::update(const Query& query, const Attributes& changes, const std::optional<std::string>& newData) {
  if (!queryClassSupported(query)) return Unimplemented;
  if (changes.itemClass && *changes.itemClass != kGenericPassword) return Param;
  return withStore(m_path, [&](std::vector<Item>& items) {
    const bool found = forEachMatch(query, items, [&](Item& item) {
      for (const TextField& f : kTextFields) {
        // Only attributes set in changes overwrite; an attribute cannot be made absent through
        // this path.
        if (changes.*f.member) item.attributes.*f.member = changes.*f.member;
      }
      if (changes.generic) item.attributes.generic = changes.generic;
      if (newData) item.data = *newData;
    });
    if (!found) return ItemNotFound;
    // Every pair is checked after the changes are applied. Giving an item the account of another
    // item with the same service and group returns DuplicateItem, and nothing is saved.
    for (size_t i = 0; i < items.size(); ++i) {
      for (size_t j = i + 1; j < items.size(); ++j) {
        if (sameKey(items[i], items[j])) return DuplicateItem;
      }
    }
    return save(m_path, items);
  });
}

Status Keychain::remove(const Query& query) {
  if (!queryClassSupported(query)) return Unimplemented;
  return withStore(m_path, [&](std::vector<Item>& items) {
    const size_t before = items.size();
    // Every match is removed; limitOne is not consulted.
    std::erase_if(items, [&](const Item& item) { return matches(query, item); });
    // When nothing matched, the file is not rewritten.
    if (items.size() == before) return ItemNotFound;
    return save(m_path, items);
  });
}

}  // namespace security
