// The HTTP engine's bounds over raw loopback sockets: refusals while reading, the connection
// caps, one deadline per request, and slow or hostile clients that must not starve the others.
// Time bounds here tell an answer from a starved server (which waits 10 s or for ever); they
// leave a wide margin for a loaded machine.
#include "net/web_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/web_server.h"
#include "tests/support/child_process.h"
#include "tests/support/poll_until.h"
#include "tests/support/process_status.h"
#include "tests/support/raw_http_client.h"

namespace selvane::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// password "correct horse" (10000 rounds, so sign-ins stay quick)
const std::string kRecord =
    "pbkdf2-sha256$10000$AAECAwQFBgcICQoLDA0ODw==$5RUHDgNTp9sBOWGYS4e6u57cz/Sq3/TQgaDP/8MW6L8=";
const std::string kHost = "Host: 127.0.0.1\r\n";

std::int64_t elapsedMs(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Resident memory of this process (the server runs in it), in kB.
long residentKb() { return testkit::processStatusKb("VmRSS:"); }

using RawClient = testkit::RawHttpClient;
using testkit::statusLine;

class WebEngineLimitsTest : public ::testing::Test {
 protected:
  void start(const std::string& record) {
    config.enabled = true;
    config.bindAddress = "127.0.0.1";
    config.port = testkit::freeLoopbackPort();
    config.username = "admin";
    config.passwordRecord = record;
    std::string error;
    ASSERT_TRUE(server.start(config, error)) << error;
  }

  // Signs in from the given address; the Cookie header line for later requests.
  std::string signIn(const char* from) {
    return testkit::webSignInCookieLine(config.port, from, R"({"username":"admin","password":"correct horse"})");
  }

  WebServer server;
  WebServerConfig config;
};

TEST_F(WebEngineLimitsTest, RefusalsWhileReading) {
  start(kRecord);
  const std::string login = "POST /api/login HTTP/1.1\r\n" + kHost + "Content-Type: application/json\r\n";
  struct Case {
    const char* what;
    std::string request;
    const char* status;
    bool closes;
  };
  const Case cases[] = {
      // The body is refused at its 8193rd byte; the rest of it is never sent.
      {"chunked body of 8193 bytes", login + "Transfer-Encoding: chunked\r\n\r\n2000\r\n" +
                                         std::string(8192, 'x') + "\r\n1\r\nx\r\n",
       "HTTP/1.1 413 Payload Too Large", true},
      {"header line without an end", "GET /api/session HTTP/1.1\r\n" + kHost + "X-Long: " + std::string(9000, 'a'),
       "HTTP/1.1 431 Request Header Fields Too Large", true},
      {"request line without an end", "GET /" + std::string(9000, 'a'), "HTTP/1.1 414 URI Too Long", true},
      // Neither a length nor chunked framing: an empty body, answered at once.
      {"POST without a length", "POST /api/logout HTTP/1.1\r\n" + kHost + "\r\n", "HTTP/1.1 200 OK", false},
  };
  for (const Case& c : cases) {
    RawClient client(config.port);
    ASSERT_TRUE(client.ok());
    const auto begun = Clock::now();
    ASSERT_TRUE(client.send(c.request)) << c.what;
    const std::string reply = client.readResponse(3000);
    const auto ms = elapsedMs(begun);
    EXPECT_EQ(statusLine(reply), c.status) << c.what;
    EXPECT_LT(ms, 1000) << c.what << ": the server waited for more";
    EXPECT_EQ(reply.find("Connection: close\r\n") != std::string::npos, c.closes) << c.what;
    EXPECT_EQ(client.closedWithin(c.closes ? 3000 : 200), c.closes) << c.what;
  }
}

TEST_F(WebEngineLimitsTest, AnAnnouncedHugeBodyIsRefusedWithoutGrowingMemory) {
  start(kRecord);
  {  // warm up: threads, buffers and allocator arenas of a first request
    RawClient warm(config.port);
    warm.send("GET /api/session HTTP/1.1\r\n" + kHost + "\r\n");
    ASSERT_FALSE(warm.readResponse(3000).empty());
  }
  const long before = residentKb();
  constexpr std::size_t kTenMegabytes = 10u << 20;
  RawClient client(config.port);
  ASSERT_TRUE(client.send("POST /api/control HTTP/1.1\r\n" + kHost +
                          "Content-Type: application/json\r\nContent-Length: " + std::to_string(kTenMegabytes) +
                          "\r\n\r\n"));
  std::atomic<std::size_t> sent{0};
  std::thread sender([&] {
    const std::string block(65536, 'x');
    while (sent < kTenMegabytes && client.send(block)) sent += block.size();
  });
  const std::string reply = client.readResponse(5000);
  EXPECT_EQ(statusLine(reply), "HTTP/1.1 413 Payload Too Large");
  EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos);
  EXPECT_NE(reply.find(R"({"error":"request body too large"})"), std::string::npos);
  EXPECT_TRUE(client.closedWithin(5000));
  sender.join();
  const long grown = residentKb() - before;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // A sanitizer's shadow memory and freed-block quarantine grow the process on their own.
  EXPECT_LE(grown, 1024) << "kB grown while " << sent << " bytes were sent";
#else
  (void)grown;
#endif
}

