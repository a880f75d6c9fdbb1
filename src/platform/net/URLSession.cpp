/*
 * Runs URL loads for one session on a libcurl multi handle driven by a single thread in run().
 * Task creation works on the caller's thread; resume, suspend and cancel only enqueue commands
 * under m_mutex and wake curl_multi_poll, so those transfer state changes run on the session
 * thread. Delegate calls and handlers go through post onto the delegate queue, which is serial
 * unless the caller supplies one. Per-host slots cap running transfers at
 * HTTPMaximumConnectionsPerHost and queue the rest. After invalidation the loop stops once no task
 * or command is left, cleans up the multi handle and posts didBecomeInvalidWithError; at process
 * exit, letGoAtExit tears everything down instead.
 */
#include "platform/net/URLSession.h"

#include "platform/core/OperationQueue.h"
#include "platform/net/DownloadResumeData.h"
#include "platform/net/SessionThreads.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSessionInternal.h"
#include "platform/net/URLSessionTransfer.h"

#include <openssl/crypto.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

namespace net {

namespace {

using Transfer = URLSessionTask::Transfer;

// Runs curl_global_init and arranges the exit-time wait for session threads a single time per
// process, however many sessions are created and from whichever threads.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    SessionThreads::waitForThemAtExit();
  });
}

}  // namespace

std::shared_ptr<URLSession> URLSession::create(const URLSessionConfiguration& configuration,
                                               std::shared_ptr<URLSessionDelegate> delegate,
                                               std::shared_ptr<core::OperationQueue> delegateQueue) {
  initCurlOnce();
  // Without a queue of its own, a serial one is made so delegate calls run one at a time in the
  // order posted.
  if (!delegateQueue) {
    delegateQueue = core::OperationQueue::create("net.URLSession.delegateQueue");
    delegateQueue->setMaxConcurrentOperationCount(1);
  }
  auto session = std::make_shared<URLSession>(Key{}, configuration, std::move(delegate), std::move(delegateQueue));
  session->m_multi = curl_multi_init();
  // On failure no thread has been started, so the session is simply dropped and the caller gets
  // null.
  if (!session->m_multi) return nullptr;
  // The max(1, …) turns a zero or negative setting into one connection per host; acquireSlot
  // applies the same floor.
  curl_multi_setopt(session->m_multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                    static_cast<long>(std::max(1, configuration.HTTPMaximumConnectionsPerHost())));
  // Held while the thread is created, so m_thread is assigned before the thread can take the lock
  // and detach itself.
  std::lock_guard lock(session->m_mutex);
  // The thread keeps the session until it has been invalidated and its tasks have completed.
  session->m_thread = std::thread([self = session]() mutable {
    // Held until the session's last use of libcurl, which may be its destructor below.
    SessionThreads::Registration registration([weak = std::weak_ptr<URLSession>(self)] {
      // Only wakes the loop: the empty command makes curl_multi_poll return so run() checks again.
      // The weak pointer keeps the callback from holding the session alive.
      if (auto session = weak.lock()) session->enqueue([] {});
    });
    self->run();
    std::shared_ptr<SessionThreads::LettingGo> lettingGo;
    {
      std::lock_guard lock(self->m_mutex);
      // A thread cannot join itself, so it detaches its own handle; the destructor, which may run
      // at the reset below, then finds nothing joinable.
      self->m_thread.detach();
      lettingGo = std::move(self->m_lettingGo);
    }
    // The session may be destroyed here. lettingGo is released only afterwards, so it outlives
    // every use of the session on this thread.
    self.reset();
    lettingGo.reset();
    // OpenSSL's state for this thread is freed now, not by its thread-exit handler after the
    // registration has gone, when the process's exit may already be freeing OpenSSL.
    OPENSSL_thread_stop();
  });
  return session;
}

// Reachable only with a Key, which create passes; the multi handle and thread are set up by create
// afterwards.
URLSession::URLSession(Key, const URLSessionConfiguration& configuration, std::shared_ptr<URLSessionDelegate> delegate,
                       std::shared_ptr<core::OperationQueue> delegateQueue)
    : m_configuration(configuration), m_delegateQueue(std::move(delegateQueue)), m_delegate(std::move(delegate)) {}

