/*
 * Runs URL sessions against servers in the same process and checks what the delegate, the
 * completion handlers and the servers each saw. TestServer serves fixed httplib routes on a bound
 * loopback port, and records the headers of some requests. Its Gate lets a test hold a reply back
 * and then release it. RawReplyServer sends hand-written bytes on one connection, and
 * URLSessionTLSTest puts the same routes behind a self-signed certificate. Recorder logs delegate
 * events in order, and Outcome keeps a completion handler's result. Both use Waiter, so the test
 * thread sleeps until a session thread reports. The death tests at the end run a child process and
 * judge it by its exit code.
 */
#include "platform/core/Log.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/Queue.h"
#include "platform/net/DownloadResumeData.h"
#include "platform/net/HostMap.h"
#include "platform/net/InputStream.h"
#include "platform/net/SessionThreads.h"
#include "platform/net/SyncGet.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSession.h"
#include "support/LoopbackPeer.h"
#include "support/SessionsLetGo.h"
#include "venue/HttpServerThread.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace {

using net::URL;
using net::URLRequest;
using net::URLSession;
using Clock = std::chrono::steady_clock;

// Waits on a condition changed by other threads; the limit only stops a broken test.
class Waiter {
 public:
  // Wakes every waiter. A caller must change the awaited state under the mutex it passes to
  // waitFor, or a waiter could test the predicate just before the change and sleep through the
  // wake-up.
  void notify() { m_cv.notify_all(); }
  template <typename Pred>
  bool waitFor(std::unique_lock<std::mutex>& lock, Pred pred, double seconds = 15) {
    // The predicate is checked again after every wake-up, spurious ones included. The result is
    // true once it holds and false when the time runs out, and tests assert on it so that a hang
    // becomes a failure after 15 s by default.
    return m_cv.wait_for(lock, std::chrono::duration<double>(seconds), pred);
  }

 private:
  std::condition_variable m_cv;
};

// A gate a server handler blocks on until the test opens it (or the test ends).
class Gate {
 public:
  // The flag is set under the mutex and never cleared, so once the gate is open every later wait()
  // returns at once. The destructor of TestServer relies on this to release any handler still
  // parked here.
  void open() {
    {
      std::lock_guard lock(m_mutex);
      m_open = true;
    }
    m_cv.notify_all();
  }
  void wait() {
    std::unique_lock lock(m_mutex);
    // The bound keeps a handler from blocking for good when a test never opens the gate. The
    // result is ignored, so after 20 s the handler simply goes on.
    m_cv.wait_for(lock, std::chrono::seconds(20), [this] { return m_open; });
  }
  // Called by a handler when it reaches its stall point. Both flags share one condition variable,
  // so notify_all is needed to wake the waiter of either kind.
  void arrive() {
    {
      std::lock_guard lock(m_mutex);
      m_arrived = true;
    }
    m_cv.notify_all();
  }
  // Returns false after 15 s without an arrival. The flag is never reset, so it reports only the
  // first arrival in a server's life.
  bool waitArrived() {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(15), [this] { return m_arrived; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_open = false;
  bool m_arrived = false;
};

std::string gzipText(const std::string& text, bool rawDeflate = false) {
  z_stream zs{};
  // With rawDeflate set, windowBits 15 gives a zlib-wrapped stream, the form HTTP's deflate coding
  // names; without it, 15 + 16 wraps the same data in a gzip header and trailer.
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, rawDeflate ? 15 : 15 + 16, 8, Z_DEFAULT_STRATEGY);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  // deflateBound sizes the buffer for the worst case, so one deflate call with Z_FINISH can emit
  // the whole stream. The string is then cut to total_out bytes.
  std::string out(deflateBound(&zs, text.size()), '\0');
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// An HTTP server on 127.0.0.1 with the routes the tests use; it records what it received.
class TestServer {
 public:
  // Owns a plain httplib server unless one is given, as the TLS fixture gives its SSLServer.
  // m_owned stays null in that case, and base() uses that to tell the two apart. Every route is
  // registered before the port is bound and listening begins.
  explicit TestServer(httplib::Server* server = nullptr) : m_owned(server ? nullptr : new httplib::Server) {
    m_server = server ? server : m_owned.get();
    auto& s = *m_server;
    // Records the request headers. The 11-byte body and its charset parameter give the byte count,
    // MIME type and text encoding the first test checks.
    s.Get("/hello", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content("hello world", "text/plain; charset=utf-8");
    });
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(200000, 'x'), "application/octet-stream");
    });
    // 5003 bytes before compression, so the decoded result shows that the whole stream was
    // inflated and not just its first block.
    s.Get("/gzip", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_header("Content-Encoding", "gzip");
      res.set_content(gzipText(std::string(5000, 'g') + "end"), "application/octet-stream");
    });
    s.Get("/deflate", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "deflate");
      res.set_content(gzipText("deflated text", true), "application/octet-stream");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such page", "text/html");
    });
    s.Get("/r1", [](const httplib::Request&, httplib::Response& res) {
      // Its relative Location carries a query; /r2 then sends the bare relative name "final",
      // which resolves against /r2 to /final, so a client must resolve each hop against the URL it
      // came from.
      res.status = 302;
      res.set_header("Location", "/r2?step=2");
      res.set_content("moved once", "text/plain");
    });
    s.Get("/r2", [](const httplib::Request&, httplib::Response& res) {
      res.status = 301;
      res.set_header("Location", "final");
      res.set_content("moved twice", "text/plain");
    });
    s.Get("/final", [](const httplib::Request&, httplib::Response& res) { res.set_content("arrived", "text/plain"); });
    // Redirects to itself with no end, so only the session's limit on hops can stop the load.
    s.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/loop");
    });
    // A 307 keeps the method and body for /echo, while the 303 below must turn a POST into a GET
    // for /method.
    s.Post("/r307", [](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      res.set_header("Location", "/echo");
    });
    s.Post("/see-other", [](const httplib::Request&, httplib::Response& res) {
      res.status = 303;
      res.set_header("Location", "/method");
    });
    // Replies with "METHOD:body" and records the headers, so tests can see both the method a
    // redirect ended with and what the session sent.
    auto echoMethod = [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content(req.method + ":" + req.body, "text/plain");
    };
    s.Get("/method", echoMethod);
    s.Post("/echo", echoMethod);
    s.Put("/echo", echoMethod);
    s.Get("/stall", [this](const httplib::Request&, httplib::Response&) {
      // Marks its arrival before blocking, so a test can wait until a request is really being held
      // before it cancels, suspends or times out.
      m_stallGate.arrive();
      m_stallGate.wait();
    });
    s.Get("/stall-body", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
        // The provider is called with the offset already sent. At offset 0 it sends 10 bytes, and
        // on the next call it parks at the gate before ending the body, so the client gets the
        // headers and "first part" and then nothing.
        if (offset == 0) {
          sink.write("first part", 10);
          return true;
        }
        m_stallGate.arrive();
        m_stallGate.wait();
        sink.done();
        return true;
      });
    });
    // Bytes for ever, as fast as they are read; a gigabyte announced, sent only as it is read.
    s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
        static const std::string chunk(65536, 'e');
        // Returning the result of write keeps the provider running for as long as writes succeed,
        // which is as long as the client keeps reading.
        return sink.write(chunk.data(), chunk.size());
      });
    });
    s.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
      // Announces 1 << 30 = 1073741824 bytes, yet each call writes at most 65536 of the requested
      // length, so the size is known from the header long before the bytes exist.
      res.set_content_provider(size_t{1} << 30, "application/octet-stream",
                               [](size_t, size_t length, httplib::DataSink& sink) {
                                 static const std::string chunk(65536, 'h');
                                 return sink.write(chunk.data(), std::min(length, chunk.size()));
                               });
    });
    // A byte every 20 ms for as long as the client reads.
    s.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
        // One byte every 20 ms keeps any idle time-out from firing, so only a limit on the whole
        // load can end it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return sink.write("t", 1);
      });
    });
    s.Get("/redirect", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 302;
      // The target comes straight from the "to" query parameter. This lets the cross-host and
      // https-to-http tests send a redirect anywhere.
      res.set_header("Location", req.get_param_value("to"));
    });
    // Binding on any port gives the number the tests build their URLs from. The serving thread
    // starts only after the bind.
    m_port = s.bind_to_any_port("127.0.0.1");
    m_thread = venue::listenInBackground(*m_server);
    // stop() does nothing to a server that is not listening yet, which would leave the thread in
    // accept() for good: wait until it listens.
    while (!m_server->is_running()) std::this_thread::yield();
  }

  ~TestServer() {
    // The gate is opened first so that handlers parked at it return at once instead of waiting out
    // their 20 s. Then the server is stopped and its thread joined.
    m_stallGate.open();
    m_server->stop();
    m_thread.join();
  }

  int port() const { return m_port; }
  // Empty for a server that was handed in, so the TLS tests build their https URLs from the mapped
  // host themselves.
  std::string base() const { return m_server == m_owned.get() ? "http://127.0.0.1:" + std::to_string(m_port) : ""; }
  URL url(const std::string& path) const { return *URL::fromString(base() + path); }
  Gate& stallGate() { return m_stallGate; }

  // Returns a copy taken under the mutex. It holds the headers of the last request to a recording
  // route only, /hello, /gzip, /method or /echo, and is empty if none came.
  httplib::Headers lastHeaders() {
    std::lock_guard lock(m_mutex);
    return m_lastHeaders;
  }

 private:
  // Runs on the server's worker threads, so it takes the same mutex as lastHeaders.
  void record(const httplib::Request& req) {
    std::lock_guard lock(m_mutex);
    m_lastHeaders = req.headers;
  }

  std::unique_ptr<httplib::Server> m_owned;
  httplib::Server* m_server = nullptr;
  int m_port = 0;
  std::thread m_thread;
  Gate m_stallGate;
  std::mutex m_mutex;
  httplib::Headers m_lastHeaders;
};

