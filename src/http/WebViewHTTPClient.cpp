/*
 * Loads pages into web views through an HTTP session manager, and keeps per-view state (the
 * current task, the session manager and the response serializer) in a table keyed by view. Each
 * loadRequest overload builds a Transform that turns the received body into bytes to show, then
 * hands it to load. load cancels the view's previous task, issues a GET, and on success gives the
 * transformed bytes to the view with the task's current URL as the base. The overload without a
 * MIME type decodes the body by the response's charset, lets the success callback rewrite the
 * text, and encodes it again. When no per-view manager or serializer is set, process-wide defaults
 * are used.
 */
#include "http/WebViewHTTPClient.h"

#include "http/HCHTTPRequestSerializer.h"
#include "http/HCHTTPResponseSerializer.h"
#include "http/HCHTTPSessionManager.h"
#include "http/HCStringEncoding.h"
#include "http/HCURLSessionTask.h"
#include "platform/ui/ViewAssociation.h"
#include "platform/core/TextEncoding.h"
#include "platform/net/HTTPURLResponse.h"
#include "platform/net/URLError.h"
#include "platform/ui/WebView.h"

#include <cctype>

namespace kt::HTTPClient {

namespace {

// task is the load in progress. A null sessionManager or responseSerializer means the default is
// used.
struct WebViewState {
  std::shared_ptr<HCURLSessionTask> task;
  std::shared_ptr<HCHTTPSessionManager> sessionManager;
  std::shared_ptr<HCHTTPResponseSerializer> responseSerializer;
};

// valueFor gives a reference to write through. find gives a pointer that may be null, and is used
// for lookups.
ui::ViewAssociation<ui::WebView, WebViewState>& states() {
  // Never destroyed: it holds tasks that session and pool threads use while the process exits.
  static auto* table = new ui::ViewAssociation<ui::WebView, WebViewState>;
  return *table;
}

// The default manager caps a body at 2 MiB (2 << 20 = 2097152 bytes), limits a whole load to 120
// s, and uses the plain HTTP request and response serializers.
std::shared_ptr<HCHTTPSessionManager> defaultSessionManager() {
  // Never destroyed: its session's thread and the pool use it while the process exits.
  static const auto* manager = new std::shared_ptr<HCHTTPSessionManager>([] {
    // A page is held whole and laid out by the web view: a kiosk page is tens of kilobytes.
    constexpr int64_t kPageBytes = int64_t{2} << 20;
    // The whole page, however slowly its bytes trickle; the idle time-out stays the session's.
    constexpr double kPageSeconds = 120;
    auto configuration = net::URLSessionConfiguration::defaultSessionConfiguration();
    configuration.setMaximumBodyBytes(kPageBytes);
    configuration.setTimeoutIntervalForResource(kPageSeconds);
    auto m = HCHTTPSessionManager::create(std::nullopt, configuration);
    m->setRequestSerializer(HCHTTPRequestSerializer::serializer());
    m->setResponseSerializer(HCHTTPResponseSerializer::serializer());
    return m;
  }());
  return *manager;
}

std::shared_ptr<HCHTTPResponseSerializer> defaultResponseSerializer() {
  // Never destroyed: replies are read with it on pool threads while the process exits.
  static const auto* serializer = new std::shared_ptr<HCHTTPResponseSerializer>(HCHTTPResponseSerializer::serializer());
  return *serializer;
}

// What a loaded body becomes: the bytes to show and the encoding name to show them with, or an
// error.
struct Shown {
  // The bytes handed to the view. They are ignored when error is set.
  std::string data;
  std::optional<std::string> textEncodingName;
  // When set, the load ends in the failure callback and nothing is shown.
  std::optional<core::Error> error;
};
using Transform = std::function<Shown(const std::shared_ptr<const net::HTTPURLResponse>&, const std::string&)>;

// The body of a success: the bytes of a data value (what the plain serializer gives) or a text.
std::string bodyOf(const HCResponseObject& object) {
  // Any other result gives an empty body, which shows an empty page rather than a failure.
  if (const auto* value = std::get_if<core::Value>(&object)) {
    if (const auto* bytes = value->asData()) return *bytes;
    if (value->isString()) return value->stringValue();
  }
  return {};
}

// progress is reset before anything else, so a null view leaves the caller's pointer null. The
// previous task is cancelled only while it is running or suspended, but it is always dropped from
// the state.
void load(const std::shared_ptr<ui::WebView>& webView, const net::URLRequest& request,
          const std::optional<std::string>& MIMEType, std::shared_ptr<HCProgress>* progress, Transform transform,
          WebViewFailure failure) {
  if (progress) progress->reset();
  if (!webView) return;
  auto& state = states().valueFor(webView);
  if (state.task) {
    auto taskState = state.task->state();
    if (taskState == net::URLSessionTaskState::Running || taskState == net::URLSessionTaskState::Suspended) {
      state.task->cancel();
    }
    state.task.reset();
  }

  auto manager = sessionManager(webView);
  std::weak_ptr<ui::WebView> weakView = webView;
  // The failure callback does not depend on the view, so it still runs after the view is gone.
  auto onFailure = [failure](const HCURLSessionManager::Task&, const core::Error& error) {
    if (failure) failure(error);
  };
  // The view is captured weakly, so a pending load never keeps it alive. If the view has been
  // freed, the result is dropped.
  auto onSuccess = [weakView, MIMEType, transform, onFailure](const HCURLSessionManager::Task& task,
                                                              const HCResponseObject& responseObject) {
    auto view = weakView.lock();
    if (!view) return;
    Shown shown = transform(task ? task->response() : nullptr, bodyOf(responseObject));
    if (shown.error) {
      // A body that does not decode ends in the failure callback instead of the page.
      onFailure(task, *shown.error);
      return;
    }
    // The base URL comes from the task's current request, which may differ from the one first
    // sent, so relative links resolve against where the page came from.
    std::optional<net::URL> baseURL;
    if (task) {
      if (auto current = task->currentRequest()) baseURL = current->url();
    }
    // MIMEType is nullopt when the charset overload is used.
    view->loadData(shown.data, MIMEType, shown.textEncodingName, baseURL);
    if (auto* delegate = view->delegate()) delegate->webViewDidFinishLoad(*view);
  };

  // A request without a URL is issued as an empty string, and the manager decides what happens to
  // it.
  std::string URLString = request.url() ? request.url()->absoluteString() : std::string();
  // Only the URL string reaches GET, with empty parameters. The request's method, headers and body
  // are not passed on.
  auto task = manager->GET(URLString, core::Value(), nullptr, onSuccess, onFailure);
  state.task = task;
  // When GET returns no task, the state holds no task and no start is reported to the delegate.
  if (!task) return;
  if (progress) *progress = manager->downloadProgressForTask(task->task());
  task->resume();
  if (auto* delegate = webView->delegate()) delegate->webViewDidStartLoad(*webView);
}

// IANA charset names to the encodings we can decode and encode.
uint64_t encodingForCharset(const std::optional<std::string>& name) {
  // A missing or unknown charset is treated as UTF-8. Names are lowercased byte by byte, so "GBK"
  // becomes "gbk" and maps to GB18030.
  if (!name) return HCStringEncodingUTF8;
  std::string n;
  for (char c : *name) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (n == "gb18030" || n == "gbk" || n == "gb2312" || n == "x-gbk" || n == "cp936" || n == "euc-cn") {
    return HCStringEncodingGB18030;
  }
  if (n == "iso-8859-1" || n == "latin1" || n == "iso_8859-1" || n == "l1") return HCStringEncodingISOLatin1;
  if (n == "us-ascii" || n == "ascii") return HCStringEncodingASCII;
  return HCStringEncodingUTF8;
}

// Gives the label matching each encoding that encodingForCharset can return, with "utf-8" for all
// others.
const char* charsetName(uint64_t encoding) {
  switch (encoding) {
    case HCStringEncodingGB18030: return "gb18030";
    case HCStringEncodingISOLatin1: return "iso-8859-1";
    case HCStringEncodingASCII: return "us-ascii";
    default: return "utf-8";
  }
}

// Returns UTF-8 text, or nullopt when the bytes do not fit the encoding. For ASCII any byte of
// 0x80 or above fails. UTF-8 input is validated, not converted.
std::optional<std::string> decodeString(const std::string& bytes, uint64_t encoding) {
  switch (encoding) {
    case HCStringEncodingGB18030:
      return core::gb18030ToUtf8(bytes);
    case HCStringEncodingISOLatin1:
      return ui::WebView::decodeText(bytes, std::string("iso-8859-1"));
    case HCStringEncodingASCII:
      for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
      }
      return bytes;
    default:
      if (!core::isValidUtf8(bytes)) return std::nullopt;
      return bytes;
  }
}

}  // namespace

