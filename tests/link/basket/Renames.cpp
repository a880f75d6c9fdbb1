// Renames that fail on demand, as in a folder that takes none (which root, running the tests,
// cannot be given), and reads that fail as on a failing disk: this program's rename() and read()
// stand over the C library's.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <string>

namespace kt::testing {
std::atomic<bool> renamesFail{false};
std::atomic<int> readsFail{0};
std::string readsFailOf;
}  // namespace kt::testing

extern "C" int rename(const char* from, const char* to) {
  if (kt::testing::renamesFail) {
    errno = EACCES;
    return -1;
  }
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
  if (kt::testing::readsFail > 0) {
    char path[PATH_MAX];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    if (n > 0 && std::string(path, static_cast<size_t>(n)).ends_with(kt::testing::readsFailOf) &&
        kt::testing::readsFail-- > 0) {
      errno = EIO;
      return -1;
    }
  }
  using Read = ssize_t (*)(int, void*, size_t);
  static const auto real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
  return real(fd, buffer, size);
}
