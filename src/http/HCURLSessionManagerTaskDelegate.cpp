/*
 * Tracks one session task for a session manager. It copies the task's byte counts into an upload
 * and a download progress object, gathers received bytes, moves a finished download to the file
 * the caller picks, and delivers the result when the task completes. A transport error or a failed
 * move is delivered straight away on the completion queue inside the completion group. A success
 * is first serialized on the shared processing queue and then delivered the same way. In both
 * paths the completion handler runs first, then HCTaskCompletedNotification is posted on the main
 * queue, with an HCTaskCompletedInfo that completedInfo() returns only while its observers run.
 */
#include "http/HCURLSessionManagerTaskDelegate.h"

#include "platform/core/Log.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSession.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kt {

namespace {
// Points at the info of the notification being posted on this thread, and is null otherwise. Each
// thread has its own copy, so a post on the main thread is never seen from another thread.
thread_local const HCTaskCompletedInfo* t_completedInfo = nullptr;

// Writes a pointer in %p form, so the serializer's identity can travel in userInfo as text.
// snprintf cuts the text short rather than writing past the 32 bytes.
std::string addressText(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

// Posts HCTaskCompletedNotification on the main queue, with its details readable through
// HCURLSessionManager::completedInfo() while observers run.
void postCompleted(HCURLSessionManager::Task task, core::Value userInfo, std::shared_ptr<HCTaskCompletedInfo> info) {
  // The block owns the task, userInfo and info by move, so they outlive the caller that scheduled
  // it.
  core::Queue::main()->async([task = std::move(task), userInfo = std::move(userInfo), info = std::move(info)] {
    // Saving the outer pointer and restoring it afterwards lets an observer post another
    // completion on this thread: the inner observers see their own info, and the outer ones get
    // theirs back when the inner post returns.
    const HCTaskCompletedInfo* outer = t_completedInfo;
    t_completedInfo = info.get();
    core::NotificationCenter::defaultCenter().post(HCTaskCompletedNotification, task.get(), userInfo);
    t_completedInfo = outer;
  });
}
}  // namespace

// Returns null when called outside an observer of HCTaskCompletedNotification, or from any thread
// other than the one running postCompleted's block.
const HCTaskCompletedInfo* HCURLSessionManager::completedInfo() { return t_completedInfo; }

// The manager is held weakly so that a delegate never keeps its manager alive. m_task is the
// wrapper handed back to callers.
HCURLSessionManagerTaskDelegate::HCURLSessionManagerTaskDelegate(std::weak_ptr<HCURLSessionManager> manager,
                                                                 HCURLSessionManager::Task task)
    : m_manager(std::move(manager)), m_task(std::move(task)) {}

// The totals come from the task's expected counts at setup, and later setCounts calls replace
// them. Cancelling either progress cancels the raw session task, which is held weakly, so the
// handler does nothing once the task is gone.
void HCURLSessionManagerTaskDelegate::setupProgressForTask(const std::shared_ptr<net::URLSessionTask>& task) {
  m_uploadProgress->setTotalUnitCount(task->countOfBytesExpectedToSend());
  m_downloadProgress->setTotalUnitCount(task->countOfBytesExpectedToReceive());
  std::weak_ptr<net::URLSessionTask> weakTask = task;
  // Both progress objects get the same handlers, so pausing or cancelling either one acts on the
  // whole task.
  for (const auto& progress : {m_uploadProgress, m_downloadProgress}) {
    progress->setCancellable(true);
    progress->setCancellationHandler([weakTask] {
      if (auto t = weakTask.lock()) t->cancel();
    });
    progress->setPausable(true);
    // Through the wrapper, so that the change is announced.
    std::weak_ptr<HCURLSessionTask> weakWrapper = m_task;
    progress->setPausingHandler([weakWrapper] {
      if (auto t = weakWrapper.lock()) t->suspend();
    });
    progress->setResumingHandler([weakWrapper] {
      if (auto t = weakWrapper.lock()) t->resume();
    });
  }
  // The blocks are read when the fraction changes, so that they may be set after this.
  m_downloadProgress->setFractionObserver([this](const HCProgress& progress) {
    if (m_downloadProgressBlock) m_downloadProgressBlock(progress);
  });
  m_uploadProgress->setFractionObserver([this](const HCProgress& progress) {
    if (m_uploadProgressBlock) m_uploadProgressBlock(progress);
  });
}

// Only the fraction observers are removed. The cancel, pause and resume handlers hold weak
// pointers and stay in place.
void HCURLSessionManagerTaskDelegate::cleanUpProgressForTask() {
  m_downloadProgress->setFractionObserver(nullptr);
  m_uploadProgress->setFractionObserver(nullptr);
}

void HCURLSessionManagerTaskDelegate::didReceiveData(const std::shared_ptr<net::URLSessionTask>& task,
                                                     const std::string& data) {
  // The counts are read from the task rather than summed from chunk sizes, so they agree with what
  // the session reports.
  m_downloadProgress->setCounts(task->countOfBytesReceived(), task->countOfBytesExpectedToReceive());
  // The buffer is created on the first chunk. A task that receives nothing leaves it unset, and no
  // response data is reported.
  if (!m_mutableData) m_mutableData = std::string();
  m_mutableData->append(data);
}

void HCURLSessionManagerTaskDelegate::didSendBodyData(const std::shared_ptr<net::URLSessionTask>& task) {
  m_uploadProgress->setCounts(task->countOfBytesSent(), task->countOfBytesExpectedToSend());
}

// Download tasks report progress from the bytes written to the file, not from received data.
void HCURLSessionManagerTaskDelegate::didWriteData(int64_t totalBytesWritten, int64_t totalBytesExpectedToWrite) {
  m_downloadProgress->setCounts(totalBytesWritten, totalBytesExpectedToWrite);
}

// A resumed download starts its progress at the bytes already on disk, for example 4000 of 10000,
// rather than at zero.
void HCURLSessionManagerTaskDelegate::didResumeAtOffset(int64_t fileOffset, int64_t expectedTotalBytes) {
  m_downloadProgress->setCounts(fileOffset, expectedTotalBytes);
}

// Returns nullopt on success. On failure it returns a URLError CannotMoveFile error, logs a
// warning, and posts HCDownloadMoveFailedNotification with the same info dictionary.
std::optional<core::Error> HCURLSessionManagerTaskDelegate::moveDownload(const net::URL& from, const net::URL& to,
                                                                         const std::shared_ptr<net::URLSessionTask>& task) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path source = from.path();
  const fs::path target = to.path();
  // A destination that is not a file URL, or that has an empty path, is rejected before the file
  // system is touched.
  if (!to.isFileURL() || target.empty()) {
    ec = std::make_error_code(std::errc::invalid_argument);
  } else if (fs::exists(target, ec)) {
    ec = std::make_error_code(std::errc::file_exists);  // never replaces an existing file
  } else {
    // Clears any error left by a failed existence check, so the rename is still tried and its own
    // outcome decides the result.
    ec.clear();
    fs::rename(source, target, ec);
    // rename cannot cross file systems, so the file is copied and the source removed instead. If
    // the copy fails, the source file is kept.
    if (ec == std::errc::cross_device_link) {
      ec.clear();
      fs::copy_file(source, target, ec);
      // If the removal fails, the copy stays at the target but ec still reports a failure.
      if (!ec) fs::remove(source, ec);
    }
  }
  if (!ec) return std::nullopt;
  core::Value info{core::Value::Dictionary{}};
  info.set(core::Error::LocalizedDescriptionKey,
           "The file could not be moved to " + target.string() + ": " + ec.message() + ".");
  info.set(core::Error::FilePathKey, target.string());
  info.set(net::URLError::FailingURLStringKey, to.absoluteString());
  core::Error error(net::URLError::Domain, net::URLError::CannotMoveFile, info);
  KT_LOG_WARN("move of download to %s failed: %s", target.c_str(), ec.message().c_str());
  core::NotificationCenter::defaultCenter().post(HCDownloadMoveFailedNotification, task.get(), info);
  return error;
}

