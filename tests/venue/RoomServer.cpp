/*
 * Runs a loopback TCP server on a thread of its own that accepts connections, decodes what they
 * send into frames, records bytes and frames, and answers each frame whose CRC is right through a
 * per-code or default handler. The server thread polls a wake pipe, the listener and the
 * connections; other threads change its state under m_mutex or queue tasks with perform(), which
 * wakes the poll and waits for its ticket. Writes are serialized by m_sendMutex, taken before
 * m_mutex, and closeFd takes both, so a connection cannot be closed in the middle of a write.
 * Replies held aside go out in arrival order from a second thread once their gates open, while
 * waiters block on m_changed.
 */
#include "venue/RoomServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace venue {

namespace {

// Upper bound on one blocked write to a client that does not read.
constexpr int kSendTimeoutSeconds = 5;
// Upper bound on waiting for the server thread to run a task.
constexpr auto kTaskTimeout = std::chrono::seconds(10);

// A send may write only part of the buffer, so data and size advance by n each pass. EINTR
// retries, and any other failure returns false, including the SO_SNDTIMEO time-out of a client
// that does not read. MSG_NOSIGNAL turns a write to a closed peer into an error instead of
// SIGPIPE.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A fractional type keeps sub-second time-outs: 0.25 stays a quarter second instead of truncating
// to zero.
std::chrono::duration<double> seconds(double s) { return std::chrono::duration<double>(s); }

}  // namespace

// index is the connection's position in m_connections and is stamped on its frames. fd becomes -1
// once closeFd ran. peerClosed is set only when the client ended the connection, never when the
// server closed it.
struct RoomServer::Connection {
  int fd = -1;
  std::size_t index = 0;
  FrameDecoder decoder;
  bool decodeErrorReported = false;
  bool peerClosed = false;
};

// A std::thread that is still joinable terminates the program when destroyed, so the destructor
// must stop and join first.
RoomServer::~RoomServer() { stop(); }

bool RoomServer::start(const ServerOptions& options) {
  // A joinable thread means already running, so a second start is refused. m_stopping is reset so
  // a stopped server can start again.
  if (m_thread.joinable()) return false;
  m_port = options.port;
  m_receiveBufferSize = options.receiveBufferSize;
  m_stopping = false;
  int fds[2];
  // Non-blocking, so wake() never blocks on a full pipe and the drain loop in run() ends once the
  // pipe is empty.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  m_wakeRead = fds[0];
  m_wakeWrite = fds[1];
  // On failure both pipe ends are closed and set to -1, leaving the object as it was before start.
  if (!openListener()) {
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
    m_wakeRead = m_wakeWrite = -1;
    return false;
  }
  m_thread = std::thread([this] { run(); });
  m_threadId = m_thread.get_id();
  return true;
}

void RoomServer::stop() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    // Wakes a write blocked on a client that does not read.
    for (auto& c : m_connections)
      if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
  }
  // Wakes sendAside's wait and any chunking delay in sendOn; both predicates check m_stopping.
  m_changed.notify_all();
  // Without this the poll would notice m_stopping only after its 1000 ms time-out.
  wake();
  // The pipe is closed only after the join, so the server thread never polls or drains a closed
  // descriptor.
  m_thread.join();
  // The server thread starts it, so it is known once that thread is gone.
  if (m_asideThread.joinable()) m_asideThread.join();
  // Safe only now that both threads are gone. Dropping the queue also releases its connection
  // references.
  m_aside.clear();
  m_threadId = {};
  ::close(m_wakeRead);
  ::close(m_wakeWrite);
  m_wakeRead = m_wakeWrite = -1;
}

// One byte makes the poll on m_wakeRead return. Before start, or after stop, m_wakeWrite is -1 and
// nothing is written.
void RoomServer::wake() {
  char byte = 1;
  if (m_wakeWrite >= 0) {
    ssize_t n = ::write(m_wakeWrite, &byte, 1);
    (void)n;  // a full pipe already means "wake up"
  }
}

