#pragma once

// A disk that fails on demand, under SQLite: a VFS that stands over the default one while it
// lives (made the default), passing every call through, but for what the test asks of it:
// - full: every write fails as on a full disk (SQLITE_FULL);
// - ioErrors: every write and flush fails as on a failing disk (EIO), on any thread;
// - readsFail: every read fails as well (a disk that is dead, not just failing writes);
// - failReads(file, offset): reads of the database files whose path ends with `file` fail, all
//   of them or those of the page holding byte `offset` (a page the disk cannot read);
// - flushesFail: every flush fails (EIO) while writes pass; flushesFailLate: every flush puts
//   what was written on the disk, and then answers that it failed (a commit of unknown outcome);
// - readOnly: every write fails as on a file system mounted read-only, in files opened before or
//   after (SQLITE_READONLY);
// - unwritable(): the files open now can no longer be written (as a file made read-only, or on a
//   file system remounted read-only, would behave); files opened later can;
// - it counts the flushes of write-ahead logs made on the thread that made it (the main thread);
// - holdUnflushed(): from then on what is written stays in memory (shared by every file of its
//   path, as the system's cache is) until a flush of the main thread puts it on the disk; flushes
//   of other threads (the checkpoints) fail. cut() then drops what is not on the disk, as a power
//   cut would, and nothing more reaches the disk (no write, flush or removal) until powerBack();
// - stopAtFailedFlush: the program stops at the next flush that fails, as one killed then would:
//   nothing more of it reaches the disk until startAgain(), and what the system holds unflushed
//   stays, read by the start that follows as the system's cache would show it.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/basket/StoreFile.h"

namespace kt::testing {

class FaultyDisk {
 public:
  FaultyDisk() {
    if (!s_base) {
      s_base = sqlite3_vfs_find(nullptr);
      s_vfs = *s_base;
      s_vfs.zName = "faulty-disk";
      s_vfs.szOsFile = static_cast<int>(sizeof(File)) + s_base->szOsFile;
      s_vfs.xOpen = &FaultyDisk::open;
      s_vfs.xDelete = &FaultyDisk::remove;
    }
    s_disk = this;
    sqlite3_vfs_register(&s_vfs, 1);
  }
  ~FaultyDisk() {
    // The store's checkpoints flush through the disk from their own queue: none runs past it.
    StoreFile::waitForCheckpoints();
    cut();
    sqlite3_vfs_unregister(&s_vfs);
    sqlite3_vfs_register(s_base, 1);
    s_disk = nullptr;
  }
  FaultyDisk(const FaultyDisk&) = delete;
  FaultyDisk& operator=(const FaultyDisk&) = delete;

  std::atomic<bool> full{false};
  std::atomic<bool> ioErrors{false};
  std::atomic<bool> flushesFail{false};
  std::atomic<bool> flushesFailLate{false};
  std::atomic<bool> readOnly{false};
  std::atomic<bool> readsFail{false};
  std::atomic<bool> stopAtFailedFlush{false};
  void failReads(std::string file, sqlite3_int64 offset = -1) {
    std::lock_guard lock(s_cacheMutex);
    m_readsFailOf = std::move(file);
    m_readsFailAt = offset;
  }
  void holdUnflushed() { m_holding = true; }
  void cut() {
    std::lock_guard lock(s_cacheMutex);
    m_off = true;
    s_cache.clear();
  }
  void powerBack() {
    m_holding = false;
    m_off = false;
  }
  void startAgain() { m_off = false; }
  void unwritable() { m_unwritableBefore = m_opened.load() + 1; }
  // Flushes of a write-ahead log made on the thread that made this disk.
  int logFlushes() const { return m_logFlushes.load(); }

