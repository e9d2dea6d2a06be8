/*
 * Runs an httplib HTTPS server on its own thread and sends every GET, POST, PUT and DELETE through
 * one dispatcher. The dispatcher logs the request, finds a handler by exact path and turns its
 * TestResponse into a sized, chunked, streamed or short body. Routes and log share one mutex, so
 * tests may script and inspect while worker threads serve. The destructor raises stopping before
 * stop() so content providers still running end their bodies.
 */
#include "tests/support/tls_test_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/support/broken_pipe.h"

namespace selvane::testkit {

namespace {

// Largest slice written per provider call, so a 40000-byte Chunked body goes out as 16384, 16384
// and 7232 bytes.
constexpr std::size_t kServeBlock = 16384;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

// An absent header and one present with an empty value both give an empty string.
std::string TestRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (sameName(k, name)) return v;
  return {};
}

TestResponse TestResponse::text(std::string body, int status) {
  TestResponse r;
  r.status = status;
  r.contentType = "text/plain; charset=utf-8";
  r.body = std::move(body);
  return r;
}

// For Truncated, the caller must still set announcedLength, which stays 0 here.
TestResponse TestResponse::bytes(std::string body, Framing framing) {
  TestResponse r;
  r.body = std::move(body);
  r.framing = framing;
  return r;
}

TestResponse TestResponse::redirect(int status, std::string location) {
  TestResponse r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

TestResponse TestResponse::noBody(int status) {
  TestResponse r;
  r.status = status;
  return r;
}

struct TlsTestServer::Impl {
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  std::uint16_t port = 0;
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex;
  std::map<std::string, Handler> routes;
  std::vector<TestRequest> log;

  void dispatch(const httplib::Request& req, httplib::Response& res);
};

void TlsTestServer::Impl::dispatch(const httplib::Request& req, httplib::Response& res) {
  TestRequest r;
  r.method = req.method;
  r.path = req.path;
  // Taken from the raw target, so "/a?x=1&y" gives "x=1&y" exactly as sent.
  if (const std::size_t q = req.target.find('?'); q != std::string::npos) r.query = req.target.substr(q + 1);
  r.body = req.body;
  for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);

  // Every request is logged, even one with no route. The handler is copied out so it runs unlocked
  // and may itself call route() or requests() without deadlocking on the non-recursive mutex.
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(r);
    if (auto it = routes.find(r.path); it != routes.end()) handler = it->second;
  }
  if (!handler) {
    res.status = 404;
    res.set_content("no route", "text/plain");
    return;
  }
  // Shared so the provider lambdas, which httplib calls after dispatch returns, keep the response
  // alive.
  const auto t = std::make_shared<TestResponse>(handler(r));
  res.status = t->status;
  for (const auto& [k, v] : t->headers) res.set_header(k, v);

  if (t->stream) {
    // A false from the callback, or shutdown, finishes the chunked body cleanly. An empty block
    // writes nothing but keeps the stream open.
    res.set_chunked_content_provider(t->contentType, [this, t](size_t, httplib::DataSink& sink) {
      std::string block;
      if (stopping.load() || !t->stream(block)) {
        sink.done();
        return true;
      }
      return block.empty() || sink.write(block.data(), block.size());
    });
    return;
  }
  switch (t->framing) {
    case TestResponse::Framing::Length:
      // An empty body sets no content, which is how noBody() and redirect() replies go out without
      // one.
      if (!t->body.empty()) res.set_content(t->body, t->contentType.c_str());
      break;
    case TestResponse::Framing::Chunked:
      res.set_chunked_content_provider(t->contentType, [this, t](size_t offset, httplib::DataSink& sink) {
        // Shutdown here returns false and abandons the response mid-body, unlike the stream case,
        // which finishes it.
        if (stopping.load()) return false;
        if (offset >= t->body.size()) {
          sink.done();
          return true;
        }
        const std::size_t n = std::min(kServeBlock, t->body.size() - offset);
        return sink.write(t->body.data() + offset, n);
      });
      break;
    case TestResponse::Framing::Truncated:
      // The header promises announcedLength, but the provider fails once the real body is used up.
      // With 1000 announced and 600 held, the client gets 600 bytes and then the connection ends.
      res.set_content_provider(static_cast<size_t>(t->announcedLength), t->contentType,
                               [this, t](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (stopping.load() || offset >= t->body.size()) return false;
                                 const std::size_t n = std::min(kServeBlock, t->body.size() - offset);
                                 return sink.write(t->body.data() + offset, n);
                               });
      break;
  }
}

TlsTestServer::TlsTestServer(const TestCredential& credential, std::uint16_t fixedPort)
    : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.server = std::make_unique<httplib::SSLServer>(credential.certificate(), credential.key());
  if (!d.server->is_valid()) throw std::runtime_error("test TLS server has no usable certificate");
  // SO_REUSEADDR only: never share the port with another listener.
  d.server->set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  d.server->set_keep_alive_timeout(1);
  d.server->set_read_timeout(5);
  d.server->set_write_timeout(5);
  // Capturing Impl by reference holds because the destructor joins the listener thread before
  // impl_ is freed.
  auto handler = [&d](const httplib::Request& req, httplib::Response& res) { d.dispatch(req, res); };
  // The pattern ".*" sends every path to dispatch, whose own lookup lets routes change at runtime.
  d.server->Get(".*", handler);
  d.server->Post(".*", handler);
  d.server->Put(".*", handler);
  d.server->Delete(".*", handler);
  // A failed fixed bind maps to -1, so both binding modes reach the same throw.
  const int port = fixedPort == 0 ? d.server->bind_to_any_port("127.0.0.1")
                                  : (d.server->bind_to_port("127.0.0.1", fixedPort) ? fixedPort : -1);
  if (port <= 0) throw std::runtime_error("test TLS server cannot bind 127.0.0.1");
  d.port = static_cast<std::uint16_t>(port);
  d.thread = std::thread([&d] {
    blockBrokenPipeInThisThread();  // also for the worker threads it starts
    d.server->listen_after_bind();
  });
  // Waits at most about 2 s (2000 × 1 ms) for the listener to report running, then returns anyway
  // without error.
  for (int i = 0; i < 2000 && !d.server->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TlsTestServer::~TlsTestServer() {
  impl_->stopping.store(true);
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t TlsTestServer::port() const { return impl_->port; }

std::string TlsTestServer::url(const std::string& pathAndQuery) const {
  return url("127.0.0.1", pathAndQuery);
}

std::string TlsTestServer::url(const std::string& host, const std::string& pathAndQuery) const {
  return "https://" + host + ":" + std::to_string(impl_->port) + pathAndQuery;
}

void TlsTestServer::route(const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->routes[path] = std::move(handler);
}

void TlsTestServer::route(const std::string& path, TestResponse response) {
  route(path, [response](const TestRequest&) { return response; });
}

std::vector<TestRequest> TlsTestServer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->log;
}

std::size_t TlsTestServer::requestCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->log.size();
}

// Members initialise in declaration order, so ca exists before trust and the server certificate
// use it.
LoopbackHttps::LoopbackHttps()
    : ca(), trust(ca), server(ca.issue({"localhost"}, {"127.0.0.1"})) {}

}  // namespace selvane::testkit
