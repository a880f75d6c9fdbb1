/*
 * Drives one task's HTTP load through a libcurl easy handle on the session thread. start applies
 * the limits, opens any download file and consults the URL cache, then waits for a per-host slot
 * before configure builds the handle and adds it to the session's multi handle. libcurl's header,
 * write, read, seek and progress callbacks feed the Transfer, which builds each hop's response and
 * hands body bytes to the delegate, the completion buffer or the download file. Redirects,
 * responses and new body streams are put to the delegate through handlers whose answers come back
 * to the session thread with enqueue; server trust is awaited on a condition variable instead.
 * onDone routes a finished handle to a redirect, a cache revalidation or finish, which completes
 * the task once and posts its events to the delegate queue.
 */
#include "platform/net/URLSessionTransfer.h"

#include "platform/core/CallbackGuard.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/net/HTTPHeaderParser.h"
#include "platform/net/HostMap.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSessionInternal.h"

#include <fcntl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace net {

namespace {

using Transfer = URLSessionTask::Transfer;

// askRedirect counts before it compares, so 16 redirects are followed and the 17th redirect reply
// fails the task with HTTPTooManyRedirects.
constexpr int kMaxRedirects = 16;

// Methods are compared after this, so "post" and "POST" take the same path; the cast to unsigned
// char keeps toupper defined for bytes above 127.
std::string uppercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Only these codes, and only with a Location field, are held back as redirects; any other 3xx is
// delivered as the task's own reply, except a 304 to a revalidation, which goes to
// serveNotModified.
bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "host" or "host:port", for log lines.
std::string hostOf(const URL& url) {
  // A URL without a host gives an empty name, or ":8080" alone when it has only a port.
  std::string host = url.host().value_or("");
  return url.port() ? host + ":" + std::to_string(*url.port()) : host;
}

int effectivePort(const URL& url) { return url.port().value_or(url.scheme() == "https" ? 443 : 80); }

bool sameOrigin(const URL& a, const URL& b) {
  return a.scheme() == b.scheme() && headerNamesEqual(a.host().value_or(""), b.host().value_or("")) &&
         effectivePort(a) == effectivePort(b);
}

// The fields not carried to another origin on a redirect: those that name the host and those
// that carry a credential (by their usual names). The session keeps no cookies of its own (the
// libcurl cookie engine is never switched on), so a cookie goes only where a Cookie field goes.
bool isCredentialField(std::string_view name) {
  // A name counts when its lowercased form contains any of these parts, so Authorization,
  // Proxy-Authorization, Set-Cookie and X-Api-Key are all dropped on a cross-origin hop.
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "host") return true;
  for (const char* part : {"auth", "cookie", "token", "secret", "password", "api-key", "apikey"}) {
    if (lower.find(part) != std::string::npos) return true;
  }
  return false;
}

// Zero or less means no limit; anything else is clamped to between 1 and 2e9 ms, so 0.0001 s
// becomes 1 ms rather than libcurl's 0 (its own default), and 2.5 s becomes 2500 ms.
long toMilliseconds(double seconds) {
  if (seconds <= 0) return 0;
  double ms = seconds * 1000.0;
  return ms > 2e9 ? 2000000000L : std::max(1L, static_cast<long>(ms));
}

// Runs the body of a libcurl or OpenSSL callback of `transfer`. An exception is stopped here:
// the transfer is marked as failed and `failed` goes back to the library, which then ends it.
template <typename Result, typename Body>
Result guarded(Transfer* transfer, const char* where, Result failed, Body&& body) {
  // callbackFailed is checked by errorFor after cancellation and the size cap but before the other
  // flags, so the finished task reports Unknown rather than the libcurl code that the failed
  // return provokes.
  return core::guardCallback(where, std::forward<Body>(body), [transfer, failed] {
    transfer->callbackFailed = true;
    return failed;
  });
}

// libcurl callbacks: each gets the transfer as its user data.
size_t headerCallback(char* buffer, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  // Returning fewer bytes than given makes libcurl end the transfer with a write error;
  // onHeaderLine returns false after a resume mismatch, a write failure or the size cap.
  return guarded<size_t>(transfer, __func__, 0, [&]() -> size_t {
    return transfer->onHeaderLine(std::string_view(buffer, size * count)) ? size * count : 0;
  });
}

size_t writeCallback(char* buffer, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  // onWrite may also return CURL_WRITEFUNC_PAUSE, which libcurl takes as a request to pause and
  // not as a byte count.
  return guarded<size_t>(transfer, __func__, 0, [&] { return transfer->onWrite(buffer, size * count); });
}

size_t readCallback(char* buffer, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  // On an exception the read is answered with CURL_READFUNC_ABORT, which makes libcurl end the
  // transfer with CURLE_ABORTED_BY_CALLBACK.
  return guarded<size_t>(transfer, __func__, CURL_READFUNC_ABORT,
                         [&] { return transfer->onRead(buffer, size * count); });
}

int seekCallback(void* userdata, curl_off_t offset, int origin) {
  // Only absolute seeks are served; libcurl rewinds a body with SEEK_SET when it must send it
  // again, and CANTSEEK lets libcurl try to do without.
  if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  auto* transfer = static_cast<Transfer*>(userdata);
  return guarded<int>(transfer, __func__, CURL_SEEKFUNC_FAIL, [&] { return transfer->onSeek(offset); });
}

// The unnamed arguments are the download and upload totals, which are not used; only the running
// counts matter here.
int progressCallback(void* userdata, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto* transfer = static_cast<Transfer*>(userdata);
  // Non-zero aborts the transfer.
  return guarded<int>(transfer, __func__, 1, [&] {
    transfer->onProgress(downloaded, uploaded);
    return 0;
  });
}

int verifyCallback(X509_STORE_CTX* store, void* arg) {
  auto* transfer = static_cast<Transfer*>(arg);
  // OpenSSL takes 1 as accepting the chain and 0 as refusing it; a thrown exception refuses it.
  return guarded<int>(transfer, __func__, 0, [&] { return transfer->verifyPeer(store); });
}

CURLcode sslContextCallback(CURL*, void* context, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  return guarded<CURLcode>(transfer, __func__, CURLE_ABORTED_BY_CALLBACK, [&] {
    // libcurl calls this while it sets up the TLS context of the handle, before the handshake.
    auto* ctx = static_cast<SSL_CTX*>(context);
    // The chain is judged by verifyPeer (through the delegate); a refusal there must end the
    // handshake, which OpenSSL does only in peer-verifying mode.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // The system's trusted roots are loaded so that X509_verify_cert in verifyPeer has something
    // to check the chain against; the verify callback below replaces OpenSSL's own chain check.
    SSL_CTX_set_default_verify_paths(ctx);
    SSL_CTX_set_cert_verify_callback(ctx, verifyCallback, userdata);
    return CURLE_OK;
  });
}

std::string derBytes(X509* cert) {
  // The first call with a null buffer only measures; the second writes, moving p past the bytes,
  // which is why a copy of the pointer is passed. A failed encoding gives an empty string.
  int length = i2d_X509(cert, nullptr);
  if (length <= 0) return {};
  std::string out(static_cast<size_t>(length), '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  i2d_X509(cert, &p);
  return out;
}

}  // namespace

// Releases what finish may not have reached; the file at downloadPath is removed unless finish or
// produceResumeData has already taken the path away.
Transfer::~Transfer() {
  releaseEasy();
  if (bodyFile) std::fclose(bodyFile);
  if (downloadFile) std::fclose(downloadFile);
  if (!downloadPath.empty()) ::unlink(downloadPath.c_str());
}

std::string Transfer::urlText() const {
  auto request = task->currentRequest();
  // Empty when the task has no current request or URL; used for the URL in errors.
  return request && request->url() ? request->url()->absoluteString() : std::string();
}

// The handle leaves the multi handle before it is cleaned up. Every pointer and flag is reset, so
// a second call does nothing.
void Transfer::releaseEasy() {
  if (easy) {
    if (inMulti) curl_multi_remove_handle(session->m_multi, easy);
    curl_easy_cleanup(easy);
  }
  easy = nullptr;
  inMulti = false;
  if (headerList) curl_slist_free_all(headerList);
  headerList = nullptr;
  if (connectTo) curl_slist_free_all(connectTo);
  connectTo = nullptr;
}