 private:
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
    long epoch;
    bool log;
    const char* name;
  };
  // Writes not on the disk yet, by path, in the order made.
  using Unflushed = std::vector<std::pair<sqlite3_int64, std::string>>;
  static inline std::mutex s_cacheMutex;
  static inline std::map<std::string, Unflushed> s_cache;
  static bool holding(sqlite3_file* f) {
    FaultyDisk* disk = s_disk;
    return disk && (disk->m_holding || disk->m_off) && of(f).name;
  }
  static sqlite3_int64 cachedEnd(const Unflushed& writes) {
    sqlite3_int64 end = 0;
    for (const auto& [offset, bytes] : writes) end = std::max(end, offset + static_cast<sqlite3_int64>(bytes.size()));
    return end;
  }

  bool failsRead(sqlite3_file* f, int n, sqlite3_int64 o) {
    std::lock_guard lock(s_cacheMutex);
    const char* name = of(f).name;
    if (m_readsFailOf.empty() || !name || of(f).log || !std::string(name).ends_with(m_readsFailOf)) return false;
    return m_readsFailAt < 0 || (o <= m_readsFailAt && m_readsFailAt < o + n);
  }
  static File& of(sqlite3_file* f) { return *reinterpret_cast<File*>(f); }
  static sqlite3_file* real(sqlite3_file* f) { return of(f).real; }

