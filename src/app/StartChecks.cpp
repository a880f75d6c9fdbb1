#include "app/StartChecks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/core/Bundle.h"
#include "platform/core/LastingFault.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Timer.h"
#include "platform/display/Display.h"

namespace kt {
namespace {

namespace fs = std::filesystem;

// What a folder of resources must hold: without them the program runs and draws a white screen.
const char* const kResources[] = {"Info.plist", "Settings.bundle/Root.plist", "images"};

// Why a folder does not hold the resources, or empty when it does.
std::string missingIn(const std::string& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return "no such folder";
  std::string missing;
  for (const char* entry : kResources) {
    if (!fs::exists(fs::path(folder) / entry, ec)) missing += (missing.empty() ? "no " : ", ") + std::string(entry);
  }
  return missing;
}

std::string resourcesProblem() {
  const std::string used = core::Bundle::main().resourcePath();
  if (missingIn(used).empty()) return "";
  const bool fromVariable = [] {
    const char* v = std::getenv("KT_RESOURCES");
    return v && *v;
  }();
  std::string looked;
  for (const std::string& folder : core::Bundle::mainResourceFolders()) {
    looked += (looked.empty() ? "" : ", ") + folder + " (" + (fromVariable ? "KT_RESOURCES: " : "") + missingIn(folder) + ")";
  }
  return "The program's resources are missing: looked for them in " + looked +
         ". Install them with the program (share/ktv-client beside its bin folder), or set KT_RESOURCES to "
         "their folder.";
}

std::string folderProblem(core::paths::StateKind kind) {
  const core::paths::StateFolder folder = core::paths::stateFolder(kind);
  if (folder.status != core::paths::StateFolder::Status::Unsafe) return "";
  const char* what = "settings";
  const char* variable = "XDG_CONFIG_HOME";
  if (kind == core::paths::StateKind::Data) {
    what = "keychain";
    variable = "XDG_DATA_HOME";
  } else if (kind == core::paths::StateKind::Cache) {
    what = "cache";
    variable = "XDG_CACHE_HOME";
  }
  return std::string("No safe folder for the ") + what + ": " + folder.problem +
         ". Give it a folder of this user's own that nobody else can write (HOME, or " + variable + ").";
}

std::vector<std::string> folderProblems() {
  std::vector<std::string> found;
  for (core::paths::StateKind kind :
       {core::paths::StateKind::Config, core::paths::StateKind::Data, core::paths::StateKind::Cache}) {
    if (std::string problem = folderProblem(kind); !problem.empty()) found.push_back(problem);
  }
  return found;
}

// The data folder's lock this program holds. Never destroyed: asked until the process ends, and
// the lock is the system's to drop then.
struct DataFolderLock {
  std::mutex mutex;
  std::string folder;  // empty: no lock asked for
  int fd = -1;         // the descriptor holding it, -1 for none
};

DataFolderLock& dataFolderLock() {
  static auto* lock = new DataFolderLock;
  return *lock;
}

core::LastingFault& heldElsewhere() {
  static auto* fault = new core::LastingFault("the data folder's lock");
  return *fault;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Makes `folder` (and the folders above it) where it is not there, readable by this user alone;
// whether it is a folder now.
bool makeFolder(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
    ::mkdir(folder.substr(0, slash).c_str(), 0700);
  ::mkdir(folder.c_str(), 0700);
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

static_assert(StartChecks::UnsafeFolderStatus == display::ConfigurationErrorStatus,
              "an unsafe folder ends the program as a display set-up that no wait mends does");

std::vector<std::string> StartChecks::problems() {
  std::vector<std::string> found;
  if (std::string problem = resourcesProblem(); !problem.empty()) found.push_back(problem);
  for (std::string& problem : folderProblems()) found.push_back(std::move(problem));
  return found;
}

std::optional<int> StartChecks::run() {
  const std::string resources = resourcesProblem();
  const std::vector<std::string> folders = folderProblems();
  if (resources.empty() && folders.empty()) return std::nullopt;
  if (!resources.empty()) core::logNotice(resources + " Stopping.");
  for (const std::string& problem : folders) core::logNotice(problem + " Stopping.");
  return folders.empty() ? FailedStatus : UnsafeFolderStatus;
}

int StartChecks::lockFolder(const std::string& folder) {
  const std::string file = folder + "/instance.lock";
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -2;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  const int error = errno;
  ::close(fd);
  return error == EWOULDBLOCK ? -1 : -2;
}

std::optional<int> StartChecks::holdDataFolder() {
  const std::string folder = core::paths::dataDir();
  const int held = lockFolder(folder);
  if (held == -1) {
    core::logNotice("Another program runs on the data folder " + folder +
                    " (it holds instance.lock): only one may, so this one stops.");
    return InUseStatus;
  }
  if (held == -2) KT_LOG_WARN("the data folder %s cannot be locked: another program may run on it", folder.c_str());
  // Held until the process ends; followed to the folder at the path by holdsDataFolder().
  DataFolderLock& lock = dataFolderLock();
  std::lock_guard guard(lock.mutex);
  if (lock.fd >= 0) ::close(lock.fd);
  lock.folder = folder;
  lock.fd = held >= 0 ? held : -1;
  return std::nullopt;
}

StartChecks::FolderHold StartChecks::dataFolderHold() {
  DataFolderLock& lock = dataFolderLock();
  std::lock_guard guard(lock.mutex);
  if (lock.folder.empty()) return FolderHold::Ours;
  const std::string& folder = lock.folder;
  struct stat held {};
  struct stat atPath {};
  if (lock.fd >= 0 && ::fstat(lock.fd, &held) == 0 && ::stat((folder + "/instance.lock").c_str(), &atPath) == 0 &&
      sameFile(held, atPath)) {
    return FolderHold::Ours;
  }
  // A folder removed under the program is made again and locked at once, before anything else of
  // this program's is made there.
  const bool there = makeFolder(folder);
  const int taken = lockFolder(folder);
  if (taken == -2) return there ? FolderHold::NoLock : FolderHold::NoFolder;
  // The old lock is on a file that is no longer the folder's: it guards nothing.
  if (lock.fd >= 0) ::close(lock.fd);
  lock.fd = taken >= 0 ? taken : -1;
  // The lines are said under the lock, so that they come in the order of what they say.
  if (taken < 0) {
    heldElsewhere().met("Another program holds the lock of the data folder " + folder +
                        " (made again since this one took it): this one writes nothing there while it does");
    return FolderHold::Elsewhere;
  }
  if (heldElsewhere().holds())
    heldElsewhere().ended("this program holds it");
  else
    KT_LOG_WARN("the data folder %s was made again (or its instance.lock removed): this program holds its lock there",
                folder.c_str());
  return FolderHold::Ours;
}

void StartChecks::letGoOfDataFolderForTesting() {
  DataFolderLock& lock = dataFolderLock();
  std::lock_guard guard(lock.mutex);
  if (lock.fd >= 0) ::close(lock.fd);
  lock.fd = -1;
  lock.folder.clear();
  heldElsewhere().ended();
}

StartChecks::LockWatch::LockWatch() {
  {
    DataFolderLock& lock = dataFolderLock();
    std::lock_guard guard(lock.mutex);
    if (lock.folder.empty()) return;
  }
  m_timer = core::Timer::create(kLockCheckEvery, true, [](core::Timer&) { holdsDataFolder(); });
  core::RunLoop::main().addTimer(m_timer, core::RunLoop::CommonModes);
}

StartChecks::LockWatch::~LockWatch() {
  if (m_timer) m_timer->invalidate();
}

}  // namespace kt