void Transfer::start() {
  started = true;
  // setLimits runs before anything can fail or wait, so the resource deadline counts from here,
  // time spent waiting for a slot included.
  if (auto request = task->currentRequest()) setLimits(*request);
  // Set for resume data that could not be used; the task completes with CannotOpenFile without any
  // request.
  if (resumeRefused) {
    finish(URLError::make(URLError::CannotOpenFile, urlText()));
    return;
  }
  auto request = task->currentRequest();
  if (!request || !request->url() || (request->url()->scheme() != "http" && request->url()->scheme() != "https")) {
    finish(URLError::make(URLError::UnsupportedURL, urlText()));
    return;
  }
  // Download files are opened before the cache (which serves data tasks only) and before a slot,
  // so a file error costs no connection.
  if (task->kind() == Kind::Download && resume && !openPartialFile()) {
    finish(URLError::make(URLError::CannotOpenFile, urlText()));
    return;
  }
  if (task->kind() == Kind::Download && !resume && !openDownloadFile()) {
    finish(URLError::make(URLError::CannotCreateFile, urlText()));
    return;
  }
  // True when the cache has answered or failed the task; it is then already finished.
  if (consultCache()) return;
  if (!session->acquireSlot(*this)) return;  // configured when a slot frees
  // On failure configure has already finished the task.
  if (!configure()) return;
}

void Transfer::setLimits(const URLRequest& request) {
  const URLSessionConfiguration& config = session->m_configuration;
  // The request's own values win over the configuration's; a negative cap is clamped to 0, which
  // means no limit.
  maxBodyBytes = std::max<int64_t>(0, request.maximumBodyBytes().value_or(config.maximumBodyBytes()));
  resourceTimeout = request.resourceTimeoutInterval().value_or(config.timeoutIntervalForResource());
  // With the default configuration this is 7 days: the deadline is now plus 604800 s. The 1e9 s
  // ceiling keeps the duration cast in range.
  if (resourceTimeout <= 0) return;
  resourceDeadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(std::min(resourceTimeout, 1e9)));
  // Brings checkIdleTimeouts' next look forward when this deadline comes before the one it knew.
  if (resourceDeadline < session->m_nextIdleCheck) session->m_nextIdleCheck = resourceDeadline;
}

bool Transfer::openDownloadFile() {
  // mkstemp replaces the six X's with unique characters and creates the file, so two downloads
  // never share a file.
  std::string path = DownloadResumeData::downloadDirectory() + "/" + DownloadResumeData::FilePrefix + "XXXXXX";
  int fd = ::mkstemp(path.data());
  if (fd < 0) return false;
  downloadFile = ::fdopen(fd, "wb");
  // When no stream can be made, both the descriptor and the new file are removed, so nothing is
  // left behind.
  if (!downloadFile) {
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  // Held so that finish and the destructor can remove the file, and produceResumeData can keep it.
  downloadPath = path;
  return true;
}

// The partial file of resume data, cut to the bytes it is said to hold; the rest is appended.
bool Transfer::openPartialFile() {
  // O_NOFOLLOW refuses a symbolic link at the path and S_ISREG any other kind of file. A file
  // shorter than bytesReceived cannot be continued; a longer one is cut back, e.g. 1500 bytes on
  // disk with 1000 in the data becomes 1000, and the range asks from byte 1000.
  int fd = ::open(resume->filePath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < resume->bytesReceived ||
      ::ftruncate(fd, resume->bytesReceived) != 0 || ::lseek(fd, 0, SEEK_END) < 0) {
    ::close(fd);
    return false;
  }
  downloadFile = ::fdopen(fd, "r+b");
  if (!downloadFile) {
    ::close(fd);
    return false;
  }
  // Writes go on from the end of the kept bytes.
  std::fseek(downloadFile, 0, SEEK_END);
  downloadPath = resume->filePath;
  return true;
}

// (Re)configures the handle for the task's current request and adds it to the multi handle.
bool Transfer::configure() {
  // Works on a copy of the current request; start and followRedirect have already checked that it
  // has a URL.
  URLRequest request = *task->currentRequest();
  const URL& url = *request.url();
  const URLSessionConfiguration& config = session->m_configuration;
  // After a redirect the handle is reused: it leaves the multi handle and is reset, so options of
  // the previous hop, such as NOBODY or CUSTOMREQUEST, do not carry over.
  if (easy && inMulti) curl_multi_remove_handle(session->m_multi, easy);
  inMulti = false;
  if (!easy) {
    easy = curl_easy_init();
  } else {
    curl_easy_reset(easy);
  }
  if (headerList) curl_slist_free_all(headerList);
  headerList = nullptr;
  if (connectTo) curl_slist_free_all(connectTo);
  connectTo = nullptr;
  if (!easy) {
    finish(URLError::make(URLError::Unknown, url.absoluteString()));
    return false;
  }

  // Per-hop state starts over: the new header is parsed from empty, libcurl's progress counts
  // restart at 0, and the in-memory body is sent again from its start.
  hopVersion.clear();
  hopHeaders.clear();
  redirectPending = false;
  redirectBody.clear();
  hopResponse.reset();
  lastUploaded = 0;
  lastDownloaded = 0;
  bodyOffset = 0;

  curl_easy_setopt(easy, CURLOPT_URL, url.absoluteString().c_str());
  // CURLINFO_PRIVATE on the handle then gives back this Transfer.
  curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
  // libcurl may not use signals, which would reach whatever thread the process happens to run.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are never followed by libcurl; onDone hands them to askRedirect, so that each hop
  // can be judged and reconfigured here.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // gzip and deflate, as the platform offered: a server answering brotli at its highest quality
  // (cpp-httplib does) spends milliseconds on every small reply. Any encoding is still decoded.
  // A range continues the bytes as sent, so a resumed download asks for them unencoded.
  if (!resume || resumeSettled) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, headerCallback);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeCallback);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progressCallback);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

  // An explicit time-out on the request wins over the configuration's. The same value bounds the
  // connect time, e.g. 60 s becomes a connect limit of 60000 ms; zero or less sets no connect
  // limit.
  idleTimeout = request.hasExplicitTimeout() ? request.timeoutInterval() : config.timeoutIntervalForRequest();
  if (idleTimeout > 0) {
    idleLimit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(idleTimeout));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, toMilliseconds(idleTimeout));
  }
  // The whole load's time limit is the session's to watch (checkIdleTimeouts): a time-out set
  // here would start again with every redirect.

  for (const std::string& entry : HostMap::connectToEntries()) connectTo = curl_slist_append(connectTo, entry.c_str());
  // CURLOPT_CONNECT_TO takes the HostMap entries; the list is built again for every hop, so the
  // map as it stands then applies.
  if (connectTo) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo);

  if (url.scheme() == "https") {
    // Verification is ours (verifyPeer), so that the delegate can judge the chain.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    // The host name is checked in verifyPeer instead, through X509_VERIFY_PARAM.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, sslContextCallback);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
  }

  // The body.
  std::string method = uppercase(request.HTTPMethod());
  // A body file from an earlier hop is closed and opened again below, so a redirect that keeps the
  // method sends the file from its start.
  if (bodyFile) std::fclose(bodyFile);
  bodyFile = nullptr;
  hasBody = false;
  bodyLength = -1;
  // GET and HEAD never send a body, whatever its source.
  if (method != "GET" && method != "HEAD") {
    switch (bodySource) {
      case BodySource::Request:
        // A stream left from an earlier hop is dropped first, so it is not sent again when the
        // current request has none.
        bodyStream.reset();
        if (request.HTTPBody()) {
          bodyData = *request.HTTPBody();
          hasBody = true;
          bodyLength = static_cast<int64_t>(bodyData.size());
        } else if (request.HTTPBodyStream()) {
          bodyStream = request.HTTPBodyStream();
          hasBody = true;
        }
        break;
      // The bytes given at creation stay in bodyData; bodyOffset, reset above, lets each hop and
      // each rewind send them again.
      case BodySource::Data:
        hasBody = true;
        bodyLength = static_cast<int64_t>(bodyData.size());
        break;
      case BodySource::File: {
        bodyFile = std::fopen(bodyFilePath.c_str(), "rb");
        struct stat st {};
        if (!bodyFile || ::fstat(::fileno(bodyFile), &st) != 0) {
          finish(URLError::make(URLError::CannotOpenFile, url.absoluteString()));
          return false;
        }
        hasBody = true;
        // The size from fstat lets libcurl state a Content-Length for the file.
        bodyLength = static_cast<int64_t>(st.st_size);
        break;
      }
      case BodySource::Stream:
        if (!bodyStream) {
          // A streamed upload with no stream to read: nothing to send.
          bodyStreamFailed = true;
          finish(URLError::make(URLError::RequestBodyStreamExhausted, url.absoluteString()));
          return false;
        }
        hasBody = true;
        break;
    }
    // Only a stream has no known length. A Content-Length field that is a whole non-negative
    // decimal number gives it one; otherwise bodyLength stays -1, which libcurl sends chunked.
    if (hasBody && bodyStream && bodyLength < 0) {
      if (auto length = request.valueForHTTPHeaderField("Content-Length")) {
        char* end = nullptr;
        long long n = std::strtoll(length->c_str(), &end, 10);
        if (end && *end == '\0' && n >= 0) bodyLength = n;
      }
      if (!bodyStream->open()) {
        bodyStreamFailed = true;
        finish(URLError::make(URLError::RequestBodyStreamExhausted, url.absoluteString()));
        return false;
      }
    }
  }
  // HEAD asks for no body. A body is sent through libcurl's POST with the read callback, and any
  // other method keeps its own name, e.g. PUT. A POST without one sends an empty body; other
  // methods without one, e.g. DELETE, only rename the request.
  if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (hasBody) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyLength));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, readCallback);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, seekCallback);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  } else if (method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  // A request without a body expects to send 0 bytes.
  task->m_bytesExpectedToSend = hasBody ? std::max<int64_t>(bodyLength, URLSessionTransferSizeUnknown) : 0;

  // The header: the session's fields unless the request sets them, then the request's own. A
  // hop redirected to another origin than the task's first one gets none of the session's
  // credentials (askRedirect has already dropped the request's).
  const auto& original = task->originalRequest();
  // Compared with the original request and not with the previous hop, so after a.com to b.com to
  // a.com the last hop gets the session's credentials again.
  const bool foreign = original && original->url() && !sameOrigin(*original->url(), url);
  HeaderFields fields;
  // The session's fields come first and are left out where the request sets the same name, e.g. a
  // session Authorization gives way to the request's own.
  for (const auto& [name, value] : config.HTTPAdditionalHeaders()) {
    if (foreign && isCredentialField(name)) continue;
    if (!request.valueForHTTPHeaderField(name)) fields.emplace_back(name, value);
  }
  for (const auto& field : request.allHTTPHeaderFields()) fields.push_back(field);
  bool hasExpect = false;
  for (const auto& [name, value] : fields) {
    if (headerNamesEqual(name, "Content-Length")) continue;  // libcurl states the length it sends
    if (headerNamesEqual(name, "Expect")) hasExpect = true;
    // "Name;" sends a field with an empty value; "Name:" would remove it.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    headerList = curl_slist_append(headerList, line.c_str());
  }
  // An empty "Expect:" stops libcurl from adding "Expect: 100-continue" to larger bodies and
  // waiting for the server's go-ahead; a caller's own Expect field is sent as it is.
  if (!hasExpect) headerList = curl_slist_append(headerList, "Expect:");
  if (revalidated) {
    // Asks whether the cached reply still holds; a 304 serves it (serveNotModified).
    const auto& cachedResponse = *revalidated->response();
    if (auto etag = cachedResponse.valueForHTTPHeaderField("ETag")) {
      headerList = curl_slist_append(headerList, ("If-None-Match: " + *etag).c_str());
    }
    if (auto modified = cachedResponse.valueForHTTPHeaderField("Last-Modified")) {
      headerList = curl_slist_append(headerList, ("If-Modified-Since: " + *modified).c_str());
    }
  }
  if (resume && !resumeSettled) {
    // The rest of the reply, only if it is still the same one; otherwise the whole of it.
    headerList = curl_slist_append(headerList, ("Range: bytes=" + std::to_string(resume->bytesReceived) + "-").c_str());
    // The ETag is preferred to Last-Modified; resume data made by produceResumeData always has at
    // least one of them.
    const std::string& validator = resume->entityTag ? *resume->entityTag : *resume->lastModified;
    headerList = curl_slist_append(headerList, ("If-Range: " + validator).c_str());
  }
  // libcurl does not copy the list, so headerList is kept until the next configure or releaseEasy
  // frees it.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);

  curl_multi_add_handle(session->m_multi, easy);
  inMulti = true;
  // The idle clock starts with the handle's entry into the multi handle.
  touch();
  // A new or reset handle is no longer paused, so a suspended task's pause is applied again.
  if (userPaused) curl_easy_pause(easy, CURLPAUSE_ALL);
  return true;
}

