#include "app/StartChecks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "support/TempHome.h"

namespace kt {
namespace {

namespace fs = std::filesystem;

// Another program took the lock of the data folder made again before this one did: this one holds
// nothing there, said once; once the other lets go, the lock is this one's.
TEST(StartChecksTest, ADataFolderMadeAgainWhoseLockAnotherHoldsIsNotHeld) {
  support::TempHome home;
  const std::string folder = core::paths::dataDir();
  ASSERT_EQ(StartChecks::holdDataFolder(), std::nullopt);
  EXPECT_TRUE(StartChecks::holdsDataFolder());
  fs::remove_all(folder);
  fs::create_directory(folder);
  const int other = ::open((folder + "/instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  int lines = 0;
  const core::LogSink previous = core::setLogSink([&](const std::string&) { ++lines; });
  EXPECT_FALSE(StartChecks::holdsDataFolder());
  EXPECT_FALSE(StartChecks::holdsDataFolder());
  core::setLogSink(previous);
  EXPECT_EQ(lines, 1);

  ::close(other);
  EXPECT_TRUE(StartChecks::holdsDataFolder());
  const int again = ::open((folder + "/instance.lock").c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_NE(::flock(again, LOCK_EX | LOCK_NB), 0);
  ::close(again);

  // A lock file that cannot be opened (a folder in its place) is no lock this program holds.
  fs::remove(folder + "/instance.lock");
  fs::create_directory(folder + "/instance.lock");
  EXPECT_EQ(StartChecks::dataFolderHold(), StartChecks::FolderHold::NoLock);
  StartChecks::letGoOfDataFolderForTesting();
}

}  // namespace
}  // namespace kt