bool RoomServer::openListener() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Accepted sockets inherit the receive buffer; it has to be small before the handshake for
  // the advertised window to be small too.
  if (m_receiveBufferSize > 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &m_receiveBufferSize, sizeof m_receiveBufferSize);
  // Loopback only. With m_port 0 the kernel picks a free port, which getsockname reads back below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(m_port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return false;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::lock_guard<std::mutex> lock(m_mutex);
  // The port actually bound is kept, so port() reports it and a reopen through setRefusing binds
  // the same one.
  m_port = ntohs(addr.sin_port);
  m_listener = fd;
  return true;
}

void RoomServer::closeListener() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_listener >= 0) ::close(m_listener);
  m_listener = -1;
}

// Runs inline when the thread is not running, so settings made before start still apply. It also
// runs inline on the server thread, where a handler calling setReading would otherwise wait for
// itself. Each queued task gets the next ticket, and runTasks runs tasks in queue order, so
// m_tasksDone >= ticket means this task has run. Example: tickets 1 and 2 run in one batch,
// m_tasksDone goes from 0 to 2, and both callers wake. Once stopping, fn is dropped unrun. After
// kTaskTimeout the caller returns even if fn runs later.
void RoomServer::perform(std::function<void()> fn) {
  if (!m_thread.joinable() || std::this_thread::get_id() == m_threadId) {
    fn();
    return;
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_stopping) return;
  m_tasks.push_back(std::move(fn));
  std::uint64_t ticket = ++m_tasksQueued;
  wake();
  m_changed.wait_for(lock, kTaskTimeout, [&] { return m_tasksDone >= ticket; });
}

void RoomServer::run() {
  auto runTasks = [this] {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Tasks run outside m_mutex because they take it themselves, and std::mutex is not
      // recursive.
      tasks.swap(m_tasks);
    }
    for (auto& task : tasks) task();
    if (!tasks.empty()) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_tasksDone += tasks.size();
    }
    m_changed.notify_all();
  };

  for (;;) {
    runTasks();
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Connection>> polled;
    bool reading = true;
    bool listening = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stopping) break;
      reading = m_reading;
      // Layout: [0] is the wake pipe, [1] is the listener when listening, then one entry per open
      // connection. polled lines up with those entries.
      fds.push_back({m_wakeRead, POLLIN, 0});
      listening = m_listener >= 0;
      if (listening) fds.push_back({m_listener, POLLIN, 0});
      for (auto& c : m_connections) {
        if (c->fd < 0) continue;
        // Not reading, only a close by the peer is watched for.
        fds.push_back({c->fd, static_cast<short>(reading ? POLLIN : POLLRDHUP), 0});
        polled.push_back(c);
      }
    }
    // The one-second time-out bounds how long queued tasks or a stop can go unnoticed if a wake is
    // lost.
    int ready = ::poll(fds.data(), fds.size(), 1000);
    // A real poll failure ends the loop just as a stop does, and the connections are closed below.
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;

    if (fds[0].revents & POLLIN) {
      char drain[64];
      while (::read(m_wakeRead, drain, sizeof drain) > 0) {
      }
    }
    // Index of the first connection entry. Example: listening with three connections gives five
    // entries, with connection i at fds[2 + i].
    std::size_t first = 1;
    if (listening) {
      if (fds[1].revents & POLLIN) acceptOne();
      first = 2;
    }
    for (std::size_t i = 0; i < polled.size(); ++i) {
      short revents = fds[first + i].revents;
      if (!revents) continue;
      // While reading, any event, including POLLHUP or POLLERR, goes to readFrom, whose recv
      // returns 0 or fails and closes the connection as closed by the peer.
      if (reading)
        readFrom(polled[i]);
      else if (revents & (POLLRDHUP | POLLHUP | POLLERR))
        closeFd(polled[i], true);
    }
  }

  // Tasks queued before the stop still complete, so nobody waits on them in vain.
  runTasks();
  closeListener();
  // A copy is closed because closeFd takes m_mutex itself.
  std::vector<std::shared_ptr<Connection>> connections;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    connections = m_connections;
  }
  for (auto& c : connections) closeFd(c, false);
}