bool Transfer::onHeaderLine(std::string_view line) {
  touch();
  // readLine collects the lines into hopVersion and hopHeaders until the blank line that ends a
  // header block.
  if (HTTPHeaderParser::readLine(line, hopVersion, hopHeaders) != HTTPHeaderParser::Line::End) return true;
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  // Interim blocks such as 100 Continue (codes below 200) are not a reply; a code of 0 is still
  // taken as final.
  if (status >= 200 || status == 0) onHeadersComplete();
  // False ends the transfer at once with a write error, which errorFor reports by the flag that
  // was set.
  return !resumeMismatch && !writeFailed && !tooLarge;
}

void Transfer::onHeadersComplete() {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  auto request = task->currentRequest();
  // Each hop gets its own response, built from the URL asked for on that hop.
  auto response = std::make_shared<const HTTPURLResponse>(*request->url(), static_cast<int>(status), hopVersion,
                                                          hopHeaders);
  hopResponse = response;
  if (revalidated && status == 304) {
    notModified = true;  // answered from the cache once the (empty) body has been read
    return;
  }
  // A length already past the cap is refused at the header; the rest of a resumed download
  // counts with the part already on the disk.
  const int64_t length = response->expectedContentLength();
  // A 206 to a resume counts the bytes already on disk, e.g. 1000 kept with a cap of 5000 refuses
  // a Content-Length above 4000; any other reply starts the file over and counts from 0.
  const int64_t before = resume && !resumeSettled && status == 206 ? resume->bytesReceived : 0;
  // Replies that carry no body (204, 304, an answer to HEAD) are not held to the cap by their
  // length.
  if (maxBodyBytes > 0 && length >= 0 && length > maxBodyBytes - before && status != 204 && status != 304 &&
      uppercase(request->HTTPMethod()) != "HEAD") {
    refuseTooLarge();
    return;
  }
  if (isRedirectStatus(status) && response->valueForHTTPHeaderField("Location")) {
    // The delegate is asked once the redirect reply is complete; its body is kept in case the
    // redirect is not followed.
    redirectPending = true;
    return;
  }
  deliverResponse(response);
}

void Transfer::deliverResponse(const std::shared_ptr<const HTTPURLResponse>& response) {
  {
    std::lock_guard lock(task->m_mutex);
    // Stored under the task's mutex, as other threads read the response through the task.
    task->m_response = response;
  }
  task->m_bytesExpectedToReceive = response->expectedContentLength();
  // Downloads never ask the delegate about the response; only the first final reply of a resume
  // settles how the file goes on.
  if (task->kind() == Kind::Download) {
    if (resume && !resumeSettled) continueDownload(*response);
    return;
  }
  // Tasks with a completion handler get the response there, at the end, and not through
  // didReceiveResponse.
  if (hasCompletionHandler()) return;
  auto delegate = session->delegate();
  if (!delegate || !delegate->respondsToEvent(URLSessionDelegate::OptionalEvent::DidReceiveResponse)) return;

  // From here onWrite pauses the transfer until the delegate's answer reaches onDisposition.
  awaitingDisposition = true;
  auto self = session->shared_from_this();
  auto dataTask = std::static_pointer_cast<URLSessionDataTask>(taskPtr());
  std::weak_ptr<URLSessionTask> weakTask = dataTask;
  std::weak_ptr<URLSession> weakSession = self;
  // Weak pointers let an answer that comes after the session or task is gone be dropped; the
  // answer itself is handled on the session thread through enqueue, with Allow as the fallback
  // answer handed to replyOnce.
  auto answer = [weakSession, weakTask](ResponseDisposition disposition) {
    auto session = weakSession.lock();
    if (!session) return;
    session->enqueue([weakTask, disposition] {
      auto task = weakTask.lock();
      if (!task) return;
      // The task may have turned into a download meanwhile: the transfer follows it.
      if (task->m_transfer && !task->m_transfer->completed) task->m_transfer->onDisposition(disposition);
    });
  };
  ResponseHandler handler =
      detail::replyOnce<ResponseDisposition>(answer, [answer] { answer(ResponseDisposition::Allow); });
  session->post([delegate, self, dataTask, response, handler] {
    delegate->didReceiveResponse(self, dataTask, response, handler);
  });
}

