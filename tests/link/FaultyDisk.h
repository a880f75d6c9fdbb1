#pragma once

// A disk that fails on demand, under SQLite: a VFS that stands over the default one while it
// lives (made the default), passing every call through, but for what the test asks of it:
// - full: every write fails as on a full disk (SQLITE_FULL);
// - ioErrors: every write and flush fails as on a failing disk (EIO), on any thread;
// - flushesFail: every flush fails (EIO) while writes pass;
// - readOnly: every write fails as on a file system mounted read-only, in files opened before or
//   after (SQLITE_READONLY);
// - unwritable(): the files open now can no longer be written (as a file made read-only, or on a
//   file system remounted read-only, would behave); files opened later can;
// - it counts the flushes of write-ahead logs made on the thread that made it (the main thread).
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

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
    }
    s_disk = this;
    sqlite3_vfs_register(&s_vfs, 1);
  }
  ~FaultyDisk() {
    sqlite3_vfs_unregister(&s_vfs);
    sqlite3_vfs_register(s_base, 1);
    s_disk = nullptr;
  }
  FaultyDisk(const FaultyDisk&) = delete;
  FaultyDisk& operator=(const FaultyDisk&) = delete;

  std::atomic<bool> full{false};
  std::atomic<bool> ioErrors{false};
  std::atomic<bool> flushesFail{false};
  std::atomic<bool> readOnly{false};
  void unwritable() { m_unwritableBefore = m_opened.load() + 1; }
  // Flushes of a write-ahead log made on the thread that made this disk.
  int logFlushes() const { return m_logFlushes.load(); }

 private:
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
    long epoch;
    bool log;
  };

  static File& of(sqlite3_file* f) { return *reinterpret_cast<File*>(f); }
  static sqlite3_file* real(sqlite3_file* f) { return of(f).real; }

  static int open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    File& file = of(f);
    FaultyDisk* disk = s_disk;
    file.real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + sizeof(File));
    file.epoch = disk ? ++disk->m_opened : 0;
    file.log = (flags & SQLITE_OPEN_WAL) != 0;
    file.base.pMethods = nullptr;
    const int rc = s_base->xOpen(s_base, name, file.real, flags, outFlags);
    if (rc == SQLITE_OK || file.real->pMethods) file.base.pMethods = &s_methods;
    return rc;
  }
  static int close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
  static int read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); }
  static int write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    if (FaultyDisk* disk = s_disk) {
      if (disk->full) return SQLITE_FULL;
      if (disk->ioErrors) return SQLITE_IOERR_WRITE;
      if (disk->readOnly || of(f).epoch < disk->m_unwritableBefore) return SQLITE_READONLY;
    }
    return real(f)->pMethods->xWrite(real(f), b, n, o);
  }
  static int truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (FaultyDisk* disk = s_disk; disk && (disk->readOnly || of(f).epoch < disk->m_unwritableBefore))
      return SQLITE_READONLY;
    return real(f)->pMethods->xTruncate(real(f), size);
  }
  static int sync(sqlite3_file* f, int flags) {
    if (FaultyDisk* disk = s_disk; disk && (disk->ioErrors || disk->flushesFail)) return SQLITE_IOERR_FSYNC;
    if (FaultyDisk* disk = s_disk; disk && of(f).log && std::this_thread::get_id() == disk->m_thread)
      ++disk->m_logFlushes;
    return real(f)->pMethods->xSync(real(f), flags);
  }
  static int fileSize(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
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
  const std::thread::id m_thread = std::this_thread::get_id();
};

}  // namespace kt::testing
