#include "link/basket/StoreImporter.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "db/SQLDatabase.h"
#include "db/SQLResultSet.h"
#include "link/basket/BasketRecord.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"

namespace kt {

namespace {

// Files set aside (by this version or earlier ones).
constexpr const char* kSetAside[] = {".readonly", ".unreadable"};
constexpr const char* kWaiting = ".waiting-";
// The mark an earlier version kept of the rooms it took from a waiting file: "#waiting-<run>".
constexpr const char* kEarlierWaitingMark = "#waiting-";
// A file set aside whose every record was taken keeps this name, for people, and is not read again.
constexpr const char* kTakenSuffix = ".read";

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

bool isCompanion(const std::string& file) {
  return std::any_of(std::begin(StoreFile::kCompanions), std::end(StoreFile::kCompanions),
                     [&](const char* c) { return file.ends_with(c); });
}

std::optional<std::string> readWhole(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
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
  StoreFile::syncFolderOf(file);
  return true;
}

// The records of a file set aside, by room; nothing when it cannot be read as a store.
std::optional<std::map<std::string, core::Value>> readSetAside(const std::string& file) {
  auto db = SQLDatabase::databaseWithPath(file);
  if (!db->openWithFlags(SQLITE_OPEN_READONLY)) return std::nullopt;
  db->setBusyRetryTimeout(1);
  std::map<std::string, core::Value> found;
  bool read = false;
  if (auto rows = db->executeQuery("SELECT room, record FROM basket")) {
    read = true;
    while (rows->next()) {
      const std::optional<std::string> room = rows->stringForColumnIndex(0);
      const std::optional<std::string> text = rows->stringForColumnIndex(1);
      if (!room || !text) continue;
      if (std::optional<core::Value> value = core::Json::parse(*text)) found[*room] = std::move(*value);
    }
    read = !db->hadError();
  }
  db->close();
  if (!read) return std::nullopt;
  return found;
}

std::optional<std::map<std::string, core::Value>> readWaiting(const std::string& file) {
  const std::optional<std::string> text = readWhole(file);
  const std::optional<core::Value> kept = text ? core::Json::parse(*text) : std::nullopt;
  if (!kept || !(*kept)["rooms"].isDictionary()) return std::nullopt;
  std::map<std::string, core::Value> found;
  for (const auto& [room, record] : *(*kept)["rooms"].asDictionary()) found[room] = record;
  return found;
}

bool holdsOrder(const core::Value& record) {
  const core::Value& stage = record["stage"];
  return stage.isString() && (stage.stringValue() == "out" || stage.stringValue() == "unknown");
}

bool marks(const core::Value& mark, const std::string& room) {
  for (size_t i = 0; mark.isArray() && i < mark.size(); ++i)
    if (mark.at(i).isString() && mark.at(i).stringValue() == room) return true;
  return false;
}

}  // namespace

bool isEmptyBasket(const core::Value& record) {
  const core::Value& lines = record["lines"];
  const core::Value& stage = record["stage"];
  return (lines.isNull() || (lines.isArray() && lines.size() == 0)) &&
         (stage.isNull() || (stage.isString() && stage.stringValue() == "none"));
}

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

StoreImporter::StoreImporter(std::string storePath, std::string run)
    : m_path(std::move(storePath)), m_run(std::move(run)) {}

std::string StoreImporter::waitingPath() const { return m_path + kWaiting + m_run; }

std::optional<std::string> StoreImporter::markKeyOf(const std::string& file) const {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  // The name with the file's inode: a later file under a name once taken is another file.
  return kMarkPrefix + std::filesystem::path(file).filename().string() + ":" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

std::optional<std::string> StoreImporter::waitingMarkKey() const { return markKeyOf(waitingPath()); }

bool StoreImporter::writeWaiting(const StoredRecords& records, std::string& problem) const {
  if (StoreResult may = StoreFile::mayWriteBeside(m_path); !may.done()) {
    problem = may.why;
    return false;
  }
  core::Value::Dictionary rooms;
  for (const auto& [room, stored] : records) rooms[room] = stored.value;
  const std::optional<std::string> text =
      core::Json::serialize(core::Value(core::Value::Dictionary{{"rooms", core::Value(std::move(rooms))}}));
  problem = "its records cannot be written as JSON";
  return text && writeWhole(waitingPath(), *text, problem);
}

bool StoreImporter::removeWaiting() const {
  if (::unlink(waitingPath().c_str()) != 0) return errno == ENOENT;
  StoreFile::syncFolderOf(waitingPath());
  return true;
}

StoreResult StoreImporter::dropStaleMarks(StoreFile& store, StoredRecords& records) {
  const std::string folder = std::filesystem::path(m_path).parent_path().string();
  std::map<std::string, std::optional<std::string>> rows;
  for (const auto& entry : records) {
    if (entry.first.starts_with(kEarlierWaitingMark)) {
      const std::string run = entry.first.substr(std::strlen(kEarlierWaitingMark));
      if (!markKeyOf(m_path + kWaiting + run)) rows[entry.first] = std::nullopt;
      continue;
    }
    if (!entry.first.starts_with(kMarkPrefix)) continue;
    const std::string named = entry.first.substr(std::strlen(kMarkPrefix));
    const std::string file = folder + "/" + named.substr(0, named.rfind(':'));
    if (markKeyOf(file) != entry.first) rows[entry.first] = std::nullopt;
  }
  if (rows.empty()) return {};
  StoreResult written = store.write(rows, false);
  if (written.done())
    for (const auto& row : rows) records.erase(row.first);
  return written;
}

StoreResult StoreImporter::importAll(StoreFile& store, StoredRecords& records, std::vector<Taken>& taken) {
  if (StoreResult dropped = dropStaleMarks(store, records); !dropped.done()) return dropped;
  for (const char* suffix : kSetAside)
    for (const std::string& file : filesBeside(m_path, suffix)) {
      struct stat st {};
      if (isCompanion(file) || file.ends_with(kTakenSuffix) || file.ends_with(".tmp") ||
          ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        continue;
      if (StoreResult r = importFile(file, true, store, records, taken); !r.done()) return r;
    }
  for (const std::string& file : filesBeside(m_path, kWaiting)) {
    if (file.ends_with(".tmp") || file == waitingPath()) continue;
    if (StoreResult r = importFile(file, false, store, records, taken); !r.done()) return r;
  }
  return {};
}

StoreResult StoreImporter::importFile(const std::string& file, bool setAside, StoreFile& store,
                                      StoredRecords& records, std::vector<Taken>& taken) {
  const std::optional<std::string> markKey = markKeyOf(file);
  const std::optional<std::map<std::string, core::Value>> kept = setAside ? readSetAside(file) : readWaiting(file);
  if (!markKey || !kept) {
    KT_LOG_WARN("%s cannot be read: it stays as it is", file.c_str());
    return {};
  }
  core::Value mark = core::Value::Array{};
  if (const auto found = records.find(*markKey); found != records.end() && found->second.value.isArray())
    mark = found->second.value;
  if (!setAside) {
    // Rooms an earlier version took from the file before a stop kept it.
    const std::string run = std::filesystem::path(file).filename().string().substr(
        std::filesystem::path(m_path).filename().string().size() + std::strlen(kWaiting));
    const auto earlier = records.find(kEarlierWaitingMark + run);
    for (size_t i = 0; earlier != records.end() && earlier->second.value.isArray() && i < earlier->second.value.size();
         ++i)
      if (const core::Value& room = earlier->second.value.at(i); room.isString() && !marks(mark, room.stringValue()))
        mark.append(room);
  }
  std::map<std::string, std::optional<std::string>> rows;
  std::vector<Taken> now;
  size_t left = 0;
  bool marked = false;
  for (const auto& [room, record] : *kept) {
    if (room.starts_with("#") || room.ends_with(".unreadable") || marks(mark, room)) continue;
    const auto live = records.find(room);
    const bool liveEmpty = live == records.end() || isEmptyBasket(live->second.value);
    // Taken whole where the room has nothing (its basket judges it as it reads it); added to the
    // room's own only as a basket's record, its lines readable and its stage said.
    const std::optional<core::Value> added =
        liveEmpty && record.isDictionary() ? std::optional<core::Value>(record) : joinRecords(core::Value(), record);
    if (!added) {
      KT_LOG_ERROR("room %s: the basket record kept in %s cannot be read: it is not taken", room.c_str(), file.c_str());
    } else if (!isEmptyBasket(*added)) {
      const std::optional<core::Value> joined = liveEmpty ? added : joinRecords(live->second.value, *added);
      const std::optional<std::string> text = joined ? core::Json::serialize(*joined) : std::nullopt;
      if (!text) {
        ++left;
        continue;
      }
      rows[room] = *text;
      now.push_back({room, StoredRecord{*text, *joined}, *added, !liveEmpty});
    }
    // An empty basket (or one that cannot be read) kept beside is taken as nothing.
    mark.append(core::Value(room));
    marked = true;
  }
  if (marked) {
    const std::optional<std::string> markText = core::Json::serialize(mark);
    if (!markText) return {StoreOutcome::WriteFailed, 0, "the mark of " + file + " cannot be written"};
    rows[*markKey] = *markText;
    // Synced: the file is removed below only once what was taken of it is on the disk.
    StoreResult written = store.write(rows, true);
    if (!written.done()) {
      written.why = "the basket records kept in " + file + " cannot be taken into the store: " + written.why;
      return written;
    }
    records[*markKey] = StoredRecord{*markText, mark};
    for (Taken& one : now) {
      if (one.joined) {
        KT_LOG_INFO("room %s: the basket lines kept in %s are read back beside the basket's own%s", one.room.c_str(),
                    file.c_str(), holdsOrder(one.added) ? ", with their order" : "");
      } else {
        KT_LOG_INFO("room %s: the basket record kept in %s is read back", one.room.c_str(), file.c_str());
      }
      records[one.room] = one.record;
      taken.push_back(std::move(one));
    }
  }
  if (left > 0) {
    KT_LOG_WARN("%s holds %zu basket records of rooms whose baskets have an order of their own: it stays as it is",
                file.c_str(), left);
    return {};
  }
  // Every record it held is in the store, on the disk: it is not read again.
  std::error_code error;
  if (setAside) {
    for (const char* companion : StoreFile::kCompanions) std::filesystem::remove(file + companion, error);
    std::filesystem::rename(file, file + kTakenSuffix, error);
  } else {
    std::filesystem::remove(file, error);
  }
  StoreFile::syncFolderOf(file);
  return {};
}

}  // namespace kt