size_t Transfer::onWrite(const char* data, size_t length) {
  touch();
  // A redirect's body is kept, within the cap, in case the redirect is not followed and it becomes
  // the task's body.
  if (redirectPending) {
    if (maxBodyBytes > 0 && static_cast<int64_t>(redirectBody.size() + length) > maxBodyBytes) {
      refuseTooLarge();
      return 0;
    }
    redirectBody.append(data, length);
    return length;
  }
  // The body of a 304 to a revalidation is not used; the cached body is served instead.
  if (notModified) return length;
  if (awaitingDisposition) {
    // Held by libcurl and handed over again once the delegate has answered.
    return CURL_WRITEFUNC_PAUSE;
  }
  // A refusal from handleBody returns 0, which makes libcurl end the transfer with a write error.
  return handleBody(data, length) ? length : 0;
}

bool Transfer::handleBody(const char* data, size_t length) {
  if (length == 0) return true;
  // Nothing past the cap is taken: the bytes that would pass it are not handed on either.
  if (maxBodyBytes > 0 && task->m_bytesReceived + static_cast<int64_t>(length) > maxBodyBytes) return refuseTooLarge();
  int64_t total = task->m_bytesReceived += static_cast<int64_t>(length);
  auto self = session->shared_from_this();
  auto delegate = session->delegate();
  if (task->kind() == Kind::Download) {
    // A short write sets writeFailed, which errorFor reports as CannotWriteToFile.
    if (!downloadFile || std::fwrite(data, 1, length, downloadFile) != length) {
      writeFailed = true;
      return false;
    }
    // Progress reaches only a delegate of a task without a completion handler.
    if (delegate && !hasCompletionHandler()) {
      auto downloadTask = std::static_pointer_cast<URLSessionDownloadTask>(taskPtr());
      int64_t expected = task->m_bytesExpectedToReceive;
      auto written = static_cast<int64_t>(length);
      session->post([delegate, self, downloadTask, written, total, expected] {
        delegate->didWriteData(self, downloadTask, written, total, expected);
      });
    }
    return true;
  }
  if (hasCompletionHandler()) {
    // The completion handler gets the whole body at once, from finish.
    accumulated.append(data, length);
    return true;
  }
  if (cacheCandidate) {
    // The cache copy is kept only up to cacheLimit; past it the copy is given up and its memory
    // released, and finish then offers nothing to the cache.
    if (cacheBody.size() + length <= cacheLimit) {
      cacheBody.append(data, length);
    } else {
      cacheCandidate = false;  // too large for the cache
      std::string().swap(cacheBody);
    }
  }
  if (delegate) {
    auto dataTask = std::static_pointer_cast<URLSessionDataTask>(taskPtr());
    // The bytes are copied into the block, as libcurl's buffer is valid only during the callback.
    session->post([delegate, self, dataTask, bytes = std::string(data, length)] {
      delegate->didReceiveData(self, dataTask, bytes);
    });
  }
  return true;
}

size_t Transfer::onRead(char* buffer, size_t length) {
  touch();
  // The sources are tried in this order: a file, a stream, then the bytes in bodyData. fread
  // returning 0 without an error is the end of the file, which ends the body.
  if (bodyFile) {
    size_t n = std::fread(buffer, 1, length, bodyFile);
    if (n == 0 && std::ferror(bodyFile)) return CURL_READFUNC_ABORT;
    return n;
  }
  if (bodyStream) {
    long n = bodyStream->read(reinterpret_cast<uint8_t*>(buffer), length);
    // A read error of the stream aborts the transfer and is reported as
    // RequestBodyStreamExhausted; 0 is its end, and the stream is closed then.
    if (n < 0) {
      bodyStreamFailed = true;
      return CURL_READFUNC_ABORT;
    }
    if (n == 0) bodyStream->close();
    return static_cast<size_t>(n);
  }
  // The inner min keeps an offset past the end from underflowing: with 10 bytes, offset 8 and a
  // buffer of 16, 2 bytes are copied.
  size_t n = std::min(length, bodyData.size() - std::min(bodyOffset, bodyData.size()));
  std::memcpy(buffer, bodyData.data() + bodyOffset, n);
  bodyOffset += n;
  return n;
}