// A delegate that records every event, in order, and answers as the test asks.
class Recorder : public net::URLSessionDelegate {
 public:
  // The answers below are read on session threads. Tests set them before creating the session.
  net::ResponseDisposition responseAnswer = net::ResponseDisposition::Allow;
  bool followRedirects = true;
  net::AuthChallengeDisposition challengeAnswer = net::AuthChallengeDisposition::PerformDefaultHandling;

  void didBecomeInvalidWithError(const std::shared_ptr<URLSession>&, const std::optional<core::Error>&) override {
    log("invalid");
  }
  void didReceiveChallenge(const std::shared_ptr<URLSession>&, const net::AuthenticationChallenge& challenge,
                           net::ChallengeHandler handler) override {
    {
      std::lock_guard lock(mutex);
      trust = challenge.protectionSpace.serverTrust;
      challengeMethod = challenge.protectionSpace.authenticationMethod;
    }
    log("challenge");
    // A credential built from the server's own trust goes with UseCredential only; every other
    // answer goes with null.
    handler(challengeAnswer, challengeAnswer == net::AuthChallengeDisposition::UseCredential
                                 ? net::URLCredential::forTrust(challenge.protectionSpace.serverTrust)
                                 : nullptr);
  }
  void willPerformHTTPRedirection(const std::shared_ptr<URLSession>&, const std::shared_ptr<net::URLSessionTask>&,
                                  const std::shared_ptr<const net::HTTPURLResponse>& response,
                                  const URLRequest& request, net::RedirectHandler handler) override {
    // Logs the status of the redirect reply, the absolute URL of the next request and its method,
    // so tests can see how each hop was resolved and whether a POST became a GET.
    log("redirect " + std::to_string(response->statusCode()) + " " + request.url()->absoluteString() + " " +
        request.HTTPMethod());
    if (followRedirects) {
      // Passing the proposed request on follows it as it is, while nullopt refuses it, and the
      // task then ends with the redirect reply itself.
      handler(request);
    } else {
      handler(std::nullopt);
    }
  }
  void didSendBodyData(const std::shared_ptr<URLSession>&, const std::shared_ptr<net::URLSessionTask>&, int64_t,
                       int64_t total, int64_t expected) override {
    // Only the latest running totals are kept, so after an upload they hold the final count and
    // the expected size.
    std::lock_guard lock(mutex);
    sentTotal = total;
    sentExpected = expected;
  }
  void didCompleteWithError(const std::shared_ptr<URLSession>&, const std::shared_ptr<net::URLSessionTask>& task,
                            const std::optional<core::Error>& error) override {
    {
      std::lock_guard lock(mutex);
      // Counting per task identifier lets tests check that a task completes exactly once, even
      // after repeated cancels.
      completions[task->taskIdentifier()]++;
      errors[task->taskIdentifier()] = error;
      // The state must already be Completed when the delegate hears of the completion.
      EXPECT_EQ(task->state(), net::URLSessionTaskState::Completed);
    }
    log(error ? "complete " + std::to_string(error->code()) : std::string("complete ok"));
  }
  void didReceiveResponse(const std::shared_ptr<URLSession>&, const std::shared_ptr<net::URLSessionDataTask>&,
                          const std::shared_ptr<const net::HTTPURLResponse>& response,
                          net::ResponseHandler handler) override {
    log("response " + std::to_string(response->statusCode()));
    handler(responseAnswer);
  }
  void didBecomeDownloadTask(const std::shared_ptr<URLSession>&, const std::shared_ptr<net::URLSessionDataTask>&,
                             const std::shared_ptr<net::URLSessionDownloadTask>&) override {
    log("became download");
  }
  void didReceiveData(const std::shared_ptr<URLSession>&, const std::shared_ptr<net::URLSessionDataTask>&,
                      const std::string& data) override {
    // Runs of data are logged as one "data" entry, so expected event lists do not depend on how
    // the body arrived in pieces. There is no notify here, since no test waits on "data".
    std::lock_guard lock(mutex);
    body += data;
    if (events.empty() || events.back() != "data") events.push_back("data");
  }
  void didFinishDownloadingToURL(const std::shared_ptr<URLSession>&, const std::shared_ptr<net::URLSessionDownloadTask>&,
                                 const URL& location) override {
    // The file is read inside the event, because tests expect it to be gone once the event
    // returns.
    std::ifstream in(location.path(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    {
      std::lock_guard lock(mutex);
      downloadPath = location.path();
      body = content;
    }
    log("finished download");
  }
  void didWriteData(const std::shared_ptr<URLSession>&, const std::shared_ptr<net::URLSessionDownloadTask>&, int64_t,
                    int64_t total, int64_t) override {
    std::lock_guard lock(mutex);
    writtenTotal = total;
  }

  void log(const std::string& event) {
    // Notifying while the lock is held follows the rule stated in Waiter.
    std::lock_guard lock(mutex);
    events.push_back(event);
    waiter.notify();
  }
  // Waits for an exact match anywhere in the list, not only at its end.
  bool waitForEvent(const std::string& event, double seconds = 15) {
    std::unique_lock lock(mutex);
    return waiter.waitFor(
        lock, [&] { return std::find(events.begin(), events.end(), event) != events.end(); }, seconds);
  }
  bool waitForCompletion(double seconds = 15) {
    std::unique_lock lock(mutex);
    return waiter.waitFor(
        lock,
        [&] {
          // rfind from position 0 is a prefix test. It matches "complete ok" and every "complete
          // <code>".
          return std::any_of(events.begin(), events.end(), [](const std::string& e) { return e.rfind("complete", 0) == 0; });
        },
        seconds);
  }
  std::vector<std::string> eventList() {
    std::lock_guard lock(mutex);
    return events;
  }

  // Guards every field below. Tests that read body or errors after waitForCompletion rely on those
  // fields being written before the completion is logged.
  std::mutex mutex;
  Waiter waiter;
  std::vector<std::string> events;
  std::string body;
  std::map<uint64_t, int> completions;
  std::map<uint64_t, std::optional<core::Error>> errors;
  std::shared_ptr<const net::ServerTrust> trust;
  std::string challengeMethod;
  std::string downloadPath;
  int64_t sentTotal = 0;
  int64_t sentExpected = 0;
  int64_t writtenTotal = 0;
};

// The result of a task made with a completion handler.
struct Outcome {
  std::mutex mutex;
  Waiter waiter;
  int calls = 0;
  std::optional<std::string> data;
  std::shared_ptr<const net::HTTPURLResponse> response;
  std::optional<core::Error> error;

  // The handler keeps a raw pointer to this Outcome, so the Outcome must outlive the task's
  // completion. Tests wait on it before leaving its scope.
  URLSession::DataCompletion handler() {
    return [this](std::optional<std::string> d, std::shared_ptr<const net::HTTPURLResponse> r,
                  std::optional<core::Error> e) {
      // Notified under the lock: the waiting test may destroy this object as soon as it wakes.
      std::lock_guard lock(mutex);
      // Counting the calls, and not just setting a flag, lets tests check that the handler ran
      // exactly once.
      ++calls;
      data = std::move(d);
      response = std::move(r);
      error = std::move(e);
      waiter.notify();
    };
  }
  bool wait() {
    std::unique_lock lock(mutex);
    // True once the handler has run, and false after Waiter's default 15 s.
    return waiter.waitFor(lock, [&] { return calls > 0; });
  }
};

// 0 stands for no error, so one equality check covers both success and the expected code.
int64_t errorCode(const std::optional<core::Error>& error) { return error ? error->code() : 0; }

// Bases are built in the order they are listed and destroyed in reverse. SessionsLetGoAtEnd is
// therefore set up before the test's members and torn down only after the server and the session
// list are gone.
class URLSessionTest : public support::SessionsLetGoAtEnd, public ::testing::Test {
 protected:
  void TearDown() override {
    // Ends every session a test made, including tasks still parked at a gate. This happens before
    // the members, the server among them, are destroyed.
    for (auto& session : m_sessions) session->invalidateAndCancel();
  }

  // Every session made here is recorded, so TearDown reaches it even if the test fails part way.
  std::shared_ptr<URLSession> makeSession(std::shared_ptr<net::URLSessionDelegate> delegate = nullptr) {
    auto session = URLSession::create(net::URLSessionConfiguration::defaultSessionConfiguration(), std::move(delegate));
    m_sessions.push_back(session);
    return session;
  }

  // Runs a data task with a completion handler to its end.
  void load(const URLRequest& request, Outcome& outcome, std::shared_ptr<net::URLSessionDelegate> delegate = nullptr) {
    // Uses a new session for each load. An ASSERT failing here returns from this helper only, so
    // the calling test goes on and its later checks fail on the empty Outcome.
    auto session = makeSession(std::move(delegate));
    auto task = session->dataTaskWithRequest(request, outcome.handler());
    ASSERT_TRUE(task);
    task->resume();
    ASSERT_TRUE(outcome.wait());
  }

  TestServer m_server;
  std::vector<std::shared_ptr<URLSession>> m_sessions;
};

TEST_F(URLSessionTest, DataTaskReportsResponseDataAndCompletionInOrder) {
  auto recorder = std::make_shared<Recorder>();
  auto session = makeSession(recorder);
  auto task = session->dataTaskWithRequest(URLRequest(m_server.url("/hello")));
  // Tasks are made suspended and do nothing until resume.
  EXPECT_EQ(task->state(), net::URLSessionTaskState::Suspended);
  task->resume();
  EXPECT_EQ(task->state(), net::URLSessionTaskState::Running);
  ASSERT_TRUE(recorder->waitForCompletion());
  EXPECT_EQ(recorder->eventList(), (std::vector<std::string>{"response 200", "data", "complete ok"}));
  EXPECT_EQ(recorder->body, "hello world");
  EXPECT_EQ(task->state(), net::URLSessionTaskState::Completed);
  // The 11 bytes of "hello world".
  EXPECT_EQ(task->countOfBytesReceived(), 11);
  // The expected count is the reply's Content-Length, which counts the encoded bytes.
  EXPECT_EQ(task->countOfBytesExpectedToReceive(), task->response()->expectedContentLength());
  EXPECT_EQ(task->response()->MIMEType(), "text/plain");
  EXPECT_EQ(task->response()->textEncodingName(), "utf-8");
  // Cancelling a completed task changes nothing: the task completes exactly once.
  task->cancel();
  // Cancel and resume on a completed task must neither change its state nor cause a second
  // completion, which the count below checks.
  task->resume();
  // finishTasksAndInvalidate lets the task end, then reports "invalid" as the last event and lets
  // go of the delegate.
  session->finishTasksAndInvalidate();
  ASSERT_TRUE(recorder->waitForEvent("invalid"));
  EXPECT_EQ(recorder->completions[task->taskIdentifier()], 1);
  EXPECT_EQ(recorder->eventList().back(), "invalid");
  EXPECT_FALSE(session->delegate());
}

TEST_F(URLSessionTest, CompletionHandlerGetsBodyAndStatusAndTaskIdentifiersAreUnique) {
  auto recorder = std::make_shared<Recorder>();
  auto session = makeSession(recorder);
  Outcome a, b;
  auto first = session->dataTaskWithRequest(URLRequest(m_server.url("/big")), a.handler());
  auto second = session->dataTaskWithRequest(URLRequest(m_server.url("/missing")), b.handler());
  // Identifiers are given when tasks are made, so they differ even before either task runs.
  EXPECT_NE(first->taskIdentifier(), second->taskIdentifier());
  first->resume();
  second->resume();
  ASSERT_TRUE(a.wait());
  ASSERT_TRUE(b.wait());
  EXPECT_EQ(a.data->size(), 200000u);
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.response->statusCode(), 404);
  // A 404 still arrives as data, with no error: an HTTP error status is not a transport failure.
  EXPECT_EQ(b.data, "no such page");
  EXPECT_FALSE(b.error);
  // With a completion handler the delegate hears neither the reply nor the data.
  auto events = recorder->eventList();
  EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](auto& e) { return e.rfind("response", 0) == 0 || e == "data"; }));
}

