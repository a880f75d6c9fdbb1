#pragma once

// A service manager's notify socket of the test's own: a unix datagram socket bound in a fresh
// temporary folder, whose path goes into NOTIFY_SOCKET, and the messages sent to it.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace support {

class NotifySocket {
 public:
  NotifySocket() {
    char folder[] = "/tmp/kt-notify-XXXXXX";
    if (!mkdtemp(folder)) return;
    m_folder = folder;
    m_path = m_folder + "/notify";
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, m_path.c_str(), m_path.size() + 1);
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~NotifySocket() {
    if (m_fd >= 0) ::close(m_fd);
    std::error_code ignored;
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
  }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  bool ready() const { return m_fd >= 0; }
  const std::string& path() const { return m_path; }

  // The messages that came and were not taken yet, without waiting.
  std::vector<std::string> taken() {
    std::vector<std::string> messages;
    while (std::optional<std::string> m = next(0)) messages.push_back(*m);
    return messages;
  }
  // The next message, waiting for it up to `seconds`; none when none came.
  std::optional<std::string> next(double seconds) {
    pollfd p{m_fd, POLLIN, 0};
    if (m_fd < 0 || ::poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(n));
  }

 private:
  std::string m_folder;
  std::string m_path;
  int m_fd = -1;
};

}  // namespace support