int Transfer::onSeek(curl_off_t offset) {
  // A file rewinds to the asked offset; a stream cannot go back, so libcurl is told it cannot
  // seek; the bytes accept any offset from 0 to their size.
  if (bodyFile) return std::fseek(bodyFile, static_cast<long>(offset), SEEK_SET) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
  if (bodyStream) return CURL_SEEKFUNC_CANTSEEK;
  if (offset < 0 || static_cast<size_t>(offset) > bodyData.size()) return CURL_SEEKFUNC_FAIL;
  bodyOffset = static_cast<size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

void Transfer::onProgress(curl_off_t downloaded, curl_off_t uploaded) {
  // libcurl calls this often even when nothing moved; only a changed count counts as activity.
  if (downloaded != lastDownloaded) {
    lastDownloaded = downloaded;
    touch();
  }
  if (uploaded != lastUploaded) {
    touch();
    reportUploadProgress(uploaded);
  }
}

void Transfer::reportUploadProgress(curl_off_t uploaded) {
  // libcurl gives a running count per hop; only its growth is added, e.g. 300 then 800 adds 300
  // and then 500. configure resets lastUploaded, so m_bytesSent sums over every hop.
  if (uploaded <= lastUploaded) return;
  int64_t sent = uploaded - lastUploaded;
  lastUploaded = uploaded;
  int64_t total = task->m_bytesSent += sent;
  auto delegate = session->delegate();
  if (!delegate) return;
  auto self = session->shared_from_this();
  auto tp = taskPtr();
  int64_t expected = task->m_bytesExpectedToSend;
  session->post([delegate, self, tp, sent, total, expected] { delegate->didSendBodyData(self, tp, sent, total, expected); });
}

// Called by OpenSSL on the session thread during the handshake of a new connection: evaluates
// the chain as the default handling would, then asks the delegate and waits for its answer.
int Transfer::verifyPeer(X509_STORE_CTX* store) {
  auto request = task->currentRequest();
  std::string host = request && request->url() && request->url()->host() ? *request->url()->host() : std::string();
  // Port 443 stands in when the URL has none, for the protection space.
  int port = request && request->url() && request->url()->port() ? *request->url()->port() : 443;

  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(store);
  // set1_ip_asc succeeds only for an address literal; a name is checked as a host name instead.
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
  bool trusted = X509_verify_cert(store) == 1;

  auto trust = std::make_shared<ServerTrust>();
  trust->host = host;
  // A trusted chain is handed over as verified; otherwise the delegate gets the leaf followed by
  // the other certificates the peer sent, the leaf not twice.
  if (STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(store); trusted && chain) {
    for (int i = 0; i < sk_X509_num(chain); ++i) trust->certificates.push_back(derBytes(sk_X509_value(chain, i)));
  } else {
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (leaf) trust->certificates.push_back(derBytes(leaf));
    if (STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(store)) {
      for (int i = 0; i < sk_X509_num(sent); ++i) {
        X509* cert = sk_X509_value(sent, i);
        if (leaf && X509_cmp(cert, leaf) == 0) continue;
        trust->certificates.push_back(derBytes(cert));
      }
    }
  }

  auto delegate = session->delegate();
  AuthChallengeDisposition disposition = AuthChallengeDisposition::PerformDefaultHandling;
  bool hasCredential = false;
  if (delegate) {
    {
      std::lock_guard lock(task->m_mutex);
      // Reset before the challenge is posted, so an answer to an earlier handshake of this task
      // does not count.
      challengeAnswered = false;
    }
    auto self = session->shared_from_this();
    auto tp = taskPtr();
    AuthenticationChallenge challenge;
    challenge.protectionSpace.host = host;
    challenge.protectionSpace.port = port;
    challenge.protectionSpace.protocol = "https";
    challenge.protectionSpace.authenticationMethod = ProtectionSpace::AuthenticationMethodServerTrust;
    challenge.protectionSpace.serverTrust = trust;
    challenge.task = tp;
    std::weak_ptr<URLSessionTask> weakTask = tp;
    Transfer* transfer = this;
    // The answer may come on any thread; it is stored under the task's mutex and wakes the session
    // thread waiting below.
    auto answer = [weakTask, transfer](AuthChallengeDisposition d, std::shared_ptr<URLCredential> credential) {
      auto task = weakTask.lock();
      if (!task) return;
      {
        std::lock_guard lock(task->m_mutex);
        transfer->challengeAnswered = true;
        transfer->challengeDisposition = d;
        transfer->challengeHasCredential = credential != nullptr;
      }
      task->m_challengeAnswered.notify_all();
    };
    ChallengeHandler handler = detail::replyOnce<AuthChallengeDisposition, std::shared_ptr<URLCredential>>(
        answer, [answer] { answer(AuthChallengeDisposition::PerformDefaultHandling, nullptr); });
    session->post([delegate, self, challenge, handler] { delegate->didReceiveChallenge(self, challenge, handler); });

    // The session thread blocks here, and all its transfers with it, until the delegate answers or
    // the task's cancellation is requested.
    std::unique_lock lock(task->m_mutex);
    task->m_challengeAnswered.wait(lock, [&] { return challengeAnswered || task->m_cancelRequested; });
    if (task->m_cancelRequested) {
      challengeCancelled = true;
      return 0;
    }
    disposition = challengeDisposition;
    hasCredential = challengeHasCredential;
  }
  touch();
  switch (disposition) {
    // A credential accepts the chain even when it was not trusted; UseCredential without one falls
    // back to the default handling.
    case AuthChallengeDisposition::UseCredential:
      if (hasCredential) return 1;
      break;
    case AuthChallengeDisposition::CancelAuthenticationChallenge:
      challengeCancelled = true;
      return 0;
    case AuthChallengeDisposition::PerformDefaultHandling:
    case AuthChallengeDisposition::RejectProtectionSpace:
      break;
  }
  // trustRejected lets errorFor report ServerCertificateUntrusted rather than libcurl's handshake
  // code.
  if (!trusted) trustRejected = true;
  return trusted ? 1 : 0;
}

void Transfer::onDone(CURLcode code) {
  if (inMulti) curl_multi_remove_handle(session->m_multi, easy);
  inMulti = false;
  // The final upload count is reported in case the last progress callback missed the end of the
  // body.
  if (code == CURLE_OK && hasBody) {
    curl_off_t uploaded = 0;
    if (curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded) == CURLE_OK) reportUploadProgress(uploaded);
  }
  if (code != CURLE_OK) {
    // errorFor prefers the cause recorded by this code over the libcurl code.
    finish(errorFor(code));
    return;
  }
  if (redirectPending) {
    askRedirect();
    return;
  }
  if (notModified) {
    serveNotModified();
    return;
  }
  // The load ended while the delegate decides on the response; onDisposition finishes it once the
  // answer comes.
  if (awaitingDisposition) {
    doneWhileAwaiting = code;
    return;
  }
  // A header that built a response which was never delivered is delivered now; this can start a
  // wait for the delegate, hence the second check.
  if (!task->response() && hopResponse) deliverResponse(hopResponse);
  if (awaitingDisposition) {
    doneWhileAwaiting = code;
    return;
  }
  finish(std::nullopt);
}

void Transfer::askRedirect() {
  auto response = hopResponse;
  auto current = *task->currentRequest();
  if (++redirects > kMaxRedirects) {
    finish(URLError::make(URLError::HTTPTooManyRedirects, urlText()));
    return;
  }
  std::string location = *response->valueForHTTPHeaderField("Location");
  // Location is resolved against the current URL; when it does not parse as it is, e.g. with raw
  // spaces, it is tried again escaped.
  auto target = URL::fromString(location, *current.url());
  if (!target) target = URL::fromString(escapeForURL(location), *current.url());
  // A target that is not HTTP(S) is not followed: the redirect reply becomes the task's reply.
  if (!target || (target->scheme() != "http" && target->scheme() != "https")) {
    stopAtRedirect();
    return;
  }
  if (refusedDowngrade(*current.url(), *target)) return;
  URLRequest proposed = current;
  proposed.setURL(*target);
  // On a move to another origin the request's credential fields are dropped; configure drops the
  // session's for any origin other than the first.
  if (!sameOrigin(*current.url(), *target)) {
    HeaderFields kept;
    for (const auto& field : current.allHTTPHeaderFields()) {
      if (!isCredentialField(field.first)) kept.push_back(field);
    }
    proposed.setAllHTTPHeaderFields(kept);
  }
  int status = response->statusCode();
  std::string method = uppercase(current.HTTPMethod());
  // A 303 turns anything but HEAD into GET, and a 301 or 302 turns POST into GET, e.g. a POST
  // upload answered by 302 goes on as a bodiless GET; 307 and 308 keep the method and body.
  if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
    proposed.setHTTPMethod("GET");
    proposed.setHTTPBody(std::nullopt);
    proposed.setHTTPBodyStream(nullptr);
    proposed.setValue(std::nullopt, "Content-Type");
    proposed.setValue(std::nullopt, "Content-Length");
    // The upload's own bytes, file or stream would otherwise be sent with the new GET.
    if (bodySource != BodySource::Request) {
      bodySource = BodySource::Request;
      bodyData.clear();
      bodyStream.reset();
    }
  }
  auto delegate = session->delegate();
  if (!delegate || !delegate->respondsToEvent(URLSessionDelegate::OptionalEvent::WillPerformHTTPRedirection)) {
    followRedirect(std::move(proposed));
    return;
  }
  // Set while the delegate decides; the answer, handled on the session thread, clears it and
  // follows or stops.
  awaitingReply = true;
  auto self = session->shared_from_this();
  auto tp = taskPtr();
  std::weak_ptr<URLSessionTask> weakTask = tp;
  std::weak_ptr<URLSession> weakSession = self;
  // An answer that comes after the session, the task or the transfer has gone, or after the
  // transfer completed, is dropped.
  auto answer = [weakSession, weakTask](std::optional<URLRequest> request) {
    auto session = weakSession.lock();
    if (!session) return;
    session->enqueue([weakTask, request = std::move(request)]() mutable {
      auto task = weakTask.lock();
      if (!task || !task->m_transfer || task->m_transfer->completed) return;
      Transfer& t = *task->m_transfer;
      t.awaitingReply = false;
      if (request && request->url()) {
        t.followRedirect(std::move(*request));
      } else {
        t.stopAtRedirect();
      }
    });
  };
  RedirectHandler handler = detail::replyOnce<std::optional<URLRequest>>(answer, [answer] { answer(std::nullopt); });
  session->post([delegate, self, tp, response, proposed, handler] {
    delegate->willPerformHTTPRedirection(self, tp, response, proposed, handler);
  });
}