URLSession::~URLSession() {
  // Detaches instead of joining, so destruction never blocks on the session thread.
  if (m_thread.joinable()) m_thread.detach();
  // m_multi is already null when run() or letGoAtExit has cleaned it up.
  if (m_multi) curl_multi_cleanup(m_multi);
}

std::shared_ptr<URLSessionDelegate> URLSession::delegate() const {
  std::lock_guard lock(m_mutex);
  return m_delegate;
}

std::string URLSession::sessionDescription() const {
  std::lock_guard lock(m_mutex);
  return m_description;
}

void URLSession::setSessionDescription(const std::string& description) {
  std::lock_guard lock(m_mutex);
  m_description = description;
}

void URLSession::enqueue(std::function<void()> command) {
  std::lock_guard lock(m_mutex);
  // Once the loop has stopped, commands are dropped without running.
  if (m_stopped) return;
  m_commands.push_back(std::move(command));
  // Interrupts curl_multi_poll so the new command runs without waiting out the poll time.
  curl_multi_wakeup(m_multi);
}

void URLSession::post(std::function<void()> block) { m_delegateQueue->addOperationWithBlock(std::move(block)); }

// Returns null once invalidation has begun. Identifiers are taken under the lock, so tasks created
// concurrently still get distinct ones. The task owns its Transfer, which points back to the
// session and the task without owning them.
template <typename T>
std::shared_ptr<T> URLSession::makeTask(std::optional<URLRequest> request) {
  uint64_t identifier;
  {
    std::lock_guard lock(m_mutex);
    if (m_invalidating) return nullptr;
    identifier = m_nextIdentifier++;
  }
  auto task = std::make_shared<T>(identifier, std::move(request), shared_from_this());
  task->m_transfer = std::make_unique<URLSessionTask::Transfer>();
  task->m_transfer->session = this;
  task->m_transfer->task = task.get();
  return task;
}

