/*
 * Performs a blocking GET on the calling thread. It starts a data task on a fresh ephemeral
 * session and waits on a semaphore that the completion handler signals. The handler writes the
 * body, response and error into a Result that it shares with this function, so the write lands in
 * live storage whichever side finishes last.
 */
#include "platform/net/SyncGet.h"

#include "platform/core/Queue.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSession.h"

namespace net {

std::optional<std::string> syncGet(const URL& url, double timeoutSeconds, HTTPURLResponse* response,
                                   core::Error* error) {
  // Wraps the URL in a request with the protocol's cache policy and the given time-out.
  return syncGet(URLRequest(url, URLRequestCachePolicy::UseProtocolCachePolicy, timeoutSeconds), response, error);
}

std::optional<std::string> syncGet(const URLRequest& request, HTTPURLResponse* response, core::Error* error) {
  const std::string url = request.url() ? request.url()->absoluteString() : std::string();
  auto session = URLSession::create(URLSessionConfiguration::ephemeralSessionConfiguration());
  // When no session can be made, the error is URLError::Unknown with the request's URL text, which
  // is empty when the request has no URL.
  if (!session) {
    core::setError(error, URLError::make(URLError::Unknown, url));
    return std::nullopt;
  }
  struct Result {
    std::optional<std::string> body;
    std::shared_ptr<const HTTPURLResponse> response;
    std::optional<core::Error> error;
  };
  auto result = std::make_shared<Result>();
  core::Semaphore done;
  auto task = session->dataTaskWithRequest(
      request, [result, done](std::optional<std::string> body, std::shared_ptr<const HTTPURLResponse> reply,
                              std::optional<core::Error> failure) mutable {
        result->body = std::move(body);
        result->response = std::move(reply);
        result->error = std::move(failure);
        done.signal();
      });
  session->finishTasksAndInvalidate();
  task->resume();
  // Waits without a time-out of its own, until the completion handler signals.
  done.wait();
  if (response && result->response) *response = *result->response;
  if (result->error) core::setError(error, *result->error);
  // A failure gives nothing even if a body came; otherwise the body is returned whatever the
  // status.
  return result->error ? std::nullopt : result->body;
}

}  // namespace net