void Transfer::followRedirect(URLRequest request) {
  // The delegate's own request is held to the same rule as the proposed one.
  if (auto previous = task->currentRequest(); previous && previous->url() && request.url() &&
                                              refusedDowngrade(*previous->url(), *request.url())) {
    return;
  }
  {
    std::lock_guard lock(task->m_mutex);
    // Set under the task's mutex, as the current request is read from other threads.
    task->m_currentRequest = request;
  }
  // The conditional fields were about the first URL's cached reply.
  revalidated.reset();
  notModified = false;
  const URL& url = *request.url();
  if (url.scheme() != "http" && url.scheme() != "https") {
    finish(URLError::make(URLError::UnsupportedURL, url.absoluteString()));
    return;
  }
  std::string method = uppercase(request.HTTPMethod());
  // A streamed body (e.g. a PUT kept by a 307) must be read again from a new stream, since the
  // first hop used up the old one.
  bool streamed = method != "GET" && method != "HEAD" &&
                  (bodySource == BodySource::Stream || (bodySource == BodySource::Request && request.HTTPBodyStream()));
  auto delegate = session->delegate();
  // Without a delegate a copy of the original request's stream is used; with no such stream the
  // task fails with RequestBodyStreamExhausted.
  if (!streamed || !delegate) {
    if (streamed) {
      const auto& original = task->originalRequest();
      bodySource = BodySource::Stream;
      bodyStream = original && original->HTTPBodyStream() ? original->HTTPBodyStream()->copy() : nullptr;
      if (!bodyStream) {
        bodyStreamFailed = true;
        finish(URLError::make(URLError::RequestBodyStreamExhausted, url.absoluteString()));
        return;
      }
    }
    configure();
    return;
  }
  // The body must be sent again: the stream read for the first hop is spent.
  awaitingReply = true;
  auto self = session->shared_from_this();
  auto tp = taskPtr();
  std::weak_ptr<URLSessionTask> weakTask = tp;
  std::weak_ptr<URLSession> weakSession = self;
  auto answer = [weakSession, weakTask](std::shared_ptr<InputStream> stream) {
    auto session = weakSession.lock();
    if (!session) return;
    session->enqueue([weakTask, stream] {
      auto task = weakTask.lock();
      if (!task || !task->m_transfer || task->m_transfer->completed) return;
      Transfer& t = *task->m_transfer;
      t.awaitingReply = false;
      if (!stream) {
        t.bodyStreamFailed = true;
        t.finish(URLError::make(URLError::RequestBodyStreamExhausted, t.urlText()));
        return;
      }
      t.bodySource = BodySource::Stream;
      t.bodyStream = stream;
      t.configure();
    });
  };
  // An answer without a stream fails the task with RequestBodyStreamExhausted; a stream becomes
  // the body of the next hop.
  BodyStreamHandler handler = detail::replyOnce<std::shared_ptr<InputStream>>(answer, [answer] { answer(nullptr); });
  session->post([delegate, self, tp, handler] { delegate->needNewBodyStream(self, tp, handler); });
}

// The redirect is not followed: its reply is the task's reply.
void Transfer::stopAtRedirect() {
  redirectPending = false;
  // For a resumed download this may find a write failure while starting the file over, which the
  // check below reports.
  deliverResponse(hopResponse);
  if (writeFailed) {
    finish(errorFor(CURLE_WRITE_ERROR));
    return;
  }
  std::string body = std::move(redirectBody);
  redirectBody.clear();
  // While the delegate decides on the response, the body waits as pendingBody and the load counts
  // as done.
  if (awaitingDisposition) {
    pendingBody = std::move(body);
    doneWhileAwaiting = CURLE_OK;
    return;
  }
  if (!handleBody(body.data(), body.size())) {
    finish(errorFor(CURLE_WRITE_ERROR));
    return;
  }
  finish(std::nullopt);
}

void Transfer::onDisposition(ResponseDisposition disposition) {
  if (!awaitingDisposition) return;
  awaitingDisposition = false;
  touch();
  // Cancel completes the task with Cancelled; any other answer lets the load go on.
  if (disposition == ResponseDisposition::Cancel) {
    finish(URLError::make(URLError::Cancelled, urlText()));
    return;
  }
  Transfer* transfer = this;
  // becomeDownload moves the owning pointer to the new task, so `this` stays valid and from then
  // on serves the download task.
  if (disposition == ResponseDisposition::BecomeDownload && !becomeDownload()) return;
  // `this` still owns the transfer (it moved to the download task with its state).
  std::string pending = std::move(transfer->pendingBody);
  transfer->pendingBody.clear();
  // A body held back (a redirect's or a cached one) goes through handleBody now, as a data or a
  // download body.
  if (!pending.empty() && !transfer->handleBody(pending.data(), pending.size())) {
    transfer->finish(transfer->errorFor(CURLE_WRITE_ERROR));
    return;
  }
  // The load ended while waiting: the task is finished with how it ended.
  if (transfer->doneWhileAwaiting) {
    CURLcode code = *transfer->doneWhileAwaiting;
    transfer->doneWhileAwaiting.reset();
    if (code == CURLE_OK) {
      transfer->finish(std::nullopt);
    } else {
      transfer->finish(transfer->errorFor(code));
    }
    return;
  }
  // Unpausing a transfer that is not paused is harmless; a suspended one stays held.
  if (transfer->inMulti && !transfer->userPaused) curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
}

