#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Paths.h"

namespace core {
class Timer;
}

namespace kt {

// What is checked once the arguments are read and before anything starts, so that the program does
// not run on without what it needs, nor on state another user could have planted:
// - the resources (artwork, settings form, strings) are there; where they are missing, the folders
//   they were looked for in are named;
// - the folders of the settings, keychain and cache are this user's and writable by nobody else
//   (core::paths::stateFolder). One that cannot be made (a read-only or missing home) does not
//   stop the program: the settings say so when they cannot be written. One that is unsafe ends it
//   with the status of a set-up that no wait mends (78), so that a supervisor does not start it
//   again every few seconds for ever; missing resources end it with 1 (an upgrade in progress
//   mends them).
class StartChecks {
 public:
  // What stops the program, one sentence each; empty when it may start.
  static std::vector<std::string> problems();
  // Says each problem on standard error (and in the log) and gives the status to end with
  // (UnsafeFolderStatus when a state folder is unsafe, whatever else is wrong), or nullopt when the
  // program may start.
  static std::optional<int> run();

  // One program per data folder (its baskets and orders are in one store, which two programs
  // would write over each other): takes a lock on the folder's "instance.lock" for the life of
  // the process (the system drops it when the process ends, however it ends). When another
  // program holds it, says so in one line naming the folder and gives InUseStatus; nullopt when
  // the program may start (also where the folder cannot be written, whose store saves nothing).
  static std::optional<int> holdDataFolder();
  // The lock on `folder`: a descriptor holding it, -1 when another holds it, -2 when it cannot
  // be taken (the file cannot be opened). The descriptor is not inherited by children.
  static int lockFolder(const std::string& folder);
  // Whether this program holds the lock of the data folder now at its path (two stat calls while
  // it does). When the file there is not the one held (the folder removed and made again, or the
  // lock file removed), the lock is taken anew at the path and the old one let go; a folder no
  // longer there is made again first (this user's alone), and locked before anything else is made
  // in it. Elsewhere when another program holds it there, whose files this one must then not
  // write (said once while it lasts); NoFolder when no folder can be made there (storage not
  // mounted yet); NoLock when the folder is there but its lock file cannot be opened (a folder
  // that takes no file, a failing disk): it is not known to be this program's, so nothing is
  // written there. Ours when no lock was asked for (holdDataFolder() was not called: tests).
  using FolderHold = core::paths::FolderHold;
  static FolderHold dataFolderHold();
  static bool holdsDataFolder() { return dataFolderHold() == FolderHold::Ours; }
  // Tests only: lets go of the lock holdDataFolder() took, as the end of the process would.
  static void letGoOfDataFolderForTesting();

  // Asks holdsDataFolder() every kLockCheckEvery seconds on the main run loop while it lives,
  // once holdDataFolder() has asked for the lock, so that a folder made again is locked within
  // about a second even while the program writes nothing there, and a program started on it then
  // is refused. Made by the program once its main run loop exists; does nothing otherwise.
  class LockWatch {
   public:
    LockWatch();
    ~LockWatch();
    LockWatch(const LockWatch&) = delete;
    LockWatch& operator=(const LockWatch&) = delete;

   private:
    std::shared_ptr<core::Timer> m_timer;
  };
  static constexpr double kLockCheckEvery = 1.0;

  static constexpr int FailedStatus = 1;
  static constexpr int UnsafeFolderStatus = 78;
  // Another program runs on the data folder: a supervisor must not start this one again.
  static constexpr int InUseStatus = 73;
};

}  // namespace kt
