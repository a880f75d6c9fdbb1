#pragma once

#include <optional>
#include <string>
#include <vector>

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
  // Whether this program holds the lock of the data folder now at its path. After the folder was
  // removed and made again, the lock is taken anew in the new folder; false when another program
  // holds it there, whose files this one must then not write.
  static bool holdsDataFolder();

  static constexpr int FailedStatus = 1;
  static constexpr int UnsafeFolderStatus = 78;
  // Another program runs on the data folder: a supervisor must not start this one again.
  static constexpr int InUseStatus = 73;
};

}  // namespace kt
