/*
 * Downloads images over one lazily created session and merges callers of the same URL onto a
 * single operation. m_URLCallbacks maps a URL's absolute string to an entry holding a download
 * number, the callers' callbacks and a weak pointer to the operation. Every access to it is inside
 * a block on m_barrierQueue: sync for reads and barrier blocks for changes. Each operation's
 * callbacks carry its key and download number, so deliverProgress, deliverCompletion and
 * forgetDownload ignore events from a download the entry no longer belongs to. Settings are
 * guarded by m_mutex and read when an operation is made, so a change applies only to later
 * downloads.
 */
#include "imagecache/ICWebImageDownloader.h"

#include "imagecache/ICImageCache.h"
#include "imagecache/ICWebImageDownloaderOperation.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/Queue.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLSession.h"

#include <algorithm>
#include <string>

namespace kt {

// The handle of one caller of a URL: cancelling it drops that caller's callbacks only.
class ICWebImageDownloader::Caller : public ICWebImageOperation {
 public:
  // The download number and caller id make a stale handle harmless: once its URL has been
  // requested again under a new download number, removeCaller finds no match.
  Caller(std::weak_ptr<ICWebImageDownloader> downloader, std::string key, uint64_t download, uint64_t id)
      : m_downloader(std::move(downloader)), m_key(std::move(key)), m_download(download), m_id(id) {}

  // Removes only this caller. The operation is cancelled only when the last caller leaves. If the
  // downloader is gone, this does nothing.
  void cancel() override {
    if (auto downloader = m_downloader.lock()) downloader->removeCaller(m_key, m_download, m_id);
  }

 private:
  std::weak_ptr<ICWebImageDownloader> m_downloader;
  std::string m_key;
  uint64_t m_download = 0;
  uint64_t m_id = 0;
};

// The session's delegate. The session holds its delegate until it is invalidated, so this holds
// the downloader weakly; each event goes to the operation of its task, or nowhere.
class ICWebImageDownloader::SessionDelegate : public net::URLSessionDelegate {
 public:
  explicit SessionDelegate(std::weak_ptr<ICWebImageDownloader> downloader) : m_downloader(std::move(downloader)) {}

  void didReceiveResponse(const std::shared_ptr<net::URLSession>& session,
                          const std::shared_ptr<net::URLSessionDataTask>& dataTask,
                          const std::shared_ptr<const net::HTTPURLResponse>& response,
                          net::ResponseHandler handler) override {
    // Each event is passed to an operation only if one is found for its task. Otherwise the event
    // and its handler go no further.
    if (auto op = operationFor(dataTask)) op->didReceiveResponse(session, dataTask, response, std::move(handler));
  }
  void didReceiveData(const std::shared_ptr<net::URLSession>& session,
                      const std::shared_ptr<net::URLSessionDataTask>& dataTask, const std::string& data) override {
    if (auto op = operationFor(dataTask)) op->didReceiveData(session, dataTask, data);
  }
  void willCacheResponse(const std::shared_ptr<net::URLSession>& session,
                         const std::shared_ptr<net::URLSessionDataTask>& dataTask,
                         const std::shared_ptr<const net::CachedURLResponse>& proposedResponse,
                         net::CachedResponseHandler handler) override {
    if (auto op = operationFor(dataTask)) op->willCacheResponse(session, dataTask, proposedResponse, std::move(handler));
  }
  void didCompleteWithError(const std::shared_ptr<net::URLSession>& session,
                            const std::shared_ptr<net::URLSessionTask>& task,
                            const std::optional<core::Error>& error) override {
    if (auto op = operationFor(task)) op->didCompleteWithError(session, task, error);
  }
  void taskDidReceiveChallenge(const std::shared_ptr<net::URLSession>& session,
                               const std::shared_ptr<net::URLSessionTask>& task,
                               const net::AuthenticationChallenge& challenge, net::ChallengeHandler handler) override {
    if (auto op = operationFor(task)) op->taskDidReceiveChallenge(session, task, challenge, std::move(handler));
  }

