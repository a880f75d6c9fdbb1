#pragma once

// Another program holding the basket store: a connection on a thread of its own that takes the
// file (an exclusive lock and a write transaction) as it is made and keeps it until letGo() or
// its end.
#include <future>
#include <string>
#include <thread>

#include "db/SQLDatabase.h"
#include "db/SQLDatabaseAdditions.h"

namespace kt::testing {

class HeldStore {
 public:
  explicit HeldStore(const std::string& path) {
    std::promise<bool> held;
    std::future<bool> holding = held.get_future();
    m_thread = std::thread([this, path, held = std::move(held)]() mutable {
      auto db = SQLDatabase::databaseWithPath(path);
      const bool holds = db->open() && SQLDatabaseAdditions::stringForQuery(*db, "PRAGMA locking_mode=EXCLUSIVE") &&
                         db->beginTransaction() && db->executeUpdate("UPDATE basket SET room = room");
      held.set_value(holds);
      m_letGo.get_future().wait();
      db->commit();
      db->close();
    });
    m_holds = holding.get();
  }
  ~HeldStore() { letGo(); }
  HeldStore(const HeldStore&) = delete;
  HeldStore& operator=(const HeldStore&) = delete;

  bool holds() const { return m_holds; }
  // Lets go of the file, and returns once it has.
  void letGo() {
    if (!m_thread.joinable()) return;
    m_letGo.set_value();
    m_thread.join();
  }

 private:
  std::promise<void> m_letGo;
  std::thread m_thread;
  bool m_holds = false;
};

}  // namespace kt::testing
