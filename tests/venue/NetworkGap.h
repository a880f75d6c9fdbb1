#pragma once

// A stretch of network between the client and a stand-in server, on 127.0.0.1: a TCP relay
// whose client-to-server direction a test can cut, as a network that goes away while the client
// writes. What the client writes meanwhile stays in the gap, as unacknowledged segments stay with
// the sender's TCP, which retransmits them until the network is back:
//
//   - the client closes in order (FIN): the held bytes are still delivered once the gap closes
//     (mend()), and the server sees the connection end after them;
//   - the client resets the connection (RST): the held bytes are dropped, and the server's
//     connection is reset too.
//
// The server-to-client direction always flows. A connection made while the gap is open flows
// freely: only the connections open at cut() are held. A thread of its own relays; it stops by
// itself when the gap is destroyed.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace venue {

class NetworkGap {
 public:
  NetworkGap() = default;
  ~NetworkGap();
  NetworkGap(const NetworkGap&) = delete;
  NetworkGap& operator=(const NetworkGap&) = delete;

  // Listens on 127.0.0.1 (any free port) and relays every connection to 127.0.0.1:`serverPort`.
  bool start(std::uint16_t serverPort);
  void stop();
  std::uint16_t port() const { return m_port; }

  // The connections open now stop carrying the client's bytes to the server.
  void cut();
  // The network is back: what was held goes on, and a connection the client closed in order
  // meanwhile ends after it.
  void mend();
  // Bytes held now, over every connection.
  std::size_t held() const;
  // Waits until every connection cut has ended on the client's side (by a close or a reset).
  bool waitForClientsGone(double timeoutSeconds) const;
  // How many cut connections the client reset.
  std::size_t resets() const;

 private:
  struct Relay {
    int client = -1;
    int server = -1;
    bool cut = false;
    bool clientClosed = false;  // FIN: held bytes still go once mended
    std::string held;
  };
  void run();
  void wake();
  // Moves what the client sent on; false when the relay has ended.
  bool fromClient(Relay& relay);
  bool fromServer(Relay& relay);
  static void closeRelay(Relay& relay, bool reset);
  bool gone(const Relay& relay) const { return relay.client < 0 && relay.server < 0; }

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<Relay> m_relays;
  std::thread m_thread;
  int m_listener = -1;
  int m_wake[2] = {-1, -1};
  std::uint16_t m_port = 0;
  std::uint16_t m_serverPort = 0;
  bool m_stopping = false;
  bool m_mendAsked = false;
  std::size_t m_resets = 0;
};

}  // namespace venue