// The first read stores the default in the view's entry, so that view keeps the same manager from
// then on. A null view gets the default without creating an entry.
std::shared_ptr<HCHTTPSessionManager> sessionManager(const std::shared_ptr<ui::WebView>& webView) {
  if (!webView) return defaultSessionManager();
  auto& state = states().valueFor(webView);
  if (!state.sessionManager) state.sessionManager = defaultSessionManager();
  return state.sessionManager;
}

// Setting null makes the next sessionManager() call store the default again.
void setSessionManager(const std::shared_ptr<ui::WebView>& webView, std::shared_ptr<HCHTTPSessionManager> manager) {
  if (webView) states().valueFor(webView).sessionManager = std::move(manager);
}

std::shared_ptr<HCHTTPResponseSerializer> responseSerializer(const std::shared_ptr<ui::WebView>& webView) {
  if (!webView) return defaultResponseSerializer();
  auto& state = states().valueFor(webView);
  if (!state.responseSerializer) state.responseSerializer = defaultResponseSerializer();
  return state.responseSerializer;
}

void setResponseSerializer(const std::shared_ptr<ui::WebView>& webView,
                           std::shared_ptr<HCHTTPResponseSerializer> serializer) {
  if (webView) states().valueFor(webView).responseSerializer = std::move(serializer);
}

