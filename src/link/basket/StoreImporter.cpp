#include "link/basket/StoreImporter.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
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

// A file's whole text, or the errno of the step (the open, a read) that failed.
struct Whole {
  std::optional<std::string> text;
  int error = 0;
};

Whole readWhole(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {std::nullopt, errno};
  Whole whole{std::string()};
  std::string chunk(64 * 1024, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) whole = {std::nullopt, errno};
    if (n <= 0) break;
    whole.text->append(chunk.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return whole;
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

// What a file beside the store holds, by room: its records (a text that is no JSON with a null
// value), or why it cannot be read now.
struct Kept {
  std::map<std::string, StoredRecord> records;
  bool read = false;
  // Whether it may read another time (an I/O error), rather than being no store or no record;
  // what failed, then.
  bool again = false;
  std::string why;
  // Whether it is no longer there.
  bool gone = false;
};

Kept readSetAside(const std::string& file) {
  Kept kept;
  auto db = SQLDatabase::databaseWithPath(file);
  bool read = db->openWithFlags(SQLITE_OPEN_READONLY);
  if (read) {
    db->setBusyRetryTimeout(1);
    auto rows = db->executeQuery("SELECT room, record FROM basket");
    read = rows != nullptr;
    while (read && rows->next()) {
      const std::optional<std::string> room = rows->stringForColumnIndex(0);
      std::optional<std::string> text = rows->stringForColumnIndex(1);
      if (!room || !text) continue;
      core::Value value = core::Json::parse(*text).value_or(core::Value());
      kept.records[*room] = StoredRecord{std::move(*text), std::move(value)};
    }
    read = read && !db->hadError();
  }
  // Damage is what SQLite says it is; anything else (the disk failing a read) may pass.
  const int code = db->lastErrorCode() & 0xff;
  kept.again = !read && code != SQLITE_CORRUPT && code != SQLITE_NOTADB && code != SQLITE_ERROR;
  if (kept.again) kept.why = db->lastErrorMessage();
  db->close();
  kept.read = read;
  if (!read) kept.records.clear();
  return kept;
}

// A waiting file's records, when it is one whole.
std::optional<std::map<std::string, StoredRecord>> waitingRecords(const std::string& text) {
  const std::optional<core::Value> kept = core::Json::parse(text);
  if (!kept || !(*kept)["rooms"].isDictionary()) return std::nullopt;
  std::map<std::string, StoredRecord> found;
  for (const auto& [room, record] : *(*kept)["rooms"].asDictionary())
    found[room] = StoredRecord{core::Json::serialize(record).value_or(std::string()), record};
  return found;
}

Kept readWaiting(const std::string& file) {
  Kept kept;
  const Whole whole = readWhole(file);
  // Any error but the file being gone is the disk's of this read: never a file cut short.
  kept.gone = whole.error == ENOENT;
  kept.again = !whole.text && !kept.gone;
  if (kept.again) kept.why = std::strerror(whole.error);
  if (auto records = whole.text ? waitingRecords(*whole.text) : std::nullopt) {
    kept.records = std::move(*records);
    kept.read = true;
  }
  return kept;
}

// A file set aside whose every record was taken: <name>.read, or .read-2 and on.
bool isTakenName(const std::string& file) {
  const size_t at = file.rfind(kTakenSuffix);
  if (at == std::string::npos) return false;
  const std::string rest = file.substr(at + std::strlen(kTakenSuffix));
  return rest.empty() || (rest.size() > 1 && rest[0] == '-' &&
                          std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

bool marks(const core::Value& mark, const std::string& room) {
  for (size_t i = 0; mark.isArray() && i < mark.size(); ++i)
    if (mark.at(i).isString() && mark.at(i).stringValue() == room) return true;
  return false;
}

// Adds the rooms `named` holds to the store's mark `key` (as `records` holds it), as a row.
void carryMark(const std::string& key, const core::Value& named, const StoredRecords& records,
               std::map<std::string, std::optional<std::string>>& rows) {
  core::Value mark = core::Value::Array{};
  if (const auto found = records.find(key); found != records.end() && found->second.value.isArray())
    mark = found->second.value;
  bool grew = false;
  for (size_t i = 0; named.isArray() && i < named.size(); ++i)
    if (named.at(i).isString() && !marks(mark, named.at(i).stringValue())) {
      mark.append(named.at(i));
      grew = true;
    }
  if (const std::optional<std::string> text = grew ? core::Json::serialize(mark) : std::nullopt) rows[key] = *text;
}

}  // namespace

bool isEmptyBasket(const core::Value& record) {
  const core::Value& lines = record["lines"];
  const core::Value& stage = record["stage"];
  return (lines.isNull() || (lines.isArray() && lines.size() == 0)) &&
         (stage.isNull() || (stage.isString() && stage.stringValue() == "none"));
}

std::string asideKey(const std::string& room, const StoredRecords& records,
                     const std::map<std::string, std::optional<std::string>>& also) {
  return asideKey(room, [&](const std::string& key) { return records.count(key) > 0 || also.count(key) > 0; });
}

std::string bookingAsideKey(const std::string& room, const std::string& booking, const StoredRecords& records,
                            const std::map<std::string, std::optional<std::string>>& also) {
  const std::string first = room + ".booking-" + booking;
  std::string key = first;
  for (int n = 2; records.count(key) || also.count(key); ++n) key = first + "-" + std::to_string(n);
  return key;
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

bool StoreImporter::removeWaiting() {
  if (::unlink(waitingPath().c_str()) != 0) {
    if (errno == ENOENT) return true;
    Outcome later;
    return stepFailed(waitingPath(), "cannot be removed", std::strerror(errno), later);
  }
  StoreFile::syncFolderOf(waitingPath());
  stepWorks(waitingPath());
  return true;
}

bool StoreImporter::markStands(const std::string& key) const {
  if (key.starts_with(kEarlierWaitingMark))
    return markKeyOf(m_path + kWaiting + key.substr(std::strlen(kEarlierWaitingMark))).has_value();
  if (!key.starts_with(kMarkPrefix)) return false;
  const std::string named = key.substr(std::strlen(kMarkPrefix));
  const std::string folder = std::filesystem::path(m_path).parent_path().string();
  return markKeyOf(folder + "/" + named.substr(0, named.rfind(':'))) == key;
}

StoreResult StoreImporter::dropStaleMarks(StoreFile& store, StoredRecords& records) {
  std::map<std::string, std::optional<std::string>> rows;
  for (const auto& entry : records)
    if ((entry.first.starts_with(kEarlierWaitingMark) || entry.first.starts_with(kMarkPrefix)) &&
        !markStands(entry.first))
      rows[entry.first] = std::nullopt;
  if (rows.empty()) return {};
  StoreResult written = store.write(rows, false);
  if (written.done())
    for (const auto& row : rows) records.erase(row.first);
  return written;
}

bool StoreImporter::stepFailed(const std::string& file, const std::string& step, const std::string& why,
                               Outcome& outcome) {
  KT_LOG_AT(m_failing.insert(file).second ? core::LogLevel::Warning : core::LogLevel::Debug,
            "%s %s (%s): it stays as it is, tried again every few seconds", file.c_str(), step.c_str(), why.c_str());
  outcome.again = true;
  return false;
}

void StoreImporter::stepWorks(const std::string& file) {
  if (m_failing.erase(file)) KT_LOG_WARN("%s: the steps that failed on it work again", file.c_str());
}

bool StoreImporter::finishWaiting(const std::string& tmp, Outcome& outcome) {
  const Whole whole = readWhole(tmp);
  if (whole.error == ENOENT) return true;
  if (!whole.text) return stepFailed(tmp, "cannot be read now", std::strerror(whole.error), outcome);
  if (waitingRecords(*whole.text)) {
    // Whole: it is the newer record of its run, and takes the place of the one before it.
    const std::string waiting = tmp.substr(0, tmp.size() - std::strlen(".tmp"));
    if (::rename(tmp.c_str(), waiting.c_str()) != 0)
      return stepFailed(tmp, "cannot take the place of " + waiting, std::strerror(errno), outcome);
    KT_LOG_INFO("%s was written whole before a stop: it is taken in", tmp.c_str());
  } else {
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT)
      return stepFailed(tmp, "was cut short by a stop and cannot be removed", std::strerror(errno), outcome);
    KT_LOG_WARN("%s was cut short by a stop: it is removed", tmp.c_str());
  }
  StoreFile::syncFolderOf(tmp);
  stepWorks(tmp);
  return true;
}

StoreImporter::Outcome StoreImporter::importAll(StoreFile& store, StoredRecords& records, const View& view,
                                                const Told& told) {
  Outcome outcome;
  if (StoreResult dropped = dropStaleMarks(store, records); !dropped.done()) {
    outcome.result = dropped;
    return outcome;
  }
  bool unread = false;
  for (const char* suffix : kSetAside)
    for (const std::string& file : filesBeside(m_path, suffix)) {
      struct stat st {};
      if (isCompanion(file) || isTakenName(file) || file.ends_with(".tmp") || ::stat(file.c_str(), &st) != 0 ||
          !S_ISREG(st.st_mode))
        continue;
      outcome.result = importFile(file, true, store, records, view, told, outcome, unread);
      if (!outcome.result.done()) return outcome;
    }
  // A file set aside not read yet may hold the marks of waiting files its store took: they wait.
  if (unread) return outcome;
  // A waiting file whose .tmp is still there is not taken before it: it may be the older record.
  std::set<std::string> before;
  for (const std::string& file : filesBeside(m_path, kWaiting))
    if (file.ends_with(".tmp") && file != waitingPath() + ".tmp" && !finishWaiting(file, outcome))
      before.insert(file.substr(0, file.size() - std::strlen(".tmp")));
  for (const std::string& file : filesBeside(m_path, kWaiting)) {
    if (file.ends_with(".tmp") || file == waitingPath() || before.count(file)) continue;
    outcome.result = importFile(file, false, store, records, view, told, outcome, unread);
    if (!outcome.result.done()) return outcome;
  }
  return outcome;
}

StoreResult StoreImporter::importFile(const std::string& file, bool setAside, StoreFile& store,
                                      StoredRecords& records, const View& view, const Told& told, Outcome& outcome,
                                      bool& unread) {
  const std::optional<std::string> markKey = markKeyOf(file);
  const Kept kept = setAside ? readSetAside(file) : readWaiting(file);
  if (kept.gone) return {};
  if (!markKey || !kept.read) {
    if (kept.again) {
      stepFailed(file, "cannot be read now", kept.why, outcome);
      unread = true;
    } else if (m_unusable.insert(file).second) {
      KT_LOG_WARN("%s cannot be read: it stays as it is", file.c_str());
    }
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
  for (const auto& [room, record] : kept.records) {
    if (room.starts_with("#")) {
      // The marks of a store set aside say which files its store took, and still do: they carry
      // into the store, so that a waiting file it took is not taken a second time.
      if (setAside && markStands(room)) carryMark(room, record.value, records, rows);
      continue;
    }
    if (marks(mark, room)) continue;
    if (const size_t aside = room.find(".unreadable"); aside != std::string::npos) {
      // Kept aside in the file, kept aside in the store.
      rows[asideKey(room.substr(0, aside), records, rows)] = record.text;
    } else if (room.find(".booking-") != std::string::npos) {
      // Kept aside under its booking in the file, so in the store, never over another record.
      std::string key = room;
      for (int n = 2; rows.count(key) || (records.count(key) && records.at(key).text != record.text); ++n)
        key = room + "-" + std::to_string(n);
      if (!records.count(key)) rows[key] = record.text;
    } else {
      // A record of an earlier version gets identities derived from the file it was kept in (a
      // waiting file's from its run, shared by its temporary file), the same at every reading.
      std::string source = std::filesystem::path(file).filename().string();
      if (source.ends_with(".tmp")) source.resize(source.size() - 4);
      BasketMerge merge = BasketMerge::merge(BasketMerge::withIdentities(view(room), "store " + room),
                                             BasketMerge::withIdentities(record.value, source));
      const std::optional<std::string> text = merge.joins() ? core::Json::serialize(merge.after()) : std::nullopt;
      if (merge.action() == BasketMerge::Action::LeaveInFile || (merge.joins() && !text)) {
        ++left;
        continue;
      }
      if (merge.action() == BasketMerge::Action::KeepAside) {
        KT_LOG_ERROR("room %s: the basket record kept in %s cannot be read: kept aside", room.c_str(), file.c_str());
        rows[asideKey(room, records, rows)] = record.text;
      } else if (merge.action() == BasketMerge::Action::OtherBooking) {
        // Another booking's lines never join this one's; its order is never looked up here.
        KT_LOG_WARN("room %s: the basket record kept in %s is of booking %s, not the basket's: kept aside", room.c_str(),
                    file.c_str(), merge.booking().value_or("").c_str());
        rows[bookingAsideKey(room, *merge.booking(), records, rows)] = record.text;
      } else if (text) {
        rows[room] = *text;
        now.push_back({room, std::move(merge)});
      }
    }
    mark.append(core::Value(room));
    marked = true;
  }
  const std::optional<std::string> markText = core::Json::serialize(mark);
  if (!markText) return {StoreOutcome::WriteFailed, 0, "the mark of " + file + " cannot be written"};
  if (marked || !rows.empty()) {
    rows[*markKey] = *markText;
    // Synced: the file is removed below only once what was taken of it is on the disk.
    StoreResult written = store.write(rows, true);
    if (!written.done()) {
      // A commit that failed at its flush may be on the disk all the same.
      if (written.outcome == StoreOutcome::WriteFailed) outcome.unsure = Attempt{*markKey, *markText, rows, now};
      written.why = "the basket records kept in " + file + " cannot be taken into the store: " + written.why;
      return written;
    }
    m_flushed.insert(*markKey);
    for (const auto& [key, text] : rows) {
      if (text) {
        records[key] = StoredRecord{*text, core::Json::parse(*text).value_or(core::Value())};
      } else {
        records.erase(key);
      }
    }
    for (const Taken& one : now) {
      KT_LOG_INFO("room %s: the basket record kept in %s is read back", one.room.c_str(), file.c_str());
      told(one);
    }
  }
  if (left > 0) {
    KT_LOG_WARN("%s holds %zu basket records of rooms whose baskets have an order of their own: it stays as it is",
                file.c_str(), left);
    return {};
  }
  // The file goes on the strength of its mark only once a flush that worked covers the mark. A mark
  // read from the file is no proof: after a commit whose flush failed (by this run, or by one before
  // a stop of the program), the system's cache still shows the pages the disk refused, and a power
  // cut loses them; the file removed meanwhile would take its lines with it. A synced write of the
  // mark flushes the log, and with it every commit before it (the log is written in order, and
  // the mark's page is written into it again): once it works, the mark is on the disk.
  if (mark.size() > 0 && !m_flushed.count(*markKey)) {
    StoreResult written = store.write({{*markKey, *markText}}, true);
    if (!written.done()) {
      written.why = "the mark of " + file + " cannot be put on the disk: " + written.why;
      return written;
    }
    m_flushed.insert(*markKey);
    records[*markKey] = StoredRecord{*markText, mark};
  }
  // Every record it held is in the store, on the disk: it is not read again.
  if (setAside) {
    for (const char* companion : StoreFile::kCompanions)
      if (::unlink((file + companion).c_str()) != 0 && errno != ENOENT) {
        stepFailed(file, std::string("cannot have its ") + companion + " removed", std::strerror(errno), outcome);
        return {};
      }
    // An older file of the name, taken before, keeps its name.
    std::error_code error;
    std::string taken = file + kTakenSuffix;
    for (int n = 2; std::filesystem::exists(taken, error); ++n) taken = file + kTakenSuffix + "-" + std::to_string(n);
    if (::rename(file.c_str(), taken.c_str()) != 0) {
      stepFailed(file, "cannot be renamed " + taken, std::strerror(errno), outcome);
      return {};
    }
  } else if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    stepFailed(file, "cannot be removed", std::strerror(errno), outcome);
    return {};
  }
  StoreFile::syncFolderOf(file);
  m_flushed.erase(*markKey);
  stepWorks(file);
  return {};
}

}  // namespace kt
