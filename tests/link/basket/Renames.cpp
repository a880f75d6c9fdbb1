// Renames that fail on demand, as in a folder that takes none (which root, running the tests,
// cannot be given): this program's rename() stands over the C library's.
#include <dlfcn.h>

#include <atomic>
#include <cerrno>

namespace kt::testing {
std::atomic<bool> renamesFail{false};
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