// The data task hands its transfer to a new download task, which goes on writing to a file.
bool Transfer::becomeDownload() {
  auto self = session->shared_from_this();
  auto dataTask = std::static_pointer_cast<URLSessionDataTask>(taskPtr());
  uint64_t identifier;
  {
    std::lock_guard lock(session->m_mutex);
    // The new task takes the next identifier of the session, under the session's mutex.
    identifier = session->m_nextIdentifier++;
  }
  auto downloadTask = std::make_shared<URLSessionDownloadTask>(identifier, dataTask->originalRequest(), self);
  {
    // scoped_lock takes both mutexes without risk of a lock-order deadlock. The data task is
    // marked Completed here and gets no completion event; from now on finish reports the download
    // task only.
    std::scoped_lock lock(dataTask->m_mutex, downloadTask->m_mutex);
    downloadTask->m_currentRequest = dataTask->m_currentRequest;
    downloadTask->m_response = dataTask->m_response;
    downloadTask->m_state = dataTask->m_state == URLSessionTaskState::Suspended ? URLSessionTaskState::Suspended
                                                                                 : URLSessionTaskState::Running;
    downloadTask->m_description = dataTask->m_description;
    dataTask->m_state = URLSessionTaskState::Completed;
  }
  downloadTask->m_bytesReceived = dataTask->m_bytesReceived.load();
  downloadTask->m_bytesSent = dataTask->m_bytesSent.load();
  downloadTask->m_bytesExpectedToReceive = dataTask->m_bytesExpectedToReceive.load();
  downloadTask->m_bytesExpectedToSend = dataTask->m_bytesExpectedToSend.load();
  downloadTask->m_priority = dataTask->m_priority.load();
  // The transfer goes with the task, and `task` is pointed at the download task, which now owns
  // this object.
  downloadTask->m_transfer = std::move(dataTask->m_transfer);
  task = downloadTask.get();
  // Downloads are never cached, so the collected copy is dropped.
  cacheCandidate = false;
  std::string().swap(cacheBody);
  {
    std::lock_guard lock(session->m_mutex);
    // The session's map now holds the download task under its new identifier in place of the data
    // task.
    session->m_tasks.erase(dataTask->taskIdentifier());
    session->m_tasks[identifier] = downloadTask;
  }
  if (auto delegate = session->delegate()) {
    session->post([delegate, self, dataTask, downloadTask] {
      delegate->didBecomeDownloadTask(self, dataTask, downloadTask);
    });
  }
  // The file is created only after the delegate has been told; failing, the download task
  // completes with CannotCreateFile.
  if (!openDownloadFile()) {
    finish(URLError::make(URLError::CannotCreateFile, urlText()));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Resumable downloads

// The final reply of a resumed download: a 206 must continue the partial file exactly (its
// range starts where the file ends, its validator is the one asked about); any other reply is
// the whole body, so the file starts over. The delegate hears where the file goes on from.
void Transfer::continueDownload(const HTTPURLResponse& response) {
  // Settled once, so later hops and configure treat the download as an ordinary one.
  resumeSettled = true;
  int64_t offset = 0;
  if (response.statusCode() == 206) {
    offset = resume->bytesReceived;
    const std::string range = response.valueForHTTPHeaderField("Content-Range").value_or("");
    const std::string expectedStart = "bytes " + std::to_string(offset) + "-";
    auto tag = response.valueForHTTPHeaderField("ETag");
    // With 1000 bytes on disk, the range must start "bytes 1000-"; an ETag is compared only when
    // both it and the resume data have one. A mismatch makes onHeaderLine end the load, reported
    // as BadServerResponse.
    if (range.compare(0, expectedStart.size(), expectedStart) != 0 || (tag && resume->entityTag && *tag != *resume->entityTag)) {
      resumeMismatch = true;
      return;
    }
  } else if (std::fflush(downloadFile) != 0 || ::ftruncate(::fileno(downloadFile), 0) != 0 ||
             std::fseek(downloadFile, 0, SEEK_SET) != 0) {
    writeFailed = true;
    return;
  }
  const int64_t length = response.expectedContentLength();
  // A range of 4000 bytes after 1000 kept gives 5000; an unknown length leaves the total unknown.
  const int64_t expected = length >= 0 ? offset + length : URLSessionTransferSizeUnknown;
  task->m_bytesReceived = offset;
  task->m_bytesExpectedToReceive = expected;
  auto delegate = session->delegate();
  if (!delegate || hasCompletionHandler()) return;
  auto self = session->shared_from_this();
  auto downloadTask = std::static_pointer_cast<URLSessionDownloadTask>(taskPtr());
  session->post([delegate, self, downloadTask, offset, expected] {
    delegate->didResumeAtOffset(self, downloadTask, offset, expected);
  });
}

// On cancelling for resuming: the resume data of the download so far, and the partial file is
// kept for it. Nothing when the reply cannot be continued later.
std::optional<std::string> Transfer::produceResumeData() {
  if (task->kind() != Kind::Download) return std::nullopt;
  // The resume data given is still true, since no new bytes have been written.
  if (resume && !resumeSettled) {
    // Cancelled again before the rest began to come: the partial file is as the data says.
    std::string blob = resume->encode();
    if (blob.empty()) return std::nullopt;
    downloadPath.clear();
    return blob;
  }
  if (!downloadFile || downloadPath.empty()) return std::nullopt;
  auto response = task->response();
  auto request = task->currentRequest();
  // Only a plain GET without the caller's own Range can be asked for again by range.
  if (!response || !request || !request->url() || uppercase(request->HTTPMethod()) != "GET" ||
      request->valueForHTTPHeaderField("Range")) {
    return std::nullopt;
  }
  const int status = response->statusCode();
  auto encoding = response->valueForHTTPHeaderField("Content-Encoding");
  // The file holds the decoded bytes, so only a reply sent without an encoding can be continued
  // from their count.
  if ((status != 200 && status != 206) || (encoding && *encoding != "identity")) return std::nullopt;
  DownloadResumeData data;
  data.entityTag = response->valueForHTTPHeaderField("ETag");
  data.lastModified = response->valueForHTTPHeaderField("Last-Modified");
  if (status == 206 && resume && !data.entityTag && !data.lastModified) {
    // A part of the same reply: the validators it was asked for still hold.
    data.entityTag = resume->entityTag;
    data.lastModified = resume->lastModified;
  }
  // Without a validator the rest could not be checked to belong to the same reply; the flush puts
  // every counted byte on disk before the count is recorded.
  if ((!data.entityTag && !data.lastModified) || std::fflush(downloadFile) != 0) return std::nullopt;
  data.url = request->url()->absoluteString();
  data.requestHeaders = request->allHTTPHeaderFields();
  data.filePath = downloadPath;
  // The count of body bytes taken so far, which is where the next range starts.
  data.bytesReceived = task->m_bytesReceived;
  std::string blob = data.encode();
  if (blob.empty()) return std::nullopt;
  downloadPath.clear();  // kept: finish() and the destructor remove only a path they hold
  return blob;
}

// ---------------------------------------------------------------------------------------------
// The URL cache

// Before the first request of a GET data task: applies the cache policy. True when the task has
// been answered from the cache (or has failed) without a request; otherwise the load goes on,
// with conditional fields when a stale entry is to be checked.
bool Transfer::consultCache() {
  using Policy = URLRequestCachePolicy;
  // Only data tasks use the cache, and only requests that have a cache key.
  if (task->kind() != Kind::Data) return false;
  const URLSessionConfiguration& config = session->m_configuration;
  URLRequest request = *task->currentRequest();
  if (!config.URLCache() || !URLCache::keyForRequest(request)) return false;
  cache = config.URLCache();
  cacheCandidate = true;
  // A reply is stored only up to a twentieth of the larger capacity, e.g. 1 MB for a disk capacity
  // of 20 MB.
  cacheLimit = static_cast<size_t>(std::max(cache->memoryCapacity(), cache->diskCapacity()) / 20);

  Policy policy = request.cachePolicy();
  // A request on the protocol's policy takes the configuration's policy.
  if (policy == Policy::UseProtocolCachePolicy) policy = config.requestCachePolicy();
  // A reload looks nothing up, but the reply is still offered to the cache, as cacheCandidate
  // stays set.
  if (policy == Policy::ReloadIgnoringLocalCacheData || policy == Policy::ReloadIgnoringLocalAndRemoteCacheData) {
    return false;
  }
  auto entry = cache->cachedResponseForRequest(request);
  // A caller sending its own conditional fields handles the 304 itself.
  const bool ownConditional =
      request.valueForHTTPHeaderField("If-None-Match") || request.valueForHTTPHeaderField("If-Modified-Since");
  switch (policy) {
    // Any entry is served, however old.
    case Policy::ReturnCacheDataElseLoad:
      if (!entry) return false;
      serveFromCache(entry);
      return true;
    // The network is never used: with no entry the task fails with ResourceUnavailable.
    case Policy::ReturnCacheDataDontLoad:
      if (entry) {
        serveFromCache(entry);
      } else {
        finish(URLError::make(URLError::ResourceUnavailable, urlText()));
      }
      return true;
    // The server is always asked; conditionally when the entry can be revalidated.
    case Policy::ReloadRevalidatingCacheData:
      if (entry && !ownConditional && URLCache::canRevalidate(*entry)) revalidated = entry;
      return false;
    default:
      if (!entry) return false;
      // A fresh entry is served; a stale one is checked with the server when it can be, and
      // otherwise loaded again.
      if (URLCache::isFresh(*entry, request, core::Clock::wallNow())) {
        serveFromCache(entry);
        return true;
      }
      if (!ownConditional && URLCache::canRevalidate(*entry)) revalidated = entry;
      return false;
  }
}

// The task's reply comes from the cache, through the same events as a loaded one.
void Transfer::serveFromCache(const std::shared_ptr<const CachedURLResponse>& entry) {
  // A reply served from the cache is not stored in it again.
  cacheCandidate = false;
  deliverResponse(entry->response());
  // While the delegate decides on the response, the cached body waits as pendingBody.
  if (awaitingDisposition) {
    pendingBody = entry->data();
    doneWhileAwaiting = CURLE_OK;
    return;
  }
  if (!handleBody(entry->data().data(), entry->data().size())) {
    finish(errorFor(CURLE_WRITE_ERROR));
    return;
  }
  finish(std::nullopt);
}

// The server confirmed the cached reply: its fields update the stored ones (all but those about
// the 304's own body) and the cached body is served.
void Transfer::serveNotModified() {
  notModified = false;
  auto entry = std::move(revalidated);
  revalidated.reset();
  const HTTPURLResponse& old = *entry->response();
  HeaderFields fields = old.allHeaderFields();
  // The 304's fields replace stored ones of the same name or are added, e.g. a new Date or
  // Cache-Control; fields about the 304's own transfer are skipped.
  for (const auto& [name, value] : hopHeaders) {
    if (headerNamesEqual(name, "Content-Length") || headerNamesEqual(name, "Content-Encoding") ||
        headerNamesEqual(name, "Transfer-Encoding") || headerNamesEqual(name, "Connection")) {
      continue;
    }
    auto same = std::find_if(fields.begin(), fields.end(), [&name = name](const auto& f) { return headerNamesEqual(f.first, name); });
    if (same != fields.end()) {
      same->second = value;
    } else {
      fields.emplace_back(name, value);
    }
  }
  auto response = std::make_shared<const HTTPURLResponse>(old.url(), old.statusCode(), old.HTTPVersion(), std::move(fields));
  auto updated = std::make_shared<const CachedURLResponse>(response, entry->data(), entry->storagePolicy());
  URLRequest request = *task->currentRequest();
  // The refreshed reply replaces the stored one when it may be stored; otherwise the entry is
  // removed, yet still served once here.
  if (URLCache::mayStore(request, *response)) {
    cache->storeCachedResponse(*updated, request);
  } else {
    cache->removeCachedResponseForRequest(request);
  }
  serveFromCache(updated);
}

// A completed reply that the cache may keep: the delegate decides what is stored (tasks without
// a completion handler), else it is stored as it is.
void Transfer::offerToCache(const std::shared_ptr<const HTTPURLResponse>& response, const std::string& body) {
  URLRequest request = *task->currentRequest();
  // Nothing is offered without a cache, to a reply that may not be stored, or past the size limit.
  if (!cache || !URLCache::mayStore(request, *response) || body.size() > cacheLimit) return;
  auto proposed = std::make_shared<const CachedURLResponse>(response, body, URLCacheStoragePolicy::Allowed);
  auto delegate = session->delegate();
  if (!delegate || hasCompletionHandler() ||
      !delegate->respondsToEvent(URLSessionDelegate::OptionalEvent::WillCacheResponse)) {
    cache->storeCachedResponse(*proposed, request);
    return;
  }
  auto target = cache;
  // The delegate's choice is stored; a null answer stores nothing.
  CachedResponseHandler handler = detail::replyOnce<std::shared_ptr<const CachedURLResponse>>(
      [target, request](std::shared_ptr<const CachedURLResponse> chosen) {
        if (chosen) target->storeCachedResponse(*chosen, request);
      },
      nullptr);
  auto self = session->shared_from_this();
  auto dataTask = std::static_pointer_cast<URLSessionDataTask>(taskPtr());
  session->post([delegate, self, dataTask, proposed, handler] {
    delegate->willCacheResponse(self, dataTask, proposed, handler);
  });
}

bool Transfer::refuseTooLarge() {
  // Logged only once for a task, though libcurl may call back more than once after a refusal.
  if (!tooLarge) {
    tooLarge = true;
    auto request = task->currentRequest();
    KT_LOG_WARN("the reply from %s is larger than the %lld bytes allowed: stopped",
                request && request->url() ? hostOf(*request->url()).c_str() : "",
                static_cast<long long>(maxBodyBytes));
  }
  // Always false, so callers can return its result to refuse the bytes; tooLarge then makes
  // errorFor report the cap.
  return false;
}

bool Transfer::refusedDowngrade(const URL& from, const URL& to) {
  // Only a move from https to http is refused; the task completes with a transport-security error.
  if (from.scheme() != "https" || to.scheme() != "http") return false;
  KT_LOG_WARN("a redirect from %s to the insecure address of %s was refused", hostOf(from).c_str(), hostOf(to).c_str());
  finish(URLError::make(URLError::AppTransportSecurityRequiresSecureConnection, from.absoluteString()));
  return true;
}

void Transfer::exceedTotalTime() {
  auto request = task->currentRequest();
  KT_LOG_WARN("the load from %s took longer than the %g seconds allowed: stopped",
              request && request->url() ? hostOf(*request->url()).c_str() : "", resourceTimeout);
  // Ends the task when its whole load has run past resourceTimeout, redirects included.
  finish(URLError::totalTimeExceeded(resourceTimeout, urlText()));
}

core::Error Transfer::errorFor(CURLcode code) const {
  std::string url = urlText();
  bool cancelRequested;
  {
    std::lock_guard lock(task->m_mutex);
    cancelRequested = task->m_cancelRequested;
  }
  // The flags come before the libcurl code, since libcurl reports only that a callback stopped it:
  // a refusal by the cap arrives as CURLE_WRITE_ERROR but is reported as too large.
  if (cancelRequested || challengeCancelled) return URLError::make(URLError::Cancelled, url);
  if (tooLarge) return URLError::tooLarge(maxBodyBytes, url);
  if (callbackFailed) return URLError::make(URLError::Unknown, url);
  if (trustRejected) return URLError::make(URLError::ServerCertificateUntrusted, url);
  if (writeFailed) return URLError::make(URLError::CannotWriteToFile, url);
  if (resumeMismatch) return URLError::make(URLError::BadServerResponse, url);
  if (bodyStreamFailed) return URLError::make(URLError::RequestBodyStreamExhausted, url);
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL: return URLError::make(URLError::UnsupportedURL, url);
    case CURLE_URL_MALFORMAT: return URLError::make(URLError::BadURL, url);
    case CURLE_COULDNT_RESOLVE_HOST: return URLError::make(URLError::CannotFindHost, url);
    case CURLE_COULDNT_CONNECT: {
      long osError = 0;
      if (easy) curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
      // A failed connect is told apart by the system's error: an unreachable or down network means
      // no connection to the internet.
      if (osError == ENETUNREACH || osError == ENETDOWN) return URLError::make(URLError::NotConnectedToInternet, url);
      return URLError::make(URLError::CannotConnectToHost, url);
    }
    case CURLE_OPERATION_TIMEDOUT: return URLError::make(URLError::TimedOut, url);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return URLError::make(URLError::NetworkConnectionLost, url);
    case CURLE_BAD_CONTENT_ENCODING: return URLError::make(URLError::CannotDecodeContentData, url);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3: return URLError::make(URLError::BadServerResponse, url);
    case CURLE_SEND_FAIL_REWIND:
    case CURLE_READ_ERROR:
    case CURLE_ABORTED_BY_CALLBACK: return URLError::make(URLError::RequestBodyStreamExhausted, url);
    case CURLE_WRITE_ERROR: return URLError::make(URLError::CannotWriteToFile, url);
    case CURLE_PEER_FAILED_VERIFICATION: return URLError::make(URLError::ServerCertificateUntrusted, url);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER: return URLError::make(URLError::SecureConnectionFailed, url);
    default: return URLError::make(URLError::Unknown, url);
  }
}

// Completes the task, once: releases the handle and reports, in order, the file (downloads),
// the completion handler and the delegate's completion event.
void Transfer::finish(std::optional<core::Error> error) {
  // A task completes once; later calls, from a late callback or a second failure, do nothing.
  if (completed) return;
  completed = true;
  if (easy && inMulti) curl_multi_remove_handle(session->m_multi, easy);
  inMulti = false;
  releaseEasy();
  // The handle is gone before the host's slot is freed.
  session->releaseSlot(*this);
  if (bodyFile) std::fclose(bodyFile);
  bodyFile = nullptr;
  if (bodyStream) bodyStream->close();
  // Buffered bytes may fail to reach the disk at close; that turns a success into
  // CannotWriteToFile.
  if (downloadFile && std::fclose(downloadFile) != 0 && !error) error = URLError::make(URLError::CannotWriteToFile, urlText());
  downloadFile = nullptr;

  std::shared_ptr<URLSessionTask> tp = taskPtr();
  std::shared_ptr<const HTTPURLResponse> response;
  {
    std::lock_guard lock(task->m_mutex);
    // State, error and response are set and read under the task's mutex, as other threads read
    // them.
    task->m_state = URLSessionTaskState::Completed;
    task->m_error = error;
    response = task->m_response;
  }
  {
    std::lock_guard lock(session->m_mutex);
    // The session no longer counts the task among those not yet completed.
    session->m_tasks.erase(task->taskIdentifier());
  }
  auto self = session->shared_from_this();
  auto delegate = session->delegate();

  std::string path = std::move(downloadPath);
  downloadPath.clear();
  if (task->kind() == Kind::Download) {
    auto downloadTask = std::static_pointer_cast<URLSessionDownloadTask>(tp);
    // A failed download's file is removed at once, so no location is handed over.
    if (error && !path.empty()) {
      ::unlink(path.c_str());
      path.clear();
    }
    auto completion = std::move(downloadCompletion);
    session->post([delegate, self, downloadTask, completion, path, response, error] {
      std::optional<URL> location;
      if (!path.empty()) location = URL::fileURLWithPath(path);
      if (completion) {
        // The file is removed once the handler or the delegate returns, so it must be moved or
        // copied during that call.
        completion(location, response, error);
      } else if (delegate && location) {
        delegate->didFinishDownloadingToURL(self, downloadTask, *location);
      }
      if (!path.empty()) ::unlink(path.c_str());
      if (delegate && !completion) delegate->didCompleteWithError(self, downloadTask, error);
    });
    return;
  }
  // Only a successful reply is offered to the cache, with the body kept for it: the completion
  // handler's buffer or the separate cache copy.
  if (!error && cacheCandidate && response) offerToCache(response, hasCompletionHandler() ? accumulated : cacheBody);
  std::string().swap(cacheBody);
  auto completion = std::move(dataCompletion);
  std::optional<std::string> data;
  // The completion handler gets the body only on success; on failure it gets no data.
  if (!error) data = std::move(accumulated);
  session->post([delegate, self, tp, completion, data = std::move(data), response, error] {
    if (completion) {
      completion(data, response, error);
    } else if (delegate) {
      delegate->didCompleteWithError(self, tp, error);
    }
  });
}

}  // namespace net