// A lookup that never creates an entry, so asking about a view that never loaded returns null.
std::shared_ptr<HCURLSessionTask> URLSessionTask(const ui::WebView& webView) {
  auto* state = states().find(&webView);
  return state ? state->task : nullptr;
}

// The body reaches success undecoded and is shown with the caller's encoding name, so this path
// never fails on decoding.
void loadRequest(const std::shared_ptr<ui::WebView>& webView, const net::URLRequest& request,
                 const std::optional<std::string>& MIMEType, const std::optional<std::string>& textEncodingName,
                 std::shared_ptr<HCProgress>* progress, WebViewSuccess success, WebViewFailure failure) {
  Transform transform = [success, textEncodingName](const std::shared_ptr<const net::HTTPURLResponse>& response,
                                                    const std::string& body) {
    return Shown{success ? success(response, body) : body, textEncodingName, std::nullopt};
  };
  load(webView, request, MIMEType, progress, std::move(transform), std::move(failure));
}

void loadRequest(const std::shared_ptr<ui::WebView>& webView, const net::URLRequest& request,
                 std::shared_ptr<HCProgress>* progress, WebViewSuccess success, WebViewFailure failure) {
  Transform transform = [success](const std::shared_ptr<const net::HTTPURLResponse>& response,
                                  const std::string& body) -> Shown {
    // For example, charset "GBK" decodes as GB18030 to UTF-8. success rewrites the text, which is
    // then encoded back to GB18030 and labelled "gb18030".
    uint64_t encoding = encodingForCharset(response ? response->textEncodingName() : std::nullopt);
    auto text = decodeString(body, encoding);
    if (!text) {
      std::string url = response ? response->url().absoluteString() : std::string();
      // Undecodable bytes become a CannotDecodeContentData error carrying the response URL, and
      // they end in the failure callback.
      return Shown{{}, std::nullopt, net::URLError::make(net::URLError::CannotDecodeContentData, url)};
    }
    std::string shown = success ? success(response, *text) : *text;
    // If the text cannot be encoded back, it is shown as UTF-8 and labelled utf-8.
    if (auto encoded = encodeString(shown, encoding)) return Shown{*encoded, std::string(charsetName(encoding)), std::nullopt};
    return Shown{shown, std::string("utf-8"), std::nullopt};
  };
  load(webView, request, std::nullopt, progress, std::move(transform), std::move(failure));
}

}  // namespace kt::HTTPClient