  static int open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    File& file = of(f);
    FaultyDisk* disk = s_disk;
    file.real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + sizeof(File));
    file.epoch = disk ? ++disk->m_opened : 0;
    file.log = (flags & SQLITE_OPEN_WAL) != 0;
    file.name = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) ? name : nullptr;
    file.base.pMethods = nullptr;
    const int rc = s_base->xOpen(s_base, name, file.real, flags, outFlags);
    if (rc == SQLITE_OK || file.real->pMethods) file.base.pMethods = &s_methods;
    return rc;
  }
  static int close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
  static int remove(sqlite3_vfs*, const char* name, int syncDir) {
    if (FaultyDisk* disk = s_disk; disk && disk->m_off) return SQLITE_OK;
    return s_base->xDelete(s_base, name, syncDir);
  }
  static int read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
    if (FaultyDisk* disk = s_disk; disk && (disk->readsFail || disk->failsRead(f, n, o))) return SQLITE_IOERR_READ;
    int rc = real(f)->pMethods->xRead(real(f), b, n, o);
    if (!holding(f)) return rc;
    std::lock_guard lock(s_cacheMutex);
    const auto found = s_cache.find(of(f).name);
    if (found == s_cache.end()) return rc;
    for (const auto& [offset, bytes] : found->second) {
      const sqlite3_int64 from = std::max(offset, o);
      const sqlite3_int64 to = std::min(offset + static_cast<sqlite3_int64>(bytes.size()), o + n);
      if (from < to) std::memcpy(static_cast<char*>(b) + (from - o), bytes.data() + (from - offset), to - from);
    }
    if (rc == SQLITE_IOERR_SHORT_READ && cachedEnd(found->second) >= o + n) rc = SQLITE_OK;
    return rc;
  }
  static int write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    if (FaultyDisk* disk = s_disk) {
      if (disk->full) return SQLITE_FULL;
      if (disk->ioErrors) return SQLITE_IOERR_WRITE;
      if (disk->readOnly || of(f).epoch < disk->m_unwritableBefore) return SQLITE_READONLY;
      if (disk->m_off) return SQLITE_OK;
    }
    if (holding(f)) {
      std::lock_guard lock(s_cacheMutex);
      s_cache[of(f).name].emplace_back(o, std::string(static_cast<const char*>(b), static_cast<size_t>(n)));
      return SQLITE_OK;
    }
    return real(f)->pMethods->xWrite(real(f), b, n, o);
  }
  static int truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (FaultyDisk* disk = s_disk; disk && (disk->readOnly || of(f).epoch < disk->m_unwritableBefore))
      return SQLITE_READONLY;
    if (FaultyDisk* disk = s_disk; disk && disk->m_off) return SQLITE_OK;
    if (holding(f)) {
      // Cut short with what is held: what lies beyond goes.
      std::lock_guard lock(s_cacheMutex);
      for (auto& [offset, bytes] : s_cache[of(f).name])
        if (offset + static_cast<sqlite3_int64>(bytes.size()) > size)
          bytes.resize(static_cast<size_t>(std::max<sqlite3_int64>(0, size - offset)));
    }
    return real(f)->pMethods->xTruncate(real(f), size);
  }
  static int sync(sqlite3_file* f, int flags) {
    if (FaultyDisk* disk = s_disk; disk && (disk->ioErrors || disk->flushesFail)) {
      if (disk->stopAtFailedFlush.exchange(false)) disk->m_off = true;
      return SQLITE_IOERR_FSYNC;
    }
    if (FaultyDisk* disk = s_disk; disk && of(f).log && std::this_thread::get_id() == disk->m_thread)
      ++disk->m_logFlushes;
    if (FaultyDisk* disk = s_disk; disk && disk->m_off) return SQLITE_OK;
    if (holding(f)) {
      if (std::this_thread::get_id() != s_disk.load()->m_thread) return SQLITE_IOERR_FSYNC;
      // What this file's path holds goes to the disk.
      Unflushed writes;
      {
        std::lock_guard lock(s_cacheMutex);
        writes = std::exchange(s_cache[of(f).name], {});
      }
      for (const auto& [offset, bytes] : writes)
        if (const int rc = real(f)->pMethods->xWrite(real(f), bytes.data(), static_cast<int>(bytes.size()), offset);
            rc != SQLITE_OK)
          return rc;
    }
    const int rc = real(f)->pMethods->xSync(real(f), flags);
    if (FaultyDisk* disk = s_disk; disk && disk->flushesFailLate && rc == SQLITE_OK) return SQLITE_IOERR_FSYNC;
    return rc;
  }
  static int fileSize(sqlite3_file* f, sqlite3_int64* size) {
    const int rc = real(f)->pMethods->xFileSize(real(f), size);
    if (rc != SQLITE_OK || !holding(f)) return rc;
    std::lock_guard lock(s_cacheMutex);
    if (const auto found = s_cache.find(of(f).name); found != s_cache.end())
      *size = std::max(*size, cachedEnd(found->second));
    return rc;
  }
  static int lock(sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); }
  static int unlock(sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); }
  static int checkReservedLock(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
  static int fileControl(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
  static int sectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
  static int deviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
  static int shmMap(sqlite3_file* f, int i, int size, int extend, void volatile** p) {
    return real(f)->pMethods->xShmMap(real(f), i, size, extend, p);
  }
  static int shmLock(sqlite3_file* f, int offset, int n, int flags) {
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
  }
  static void shmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
  static int shmUnmap(sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }
  static int fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
    // No memory-mapped pages: every write goes through write().
    *p = nullptr;
    (void)f, (void)o, (void)n;
    return SQLITE_OK;
  }
  static int unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

  // Files opened under the disk outlive it (a store closed later): they then pass everything through.
  static inline std::atomic<FaultyDisk*> s_disk{nullptr};
  static inline const sqlite3_io_methods s_methods = {
      3,        &close,      &read,        &write,       &truncate,     &sync,     &fileSize,
      &lock,    &unlock,     &checkReservedLock,         &fileControl,  &sectorSize,
      &deviceCharacteristics, &shmMap,    &shmLock,     &shmBarrier,   &shmUnmap, &fetch,    &unfetch};

  // The VFS outlives every disk: SQLite keeps it with each file opened under it.
  static inline sqlite3_vfs* s_base = nullptr;
  static inline sqlite3_vfs s_vfs{};
  std::atomic<long> m_opened{0};
  std::atomic<long> m_unwritableBefore{0};
  std::atomic<int> m_logFlushes{0};
  std::atomic<bool> m_holding{false};
  std::atomic<bool> m_off{false};
  std::string m_readsFailOf;
  sqlite3_int64 m_readsFailAt = -1;
  const std::thread::id m_thread = std::this_thread::get_id();
};

}  // namespace kt::testing