void RoomServer::acceptOne() {
  // Without SOCK_NONBLOCK, so sends block up to SO_SNDTIMEO while reads use MSG_DONTWAIT per call.
  int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval timeout{kSendTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  auto connection = std::make_shared<Connection>();
  connection->fd = fd;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Taken before the push, so index equals the connection's position in m_connections.
    connection->index = m_connections.size();
    m_connections.push_back(connection);
  }
  m_changed.notify_all();
  // The connection is added before this check, so connectionsAccepted() counts it. Closing with
  // peerClosed false keeps clientClosed() false.
  bool closing = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    closing = m_closingOnAccept;
  }
  if (closing) closeFd(connection, false);
}

void RoomServer::readFrom(const std::shared_ptr<Connection>& connection) {
  char buffer[65536];
  // One recv per poll wake-up; data still unread wakes the next poll.
  ssize_t n = ::recv(connection->fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  // Zero is an orderly close by the client, and any other error is treated the same way.
  if (n <= 0) {
    closeFd(connection, true);
    return;
  }
  std::vector<Frame> arrived;
  {
    // Bytes and frames are recorded under one lock, so a waiter never sees m_received ahead of the
    // frames decoded from it.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string_view bytes(buffer, static_cast<std::size_t>(n));
    m_received.append(bytes);
    connection->decoder.feed(bytes);
    while (std::optional<Frame> frame = connection->decoder.next()) {
      frame->connection = connection->index;
      m_frames.push_back(*frame);
      arrived.push_back(std::move(*frame));
    }
    // Only the first decoder failure of a connection is recorded.
    if (connection->decoder.failed() && !connection->decodeErrorReported) {
      connection->decodeErrorReported = true;
      m_decodeErrors.push_back("connection " + std::to_string(connection->index) + ": " +
                               connection->decoder.error());
    }
  }
  m_changed.notify_all();
  // Handlers run after the lock is released: they may take m_mutex through the script setters, or
  // block on a gate or a send.
  for (const Frame& frame : arrived)
    if (frame.crcOk) answer(connection, frame);
}

void RoomServer::answer(const std::shared_ptr<Connection>& connection, const Frame& request) {
  ReplyHandler handler;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A frame with no code, or a code with no entry, falls to the default handler. The handler is
    // copied so it runs without m_mutex.
    auto it = request.code ? m_handlers.find(*request.code) : m_handlers.end();
    handler = it != m_handlers.end() ? it->second : m_defaultHandler;
  }
  if (!handler) return;
  std::optional<Reply> reply = handler(request);
  if (!reply) return;
  // Bytes are built now and queued behind earlier held replies. The aside thread is started only
  // once and lives until stop.
  if (reply->gate && reply->heldAside) {
    std::string bytes = reply->raw ? *reply->raw
                                   : buildFrame(reply->code.value_or(request.code.value_or(0)),
                                                reply->fields, reply->form);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_aside.push_back({connection, reply->gate, std::move(bytes)});
    if (!m_asideThread.joinable()) m_asideThread = std::thread([this] { sendAside(); });
    m_changed.notify_all();
    return;
  }
  // Blocks the server thread, so nothing else is read or answered meanwhile. pass gets a check of
  // m_stopping, and a false result sends nothing.
  if (reply->gate && !reply->gate->pass([this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopping;
      }))
    return;
  // Code precedence: the reply's own, else the request's, else 0.
  std::string bytes = reply->raw ? *reply->raw
                                 : buildFrame(reply->code.value_or(request.code.value_or(0)),
                                              reply->fields, reply->form);
  sendOn(connection, bytes);
  // Both locks, so the descriptor cannot be closed between the check and shutdown. The client
  // reads end of stream while the server keeps reading.
  if (reply->closeAfter) {
    std::lock_guard<std::mutex> sendLock(m_sendMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (connection->fd >= 0) ::shutdown(connection->fd, SHUT_WR);
  }
}

void RoomServer::sendAside() {
  for (;;) {
    Aside next;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      // The front entry is only copied here and is popped after its send, so later held replies
      // cannot overtake it.
      m_changed.wait(lock, [this] { return m_stopping || !m_aside.empty(); });
      if (m_stopping) return;
      next = m_aside.front();
    }
    const bool opened = next.gate->pass([this] {
      std::lock_guard<std::mutex> lock(m_mutex);
      return m_stopping;
    });
    // Returns when the gate does not open; stop() then clears what is left.
    if (!opened) return;
    sendOn(next.connection, next.bytes);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_aside.empty()) m_aside.pop_front();
  }
}