// The saved URL is reset first, so a value from an earlier download never carries over. Without a
// destination callback the file stays where the session put it and no file URL is reported. The
// move result is stored for didCompleteWithError to read.
void HCURLSessionManagerTaskDelegate::didFinishDownloadingToURL(
    const HCURLSessionManager::Session& session, const std::shared_ptr<net::URLSessionDownloadTask>& downloadTask,
    const net::URL& location) {
  m_downloadFileURL.reset();
  if (!m_downloadTaskDidFinishDownloading) return;
  m_downloadFileURL = m_downloadTaskDidFinishDownloading(session, downloadTask, location);
  if (m_downloadFileURL) m_moveError = moveDownload(location, *m_downloadFileURL, downloadTask);
}

void HCURLSessionManagerTaskDelegate::didCompleteWithError(const HCURLSessionManager::Session& /*session*/,
                                                           const std::shared_ptr<net::URLSessionTask>& task,
                                                           const std::optional<core::Error>& transportError) {
  // If the manager is gone, defaults are used: no serializer, the main queue and the shared
  // completion group.
  auto manager = m_manager.lock();
  auto info = std::make_shared<HCTaskCompletedInfo>();
  info->responseSerializer = manager ? manager->responseSerializer() : nullptr;
  core::Value userInfo{core::Value::Dictionary{}};
  userInfo.set(HCTaskCompletedResponseSerializerKey, addressText(info->responseSerializer.get()));

  std::optional<std::string> data;
  // An empty buffer counts as no data. The bytes are moved out and the buffer is dropped.
  if (m_mutableData && !m_mutableData->empty()) data = std::move(*m_mutableData);
  m_mutableData.reset();

  // A downloaded file wins over response data in both the info and userInfo.
  if (m_downloadFileURL) {
    info->assetPath = m_downloadFileURL;
    userInfo.set(HCTaskCompletedAssetPathKey, m_downloadFileURL->absoluteString());
  } else if (data) {
    info->responseData = data;
    userInfo.set(HCTaskCompletedResponseDataKey, core::Value::data(*data));
  }

  std::shared_ptr<core::Queue> queue = manager ? manager->completionQueue() : nullptr;
  if (!queue) queue = core::Queue::main();
  std::optional<core::Group> group = manager ? manager->completionGroup() : std::nullopt;
  if (!group) group = HCURLSessionManager::sessionManagerCompletionGroup();

  auto response = task->response();
  // The handler and wrapper are copied so that the queued blocks never refer to this delegate.
  auto completion = m_completionHandler;
  auto wrapper = m_task;

  // A download that could not be moved ends with the move error and no result.
  std::optional<core::Error> error = transportError ? transportError : m_moveError;
  if (error) {
    info->error = error;
    userInfo.set(HCTaskCompletedErrorKey, HCURLSessionManager::valueFromError(*error));
    // The completion gets an empty response object along with the error.
    group->async(queue, [completion, response, error, wrapper, userInfo, info] {
      if (completion) completion(response, HCResponseObject{}, error);
      postCompleted(wrapper, userInfo, info);
    });
    return;
  }

  auto downloadFileURL = m_downloadFileURL;
  // The group is entered now, so that a wait on it covers the serialization too.
  group->enter();
  // Serialization runs on the processing queue. leave() comes after the inner async has been added
  // to the group, so the group never empties between the two.
  HCURLSessionManager::sessionManagerProcessingQueue()->async(
      [completion, response, data, wrapper, userInfo, info, downloadFileURL, queue, group]() mutable {
        std::optional<core::Error> serializationError;
        HCResponseObject object;
        if (info->responseSerializer) {
          // The serializer may both return an object and set serializationError. Both are passed
          // on.
          object = info->responseSerializer->responseObjectForResponse(response.get(), data, &serializationError);
        }
        // For a download, the result is the file URL text, and it replaces whatever the serializer
        // returned.
        if (downloadFileURL) object = core::Value(downloadFileURL->absoluteString());
        if (hasResponseObject(object)) {
          info->serializedResponse = object;
          // Only a core::Value result goes into userInfo. Other results appear only in info.
          if (auto* value = std::get_if<core::Value>(&object)) userInfo.set(HCTaskCompletedSerializedResponseKey, *value);
        }
        if (serializationError) {
          info->error = serializationError;
          userInfo.set(HCTaskCompletedErrorKey, HCURLSessionManager::valueFromError(*serializationError));
        }
        group->async(queue, [completion, response, object, serializationError, wrapper, userInfo, info] {
          // The completion receives the serialized object together with any serialization error.
          if (completion) completion(response, object, serializationError);
          postCompleted(wrapper, userInfo, info);
        });
        group->leave();
      });
}

}  // namespace kt