TEST_F(WebEngineLimitsTest, TricklingClientsDoNotStarveASignedInBrowser) {
  start(kRecord);
  const std::string cookie = signIn("127.0.0.2");
  ASSERT_FALSE(cookie.empty());

  // A hundred clients from one address send part of a header, then a byte now and then.
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 100; ++i) {
    slow.push_back(std::make_unique<RawClient>(config.port));
    ASSERT_TRUE(slow.back()->ok());
    slow.back()->send("GET /api/status HTTP/1.1\r\n" + kHost + "X-Slow: ");
  }
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    while (trickling) {
      for (auto& c : slow) c->send("a");
      std::this_thread::sleep_for(100ms);
    }
  });

  RawClient browser(config.port, "127.0.0.2");
  std::int64_t worst = 0;
  for (int i = 0; i < 20; ++i) {
    const auto begun = Clock::now();
    ASSERT_TRUE(browser.send("GET /api/status HTTP/1.1\r\n" + kHost + cookie + "\r\n"));
    const std::string reply = browser.readResponse(5000);
    worst = std::max(worst, elapsedMs(begun));
    ASSERT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
  }
  trickling = false;
  trickle.join();
  EXPECT_LT(worst, 1000) << "slowest answer in ms while 100 clients trickled";
}

TEST_F(WebEngineLimitsTest, The129thConnectionFromOneAddressIsClosed) {
  start("");
  std::vector<std::unique_ptr<RawClient>> open;
  for (int i = 0; i < 128; ++i) {
    open.push_back(std::make_unique<RawClient>(config.port));
    ASSERT_TRUE(open.back()->ok());
  }
  RawClient extra(config.port);  // the kernel accepts it; the server closes it unread
  EXPECT_TRUE(extra.closedWithin(3000));
  RawClient other(config.port, "127.0.0.2");
  EXPECT_FALSE(other.closedWithin(200)) << "another address has places of its own";

  open.front()->send("GET /api/session HTTP/1.1\r\n" + kHost + "\r\n");
  EXPECT_EQ(statusLine(open.front()->readResponse(3000)), "HTTP/1.1 200 OK") << "the first 128 are served";
  open.pop_back();  // one place is freed
  ASSERT_TRUE(testkit::pollUntil([&] {
    RawClient again(config.port);
    again.send("GET /api/session HTTP/1.1\r\n" + kHost + "\r\n");
    return statusLine(again.readResponse(1000)) == "HTTP/1.1 200 OK";
  }));
}

// The engine alone, with short limits, so that deadlines show within a test's time.
class WebEngineDeadlines : public ::testing::Test {
 protected:
  void start(WebEngine::Handler handler) {
    limits.requestTimeout = 400ms;
    limits.keepAliveIdle = 300ms;
    limits.writeTimeout = 300ms;
    engine = std::make_unique<WebEngine>(std::move(handler), [](const WebRequest&, WebResponse&) {}, limits);
    port = testkit::freeLoopbackPort();
    std::string error;
    ASSERT_TRUE(engine->bind("127.0.0.1", static_cast<std::uint16_t>(port), error)) << error;
    ASSERT_TRUE(engine->run(error)) << error;
  }
  void TearDown() override {
    if (engine) engine->stop();
  }