TEST_F(URLSessionTest, GzipAndDeflateRepliesAreDecoded) {
  Outcome gz;
  load(URLRequest(m_server.url("/gzip")), gz);
  ASSERT_FALSE(gz.error);
  EXPECT_EQ(*gz.data, std::string(5000, 'g') + "end");
  auto headers = m_server.lastHeaders();
  // The session must have offered both codings, or the server's encoded replies would not be
  // expected.
  auto accept = headers.find("Accept-Encoding");
  ASSERT_NE(accept, headers.end());
  EXPECT_NE(accept->second.find("gzip"), std::string::npos);
  EXPECT_NE(accept->second.find("deflate"), std::string::npos);

  Outcome deflated;
  load(URLRequest(m_server.url("/deflate")), deflated);
  EXPECT_EQ(deflated.data, "deflated text");
}

TEST_F(URLSessionTest, RedirectsAreAskedPerHopAndFollowed) {
  auto recorder = std::make_shared<Recorder>();
  Outcome outcome;
  // Uses a delegate together with a completion handler: redirects are still asked, while the
  // response and the data go to the handler.
  load(URLRequest(m_server.url("/r1")), outcome, recorder);
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(outcome.data, "arrived");
  EXPECT_EQ(outcome.response->statusCode(), 200);
  EXPECT_EQ(outcome.response->url().absoluteString(), m_server.base() + "/final");
  // Each hop is asked once, with the next URL already made absolute and the method kept as GET.
  EXPECT_EQ(recorder->eventList(),
            (std::vector<std::string>{"redirect 302 " + m_server.base() + "/r2?step=2 GET",
                                      "redirect 301 " + m_server.base() + "/final GET"}));
}

TEST_F(URLSessionTest, RefusedRedirectCompletesWithTheRedirectReply) {
  auto recorder = std::make_shared<Recorder>();
  recorder->followRedirects = false;
  auto session = makeSession(recorder);
  auto task = session->dataTaskWithRequest(URLRequest(m_server.url("/r1")));
  task->resume();
  ASSERT_TRUE(recorder->waitForCompletion());
  // After the refusal, the 302 reply goes on as the final response, with its own body as the data.
  EXPECT_EQ(recorder->eventList(), (std::vector<std::string>{"redirect 302 " + m_server.base() + "/r2?step=2 GET",
                                                             "response 302", "data", "complete ok"}));
  EXPECT_EQ(recorder->body, "moved once");
  EXPECT_EQ(task->response()->statusCode(), 302);
  // The current request stays at /r1, because the redirect to /r2 was never taken.
  EXPECT_EQ(task->currentRequest()->url()->absoluteString(), m_server.base() + "/r1");
}

