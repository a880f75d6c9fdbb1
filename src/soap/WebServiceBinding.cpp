/*
 * Builds and sends SOAP calls for a fixed set of service operations. Each operation has a blocking
 * and an asynchronous entry point; both wrap the parameters in a WebServiceBindingOperation and
 * start it. The operation then calls back into sendHTTPCallUsingBody, which turns its serialized
 * envelope into a POST carrying the binding's address, timeout and cookies. Blocking calls run the
 * current thread's loop until the operation reports completion, with the binding itself as the
 * operation's delegate. The address sits behind a mutex so it can be read and replaced across
 * threads.
 */
#include "soap/WebServiceBinding.h"

#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "soap/WebService.h"
#include "soap/WebServiceBindingResponse.h"
#include "soap/WebServiceMessages.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

namespace kt {

namespace {

// Matches the name against four credential-bearing header names, ignoring ASCII letter case:
// "cookie" or "AUTHORIZATION" match, while "Cookie2" fails on length alone.
bool carriesCredentials(std::string_view name) {
  auto is = [name](std::string_view other) {
    return name.size() == other.size() && std::equal(name.begin(), name.end(), other.begin(), [](char a, char b) {
             // Bytes go through unsigned char because std::tolower is undefined for negative
             // values other than EOF.
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  };
  return is("Authorization") || is("Proxy-Authorization") || is("Cookie") || is("Set-Cookie");
}

}  // namespace

// Renders header fields as a dictionary description for debug logs, with the value of each of the
// four credential fields replaced by core::kLogMask.
std::string WebServiceBinding::headersForLog(const net::HeaderFields& fields) {
  core::Value::Dictionary dictionary;
  for (const auto& [name, value] : fields)
    dictionary[name] = core::Value(carriesCredentials(name) ? std::string(core::kLogMask) : value);
  return core::Value(std::move(dictionary)).description();
}

// Runs WebService::initialize() before the binding exists and puts the binding under a shared_ptr
// from the start, which call() and callAsync() need for shared_from_this().
std::shared_ptr<WebServiceBinding> WebServiceBinding::create(const WebServiceBindingNames& names) {
  WebService::initialize();
  return std::make_shared<WebServiceBinding>(Key{}, names);
}

WebServiceBinding::WebServiceBinding(Key, const WebServiceBindingNames& names) : m_names(names) { init(); }

// Defaults are no address, no cookie list, a 10-second idle timeout and no XML logging. Because
// initWithAddress calls this again, it also drops cookies gathered from earlier replies.
void WebServiceBinding::init() {
  setAddress(std::nullopt);
  m_cookies.reset();
  setDefaultTimeout(10.0);
  setLogXMLInOut(false);
  m_synchronousOperationComplete = false;
}

// Every setting is reset first; the address then becomes whatever net::URL::fromString returns for
// the text.
void WebServiceBinding::initWithAddress(const std::string& address) {
  init();
  setAddress(net::URL::fromString(address));
}

std::optional<net::URL> WebServiceBinding::address() const {
  std::lock_guard lock(m_addressMutex);
  return m_address;
}

void WebServiceBinding::setAddress(std::optional<net::URL> address) {
  std::lock_guard lock(m_addressMutex);
  m_address = std::move(address);
}

// An empty optional is ignored. The list is created on the first cookie, so a binding that has
// none sets no cookie fields on its requests.
void WebServiceBinding::addCookie(const std::optional<net::HTTPCookie>& cookie) {
  if (!cookie) return;
  if (!m_cookies) m_cookies.emplace();
  m_cookies->push_back(*cookie);
}

// Blocks until this one operation is complete, running the current thread's loop in the default
// mode with no time limit and checking the operation after each run. The response returned holds
// whatever the operation stored: parsed body parts or an error.
std::shared_ptr<WebServiceBindingResponse> WebServiceBinding::performSynchronousOperation(
    const std::shared_ptr<WebServiceBindingOperation>& operation) {
  m_synchronousOperationComplete = false;
  operation->start();
  // The connection is a source of this thread's loop until the call ends, so the loop has
  // something to wait for. The operation's own end is what counts: a synchronous call made
  // from a callback while another one waits must not end the outer wait.
  core::RunLoop& loop = core::RunLoop::current();
  while (!operation->isComplete()) {
    const core::RunLoop::RunResult result = loop.runInMode(core::RunLoop::DefaultMode, HUGE_VAL, true);
    if (result == core::RunLoop::RunResult::Stopped) {
      // The loop is being stopped (a termination signal, a lost display): the call gives up
      // and the runs this wait is nested in return as well.
      operation->cancelCall();
      break;
    }
    // A Finished run ends the wait as well, but unlike Stopped it does not cancel the operation.
    if (result == core::RunLoop::RunResult::Finished) break;
  }
  return operation->response();
}

// Starts the call and returns at once; the outcome reaches the delegate given to callAsync through
// the operation's end().
void WebServiceBinding::performAsynchronousOperation(const std::shared_ptr<WebServiceBindingOperation>& operation) {
  operation->start();
}

// The delegate callback for blocking calls, since call() registers the binding as the operation's
// delegate. It only records completion, because performSynchronousOperation takes the response
// from the operation.
void WebServiceBinding::operation(const std::shared_ptr<WebServiceBindingOperation>& /*operation*/,
                                  const std::shared_ptr<WebServiceBindingResponse>& /*response*/) {
  m_synchronousOperationComplete = true;
}

std::shared_ptr<WebServiceBindingResponse> WebServiceBinding::call(const WebServiceOperationInfo& info,
                                                                   std::shared_ptr<WSElement> parameters) {
  auto operation = std::make_shared<WebServiceBindingOperation>(shared_from_this(), weak_from_this(), info,
                                                                std::move(parameters));
  return performSynchronousOperation(operation);
}

void WebServiceBinding::callAsync(const WebServiceOperationInfo& info, std::shared_ptr<WSElement> parameters,
                                  std::weak_ptr<WebServiceBindingResponseDelegate> delegate) {
  // The caller's delegate is held weakly. If it is gone when the reply finishes, the operation
  // ends without parsing the body.
  auto operation = std::make_shared<WebServiceBindingOperation>(shared_from_this(), std::move(delegate), info,
                                                                std::move(parameters));
  performAsynchronousOperation(operation);
}

// Each typed pair below routes to call or callAsync with the matching WebServiceOperationInfo.
// That info fixes the element name, the SOAPAction and the reply type.
std::shared_ptr<WebServiceBindingResponse> WebServiceBinding::UploadFileBytesUsingParameters(
    std::shared_ptr<WebService_UploadFileBytes> parameters) {
  return call(WebServiceOperationInfo::UploadFileBytes, std::move(parameters));
}

void WebServiceBinding::UploadFileBytesAsyncUsingParameters(std::shared_ptr<WebService_UploadFileBytes> parameters,
                                                            std::weak_ptr<WebServiceBindingResponseDelegate> delegate) {
  callAsync(WebServiceOperationInfo::UploadFileBytes, std::move(parameters), std::move(delegate));
}

std::shared_ptr<WebServiceBindingResponse> WebServiceBinding::UploadFileChunkBytesUsingParameters(
    std::shared_ptr<WebService_UploadFileChunkBytes> parameters) {
  return call(WebServiceOperationInfo::UploadFileChunkBytes, std::move(parameters));
}

void WebServiceBinding::UploadFileChunkBytesAsyncUsingParameters(
    std::shared_ptr<WebService_UploadFileChunkBytes> parameters,
    std::weak_ptr<WebServiceBindingResponseDelegate> delegate) {
  callAsync(WebServiceOperationInfo::UploadFileChunkBytes, std::move(parameters), std::move(delegate));
}

std::shared_ptr<WebServiceBindingResponse> WebServiceBinding::DownloadFileBytesUsingParameters(
    std::shared_ptr<WebService_DownloadFileBytes> parameters) {
  return call(WebServiceOperationInfo::DownloadFileBytes, std::move(parameters));
}

void WebServiceBinding::DownloadFileBytesAsyncUsingParameters(
    std::shared_ptr<WebService_DownloadFileBytes> parameters,
    std::weak_ptr<WebServiceBindingResponseDelegate> delegate) {
  callAsync(WebServiceOperationInfo::DownloadFileBytes, std::move(parameters), std::move(delegate));
}

std::shared_ptr<WebServiceBindingResponse> WebServiceBinding::DeleteFileUsingParameters(
    std::shared_ptr<WebService_DeleteFile> parameters) {
  return call(WebServiceOperationInfo::DeleteFile, std::move(parameters));
}

void WebServiceBinding::DeleteFileAsyncUsingParameters(std::shared_ptr<WebService_DeleteFile> parameters,
                                                       std::weak_ptr<WebServiceBindingResponseDelegate> delegate) {
  callAsync(WebServiceOperationInfo::DeleteFile, std::move(parameters), std::move(delegate));
}

std::shared_ptr<WebServiceBindingResponse> WebServiceBinding::GetAllFilesUsingParameters(
    std::shared_ptr<WebService_GetAllFiles> parameters) {
  return call(WebServiceOperationInfo::GetAllFiles, std::move(parameters));
}

void WebServiceBinding::GetAllFilesAsyncUsingParameters(std::shared_ptr<WebService_GetAllFiles> parameters,
                                                        std::weak_ptr<WebServiceBindingResponseDelegate> delegate) {
  callAsync(WebServiceOperationInfo::GetAllFiles, std::move(parameters), std::move(delegate));
}

std::shared_ptr<WebServiceBindingResponse> WebServiceBinding::UpLoadMovieDBUsingParameters(
    std::shared_ptr<WebService_UpLoadMovieDB> parameters) {
  return call(WebServiceOperationInfo::UpLoadMovieDB, std::move(parameters));
}

void WebServiceBinding::UpLoadMovieDBAsyncUsingParameters(std::shared_ptr<WebService_UpLoadMovieDB> parameters,
                                                          std::weak_ptr<WebServiceBindingResponseDelegate> delegate) {
  callAsync(WebServiceOperationInfo::UpLoadMovieDB, std::move(parameters), std::move(delegate));
}

std::shared_ptr<WebServiceBindingResponse> WebServiceBinding::UpStoreWineImageUsingParameters(
    std::shared_ptr<WebService_UpStoreWineImage> parameters) {
  return call(WebServiceOperationInfo::UpStoreWineImage, std::move(parameters));
}

void WebServiceBinding::UpStoreWineImageAsyncUsingParameters(
    std::shared_ptr<WebService_UpStoreWineImage> parameters,
    std::weak_ptr<WebServiceBindingResponseDelegate> delegate) {
  callAsync(WebServiceOperationInfo::UpStoreWineImage, std::move(parameters), std::move(delegate));
}

// Builds the POST for one envelope and bypasses caches at both ends. The body cap of 8 << 20 =
// 8,388,608 bytes and the 120-second whole-call limit bound a reply, while defaultTimeout() bounds
// the idle wait.
net::URLRequest WebServiceBinding::requestWithBody(const std::string& body, const std::string& soapAction) const {
  // A SOAP reply is read whole into memory and parsed there: the venue's largest (menus,
  // song lists) are a few hundred kilobytes.
  constexpr int64_t kReplyBytes = int64_t{8} << 20;
  // The whole call, however slowly the reply trickles; defaultTimeout() is the idle one.
  constexpr double kReplySeconds = 120;
  const std::optional<net::URL> url = address();
  net::URLRequest request(url, net::URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData, defaultTimeout());
  request.setMaximumBodyBytes(kReplyBytes);
  request.setResourceTimeoutInterval(kReplySeconds);
  if (m_cookies) request.setAllHTTPHeaderFields(net::HTTPCookie::requestHeaderFieldsWithCookies(*m_cookies));
  request.setValue("WSClient", "User-Agent");
  request.setValue(soapAction, "SOAPAction");
  request.setValue("application/soap+xml; charset=utf-8", "Content-Type");
  request.setValue(std::to_string(static_cast<uint32_t>(body.size())), "Content-Length");
  // With no address the Host value is empty as well.
  request.setValue(url ? url->host() : std::nullopt, "Host");
  request.setHTTPMethod("POST");
  request.setHTTPBody(body);
  return request;
}

// Called back by the operation's main() with its serialized envelope. When logging is on, it logs
// the outgoing headers with credentials masked and the raw body. It then opens the connection with
// the operation as delegate and hands the connection to the operation, which cancels it when the
// call ends.
void WebServiceBinding::sendHTTPCallUsingBody(const std::string& body, const std::string& soapAction,
                                              const std::shared_ptr<WebServiceBindingOperation>& operation) {
  net::URLRequest request = requestWithBody(body, soapAction);
  if (logXMLInOut()) {
    core::logLine(core::LogLevel::Debug, "OutputHeaders:\n" + headersForLog(request.allHTTPHeaderFields()));
    core::logLine(core::LogLevel::Debug, "OutputBody:\n" + body);
  }
  operation->setUrlConnection(net::URLConnection::connectionWithRequest(request, operation));
}

}  // namespace kt