 private:
  // Returns null once the downloader is gone or no queued operation owns the task.
  std::shared_ptr<ICWebImageDownloaderOperation> operationFor(const std::shared_ptr<net::URLSessionTask>& task) const {
    auto downloader = m_downloader.lock();
    return downloader ? downloader->operationWithTask(task) : nullptr;
  }

  std::weak_ptr<ICWebImageDownloader> m_downloader;
};

std::shared_ptr<ICWebImageDownloader> ICWebImageDownloader::sharedDownloader() {
  // Made once and never destroyed, like the platform's shared objects.
  static auto* shared = new std::shared_ptr<ICWebImageDownloader>(std::make_shared<ICWebImageDownloader>());
  return *shared;
}

// No activity indicator is looked up by class name here: there is no class registry, and the
// system has no such indicator.
ICWebImageDownloader::ICWebImageDownloader()
    : m_downloadQueue(core::OperationQueue::create("ICWebImageDownloader")),
      m_barrierQueue(core::Queue::createConcurrent(std::string(ICWebImageCacheFolderPrefix) +
                                                   "ICWebImageDownloaderBarrierQueue")) {
  // At most six downloads run at once. Further operations wait in the queue.
  m_downloadQueue->setMaxConcurrentOperationCount(6);
}

// The session is invalidated first, so it stops delivering events, and then every queued operation
// is cancelled.
ICWebImageDownloader::~ICWebImageDownloader() {
  if (m_session) m_session->invalidateAndCancel();
  cancelAllDownloads();
}

// call_once makes exactly one session even when callers race. The mutex pairs the write with the
// read below. Requests time out after 15 s and share the shared URL cache. weak_from_this is empty
// unless the downloader is owned by a shared_ptr, in which case session events reach no operation.
std::shared_ptr<net::URLSession> ICWebImageDownloader::session() {
  std::call_once(m_sessionOnce, [this] {
    auto configuration = net::URLSessionConfiguration::defaultSessionConfiguration();
    configuration.setTimeoutIntervalForRequest(15.0);
    configuration.setURLCache(net::URLCache::sharedURLCache());
    auto made = net::URLSession::create(configuration, std::make_shared<SessionDelegate>(weak_from_this()));
    std::lock_guard lock(m_mutex);
    m_session = std::move(made);
  });
  std::lock_guard lock(m_mutex);
  return m_session;
}

// ---- requesting -----------------------------------------------------------------------------

std::shared_ptr<ICWebImageOperation> ICWebImageDownloader::downloadImageWithURL(const std::optional<net::URL>& url,
                                                                               unsigned options,
                                                                               ICWebImageProgressCallback progress,
                                                                               ICWebImageFetchCompletion completed) {
  // Returns the new operation only when this call started a download. A caller joining an existing
  // download gets null, and its caller handle is dropped.
  return addProgressCallback(url, options, std::move(progress), std::move(completed)).created;
}

std::shared_ptr<ICWebImageOperation> ICWebImageDownloader::addCallerForURL(const std::optional<net::URL>& url,
                                                                          unsigned options,
                                                                          ICWebImageProgressCallback progress,
                                                                          ICWebImageFetchCompletion completed) {
  // Returns the per-caller handle, which can drop this caller without stopping the others.
  return addProgressCallback(url, options, std::move(progress), std::move(completed)).caller;
}

ICWebImageDownloader::Registration ICWebImageDownloader::addProgressCallback(const std::optional<net::URL>& url,
                                                                             unsigned options,
                                                                             ICWebImageProgressCallback progress,
                                                                             ICWebImageFetchCompletion completed) {
  // A missing URL completes at once with nothing and finished false, and returns neither an
  // operation nor a handle.
  if (!url) {
    if (completed) completed(nullptr, std::nullopt, std::nullopt, false);
    return {};
  }
  // The key is the absolute string, so two different spellings of a URL are downloaded separately.
  const std::string key = url->absoluteString();
  Registration registration;
  uint64_t download = 0, caller = 0;
  // One barrier block: two callers of one URL can never both create an operation.
  m_barrierQueue->barrierSync([&] {
    // operator[] creates the entry on the first request for a URL.
    auto& entry = m_URLCallbacks[key];
    // A download that ended without telling (its queue cancelled it directly) is started again,
    // for the callers still waiting too.
    auto running = entry.operation.lock();
    // A new download starts when no callers wait, when the operation has been freed, or when it
    // has finished. For example, A gets download 1 and caller 2. B, joining while it runs, gets
    // caller 3 on download 1.
    bool isNew = entry.callers.empty() || !running || running->isFinished();
    // Download numbers and caller ids come from one counter, so no two share a value.
    if (isNew) entry.download = m_nextId++;
    download = entry.download;
    caller = m_nextId++;
    entry.callers.push_back({caller, std::move(progress), std::move(completed)});
    if (isNew) {
      // If makeOperation returns null, entry.operation is empty and the next caller starts a new
      // download.
      registration.created = makeOperation(*url, options, download);
      entry.operation = registration.created;
    }
  });
  registration.caller = std::make_shared<Caller>(weak_from_this(), key, download, caller);
  return registration;
}

// A timeout of 0 means 15 s. Without ICWebImageFetchUseURLCache the request ignores locally cached
// data.
net::URLRequest ICWebImageDownloader::requestFor(const net::URL& url, unsigned options) const {
  std::lock_guard lock(m_mutex);
  double timeout = m_downloadTimeout == 0 ? 15.0 : m_downloadTimeout;
  net::URLRequest request(url,
                          (options & ICWebImageFetchUseURLCache)
                              ? net::URLRequestCachePolicy::UseProtocolCachePolicy
                              : net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
                          timeout);
  request.setTimeoutInterval(timeout);
  // A picture's bytes are held whole before decoding (its pixels have their own cap): the
  // venue's largest photos are a few megabytes.
  constexpr int64_t kPictureBytes = int64_t{16} << 20;
  // The whole picture, however slowly its bytes trickle; `timeout` is the idle one.
  constexpr double kPictureSeconds = 120;
  // 16 << 20 is 16777216 bytes.
  request.setMaximumBodyBytes(kPictureBytes);
  request.setResourceTimeoutInterval(kPictureSeconds);
  request.setHTTPShouldHandleCookies((options & ICWebImageFetchHandleCookies) != 0);
  request.setHTTPShouldUsePipelining(true);
  // When a filter is set, its result replaces the configured headers for this request.
  request.setAllHTTPHeaderFields(m_headersFilter ? m_headersFilter(url, m_HTTPHeaders) : m_HTTPHeaders);
  return request;
}

// Inside the registering barrier block.
std::shared_ptr<ICWebImageDownloaderOperation> ICWebImageDownloader::makeOperation(const net::URL& url,
                                                                                  unsigned options,
                                                                                  uint64_t download) {
  const std::string key = url.absoluteString();
  std::weak_ptr<ICWebImageDownloader> weakSelf = weak_from_this();
  // Every callback holds the downloader weakly, so an operation never keeps it alive and does
  // nothing after it is gone.
  ICWebImageProgressCallback progress = [weakSelf, key, download](int64_t received, int64_t expected) {
    if (auto self = weakSelf.lock()) self->deliverProgress(key, download, received, expected);
  };
  ICWebImageFetchCompletion completed = [weakSelf, key, download](ImagePtr image, std::optional<std::string> data,
                                                                 std::optional<core::Error> error, bool finished) {
    if (auto self = weakSelf.lock())
      self->deliverCompletion(key, download, std::move(image), std::move(data), std::move(error), finished);
  };
  // A cancelled operation drops its entry through forgetDownload, which only queues the removal
  // and does not wait for it.
  auto cancelled = [weakSelf, key, download] {
    if (auto self = weakSelf.lock()) self->forgetDownload(key, download);
  };

  net::URLRequest request = requestFor(url, options);
  auto session = this->session();
  ICWebImageOperationFactory factory;
  std::shared_ptr<net::URLCredential> credential;
  bool decompress = true;
  ICWebImageFetchOrder order;
  ICWebImageCacheKeyFunction keyFunction;
  {
    std::lock_guard lock(m_mutex);
    factory = m_operationClass;
    decompress = m_shouldDecompressImages;
    order = m_executionOrder;
    keyFunction = m_cacheKeyFunction;
    credential = m_urlCredential;
    // A credential is built from the username and password only when both are set and no explicit
    // credential exists.
    if (!credential && m_username && m_password) {
      credential = std::make_shared<net::URLCredential>();
      credential->user = *m_username;
      credential->password = *m_password;
    }
  }
  // A factory, when set, replaces the default construction and may return null.
  std::shared_ptr<ICWebImageDownloaderOperation> operation =
      factory ? factory(request, session, options, std::move(progress), std::move(completed), std::move(cancelled))
              : std::make_shared<ICWebImageDownloaderOperation>(request, session, options, std::move(progress),
                                                                std::move(completed), std::move(cancelled));
  if (!operation) return nullptr;
  operation->setShouldDecompressImages(decompress);
  operation->setCacheKeyFunction(std::move(keyFunction));
  if (credential) operation->setCredential(credential);
  // When both priority flags are set, High wins.
  if (options & ICWebImageFetchHighPriority) {
    operation->setQueuePriority(core::Operation::QueuePriority::High);
  } else if (options & ICWebImageFetchLowPriority) {
    operation->setQueuePriority(core::Operation::QueuePriority::Low);
  }
  m_downloadQueue->addOperation(operation);
  // For example, if A, B and C are added in LIFO order before any starts, A waits for B and B
  // waits for C, so C runs first. In FIFO order m_lastAddedOperation is left as it is.
  if (order == ICWebImageFetchOrderLIFO) {
    std::lock_guard lock(m_mutex);
    // The one queued before waits for this one: the newest starts first.
    if (auto previous = m_lastAddedOperation.lock()) previous->addDependency(operation);
    m_lastAddedOperation = operation;
  }
  return operation;
}

// ---- the callbacks of an operation ----------------------------------------------------------

void ICWebImageDownloader::deliverProgress(const std::string& key, uint64_t download, int64_t received,
                                           int64_t expected) {
  // The callbacks are copied out during the read, then each is posted to the main queue after the
  // block, so caller code never runs on the barrier queue.
  std::vector<ICWebImageProgressCallback> callbacks;
  m_barrierQueue->sync([&] {
    auto it = m_URLCallbacks.find(key);
    // Events from a download the entry no longer belongs to are ignored.
    if (it == m_URLCallbacks.end() || it->second.download != download) return;
    for (const auto& caller : it->second.callers) {
      if (caller.progress) callbacks.push_back(caller.progress);
    }
  });
  for (auto& callback : callbacks) {
    core::Queue::main()->async([callback, received, expected] { callback(received, expected); });
  }
}

void ICWebImageDownloader::deliverCompletion(const std::string& key, uint64_t download, ImagePtr image,
                                             std::optional<std::string> data, std::optional<core::Error> error,
                                             bool finished) {
  std::vector<ICWebImageFetchCompletion> callbacks;
  // A barrier block is needed because a finished event erases the entry. The completions run on
  // the calling thread after the block, not on the main queue.
  m_barrierQueue->barrierSync([&] {
    auto it = m_URLCallbacks.find(key);
    if (it == m_URLCallbacks.end() || it->second.download != download) return;
    for (const auto& caller : it->second.callers) {
      if (caller.completed) callbacks.push_back(caller.completed);
    }
    // A completion that is not finished keeps the entry, so later events still reach the same
    // callers.
    if (finished) m_URLCallbacks.erase(it);
  });
  for (auto& callback : callbacks) callback(image, data, error, finished);
}

void ICWebImageDownloader::forgetDownload(const std::string& key, uint64_t download) {
  std::weak_ptr<ICWebImageDownloader> weakSelf = weak_from_this();
  // The downloader is held weakly, so a queued removal does nothing after it is gone.
  m_barrierQueue->barrierAsync([weakSelf, key, download] {
    auto self = weakSelf.lock();
    if (!self) return;
    auto it = self->m_URLCallbacks.find(key);
    if (it != self->m_URLCallbacks.end() && it->second.download == download) self->m_URLCallbacks.erase(it);
  });
}

// When this is the last caller, the entry is erased and the operation is cancelled after the
// barrier block ends.
void ICWebImageDownloader::removeCaller(const std::string& key, uint64_t download, uint64_t caller) {
  std::shared_ptr<ICWebImageDownloaderOperation> abandoned;
  m_barrierQueue->barrierSync([&] {
    auto it = m_URLCallbacks.find(key);
    if (it == m_URLCallbacks.end() || it->second.download != download) return;
    std::erase_if(it->second.callers, [caller](const CallbackEntry& entry) { return entry.id == caller; });
    if (!it->second.callers.empty()) return;
    abandoned = it->second.operation.lock();
    m_URLCallbacks.erase(it);
  });
  // Nobody waits for the download any more.
  if (abandoned) abandoned->cancel();
}

// ---- queue and headers ----------------------------------------------------------------------

void ICWebImageDownloader::setValue(const std::optional<std::string>& value, const std::string& field) {
  // Names are matched with headerNamesEqual and only the first match changes. A nullopt value
  // removes the header, and a new one is appended at the end.
  std::lock_guard lock(m_mutex);
  auto it = std::find_if(m_HTTPHeaders.begin(), m_HTTPHeaders.end(),
                         [&](const auto& header) { return net::headerNamesEqual(header.first, field); });
  if (!value) {
    if (it != m_HTTPHeaders.end()) m_HTTPHeaders.erase(it);
  } else if (it != m_HTTPHeaders.end()) {
    it->second = *value;
  } else {
    m_HTTPHeaders.emplace_back(field, *value);
  }
}

std::optional<std::string> ICWebImageDownloader::valueForHTTPHeaderField(const std::string& field) const {
  std::lock_guard lock(m_mutex);
  return net::headerValue(m_HTTPHeaders, field);
}

net::HeaderFields ICWebImageDownloader::HTTPHeaders() const {
  std::lock_guard lock(m_mutex);
  return m_HTTPHeaders;
}

int ICWebImageDownloader::maxConcurrentDownloads() const { return m_downloadQueue->maxConcurrentOperationCount(); }

void ICWebImageDownloader::setMaxConcurrentDownloads(int count) {
  m_downloadQueue->setMaxConcurrentOperationCount(count);
}

// Counts every operation the queue holds, whether waiting or running.
size_t ICWebImageDownloader::currentDownloadCount() const { return m_downloadQueue->operationCount(); }

void ICWebImageDownloader::setSuspended(bool suspended) { m_downloadQueue->setSuspended(suspended); }

void ICWebImageDownloader::cancelAllDownloads() {
  // Each operation's own cancel, which ends a running download on its delegate queue.
  for (const auto& operation : m_downloadQueue->operations()) {
    if (auto download = std::dynamic_pointer_cast<ICWebImageDownloaderOperation>(operation)) {
      download->cancel();
    } else {
      operation->cancel();
    }
  }
}

// Matches by task identifier rather than by pointer, scanning the queue on each call. A null task,
// or a task no operation owns, gives null.
std::shared_ptr<ICWebImageDownloaderOperation> ICWebImageDownloader::operationWithTask(
    const std::shared_ptr<net::URLSessionTask>& task) const {
  if (!task) return nullptr;
  for (const auto& operation : m_downloadQueue->operations()) {
    auto download = std::dynamic_pointer_cast<ICWebImageDownloaderOperation>(operation);
    if (!download) continue;
    auto dataTask = download->dataTask();
    if (dataTask && dataTask->taskIdentifier() == task->taskIdentifier()) return download;
  }
  return nullptr;
}

// ---- settings -------------------------------------------------------------------------------

std::shared_ptr<ICWebImageDownloaderOperation> ICWebImageDownloader::lastAddedOperation() const {
  // Null once that operation has been freed, and it is set only in LIFO order.
  std::lock_guard lock(m_mutex);
  return m_lastAddedOperation.lock();
}

ICWebImageOperationFactory ICWebImageDownloader::operationClass() const {
  std::lock_guard lock(m_mutex);
  return m_operationClass;
}

void ICWebImageDownloader::setOperationClass(ICWebImageOperationFactory factory) {
  std::lock_guard lock(m_mutex);
  m_operationClass = std::move(factory);
}

bool ICWebImageDownloader::shouldDecompressImages() const {
  std::lock_guard lock(m_mutex);
  return m_shouldDecompressImages;
}

void ICWebImageDownloader::setShouldDecompressImages(bool decompress) {
  std::lock_guard lock(m_mutex);
  m_shouldDecompressImages = decompress;
}

double ICWebImageDownloader::downloadTimeout() const {
  std::lock_guard lock(m_mutex);
  return m_downloadTimeout;
}

// 0 makes requestFor use 15 s. The value takes effect on the next request made.
void ICWebImageDownloader::setDownloadTimeout(double seconds) {
  std::lock_guard lock(m_mutex);
  m_downloadTimeout = seconds;
}

ICWebImageFetchOrder ICWebImageDownloader::executionOrder() const {
  std::lock_guard lock(m_mutex);
  return m_executionOrder;
}

// Only operations added after the change take part in LIFO chaining.
void ICWebImageDownloader::setExecutionOrder(ICWebImageFetchOrder order) {
  std::lock_guard lock(m_mutex);
  m_executionOrder = order;
}

std::shared_ptr<net::URLCredential> ICWebImageDownloader::urlCredential() const {
  std::lock_guard lock(m_mutex);
  return m_urlCredential;
}

void ICWebImageDownloader::setUrlCredential(std::shared_ptr<net::URLCredential> credential) {
  std::lock_guard lock(m_mutex);
  m_urlCredential = std::move(credential);
}

std::optional<std::string> ICWebImageDownloader::username() const {
  std::lock_guard lock(m_mutex);
  return m_username;
}

// Used only when no urlCredential is set and a password is set too.
void ICWebImageDownloader::setUsername(std::optional<std::string> username) {
  std::lock_guard lock(m_mutex);
  m_username = std::move(username);
}

std::optional<std::string> ICWebImageDownloader::password() const {
  std::lock_guard lock(m_mutex);
  return m_password;
}

// Used only together with a username and when no urlCredential is set.
void ICWebImageDownloader::setPassword(std::optional<std::string> password) {
  std::lock_guard lock(m_mutex);
  m_password = std::move(password);
}

ICWebImageHeadersFilter ICWebImageDownloader::headersFilter() const {
  std::lock_guard lock(m_mutex);
  return m_headersFilter;
}

void ICWebImageDownloader::setHeadersFilter(ICWebImageHeadersFilter filter) {
  std::lock_guard lock(m_mutex);
  m_headersFilter = std::move(filter);
}

ICWebImageCacheKeyFunction ICWebImageDownloader::cacheKeyFunction() const {
  std::lock_guard lock(m_mutex);
  return m_cacheKeyFunction;
}

// Each new operation gets the function that was set when it was made.
void ICWebImageDownloader::setCacheKeyFunction(ICWebImageCacheKeyFunction function) {
  std::lock_guard lock(m_mutex);
  m_cacheKeyFunction = std::move(function);
}

}  // namespace kt