TEST_F(URLSessionTest, EventsTheDelegateDoesNotRespondToGetTheSessionsDefaultWithoutAsking) {
  // It would refuse the redirect, if it were asked.
  struct Silent : Recorder {
    // Answering false for these two events makes the session follow the redirect and accept the
    // reply without calling the delegate. followRedirects is false only to show that it was never
    // asked.
    bool respondsToEvent(OptionalEvent event) const override {
      return event != OptionalEvent::WillPerformHTTPRedirection && event != OptionalEvent::DidReceiveResponse;
    }
  };
  auto recorder = std::make_shared<Silent>();
  recorder->followRedirects = false;
  auto session = makeSession(recorder);
  auto task = session->dataTaskWithRequest(URLRequest(m_server.url("/r1")));
  task->resume();
  ASSERT_TRUE(recorder->waitForCompletion());
  EXPECT_EQ(recorder->eventList(), (std::vector<std::string>{"data", "complete ok"}));
  EXPECT_EQ(recorder->body, "arrived");
  EXPECT_EQ(task->response()->statusCode(), 200);
}

TEST_F(URLSessionTest, SeeOtherTurnsAPostIntoAGetAndEndlessRedirectsStop) {
  URLRequest post(m_server.url("/see-other"));
  post.setHTTPMethod("POST");
  post.setHTTPBody(std::string("a=1"));
  Outcome outcome;
  load(post, outcome);
  // The 303 makes the GET go out with no body, so the echo shows the method with an empty body.
  EXPECT_EQ(outcome.data, "GET:");

  Outcome loop;
  load(URLRequest(m_server.url("/loop")), loop);
  EXPECT_EQ(errorCode(loop.error), net::URLError::HTTPTooManyRedirects);
}

TEST_F(URLSessionTest, ResponseDispositionsCancelOrTurnIntoADownload) {
  auto cancelling = std::make_shared<Recorder>();
  cancelling->responseAnswer = net::ResponseDisposition::Cancel;
  auto session = makeSession(cancelling);
  auto task = session->dataTaskWithRequest(URLRequest(m_server.url("/big")));
  task->resume();
  ASSERT_TRUE(cancelling->waitForCompletion());
  // Cancel ends the task at the reply, with no data; the -999 code is the one a cancel gives, as
  // CancelGivesCancelledOnce checks.
  EXPECT_EQ(cancelling->eventList(), (std::vector<std::string>{"response 200", "complete -999"}));

  auto converting = std::make_shared<Recorder>();
  converting->responseAnswer = net::ResponseDisposition::BecomeDownload;
  auto second = makeSession(converting);
  auto dataTask = second->dataTaskWithRequest(URLRequest(m_server.url("/big")));
  dataTask->resume();
  ASSERT_TRUE(converting->waitForCompletion());
  // BecomeDownload hands the body to a new download task. Its file is read in the event, and its
  // completion is the only one logged.
  EXPECT_EQ(converting->eventList(), (std::vector<std::string>{"response 200", "became download", "finished download",
                                                               "complete ok"}));
  EXPECT_EQ(converting->body, std::string(200000, 'x'));
  // The data task that was turned into a download never hears a completion of its own.
  EXPECT_EQ(converting->completions.count(dataTask->taskIdentifier()), 0u);
  EXPECT_FALSE(std::filesystem::exists(converting->downloadPath));
}