// m_sendMutex is held for the whole sequence, delays included, so writes from the server thread,
// the aside thread and send() never interleave. Sizes are used in turn with the last repeating.
// Example: sizes {3, 1} on 6 bytes give writes of 3, 1, 1 and 1. A size of 0 sends the rest in one
// write.
bool RoomServer::sendOn(const std::shared_ptr<Connection>& connection, const std::string& bytes) {
  // Holding the send mutex keeps the descriptor open: closes take it too.
  std::lock_guard<std::mutex> sendLock(m_sendMutex);
  int fd = -1;
  ChunkPolicy policy;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    fd = connection->fd;
    // A copy, so setChunking during a send affects only later sends.
    policy = m_chunking;
  }
  if (fd < 0) return false;
  std::size_t pos = 0;
  std::size_t turn = 0;
  while (pos < bytes.size()) {
    std::size_t chunk = bytes.size() - pos;
    if (!policy.sizes.empty()) {
      std::size_t size = policy.sizes[std::min(turn, policy.sizes.size() - 1)];
      if (size > 0) chunk = std::min(chunk, size);
    }
    ++turn;
    if (!writeAll(fd, bytes.data() + pos, chunk)) return false;
    pos += chunk;
    // No delay after the last write. A stop ends the wait at once and the send reports false.
    if (pos < bytes.size() && policy.delay.count() > 0) {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (m_changed.wait_for(lock, policy.delay, [this] { return m_stopping; })) return false;
    }
  }
  return true;
}

// Both locks in the same order as everywhere else. Repeated calls are harmless because fd is -1
// after the first. peerClosed is only ever set, never cleared.
void RoomServer::closeFd(const std::shared_ptr<Connection>& connection, bool peerClosed) {
  {
    std::lock_guard<std::mutex> sendLock(m_sendMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (connection->fd >= 0) ::close(connection->fd);
    connection->fd = -1;
    if (peerClosed) connection->peerClosed = true;
  }
  m_changed.notify_all();
}

// Scans from the newest, so send() and the misbehaviour calls act on the most recent connection
// still open; nullptr when all are closed.
std::shared_ptr<RoomServer::Connection> RoomServer::current() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_connections.rbegin(); it != m_connections.rend(); ++it)
    if ((*it)->fd >= 0) return *it;
  return nullptr;
}

void RoomServer::setReply(int code, Reply reply) {
  // The reply is captured by value, so every matching request answers with a copy, and any gate is
  // shared among them.
  setReplyHandler(code, [reply](const Frame&) { return std::optional<Reply>(reply); });
}

void RoomServer::setReply(int code, std::vector<std::string> fields, FieldForm form) {
  Reply reply;
  reply.fields = std::move(fields);
  reply.form = form;
  setReply(code, std::move(reply));
}

void RoomServer::setReplyHandler(int code, ReplyHandler handler) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Replaces an earlier handler for the same code.
  m_handlers[code] = std::move(handler);
}

void RoomServer::setDefaultHandler(ReplyHandler handler) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_defaultHandler = std::move(handler);
}

