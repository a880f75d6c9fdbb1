// Renames that fail on demand, as in a folder that takes none (which root, running the tests,
// cannot be given), and single file steps that fail as on a failing disk: this program's rename(),
// unlink() and read() stand over the C library's.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <string>

#include "link/basket/StoreFixture.h"

namespace kt::testing {
std::atomic<bool> renamesFail{false};

namespace {
std::mutex failLock;
std::string failEnd[3];
std::atomic<int> failLeft[3];

// Whether this call of `step` on `path` fails (EIO), counted.
bool failsNow(FileStep step, const std::string& path) {
  const auto i = static_cast<size_t>(step);
  if (failLeft[i] == 0) return false;
  const std::lock_guard lock(failLock);
  if (failLeft[i] == 0 || !path.ends_with(failEnd[i])) return false;
  --failLeft[i];
  errno = EIO;
  return true;
}
}  // namespace

void failNext(FileStep step, const std::string& pathEnd, int times) {
  const std::lock_guard lock(failLock);
  failEnd[static_cast<size_t>(step)] = pathEnd;
  failLeft[static_cast<size_t>(step)] = times;
}
}  // namespace kt::testing

using kt::testing::FileStep;

template <typename Call>
static Call real(const char* name) {
  return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

extern "C" int rename(const char* from, const char* to) {
  if (kt::testing::renamesFail) {
    errno = EACCES;
    return -1;
  }
  if (kt::testing::failsNow(FileStep::Rename, from)) return -1;
  static const auto call = real<int (*)(const char*, const char*)>("rename");
  return call(from, to);
}

extern "C" int unlink(const char* path) {
  if (kt::testing::failsNow(FileStep::Unlink, path)) return -1;
  static const auto call = real<int (*)(const char*)>("unlink");
  return call(path);
}

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
  if (kt::testing::failLeft[static_cast<size_t>(FileStep::Read)] > 0) {
    char path[PATH_MAX];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    if (n > 0 && kt::testing::failsNow(FileStep::Read, std::string(path, static_cast<size_t>(n)))) return -1;
  }
  static const auto call = real<ssize_t (*)(int, void*, size_t)>("read");
  return call(fd, buffer, size);
}