TEST_F(URLSessionTest, DownloadTaskWritesATemporaryFileRemovedAfterTheEvent) {
  auto recorder = std::make_shared<Recorder>();
  auto session = makeSession(recorder);
  auto task = session->downloadTaskWithRequest(URLRequest(m_server.url("/big")));
  task->resume();
  ASSERT_TRUE(recorder->waitForCompletion());
  // A download task sends no response or data events, only the finished file and the completion.
  EXPECT_EQ(recorder->eventList(), (std::vector<std::string>{"finished download", "complete ok"}));
  EXPECT_EQ(recorder->body.size(), 200000u);
  EXPECT_EQ(recorder->writtenTotal, 200000);
  EXPECT_FALSE(recorder->downloadPath.empty());
  EXPECT_FALSE(std::filesystem::exists(recorder->downloadPath));

  // The completion-handler form hands over the file the same way.
  std::mutex mutex;
  Waiter waiter;
  std::string content;
  std::string path;
  bool done = false;
  auto withHandler = session->downloadTaskWithRequest(
      URLRequest(m_server.url("/hello")),
      [&](std::optional<URL> location, std::shared_ptr<const net::HTTPURLResponse>, std::optional<core::Error> error) {
        EXPECT_FALSE(error);
        std::lock_guard lock(mutex);
        if (location) {
          path = location->path();
          std::ifstream in(path);
          content.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        done = true;
        waiter.notify();
      });
  withHandler->resume();
  std::unique_lock lock(mutex);
  ASSERT_TRUE(waiter.waitFor(lock, [&] { return done; }));
  EXPECT_EQ(content, "hello world");
  lock.unlock();
  // Invalidation waits for the task with a handler, so once "invalid" arrives the handler has
  // returned and its file must already be gone.
  session->finishTasksAndInvalidate();
  ASSERT_TRUE(recorder->waitForEvent("invalid"));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(URLSessionTest, ResumeDataThatCannotBeUsedFailsTheTaskAndTouchesNoOtherFile) {
  auto session = makeSession();
  // Another file, named by resume data from elsewhere: the session must neither cut, write nor
  // remove it.
  const std::string victim = net::DownloadResumeData::downloadDirectory() + "/kept-" + std::to_string(::getpid());
  std::ofstream(victim) << "precious";
  net::DownloadResumeData forged;
  forged.url = m_server.url("/hello").absoluteString();
  forged.filePath = victim;
  forged.bytesReceived = 2;
  forged.entityTag = "\"x\"";
  // A download file of ours that is no longer there.
  net::DownloadResumeData gone = forged;
  // A file path that carries the session's own prefix. It is removed first, so the path names
  // nothing.
  gone.filePath = net::DownloadResumeData::downloadDirectory() + "/" + net::DownloadResumeData::FilePrefix + "gone";
  std::filesystem::remove(gone.filePath);

  // Three blobs: one that cannot be parsed, one naming a file without the prefix, and one naming a
  // prefixed file that does not exist. Each must fail with CannotOpenFile and no location.
  for (const std::string& blob : {std::string("not resume data"), forged.encode(), gone.encode()}) {
    std::mutex mutex;
    Waiter waiter;
    std::optional<core::Error> failure;
    bool done = false;
    auto task = session->downloadTaskWithResumeData(
        blob, [&](std::optional<URL> location, std::shared_ptr<const net::HTTPURLResponse>, std::optional<core::Error> error) {
          EXPECT_FALSE(location);
          std::lock_guard lock(mutex);
          failure = error;
          done = true;
          waiter.notify();
        });
    ASSERT_TRUE(task);
    task->resume();
    std::unique_lock lock(mutex);
    ASSERT_TRUE(waiter.waitFor(lock, [&] { return done; }));
    EXPECT_EQ(errorCode(failure), net::URLError::CannotOpenFile);
  }
  // /hello records every request, so empty headers show that no blob caused a request.
  EXPECT_TRUE(m_server.lastHeaders().empty());  // nothing was asked for
  std::ifstream in(victim);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "precious");
  std::filesystem::remove(victim);
}

TEST_F(URLSessionTest, UploadsFromDataFileAndStream) {
  auto recorder = std::make_shared<Recorder>();
  auto session = makeSession(recorder);
  URLRequest request(m_server.url("/echo"));
  request.setHTTPMethod("POST");

  Outcome fromData;
  session->uploadTaskWithRequest(request, std::string(3000, 'd'), fromData.handler())->resume();
  ASSERT_TRUE(fromData.wait());
  EXPECT_EQ(fromData.data, "POST:" + std::string(3000, 'd'));
  {
    std::lock_guard lock(recorder->mutex);
    // Data given in full lets the session announce its length up front, so expected matches the
    // 3000 bytes sent.
    EXPECT_EQ(recorder->sentTotal, 3000);
    EXPECT_EQ(recorder->sentExpected, 3000);
  }

  // The pid keeps concurrent runs from sharing one temporary file.
  std::string path = std::filesystem::temp_directory_path() / ("url-session-upload-" + std::to_string(::getpid()));
  std::ofstream(path) << "file body";
  URLRequest put = request;
  put.setHTTPMethod("PUT");
  Outcome fromFile;
  session->uploadTaskWithRequest(put, URL::fileURLWithPath(path), fromFile.handler())->resume();
  ASSERT_TRUE(fromFile.wait());
  EXPECT_EQ(fromFile.data, "PUT:file body");
  std::filesystem::remove(path);

  URLRequest streamed = request;
  // A stream has no length known beforehand, so the body has to be sent chunked, as the check of
  // Transfer-Encoding below shows.
  streamed.setHTTPBodyStream(net::InputStream::withData("streamed body"));
  auto task = session->uploadTaskWithStreamedRequest(streamed);
  task->resume();
  ASSERT_TRUE(recorder->waitForCompletion());
  EXPECT_EQ(recorder->body, "POST:streamed body");
  auto headers = m_server.lastHeaders();
  auto encoding = headers.find("Transfer-Encoding");
  ASSERT_NE(encoding, headers.end());
  EXPECT_EQ(encoding->second, "chunked");
}

TEST_F(URLSessionTest, StreamedBodyIsAskedForAgainWhenARedirectKeepsIt) {
  auto recorder = std::make_shared<Recorder>();
  auto session = makeSession(recorder);
  URLRequest request(m_server.url("/r307"));
  request.setHTTPMethod("POST");
  // A 307 keeps the method and the body. The stream has already been read once, so the full body
  // in the echo shows the session got it again for the second hop.
  request.setHTTPBodyStream(net::InputStream::withData("streamed twice"));
  session->uploadTaskWithStreamedRequest(request)->resume();
  ASSERT_TRUE(recorder->waitForCompletion());
  EXPECT_EQ(recorder->body, "POST:streamed twice");
  EXPECT_EQ(recorder->eventList().front(), "redirect 307 " + m_server.base() + "/echo POST");
}

TEST_F(URLSessionTest, SuspendAndResumeChangeStateOnlyWhenTheyApply) {
  auto recorder = std::make_shared<Recorder>();
  auto session = makeSession(recorder);
  auto task = session->dataTaskWithRequest(URLRequest(m_server.url("/stall-body")));
  // Suspending a task that has not started leaves it Suspended, and a second resume leaves it
  // Running.
  task->suspend();
  EXPECT_EQ(task->state(), net::URLSessionTaskState::Suspended);
  task->resume();
  task->resume();
  EXPECT_EQ(task->state(), net::URLSessionTaskState::Running);
  // The first part has been sent and the handler is parked, so suspending now pauses a live
  // transfer.
  ASSERT_TRUE(m_server.stallGate().waitArrived());
  task->suspend();
  EXPECT_EQ(task->state(), net::URLSessionTaskState::Suspended);
  // The gate opens while the task is suspended. The rest of the body, which is only its end,
  // arrives after the resume.
  m_server.stallGate().open();
  task->resume();
  ASSERT_TRUE(recorder->waitForCompletion());
  EXPECT_EQ(recorder->eventList(), (std::vector<std::string>{"response 200", "data", "complete ok"}));
  EXPECT_EQ(recorder->body, "first part");
}

TEST_F(URLSessionTest, IdleTimeoutGivesTimedOut) {
  // A short time-out that starts while a long one is pending fires in its own time, not the
  // long one's.
  auto session = makeSession();
  URLRequest patient(m_server.url("/stall"));
  patient.setTimeoutInterval(60);
  Outcome waiting;
  auto longTask = session->dataTaskWithRequest(patient, waiting.handler());
  longTask->resume();
  // The long task must be held at the server before the short one starts, so the short time-out
  // really runs while a longer one is pending.
  ASSERT_TRUE(m_server.stallGate().waitArrived());
  URLRequest hasty(m_server.url("/stall"));
  hasty.setTimeoutInterval(0.3);
  Outcome quick;
  session->dataTaskWithRequest(hasty, quick.handler())->resume();
  ASSERT_TRUE(quick.wait());
  EXPECT_EQ(errorCode(quick.error), net::URLError::TimedOut);
  // The long task is cancelled and waited for, so its completion cannot reach the Outcome after
  // the test's stack frame is gone.
  longTask->cancel();
  ASSERT_TRUE(waiting.wait());

  URLRequest request(m_server.url("/stall"));
  request.setTimeoutInterval(0.3);
  Outcome silent;
  load(request, silent);
  EXPECT_EQ(errorCode(silent.error), net::URLError::TimedOut);
  // The error names the URL that failed, in its userInfo.
  EXPECT_EQ(*silent.error->userInfo()[net::URLError::FailingURLStringKey].asString(),
            m_server.base() + "/stall");

  // Bytes that stop coming time out the same way.
  URLRequest partial(m_server.url("/stall-body"));
  partial.setTimeoutInterval(0.3);
  Outcome stalled;
  load(partial, stalled);
  EXPECT_EQ(errorCode(stalled.error), net::URLError::TimedOut);
}

// Counts the warnings that name a text while it lives; the sink holds its own count, since a
// copy of it may still run on another thread as this goes.
struct WarningCounter {
  explicit WarningCounter(const std::string& text)
      : previous(core::setLogSink([count = count, text](const core::LogEntry& entry) {
          if (entry.level == core::LogLevel::Warning && entry.text.find(text) != std::string::npos) ++*count;
        })) {}
  // Puts back whatever sink was set before, so later tests log as they did.
  ~WarningCounter() { core::setLogSink(previous); }
  // Shared with the sink, so it stays alive while any copy of the sink does.
  std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
  core::LogSink previous;
};

TEST_F(URLSessionTest, AReplyPastItsCapIsCutWithAnErrorLoggedOnceAndNothingKept) {
  WarningCounter warnings("127.0.0.1:" + std::to_string(m_server.port()));
  URLRequest request(m_server.url("/endless"));
  // /endless never ends, so only the 100000-byte cap can stop it.
  request.setMaximumBodyBytes(100000);
  Outcome outcome;
  load(request, outcome);
  EXPECT_EQ(errorCode(outcome.error), net::URLError::DataLengthExceedsMaximum);
  EXPECT_EQ(outcome.error->localizedDescription(), "The reply is larger than the 100000 bytes allowed.");
  EXPECT_FALSE(outcome.data);
  // Exactly one warning naming the server's host and port, although the body keeps arriving in
  // many chunks.
  EXPECT_EQ(*warnings.count, 1);
}

TEST_F(URLSessionTest, ALengthAboveTheSessionsCapIsRefusedAtTheHeader) {
  net::URLSessionConfiguration config = net::URLSessionConfiguration::defaultSessionConfiguration();
  // 1 << 20 = 1048576 bytes, far below the 1 << 30 that /huge announces, so the length alone is
  // enough to refuse the reply.
  config.setMaximumBodyBytes(1 << 20);
  auto recorder = std::make_shared<Recorder>();
  auto session = URLSession::create(config, recorder);
  m_sessions.push_back(session);
  session->dataTaskWithRequest(URLRequest(m_server.url("/huge")))->resume();
  ASSERT_TRUE(recorder->waitForCompletion());
  // Neither the reply nor any byte of it reached the delegate.
  EXPECT_EQ(recorder->eventList(), (std::vector<std::string>{"complete -1103"}));
}

TEST_F(URLSessionTest, ADelegateIsHandedNoMoreThanTheCap) {
  auto recorder = std::make_shared<Recorder>();
  auto session = makeSession(recorder);
  URLRequest request(m_server.url("/endless"));
  request.setMaximumBodyBytes(100000);
  session->dataTaskWithRequest(request)->resume();
  ASSERT_TRUE(recorder->waitForCompletion());
  // Some data may reach the delegate before the cut, but never more than the cap.
  EXPECT_EQ(recorder->eventList(), (std::vector<std::string>{"response 200", "data", "complete -1103"}));
  EXPECT_LE(recorder->body.size(), 100000u);
}

TEST_F(URLSessionTest, TheWholeLoadHasATimeLimitBesideTheIdleOne) {
  // Bytes keep coming, so only the total limit can end it; it counts the redirect too.
  URLRequest request(m_server.url("/redirect?to=/trickle"));
  // The 30 s idle limit cannot fire while bytes trickle in every 20 ms. Only the 0.5 s limit on
  // the whole load, which starts before the redirect, can end it.
  request.setTimeoutInterval(30);
  request.setResourceTimeoutInterval(0.5);
  Outcome outcome;
  load(request, outcome);
  EXPECT_EQ(errorCode(outcome.error), net::URLError::TimedOut);
  EXPECT_NE(outcome.error->localizedDescription().find("0.5 seconds allowed for the whole load"), std::string::npos);
  EXPECT_FALSE(outcome.data);
}

TEST_F(URLSessionTest, ARedirectToAnotherHostCarriesNoCredentialsNorTheHost) {
  // Sends port 80 of that name to the loopback server, so a second origin exists without a second
  // server.
  net::HostMap::set("other.example.test", 80, "127.0.0.1", m_server.port());
  net::URLSessionConfiguration config = net::URLSessionConfiguration::defaultSessionConfiguration();
  config.setHTTPAdditionalHeaders({{"X-Api-Token", "t"}, {"X-Session", "s"}});
  auto session = URLSession::create(config);
  m_sessions.push_back(session);
  auto loadVia = [&](const std::string& to) {
    URLRequest request(m_server.url("/redirect?to=" + to));
    // Authorization and Cookie are request headers, X-Api-Token comes from the session, and Host
    // is set to the first origin. X-Plain and X-Session are there to show that harmless headers
    // survive.
    const net::HeaderFields fields = {{"Authorization", "Basic c2VjcmV0"}, {"Cookie", "a=1"}, {"X-Plain", "x"},
                                      {"Host", "127.0.0.1:" + std::to_string(m_server.port())}};
    request.setAllHTTPHeaderFields(fields);
    Outcome outcome;
    session->dataTaskWithRequest(request, outcome.handler())->resume();
    EXPECT_TRUE(outcome.wait());
    EXPECT_EQ(outcome.data, "hello world");
    return m_server.lastHeaders();
  };
  auto other = loadVia("http://other.example.test/hello");
  net::HostMap::remove("other.example.test", 80);
  // At the other origin the three credential headers are gone, and Host names the new host, not
  // the one the request set.
  for (const char* name : {"Authorization", "Cookie", "X-Api-Token"}) EXPECT_EQ(other.count(name), 0u) << name;
  EXPECT_EQ(other.find("Host")->second, "other.example.test");
  EXPECT_EQ(other.find("X-Plain")->second, "x");
  EXPECT_EQ(other.find("X-Session")->second, "s");
  // Within one origin they go on.
  auto same = loadVia("/hello");
  // A redirect within the same origin keeps all three.
  for (const char* name : {"Authorization", "Cookie", "X-Api-Token"}) EXPECT_EQ(same.count(name), 1u) << name;
}

TEST_F(URLSessionTest, CancelGivesCancelledOnce) {
  auto recorder = std::make_shared<Recorder>();
  auto session = makeSession(recorder);
  auto task = session->dataTaskWithRequest(URLRequest(m_server.url("/stall")));
  task->resume();
  ASSERT_TRUE(m_server.stallGate().waitArrived());
  task->cancel();
  // A second cancel must not cause a second completion.
  task->cancel();
  ASSERT_TRUE(recorder->waitForCompletion());
  session->finishTasksAndInvalidate();
  ASSERT_TRUE(recorder->waitForEvent("invalid"));
  // Only the cancel and the invalidation: the stalled reply never produced a response event.
  EXPECT_EQ(recorder->eventList(), (std::vector<std::string>{"complete -999", "invalid"}));
  EXPECT_EQ(task->state(), net::URLSessionTaskState::Completed);
  EXPECT_EQ(errorCode(task->error()), net::URLError::Cancelled);

  // A task cancelled before it ever ran completes too.
  auto recorder2 = std::make_shared<Recorder>();
  auto second = makeSession(recorder2);
  auto never = second->dataTaskWithRequest(URLRequest(m_server.url("/hello")));
  // Cancelling a task that was never resumed still ends it, with the same code.
  never->cancel();
  ASSERT_TRUE(recorder2->waitForCompletion());
  EXPECT_EQ(recorder2->eventList(), (std::vector<std::string>{"complete -999"}));
}

TEST_F(URLSessionTest, ConnectionFailuresMapToTheirCodes) {
  Outcome unknownHost;
  load(URLRequest(URL::fromString("http://no-such-host.invalid/x")), unknownHost);
  EXPECT_EQ(errorCode(unknownHost.error), net::URLError::CannotFindHost);

  // A port nobody listens on: bound, then closed again.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  Outcome refused;
  load(URLRequest(URL::fromString("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/")), refused);
  EXPECT_EQ(errorCode(refused.error), net::URLError::CannotConnectToHost);

  Outcome unsupported;
  load(URLRequest(URL::fromString("ftp://127.0.0.1/x")), unsupported);
  EXPECT_EQ(errorCode(unsupported.error), net::URLError::UnsupportedURL);
  Outcome noURL;
  // A request with no URL at all is reported the same way as an unknown scheme.
  load(URLRequest(), noURL);
  EXPECT_EQ(errorCode(noURL.error), net::URLError::UnsupportedURL);
}

TEST_F(URLSessionTest, HostMapSendsRequestsToTheStandInUnderTheirOwnName) {
  // The connection goes to the loopback server, while the URL, the response and the Host header
  // keep the mapped name.
  net::HostMap::set("cloud.example.test", 80, "127.0.0.1", m_server.port());
  Outcome outcome;
  load(URLRequest(URL::fromString("http://cloud.example.test/hello")), outcome);
  net::HostMap::remove("cloud.example.test", 80);
  ASSERT_FALSE(outcome.error) << outcome.error->description();
  EXPECT_EQ(outcome.data, "hello world");
  EXPECT_EQ(outcome.response->url().absoluteString(), "http://cloud.example.test/hello");
  auto headers = m_server.lastHeaders();
  ASSERT_NE(headers.find("Host"), headers.end());
  EXPECT_EQ(headers.find("Host")->second, "cloud.example.test");
}

TEST_F(URLSessionTest, SessionHeadersAreAddedUnlessTheRequestSetsThem) {
  net::URLSessionConfiguration config = net::URLSessionConfiguration::defaultSessionConfiguration();
  config.setHTTPAdditionalHeaders({{"X-Session", "s"}, {"X-Both", "session"}});
  auto session = URLSession::create(config);
  m_sessions.push_back(session);
  URLRequest request(m_server.url("/hello"));
  // The lower-case name still overrides the session's X-Both: the match ignores case, and only the
  // request's value is sent.
  request.setValue("request", "x-both");
  Outcome outcome;
  session->dataTaskWithRequest(request, outcome.handler())->resume();
  ASSERT_TRUE(outcome.wait());
  auto headers = m_server.lastHeaders();
  EXPECT_EQ(headers.find("X-Session")->second, "s");
  EXPECT_EQ(headers.count("X-Both"), 1u);
  EXPECT_EQ(headers.find("X-Both")->second, "request");
}

TEST_F(URLSessionTest, GetTasksListsUnfinishedTasksAndInvalidateAndCancelEndsThem) {
  auto recorder = std::make_shared<Recorder>();
  auto session = makeSession(recorder);
  auto a = session->dataTaskWithRequest(URLRequest(m_server.url("/hello")));
  auto b = session->dataTaskWithRequest(URLRequest(m_server.url("/hello")));
  auto c = session->downloadTaskWithRequest(URLRequest(m_server.url("/hello")));
  std::mutex mutex;
  Waiter waiter;
  std::optional<std::array<size_t, 3>> counts;
  // Tasks that were made but never resumed are listed: two data tasks, no upload task and one
  // download task.
  session->getTasksWithCompletionHandler([&](auto data, auto upload, auto download) {
    std::lock_guard lock(mutex);
    counts = std::array<size_t, 3>{data.size(), upload.size(), download.size()};
    waiter.notify();
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(waiter.waitFor(lock, [&] { return counts.has_value(); }));
    EXPECT_EQ(*counts, (std::array<size_t, 3>{2, 0, 1}));
  }
  session->invalidateAndCancel();
  // Once invalidated, a session makes no new tasks.
  EXPECT_FALSE(session->dataTaskWithRequest(URLRequest(m_server.url("/hello"))));
  ASSERT_TRUE(recorder->waitForEvent("invalid"));
  // Each of the three unfinished tasks completes as cancelled before "invalid".
  EXPECT_EQ(recorder->eventList(),
            (std::vector<std::string>{"complete -999", "complete -999", "complete -999", "invalid"}));
}

int countEntries(const char* dir) {
  int n = 0;
  // Entries starting with a dot are skipped, and a directory that cannot be opened counts as 0.
  if (DIR* d = ::opendir(dir)) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    ::closedir(d);
  }
  return n;
}

TEST_F(URLSessionTest, InvalidatedSessionsReleaseTheirThreadsAndHandles) {
  // Warm up the shared pool and libcurl's one-time state.
  Outcome warm;
  // The warm-up load makes the pool threads and the one-time allocations before the counts are
  // taken, so they are not mistaken for leaks.
  load(URLRequest(m_server.url("/hello")), warm);
  m_sessions.back()->finishTasksAndInvalidate();
  m_sessions.clear();
  // Pool threads are subtracted, since the shared pool may grow during the loop without it being a
  // leak.
  auto threadsOutsidePool = [] { return countEntries("/proc/self/task") - core::Queue::poolThreadCount(); };
  auto settle = [](const std::function<bool()>& condition) {
    auto deadline = Clock::now() + std::chrono::seconds(20);
    // Thread exits are only visible in /proc: poll for them.
    while (!condition() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
  };
  const int threadsBefore = threadsOutsidePool();
  const int fdsBefore = countEntries("/proc/self/fd");

  auto recorder = std::make_shared<Recorder>();
  for (int i = 0; i < 200; ++i) {
    auto session = URLSession::create(net::URLSessionConfiguration::defaultSessionConfiguration(), recorder);
    // Even-numbered sessions end empty. Odd ones are cancelled with a task in flight, which covers
    // both ways of ending a session.
    if (i % 2 == 0) {
      session->finishTasksAndInvalidate();
    } else {
      session->dataTaskWithRequest(URLRequest(m_server.url("/hello")))->resume();
      session->invalidateAndCancel();
    }
  }
  {
    std::unique_lock lock(recorder->mutex);
    // All 200 sessions must report "invalid" within 60 s before the counts are compared.
    ASSERT_TRUE(recorder->waiter.waitFor(
        lock, [&] { return std::count(recorder->events.begin(), recorder->events.end(), "invalid") == 200; }, 60));
  }
  EXPECT_TRUE(settle([&] { return threadsOutsidePool() <= threadsBefore; }))
      << threadsOutsidePool() << " threads, " << threadsBefore << " before";
  // Two descriptors of slack are allowed, so an unrelated descriptor the process opens meanwhile
  // does not fail the test.
  EXPECT_TRUE(settle([&] { return countEntries("/proc/self/fd") <= fdsBefore + 2; }))
      << countEntries("/proc/self/fd") << " descriptors, " << fdsBefore << " before";
}

TEST_F(URLSessionTest, SyncGetReturnsAnyBodyAndReportsFailures) {
  net::HTTPURLResponse response(URL(), 0, "", {});
  core::Error error;
  // A body is returned even with a 404 status, and the response is filled in.
  auto body = net::syncGet(m_server.url("/missing"), 10, &response, &error);
  EXPECT_EQ(body, "no such page");
  EXPECT_EQ(response.statusCode(), 404);

  // A failed load returns nothing and fills in the error. The null response pointer shows that the
  // response is optional.
  auto none = net::syncGet(*URL::fromString("http://no-such-host.invalid/"), 10, nullptr, &error);
  EXPECT_FALSE(none);
  EXPECT_EQ(error.code(), net::URLError::CannotFindHost);
}

// A server that answers one connection with the bytes given, as they are, and closes it.
class RawReplyServer {
 public:
  explicit RawReplyServer(std::string reply)
      : m_thread([this, reply = std::move(reply)] {
          int fd = m_listener.accept(15000);
          if (fd < 0) return;
          std::string request;
          // The request is read a byte at a time up to the blank line that ends the headers, so
          // the reply goes out only after the whole request has arrived.
          while (request.find("\r\n\r\n") == std::string::npos) {
            std::string more = looptest::receive(fd, 1, 5000);
            if (more.empty()) break;
            request += more;
          }
          looptest::sendAll(fd, reply);
          ::close(fd);
        }) {}
  // The join waits for the one connection, or for the 15 s accept time-out if no client came.
  ~RawReplyServer() { m_thread.join(); }

  URL url() const { return *URL::fromString("http://127.0.0.1:" + std::to_string(m_listener.port()) + "/raw"); }

 private:
  looptest::Listener m_listener;
  std::thread m_thread;
};

TEST_F(URLSessionTest, FoldedHeadersAreJoinedAndABlankContinuationAddsNothing) {
  // A blank continuation line once ended the program from inside libcurl's header callback.
  RawReplyServer server(
      "HTTP/1.1 200 OK\r\n"
      "X-A: a\r\n"
      " \r\n"
      "X-B: b\r\n"
      "\t  more  \r\n"
      "X-C:\r\n"
      "  c\r\n"
      "Content-Length: 5\r\n"
      "Connection: close\r\n"
      "\r\n"
      "hello");
  Outcome outcome;
  load(URLRequest(server.url()), outcome);
  ASSERT_FALSE(outcome.error) << outcome.error->description();
  EXPECT_EQ(outcome.data, "hello");
  ASSERT_TRUE(outcome.response);
  EXPECT_EQ(outcome.response->valueForHTTPHeaderField("X-A"), "a");
  EXPECT_EQ(outcome.response->valueForHTTPHeaderField("X-B"), "b more");
  EXPECT_EQ(outcome.response->valueForHTTPHeaderField("X-C"), "c");
  EXPECT_EQ(outcome.response->valueForHTTPHeaderField("Content-Length"), "5");
}

// A body stream whose reads throw, as a stream over a broken source might.
class ThrowingStream : public net::InputStream {
 public:
  // Every read throws, so the exception is raised inside the session's own upload read, on its
  // thread.
  long read(uint8_t*, size_t) override { throw std::runtime_error("the source went away"); }
};

TEST_F(URLSessionTest, AnExceptionInsideACallbackFailsTheTaskAndTheSessionGoesOn) {
  std::vector<std::string> lines;
  std::mutex linesMutex;
  struct RestoreSink {
    core::LogSink previous;
    ~RestoreSink() { core::setLogSink(previous); }
  } restore{core::setLogSink([&](const std::string& line) {
    std::lock_guard lock(linesMutex);
    lines.push_back(line);
  })};
  auto recorder = std::make_shared<Recorder>();
  auto session = makeSession(recorder);
  URLRequest request(m_server.url("/echo"));
  request.setHTTPMethod("POST");
  request.setHTTPBodyStream(std::make_shared<ThrowingStream>());
  auto task = session->uploadTaskWithStreamedRequest(request);
  task->resume();
  ASSERT_TRUE(recorder->waitForCompletion());
  // The exception is reported as an Unknown error on the task, not allowed to leave the session
  // thread.
  EXPECT_EQ(errorCode(recorder->errors[task->taskIdentifier()]), net::URLError::Unknown);
  {
    std::lock_guard lock(linesMutex);
    // The log line names readCallback and carries the exception's message.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("readCallback") != std::string::npos && line.find("the source went away") != std::string::npos;
    }));
  }

  // The same session still loads.
  Outcome after;
  session->dataTaskWithRequest(URLRequest(m_server.url("/hello")), after.handler())->resume();
  ASSERT_TRUE(after.wait());
  EXPECT_FALSE(after.error);
  EXPECT_EQ(after.data, "hello world");
}

