/*
 * Keeps one shared link to the client server, built on a framed link whose handlers only log
 * received, bad and partial frames. Connecting closes the room-server link and this link first,
 * then cancels any pending retry before the new attempt. Each disconnection releases the socket
 * and, unless retries are stopped, schedules a one-shot retry of the last host and port after
 * kRetryDelay seconds. The retry timer is the state the connect and disconnect paths share; the
 * destructor cancels it.
 */
#include "link/ClientNetworkCenter.h"

#include "app/DataCenter.h"
#include "link/ServerNetworkCenter.h"
#include "platform/core/LazyShared.h"
#include "platform/core/Log.h"
#include "platform/core/Timer.h"
#include "platform/core/Value.h"

namespace kt {
namespace {

// Seconds between a disconnection and the retry of the last connection.
constexpr double kRetryDelay = 1.0;

}  // namespace

ClientNetworkCenter& ClientNetworkCenter::sharedInstance() { return core::LazyShared<ClientNetworkCenter>::instance(); }

void ClientNetworkCenter::resetSharedInstanceForTesting() { core::LazyShared<ClientNetworkCenter>::reset(); }

// A successful connection clears m_isStopRetry, so that its later disconnection schedules a retry
// again.
ClientNetworkCenter::ClientNetworkCenter()
    : m_link({.name = "ClientNetworkCenter",
              .connectedNotice = kBusClientConnected,
              .disconnectedNotice = kBusClientDidDisconnect,
              .connectTimeout = 3.0,
              .quiet = {}},
             {.connected = [this] { m_isStopRetry.store(false); },
              .ending = {},
              .disconnected = [this] { didDisconnect(); },
              .bytesReceived = {},
              .frameReceived =
                  [](const std::string& text) {
                    core::logFormat(core::LogLevel::Debug, "clientNetWork have receive msg:%s", text.c_str());
                  },
              .badFrame =
                  [](int32_t length, const std::string& chunk) {
                    // The bytes shown are those of the chunk just read, which is what helps find the fault.
                    core::logFormat(core::LogLevel::Debug, "error wrong key again length: %i and data: %s", length,
                                    core::Value::data(chunk).description().c_str());
                  },
              .waitingForBody =
                  [](std::string_view) { core::logLine(core::LogLevel::Debug, "数据接收不完整，等待内容"); },
              .frameComing = {}}) {}

ClientNetworkCenter::~ClientNetworkCenter() { cancelRetry(); }

// True only while a retry timer exists and still reports itself valid.
bool ClientNetworkCenter::hasPendingRetry() const { return m_retryTimer && m_retryTimer->isValid(); }

void ClientNetworkCenter::cancelRetry() {
  if (m_retryTimer) m_retryTimer->invalidate();
  m_retryTimer.reset();
}

// The host and port are saved before anything else, so a retry repeats this call even when the
// attempt fails.
void ClientNetworkCenter::connectToServerWithIp(const std::string& host, int32_t port) {
  m_lastConnectIp = host;
  m_lastConnectPort = port;

  ServerNetworkCenter& server = ServerNetworkCenter::sharedInstance();
  if (server.isConnect()) server.disconnectToServer();
  if (isConnect()) disconnectToServer();
  // This attempt replaces any pending retry, including one the disconnection above scheduled.
  cancelRetry();

  m_link.connect(host, port);
}

void ClientNetworkCenter::retryConnectLastConnection() {
  // Dropped before connecting, so that a retry scheduled by a failure inside the attempt is kept.
  m_retryTimer.reset();
  connectToServerWithIp(m_lastConnectIp, m_lastConnectPort);
}

void ClientNetworkCenter::disconnectToServer() { m_link.disconnect(); }

void ClientNetworkCenter::sentMsg(const std::string& text) { m_link.sentMsg(text); }

void ClientNetworkCenter::sentMsg(int code, const std::vector<Text>& fields) {
  sentMsg(FrameCodec::terminatedBody(code, fields));
}

// Runs from the link's disconnected handler. The socket is handed to the run loop to be released
// later rather than destroyed inside its own callback.
void ClientNetworkCenter::didDisconnect() {
  m_link.releaseSocket();
  if (!m_isStopRetry.load()) {
    cancelRetry();
    // The timer captures this, so the destructor's cancelRetry must invalidate it before the
    // object goes away.
    m_retryTimer = core::Timer::scheduled(kRetryDelay, false, [this](core::Timer&) { retryConnectLastConnection(); });
  }
}

}  // namespace kt
