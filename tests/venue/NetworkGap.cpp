#include "venue/NetworkGap.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

namespace venue {

namespace {

// Returns a blocking socket connected to the loopback port, or -1 when socket or connect fails;
// TCP_NODELAY keeps small relayed writes from waiting on Nagle's algorithm.
int connectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Writes everything (the relay's sockets are blocking; the peers read promptly).
bool writeAll(int fd, const char* bytes, std::size_t size) {
  // send may take fewer bytes than asked, so this loops. MSG_NOSIGNAL turns a write to a closed
  // peer into an error instead of SIGPIPE. A return of 0 or an error gives false.
  while (size > 0) {
    const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

NetworkGap::~NetworkGap() { stop(); }

bool NetworkGap::start(std::uint16_t serverPort) {
  // A joinable thread means the gap is already running.
  if (m_thread.joinable()) return false;
  m_serverPort = serverPort;
  m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed port asks the kernel for a free one, and getsockname reads it back. On any failure
  // stop() closes whatever was opened and resets the descriptors to -1.
  if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_listener, 8) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    stop();
    return false;
  }
  m_port = ntohs(address.sin_port);
  m_stopping = false;
  m_thread = std::thread([this] { run(); });
  return true;
}

// The flag is set under the mutex before the wake, so run() returns at the top of its next pass.
// Relays are closed only after the join, when no thread is using them.
void NetworkGap::stop() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  wake();
  if (m_thread.joinable()) m_thread.join();
  for (Relay& relay : m_relays) closeRelay(relay, false);
  m_relays.clear();
  // Setting -1 makes wake() and a repeated stop() skip descriptors already closed.
  for (int* fd : {&m_listener, &m_wake[0], &m_wake[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void NetworkGap::wake() {
  if (m_wake[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
  }
}

void NetworkGap::cut() {
  {
    std::lock_guard lock(m_mutex);
    // Only relays with a socket still open are marked; connections accepted later start uncut.
    for (Relay& relay : m_relays)
      if (!gone(relay)) relay.cut = true;
  }
  wake();
}

void NetworkGap::mend() {
  {
    std::lock_guard lock(m_mutex);
    m_mendAsked = true;
  }
  wake();
}

std::size_t NetworkGap::held() const {
  std::lock_guard lock(m_mutex);
  std::size_t bytes = 0;
  for (const Relay& relay : m_relays) bytes += relay.held.size();
  return bytes;
}

bool NetworkGap::waitForClientsGone(double timeoutSeconds) const {
  std::unique_lock lock(m_mutex);
  // The predicate is checked again on each notify from run(). It holds once no cut relay keeps its
  // client socket, and at once when there are no relays.
  return m_changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] {
    for (const Relay& relay : m_relays)
      if (relay.cut && relay.client >= 0) return false;
    return true;
  });
}

std::size_t NetworkGap::resets() const {
  std::lock_guard lock(m_mutex);
  return m_resets;
}

void NetworkGap::closeRelay(Relay& relay, bool reset) {
  for (int* fd : {&relay.client, &relay.server}) {
    if (*fd < 0) continue;
    if (reset) {
      // A zero linger timeout makes close() send RST rather than FIN, so the server's side sees a
      // reset.
      const linger abortive{1, 0};
      ::setsockopt(*fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    ::close(*fd);
    *fd = -1;
  }
  relay.held.clear();
}

bool NetworkGap::fromClient(Relay& relay) {
  char buffer[16384];
  const ssize_t n = ::recv(relay.client, buffer, sizeof buffer, 0);
  if (n > 0) {
    if (relay.cut) {
      // Cut bytes are appended in order and grow until mend() or a reset.
      relay.held.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    return writeAll(relay.server, buffer, static_cast<std::size_t>(n));
  }
  if (n < 0 && errno == EINTR) return true;
  if (n < 0) {
    // A reset: the client's TCP forgets what it had not yet got across.
    if (relay.cut) ++m_resets;
    closeRelay(relay, true);
    return false;
  }
  // An orderly end: the client's TCP still owes the server what it sent.
  ::close(relay.client);
  relay.client = -1;
  if (relay.cut) {
    relay.clientClosed = true;
    return true;
  }
  ::shutdown(relay.server, SHUT_WR);
  return true;
}

bool NetworkGap::fromServer(Relay& relay) {
  char buffer[16384];
  const ssize_t n = ::recv(relay.server, buffer, sizeof buffer, 0);
  // Once the client socket is closed, the server's bytes are read and dropped. An error resets
  // both sides, and 0 closes both in order.
  if (n > 0 && relay.client >= 0) return writeAll(relay.client, buffer, static_cast<std::size_t>(n));
  if (n > 0 || (n < 0 && errno == EINTR)) return true;
  closeRelay(relay, n < 0);
  return false;
}

void NetworkGap::run() {
  for (;;) {
    // fds[0] is the listener and fds[1] the wake pipe; owners[k] names the relay socket at fds[k +
    // 2].
    std::vector<pollfd> fds{{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    std::vector<std::pair<std::size_t, bool>> owners;  // relay index, whether the client side
    {
      std::lock_guard lock(m_mutex);
      if (m_stopping) return;
      if (m_mendAsked) {
        m_mendAsked = false;
        for (Relay& relay : m_relays) {
          if (!relay.cut) continue;
          relay.cut = false;
          if (relay.server >= 0 && !relay.held.empty()) writeAll(relay.server, relay.held.data(), relay.held.size());
          relay.held.clear();
          if (relay.clientClosed && relay.server >= 0) ::shutdown(relay.server, SHUT_WR);
        }
      }
      for (std::size_t i = 0; i < m_relays.size(); ++i) {
        if (m_relays[i].client >= 0) {
          fds.push_back({m_relays[i].client, POLLIN, 0});
          owners.emplace_back(i, true);
        }
        if (m_relays[i].server >= 0) {
          fds.push_back({m_relays[i].server, POLLIN, 0});
          owners.emplace_back(i, false);
        }
      }
    }
    // The 100 ms timeout bounds each pass; any poll error other than EINTR ends the thread.
    if (::poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) return;
    if (fds[1].revents) {
      char drain[64];
      while (::read(m_wake[0], drain, sizeof drain) > 0) {
      }
    }
    // The lock is held for the accept and all relay I/O, so cut(), held() and stop() wait for the
    // pass to finish.
    std::lock_guard lock(m_mutex);
    if (fds[0].revents & POLLIN) {
      const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const int server = connectTo(m_serverPort);
        if (server < 0) {
          ::close(client);
        } else {
          Relay relay;
          relay.client = client;
          relay.server = server;
          // The relay is appended after owners was built, so the indices in owners still hold. It
          // is polled from the next pass on. Ended relays stay in the vector until stop().
          m_relays.push_back(std::move(relay));
        }
      }
    }
    for (std::size_t k = 0; k < owners.size(); ++k) {
      if (!fds[k + 2].revents) continue;
      Relay& relay = m_relays[owners[k].first];
      const int fd = owners[k].second ? relay.client : relay.server;
      // The other socket's turn earlier in this pass may already have closed this one.
      if (fd != fds[k + 2].fd) continue;  // closed by the other side's turn
      if (owners[k].second) {
        fromClient(relay);
      } else {
        fromServer(relay);
      }
    }
    m_changed.notify_all();
  }
}

}  // namespace venue