// ---------------------------------------------------------------------------------------------
// TLS: a server with a self-signed certificate made for the test.

struct TestCertificate {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  std::string der;

  TestCertificate() {
    // A P-256 key that signs its own certificate. The certificate is valid from 60 s ago to an
    // hour ahead and carries the name the TLS tests load.
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("secure.example.test"), -1,
                               -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    // The first i2d_X509 call only measures. The second writes the DER bytes, which are compared
    // with the chain the delegate receives.
    int length = i2d_X509(cert, nullptr);
    der.resize(static_cast<size_t>(length));
    auto* p = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509(cert, &p);
  }
  ~TestCertificate() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

class URLSessionTLSTest : public support::SessionsLetGoAtEnd, public ::testing::Test {
 protected:
  // The handshake waits on the delegate's answer to the challenge: on a sanitizer build beside
  // busy processes that can take longer than the server's own 5 s read time-out, so the server
  // gets a longer one before it starts listening.
  URLSessionTLSTest()
      : m_tls(m_certificate.cert, m_certificate.key),
        m_server((m_tls.set_read_timeout(60, 0), m_tls.set_write_timeout(60, 0), &m_tls)) {
    // The https URLs use the certificate's name on port 443, which is sent to the loopback port of
    // the TLS server.
    net::HostMap::set("secure.example.test", 443, "127.0.0.1", m_server.port());
  }
  ~URLSessionTLSTest() override { net::HostMap::remove("secure.example.test", 443); }