void RoomServer::clearReplies() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_handlers.clear();
  m_defaultHandler = nullptr;
}

void RoomServer::setChunking(ChunkPolicy policy) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_chunking = std::move(policy);
}

bool RoomServer::send(const std::string& bytes) {
  std::shared_ptr<Connection> connection = current();
  return connection && sendOn(connection, bytes);
}

bool RoomServer::sendFrame(int code, const std::vector<std::string>& fields, FieldForm form) {
  return send(buildFrame(code, fields, form));
}

// Runs on the server thread, so the poll set is rebuilt without the listener. ok stays true unless
// a reopen actually ran and failed.
bool RoomServer::setRefusing(bool refusing) {
  if (!isRunning()) return false;
  // Shared, not on the stack: a task that outlives the wait's time-out still has it.
  auto ok = std::make_shared<bool>(true);
  perform([this, refusing, ok] {
    if (refusing)
      closeListener();
    else if (m_listener < 0)
      *ok = openListener();
  });
  return *ok;
}

void RoomServer::setReading(bool reading) {
  // Through perform, so the change lands between poll rounds. Before start it is set inline.
  perform([this, reading] {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reading = reading;
  });
}

void RoomServer::setClosingOnAccept(bool closing) {
  perform([this, closing] {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closingOnAccept = closing;
  });
}

// Half-close under both locks so the descriptor cannot be closed between the check and shutdown.
void RoomServer::closeConnection() {
  std::shared_ptr<Connection> connection = current();
  if (!connection) return;
  std::lock_guard<std::mutex> sendLock(m_sendMutex);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (connection->fd >= 0) ::shutdown(connection->fd, SHUT_WR);
}

void RoomServer::resetConnection() {
  // The close has to happen on the server thread: a descriptor closed while another thread
  // polls it keeps its socket alive until that poll returns.
  perform([this] {
    std::shared_ptr<Connection> connection = current();
    if (!connection) return;
    // Linger on with a zero time-out makes close send a reset instead of an orderly end. closeFd
    // is only ever called on the server thread, so the fd read here cannot change beneath it.
    linger abortive{1, 0};
    ::setsockopt(connection->fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    closeFd(connection, false);
  });
}

// Counts every frame since start on all connections, not frames since the call. False on time-out.
bool RoomServer::waitForFrames(std::size_t count, double timeoutSeconds) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, seconds(timeoutSeconds), [&] { return m_frames.size() >= count; });
}

bool RoomServer::waitForBytes(std::size_t count, double timeoutSeconds) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, seconds(timeoutSeconds), [&] { return m_received.size() >= count; });
}

bool RoomServer::waitForConnections(std::size_t count, double timeoutSeconds) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, seconds(timeoutSeconds), [&] { return m_connections.size() >= count; });
}

bool RoomServer::waitForClientClose(double timeoutSeconds) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Looks only at the newest accepted connection, and is true only if the client closed it.
  return m_changed.wait_for(lock, seconds(timeoutSeconds),
                            [&] { return !m_connections.empty() && m_connections.back()->peerClosed; });
}

std::vector<Frame> RoomServer::frames() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_frames;
}

std::size_t RoomServer::frameCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_frames.size();
}

Frame RoomServer::frame(std::size_t index) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // An out-of-range index returns a default-constructed Frame instead of throwing.
  return index < m_frames.size() ? m_frames[index] : Frame{};
}

std::string RoomServer::receivedBytes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_received;
}

std::size_t RoomServer::connectionsAccepted() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_connections.size();
}

std::size_t RoomServer::openConnections() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Counts connections whose descriptor the server has not closed yet.
  return static_cast<std::size_t>(
      std::count_if(m_connections.begin(), m_connections.end(), [](const auto& c) { return c->fd >= 0; }));
}

bool RoomServer::clientClosed() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_connections.empty() && m_connections.back()->peerClosed;
}

std::vector<std::string> RoomServer::decodeErrors() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_decodeErrors;
}

}  // namespace venue