// From here on the task shows up in liveTasks and in idle checks, and keeps run() from stopping
// until it leaves m_tasks.
void URLSession::registerTask(const std::shared_ptr<URLSessionTask>& task) {
  std::lock_guard lock(m_mutex);
  m_tasks[task->taskIdentifier()] = task;
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTaskWithRequest(const URLRequest& request, DataCompletion completion) {
  auto task = makeTask<URLSessionDataTask>(request);
  if (!task) return nullptr;
  task->m_transfer->dataCompletion = std::move(completion);
  registerTask(task);
  return task;
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTaskWithURL(const URL& url, DataCompletion completion) {
  return dataTaskWithRequest(URLRequest(url), std::move(completion));
}

std::shared_ptr<URLSessionUploadTask> URLSession::uploadTaskWithRequest(const URLRequest& request, std::string bodyData,
                                                                        DataCompletion completion) {
  auto task = makeTask<URLSessionUploadTask>(request);
  if (!task) return nullptr;
  task->m_transfer->bodySource = Transfer::BodySource::Data;
  task->m_transfer->bodyData = std::move(bodyData);
  task->m_transfer->dataCompletion = std::move(completion);
  // The expected upload size is the exact length of the given body bytes.
  task->m_bytesExpectedToSend = static_cast<int64_t>(task->m_transfer->bodyData.size());
  registerTask(task);
  return task;
}

std::shared_ptr<URLSessionUploadTask> URLSession::uploadTaskWithRequest(const URLRequest& request, const URL& fileURL,
                                                                        DataCompletion completion) {
  // A non-file URL gives null before any identifier is used.
  if (!fileURL.isFileURL()) return nullptr;
  auto task = makeTask<URLSessionUploadTask>(request);
  if (!task) return nullptr;
  task->m_transfer->bodySource = Transfer::BodySource::File;
  task->m_transfer->bodyFilePath = fileURL.path();
  task->m_transfer->dataCompletion = std::move(completion);
  struct stat st {};
  // If stat fails, the expected size is not set here, but the task is still created.
  if (::stat(task->m_transfer->bodyFilePath.c_str(), &st) == 0) task->m_bytesExpectedToSend = st.st_size;
  registerTask(task);
  return task;
}

std::shared_ptr<URLSessionUploadTask> URLSession::uploadTaskWithStreamedRequest(const URLRequest& request) {
  auto task = makeTask<URLSessionUploadTask>(request);
  if (!task) return nullptr;
  task->m_transfer->bodySource = Transfer::BodySource::Stream;
  // May be null; taskResumed then asks the delegate for a stream before starting.
  task->m_transfer->bodyStream = request.HTTPBodyStream();
  registerTask(task);
  return task;
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTaskWithRequest(const URLRequest& request,
                                                                            DownloadCompletion completion) {
  auto task = makeTask<URLSessionDownloadTask>(request);
  if (!task) return nullptr;
  task->m_transfer->downloadCompletion = std::move(completion);
  registerTask(task);
  return task;
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTaskWithResumeData(const std::string& resumeData,
                                                                               DownloadCompletion completion) {
  auto data = DownloadResumeData::decode(resumeData);
  std::optional<URLRequest> request;
  // An undecodable blob still yields a task, with no request and resumeRefused set, instead of a
  // null return.
  if (data) {
    request.emplace(URL::fromString(data->url));
    request->setAllHTTPHeaderFields(data->requestHeaders);
  }
  auto task = makeTask<URLSessionDownloadTask>(std::move(request));
  if (!task) return nullptr;
  task->m_transfer->downloadCompletion = std::move(completion);
  if (data) {
    task->m_transfer->resume = std::move(data);
  } else {
    task->m_transfer->resumeRefused = true;
  }
  registerTask(task);
  return task;
}

void URLSession::taskResumed(const std::shared_ptr<URLSessionTask>& task) {
  enqueue([task] {
    auto& t = task->m_transfer;
    if (!t || t->completed) return;
    t->userPaused = false;
    // First resume starts the transfer; later resumes only lift a pause.
    if (!t->started) {
      // A stream body asked for when the request has none of its own.
      if (t->bodySource == Transfer::BodySource::Stream && !t->bodyStream) {
        auto delegate = t->session->delegate();
        auto self = t->session->shared_from_this();
        if (delegate) {
          // Marked started before asking, so a second resume takes the unpause path instead of
          // asking the delegate again.
          t->started = true;
          t->awaitingReply = true;
          std::weak_ptr<URLSessionTask> weakTask = task;
          std::weak_ptr<URLSession> weakSession = self;
          // Holds only weak pointers, so a pending delegate answer keeps neither session nor task
          // alive. The stream is handed back through enqueue, and a task completed meanwhile (for
          // example, cancelled) is left alone.
          auto answer = [weakSession, weakTask](std::shared_ptr<InputStream> stream) {
            auto session = weakSession.lock();
            if (!session) return;
            session->enqueue([weakTask, stream] {
              auto task = weakTask.lock();
              if (!task || !task->m_transfer || task->m_transfer->completed) return;
              task->m_transfer->awaitingReply = false;
              task->m_transfer->bodyStream = stream;
              task->m_transfer->start();
            });
          };
          // The fallback given to replyOnce answers with a null stream.
          BodyStreamHandler handler = detail::replyOnce<std::shared_ptr<InputStream>>(answer, [answer] { answer(nullptr); });
          // Runs on the delegate queue; the block keeps the session and the task alive until the
          // delegate has been called.
          t->session->post([delegate, self, task, handler] { delegate->needNewBodyStream(self, task, handler); });
          return;
        }
      }
      // Also reached when a stream body is still missing but there is no delegate to ask.
      t->start();
      return;
    }
    // While the delegate has not answered the reply, the write callback holds the body again.
    if (t->inMulti) curl_easy_pause(t->easy, CURLPAUSE_CONT);
    t->touch();
  });
}

void URLSession::taskSuspended(const std::shared_ptr<URLSessionTask>& task) {
  enqueue([task] {
    auto& t = task->m_transfer;
    if (!t || t->completed) return;
    // A paused task is also left out of idle time-outs in checkIdleTimeouts.
    t->userPaused = true;
    if (t->inMulti) curl_easy_pause(t->easy, CURLPAUSE_ALL);
  });
}

void URLSession::taskCancelled(const std::shared_ptr<URLSessionTask>& task,
                               std::function<void(std::optional<std::string>)> resumeDataHandler) {
  enqueue([this, task, resumeDataHandler = std::move(resumeDataHandler)] {
    auto& t = task->m_transfer;
    std::optional<std::string> resumeData;
    if (t && !t->completed) {
      // Resume data is taken before finish, while the transfer still holds its state.
      if (resumeDataHandler) resumeData = t->produceResumeData();
      t->finish(URLError::make(URLError::Cancelled, t->urlText()));
    }
    // The handler is called even when the task had already completed; it then receives nullopt.
    if (resumeDataHandler) post([resumeDataHandler, resumeData] { resumeDataHandler(resumeData); });
  });
}

// Returns a copy, so callers can act on the tasks, for example cancelling them, without m_mutex
// held.
std::vector<std::shared_ptr<URLSessionTask>> URLSession::liveTasks() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::shared_ptr<URLSessionTask>> out;
  for (const auto& [id, task] : m_tasks) out.push_back(task);
  return out;
}

void URLSession::beginInvalidating() {
  std::lock_guard lock(m_mutex);
  // The LettingGo token is made only on the first call, and not at all after the loop has stopped.
  if (!m_invalidating && !m_stopped) m_lettingGo = std::make_shared<SessionThreads::LettingGo>();
  m_invalidating = true;
}

void URLSession::finishTasksAndInvalidate() {
  beginInvalidating();
  // The empty command wakes the loop so it can see whether it may stop.
  enqueue([] {});
}

void URLSession::invalidateAndCancel() {
  beginInvalidating();
  for (const auto& task : liveTasks()) task->cancel();
  enqueue([] {});
}

// Tasks are grouped by kind from one snapshot and delivered on the delegate queue; a null
// completion is skipped.
void URLSession::getTasksWithCompletionHandler(TasksCompletion completion) {
  std::vector<std::shared_ptr<URLSessionDataTask>> data;
  std::vector<std::shared_ptr<URLSessionUploadTask>> upload;
  std::vector<std::shared_ptr<URLSessionDownloadTask>> download;
  for (const auto& task : liveTasks()) {
    switch (task->kind()) {
      case URLSessionTask::Kind::Data: data.push_back(std::static_pointer_cast<URLSessionDataTask>(task)); break;
      case URLSessionTask::Kind::Upload: upload.push_back(std::static_pointer_cast<URLSessionUploadTask>(task)); break;
      case URLSessionTask::Kind::Download:
        download.push_back(std::static_pointer_cast<URLSessionDownloadTask>(task));
        break;
    }
  }
  post([completion = std::move(completion), data, upload, download] {
    if (completion) completion(data, upload, download);
  });
}

namespace {
// Groups tasks by scheme, host and port. A URL with no port gives ":0", and a request without a
// URL gets the empty key, so all such requests share one slot group.
std::string slotKey(const URLSessionTask& task) {
  auto request = task.currentRequest();
  if (!request || !request->url()) return {};
  const URL& url = *request->url();
  return url.scheme() + "://" + url.host().value_or("") + ":" + std::to_string(url.port().value_or(0));
}
}  // namespace

// With the limit at 2 and two transfers running for a key, a third is queued by weak pointer and
// false is returned. Otherwise the count is raised and slotHost records the key for releaseSlot.
bool URLSession::acquireSlot(URLSessionTask::Transfer& transfer) {
  std::string host = slotKey(*transfer.task);
  int& running = m_runningByHost[host];
  if (running >= std::max(1, m_configuration.HTTPMaximumConnectionsPerHost())) {
    m_waitingByHost[host].push_back(transfer.taskPtr());
    return false;
  }
  ++running;
  transfer.slotHost = std::move(host);
  return true;
}

void URLSession::releaseSlot(URLSessionTask::Transfer& transfer) {
  // An empty slotHost means no slot is held, so a repeated call returns without changing anything.
  if (transfer.slotHost.empty()) return;
  std::string host = std::move(transfer.slotHost);
  transfer.slotHost.clear();
  auto running = m_runningByHost.find(host);
  // A count that reaches zero is erased, so the map holds only keys with running transfers.
  if (running != m_runningByHost.end() && --running->second <= 0) m_runningByHost.erase(running);
  auto waiting = m_waitingByHost.find(host);
  if (waiting == m_waitingByHost.end()) return;
  // The next waiting task that has not completed meanwhile (cancelled) takes the slot.
  while (!waiting->second.empty()) {
    auto next = waiting->second.front().lock();
    waiting->second.pop_front();
    if (!next || !next->m_transfer || next->m_transfer->completed) continue;
    // The freed slot passes straight to the waiting task, so the count for this key goes back up.
    ++m_runningByHost[host];
    next->m_transfer->slotHost = host;
    // Later, from the command queue: the finishing transfer is still reporting.
    enqueue([next] {
      if (next->m_transfer && !next->m_transfer->completed) next->m_transfer->configure();
    });
    break;
  }
  if (waiting->second.empty()) m_waitingByHost.erase(waiting);
}

// Returns milliseconds until the next deadline, or -1 if there is none. Before m_nextIdleCheck no
// scan is made.
long URLSession::checkIdleTimeouts() {
  using Clock = Transfer::Clock;
  const auto now = Clock::now();
  auto millisecondsUntil = [now](Clock::time_point when) {
    // The added millisecond makes the wait end after the deadline, not just before it because of
    // truncation: 2.4 ms left gives a wait of 3.
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count()) + 1;
  };
  if (now < m_nextIdleCheck) return millisecondsUntil(m_nextIdleCheck);
  std::vector<std::shared_ptr<URLSessionTask>> expired;
  std::vector<std::shared_ptr<URLSessionTask>> overdue;  // past the whole load's time limit
  auto next = Clock::time_point::max();
  {
    std::lock_guard lock(m_mutex);
    for (const auto& [id, task] : m_tasks) {
      const Transfer* t = task->m_transfer.get();
      if (!t || t->completed) continue;
      // The whole load's limit runs whatever the task waits on (a slot, the delegate, bytes).
      if (t->resourceDeadline <= now) {
        overdue.push_back(task);
        continue;
      }
      next = std::min(next, t->resourceDeadline);
      // Transfers outside the multi handle, paused, waiting on a disposition, or with no idle
      // time-out are not timed; their idle deadline does not shorten the next wait.
      if (!t->inMulti || t->userPaused || t->awaitingDisposition || t->idleTimeout <= 0) continue;
      const auto deadline = t->lastActivity + t->idleLimit;
      if (deadline <= now) {
        expired.push_back(task);
      } else if (deadline < next) {
        next = deadline;
      }
    }
  }
  m_nextIdleCheck = next;
  // Tasks are acted on after the lock is released, so each is checked again for completion first.
  for (const auto& task : overdue) {
    if (task->m_transfer && !task->m_transfer->completed) task->m_transfer->exceedTotalTime();
  }
  for (const auto& task : expired) {
    if (task->m_transfer && !task->m_transfer->completed) {
      task->m_transfer->finish(URLError::make(URLError::TimedOut, task->m_transfer->urlText()));
    }
  }
  return next == Clock::time_point::max() ? -1 : millisecondsUntil(next);
}

void URLSession::run() {
  for (;;) {
    std::deque<std::function<void()>> commands;
    {
      std::lock_guard lock(m_mutex);
      // Swapping lets commands run without the lock, and a command that enqueues another puts it
      // in the next batch.
      commands.swap(m_commands);
    }
    // The process is going: no command runs from the next one on, and no transfer goes on.
    bool exiting = !SessionThreads::runCommands(commands);
    {
      std::lock_guard lock(m_mutex);
      exiting = exiting || SessionThreads::exiting();
      // The loop stops only when invalidation was asked for and no task or pending command is
      // left.
      if (!exiting && m_invalidating && m_tasks.empty() && m_commands.empty()) {
        m_stopped = true;
        break;
      }
    }
    if (exiting) {
      commands.clear();
      letGoAtExit();
      return;
    }

    int running = 0;
    curl_multi_perform(m_multi, &running);
    int pending = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &pending)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      // The Transfer pointer is stored in each easy handle's private data; a handle without one
      // gives null and is skipped.
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
      CURLcode code = message->data.result;
      if (t && !t->completed) {
        // Keep the task alive across its completion.
        auto task = t->taskPtr();
        t->onDone(code);
      }
    }

    long wait = checkIdleTimeouts();
    long curlWait = -1;
    curl_multi_timeout(m_multi, &curlWait);
    // The shorter of the two waits wins: idle 500 and libcurl 200 gives 200. If both are -1, the
    // cap below gives 60000.
    if (curlWait >= 0 && (wait < 0 || curlWait < wait)) wait = curlWait;
    if (wait < 0 || wait > 60000) wait = 60000;
    {
      std::lock_guard lock(m_mutex);
      // Pending commands, or a last task that just completed in an invalidated session.
      if (!m_commands.empty() || (m_invalidating && m_tasks.empty())) wait = 0;
    }
    // Returns early when enqueue calls curl_multi_wakeup.
    curl_multi_poll(m_multi, nullptr, 0, static_cast<int>(wait), nullptr);
  }

  // Every task has completed: release libcurl's handles and tell the delegate last.
  {
    std::lock_guard lock(m_mutex);
    // Cleaned up under m_mutex, the lock enqueue holds when it wakes m_multi, and set to null so
    // the destructor skips it.
    curl_multi_cleanup(m_multi);
    m_multi = nullptr;
  }
  auto self = shared_from_this();
  auto delegate = this->delegate();
  std::shared_ptr<SessionThreads::LettingGo> lettingGo;
  {
    std::lock_guard lock(m_mutex);
    lettingGo = m_lettingGo;
  }
  // m_delegate is cleared before the call, so from inside didBecomeInvalidWithError, delegate()
  // already returns null.
  post([self, delegate, lettingGo]() mutable {
    {
      std::lock_guard lock(self->m_mutex);
      self->m_delegate.reset();
    }
    if (delegate) delegate->didBecomeInvalidWithError(self, std::nullopt);
    // The session has let go once what this block holds is gone.
    delegate.reset();
    self.reset();
    lettingGo.reset();
  });
}

// The session's state is swapped out under the lock, then released outside it, so task, command
// and delegate destructors run with m_mutex not held.
void URLSession::letGoAtExit() {
  std::map<uint64_t, std::shared_ptr<URLSessionTask>> tasks;
  std::deque<std::function<void()>> commands;
  std::shared_ptr<URLSessionDelegate> delegate;
  {
    std::lock_guard lock(m_mutex);
    m_invalidating = true;
    m_stopped = true;
    tasks.swap(m_tasks);
    commands.swap(m_commands);
    delegate = std::move(m_delegate);
  }
  // Every handle in the multi handle belongs to a task not yet completed: each leaves it before
  // it goes, so a task still held elsewhere keeps no handle into it.
  for (const auto& [identifier, task] : tasks) {
    // Each easy handle is released before curl_multi_cleanup, so no handle is still attached when
    // the multi handle goes.
    if (task->m_transfer) task->m_transfer->releaseEasy();
  }
  m_waitingByHost.clear();
  m_runningByHost.clear();
  {
    std::lock_guard lock(m_mutex);
    curl_multi_cleanup(m_multi);
    m_multi = nullptr;
  }
  commands.clear();
  tasks.clear();
  delegate.reset();
}

}  // namespace net