  // Sets the challenge answer before the session exists, then invalidates the session right after
  // the resume, so it ends by itself once the task is done. Every call shares m_outcome.
  Outcome& load(net::AuthChallengeDisposition answer) {
    m_recorder->challengeAnswer = answer;
    auto session = URLSession::create(net::URLSessionConfiguration::defaultSessionConfiguration(), m_recorder);
    session->dataTaskWithRequest(URLRequest(URL::fromString("https://secure.example.test/hello")), m_outcome.handler())
        ->resume();
    session->finishTasksAndInvalidate();
    EXPECT_TRUE(m_outcome.wait());
    return m_outcome;
  }

  TestCertificate m_certificate;
  httplib::SSLServer m_tls;
  TestServer m_server;
  std::shared_ptr<Recorder> m_recorder = std::make_shared<Recorder>();
  Outcome m_outcome;
};

TEST_F(URLSessionTLSTest, ChallengeCarriesThePeerChainAndAcceptedTrustLoads) {
  Outcome& outcome = load(net::AuthChallengeDisposition::UseCredential);
  ASSERT_FALSE(outcome.error) << outcome.error->description();
  EXPECT_EQ(outcome.data, "hello world");
  std::lock_guard lock(m_recorder->mutex);
  // The challenge comes before anything else, since it is asked during the handshake.
  EXPECT_EQ(m_recorder->events.front(), "challenge");
  EXPECT_EQ(m_recorder->challengeMethod, net::ProtectionSpace::AuthenticationMethodServerTrust);
  ASSERT_TRUE(m_recorder->trust);
  EXPECT_EQ(m_recorder->trust->host, "secure.example.test");
  // A self-signed certificate makes a chain of one, and its bytes must match the DER made above.
  ASSERT_EQ(m_recorder->trust->certificates.size(), 1u);
  EXPECT_EQ(m_recorder->trust->certificates[0], m_certificate.der);
}

TEST_F(URLSessionTLSTest, DefaultHandlingRefusesAnUntrustedCertificate) {
  Outcome& outcome = load(net::AuthChallengeDisposition::PerformDefaultHandling);
  // With default handling the certificate is not trusted, so no body arrives.
  EXPECT_EQ(errorCode(outcome.error), net::URLError::ServerCertificateUntrusted);
  EXPECT_FALSE(outcome.data);
}

TEST_F(URLSessionTLSTest, CancelledChallengeCancelsTheTask) {
  Outcome& outcome = load(net::AuthChallengeDisposition::CancelAuthenticationChallenge);
  EXPECT_EQ(errorCode(outcome.error), net::URLError::Cancelled);
}

TEST_F(URLSessionTLSTest, ARedirectFromHttpsToHttpIsRefusedBeforeTheDelegateIsAsked) {
  TestServer plain;
  m_recorder->challengeAnswer = net::AuthChallengeDisposition::UseCredential;
  auto session = URLSession::create(net::URLSessionConfiguration::defaultSessionConfiguration(), m_recorder);
  // The https route redirects to the plain server's http URL.
  URLRequest request(URL::fromString("https://secure.example.test/redirect?to=" + plain.base() + "/hello"));
  session->dataTaskWithRequest(request, m_outcome.handler())->resume();
  session->finishTasksAndInvalidate();
  ASSERT_TRUE(m_outcome.wait());
  EXPECT_EQ(errorCode(m_outcome.error), net::URLError::AppTransportSecurityRequiresSecureConnection);
  // The delegate was never asked about the redirect (the session's "invalid" may follow).
  auto events = m_recorder->eventList();
  EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](auto& e) { return e.rfind("redirect", 0) == 0; }));
  // The plain server never saw the request, so the refusal came before any connection to it.
  EXPECT_TRUE(plain.lastHeaders().empty());
}