  WebEngineLimits limits;
  std::atomic<int> liveStreams{0};  // outlives the engine: streams count themselves out at its stop
  std::unique_ptr<WebEngine> engine;
  int port = 0;
};

TEST_F(WebEngineDeadlines, TricklingCannotExtendARequestAndIdleKeepAliveEnds) {
  start([](WebRequest&, WebResponse& res) { res.setContent("ok", "text/plain"); });

  RawClient trickler(port);
  const auto begun = Clock::now();
  trickler.send("GET / HTTP/1.1\r\nX-Slow: ");
  bool closed = false;
  while (!closed && elapsedMs(begun) < 3000) {
    trickler.send("a");
    closed = trickler.closedWithin(50);
  }
  EXPECT_TRUE(closed) << "a byte every 50 ms kept the request open";
  EXPECT_GE(elapsedMs(begun), 350);

  RawClient idle(port);
  idle.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(statusLine(idle.readResponse(2000)), "HTTP/1.1 200 OK");
  const auto answered = Clock::now();
  EXPECT_TRUE(idle.closedWithin(2000));
  EXPECT_GE(elapsedMs(answered), 250) << "kept alive for the idle time";
}

TEST_F(WebEngineDeadlines, AStalledStreamIsDroppedWithoutHoldingTheOthers) {
  struct Live {
    explicit Live(std::atomic<int>& c) : count(c) { ++count; }
    ~Live() { --count; }
    std::atomic<int>& count;
  };
  start([&](WebRequest&, WebResponse& res) {
    auto live = std::make_shared<Live>(liveStreams);
    res.setContent("", "application/octet-stream");
    res.chunkSource = [live](std::string& chunk) {
      chunk.assign(9600, 'p');
      return ChunkStep::data;
    };
  });

  // Never reads a byte: its socket buffers fill and the next chunk's write misses its deadline.
  RawClient stalled(port);
  stalled.send("GET /stream HTTP/1.1\r\n\r\n");
  RawClient reader(port);
  reader.send("GET /stream HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(testkit::pollUntil([&] { return liveStreams == 2; }));

  std::size_t received = 0;
  const auto begun = Clock::now();
  while (liveStreams == 2 && elapsedMs(begun) < 10000) received += reader.drainFor(10);
  EXPECT_EQ(liveStreams, 1) << "the stalled stream was dropped at its write deadline";
  EXPECT_GT(received, 1000000u) << "the reader was served while the other stalled";
  EXPECT_GT(reader.drainFor(300), 0u) << "the reading stream goes on";
  EXPECT_TRUE(stalled.closedWithin(1000));
}

TEST_F(WebEngineDeadlines, SlowWorkBeyondTheQueueIsRefusedBusy) {
  limits.workerThreads = 1;
  limits.workerQueue = 1;
  std::atomic<bool> release{false};
  std::atomic<int> started{0};
  // However the test ends, the held job is let go and the engine stopped before these go.
  struct Finish {
    ~Finish() {
      release = true;
      if (engine) engine->stop();
    }
    std::atomic<bool>& release;
    std::unique_ptr<WebEngine>& engine;
  } finish{release, engine};
  start([&](WebRequest&, WebResponse& res) {
    res.slowWork = [&](WebResponse& out) {
      ++started;
      while (!release) std::this_thread::sleep_for(1ms);
      out.setContent("derived", "text/plain");
    };
  });
  const std::string request = "POST /api/login HTTP/1.1\r\nContent-Length: 0\r\n\r\n";
  RawClient running(port), queued(port), refused(port);
  running.send(request);
  ASSERT_TRUE(testkit::pollUntil([&] { return started == 1; }));
  queued.send(request);
  std::this_thread::sleep_for(50ms);  // queued behind the running one
  refused.send(request);
  EXPECT_EQ(statusLine(refused.readResponse(2000)), "HTTP/1.1 503 Service Unavailable");

  // The I/O threads stay free meanwhile: the refused client is answered again at once.
  refused.send(request);
  EXPECT_EQ(statusLine(refused.readResponse(2000)), "HTTP/1.1 503 Service Unavailable");
  release = true;
  EXPECT_EQ(statusLine(running.readResponse(3000)), "HTTP/1.1 200 OK");
  EXPECT_EQ(statusLine(queued.readResponse(3000)), "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace selvane::net
