/*
 * Loads one picture through a URL session, decodes it on the session's delegate queue and hands
 * the image or an error to the completion on the main queue. Each load shares a cancelled flag
 * with the Cancel it returns. Cancel sets the flag and cancels the task, so a result already
 * queued when Cancel runs on the main queue is dropped. Without a session or a task, a Cancelled
 * error is delivered instead.
 */
#include "platform/ui/WebPictureLoader.h"

#include <atomic>

#include "platform/core/Queue.h"
#include "platform/gfx/Image.h"
#include "platform/net/HTTPURLResponse.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSession.h"

namespace ui {

SessionPictureLoader::SessionPictureLoader(std::shared_ptr<net::URLSession> session) : m_session(std::move(session)) {}

SessionPictureLoader::~SessionPictureLoader() = default;

WebPictureLoader::Cancel SessionPictureLoader::loadPicture(const net::URL& url, Completion completion) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  const std::string address = url.absoluteString();
  // Every outcome goes through deliver, so the completion never runs on the caller's stack and
  // always runs on the main queue.
  auto deliver = [cancelled, completion](std::shared_ptr<const gfx::Image> image, std::optional<core::Error> error) {
    core::Queue::main()->async([cancelled, completion, image = std::move(image), error = std::move(error)] {
      if (!cancelled->load()) completion(image, error);
    });
  };
  // A picture's bytes are held whole before decoding (its pixels have their own cap).
  constexpr int64_t kPictureBytes = int64_t{16} << 20;
  // The whole picture, however slowly its bytes trickle.
  constexpr double kPictureSeconds = 120;
  net::URLRequest request(url);
  request.setMaximumBodyBytes(kPictureBytes);
  request.setResourceTimeoutInterval(kPictureSeconds);
  // The reply arrives on the session's delegate queue, so the picture is decoded there.
  auto task = m_session ? m_session->dataTaskWithRequest(request, [deliver, address](std::optional<std::string> data,
                                                                            std::shared_ptr<const net::HTTPURLResponse> response,
                                                                            std::optional<core::Error> error) {
    if (error) return deliver(nullptr, error);
    // A status of 400 or more, a missing response or a missing body counts as a bad server
    // response. A 404 with an HTML body, for example, never reaches the decoder.
    if (!response || response->statusCode() >= 400 || !data) {
      return deliver(nullptr, net::URLError::make(net::URLError::BadServerResponse, address));
    }
    core::Error decodeError;
    auto image = gfx::Image::decode(*data, 1.0, &decodeError);
    if (!image) return deliver(nullptr, decodeError);
    deliver(std::move(image), std::nullopt);
  })
                        : nullptr;
  // Still reported through deliver, so this failure also arrives later on the main queue. The
  // returned Cancel only has the flag to set.
  if (!task) {
    deliver(nullptr, net::URLError::make(net::URLError::Cancelled, address));
    return [cancelled] { cancelled->store(true); };
  }
  task->resume();
  // Held weakly so that Cancel does not keep a finished task alive.
  std::weak_ptr<net::URLSessionDataTask> weakTask = task;
  return [cancelled, weakTask] {
    cancelled->store(true);
    if (auto t = weakTask.lock()) t->cancel();
  };
}

}  // namespace ui