using URLSessionTLSDeathTest = URLSessionTLSTest;

// The session's thread releases its TLS connection after the completion has been delivered, and
// the program may end right then: the thread must be done with OpenSSL before OpenSSL's own exit
// handler frees its state (the thread checker reports it otherwise, which fails the child).
TEST_F(URLSessionTLSDeathTest, ExitRightAfterATlsLoadWaitsForTheSessionThread) {
  // The threadsafe style runs the test again in the child from the start, so threads that already
  // exist do not upset the fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 after a clean load and with 3 on an error. An exit that fails in
  // another way also fails the expectation.
  EXPECT_EXIT(
      {
        Outcome& outcome = load(net::AuthChallengeDisposition::UseCredential);
        std::exit(outcome.error ? 3 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- The process's end ----------------------------------------------------------------------

// A delegate that keeps its session, as a session manager does: the two hold each other until the
// session lets go of its delegate.
class KeepingDelegate : public net::URLSessionDelegate {
 public:
  // The session kept here, together with the session's own hold on its delegate, makes a cycle
  // that only the session can break.
  std::shared_ptr<URLSession> session;
};

// What the exit handler below looks at. Registered before the first session, it runs after the
// sessions' own exit handler, by when every session must have let go of everything.
std::weak_ptr<URLSession> g_sessionAtExit;
// Weak pointers let the exit handler see whether these objects still exist without keeping any of
// them alive.
std::weak_ptr<net::URLSessionDelegate> g_delegateAtExit;
std::weak_ptr<net::URLSessionTask> g_taskAtExit;

void sessionMustBeGoneAtExit() {
  // The handler returns quietly only when all three are gone. Otherwise _Exit(3) ends the child at
  // once, skipping the other exit handlers, and the expected exit code 0 is missed.
  if (g_sessionAtExit.expired() && g_delegateAtExit.expired() && g_taskAtExit.expired()) return;
  std::fputs("the session, its task or its delegate is still held as the process ends\n", stderr);
  std::_Exit(3);
}

using URLSessionDeathTest = URLSessionTest;

// A transfer still under way as the process ends (a stop during a page load): the session's
// thread leaves it for the exit and lets go of the task, libcurl's handles and the delegate as it
// goes. Otherwise the session and the delegate that keeps it hold each other, with the task and
// its handles, as the process ends.
TEST_F(URLSessionDeathTest, AnExitDuringATransferLetsGoOfTheSessionItsTaskAndItsDelegate) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child registers the check before its first session, lets the task stall at the server,
  // drops every strong reference of its own and exits while the transfer is still under way.
  EXPECT_EXIT(
      {
        std::atexit(sessionMustBeGoneAtExit);
        auto delegate = std::make_shared<KeepingDelegate>();
        auto session = URLSession::create(net::URLSessionConfiguration::defaultSessionConfiguration(), delegate);
        delegate->session = session;
        auto task = session->dataTaskWithRequest(URLRequest(m_server.url("/stall")));
        task->resume();
        session->finishTasksAndInvalidate();
        if (!m_server.stallGate().waitArrived()) std::_Exit(4);
        g_sessionAtExit = session;
        g_delegateAtExit = delegate;
        g_taskAtExit = task;
        task.reset();
        session.reset();
        delegate.reset();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Its last event, on the delegate queue, still runs as the process ends: it goes on only once the
// sessions' exit handler has begun, after the shared queues' own wait at the exit has given up on
// it, as a last event posted after that wait would.
class SlowLastEvent : public KeepingDelegate {
 public:
  // Set when the last event begins. The test thread blocks on it with atomic wait, so it exits
  // only after the event has started.
  static inline std::atomic<bool> began{false};
  void didBecomeInvalidWithError(const std::shared_ptr<URLSession>&, const std::optional<core::Error>&) override {
    began = true;
    // Wakes the test thread's began.wait(false).
    began.notify_all();
    while (!net::SessionThreads::exiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Well after the exit began: an exit that did not wait for it would look before it ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
};

// An invalidated session whose delegate is still hearing its last event as the process ends: the
// exit waits for the event to end and the session and delegate to be let go of.
TEST_F(URLSessionDeathTest, TheExitWaitsForTheDelegatesLastEvent) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child invalidates a session with no tasks and waits until the slow last event has started.
  // It then exits, and sessionMustBeGoneAtExit fails the child unless the exit waited for the
  // event and for the release of the session and delegate.
  EXPECT_EXIT(
      {
        std::atexit(sessionMustBeGoneAtExit);
        auto delegate = std::make_shared<SlowLastEvent>();
        auto session = URLSession::create(net::URLSessionConfiguration::defaultSessionConfiguration(), delegate);
        delegate->session = session;
        session->finishTasksAndInvalidate();
        g_sessionAtExit = session;
        g_delegateAtExit = delegate;
        session.reset();
        delegate.reset();
        SlowLastEvent::began.wait(false);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
