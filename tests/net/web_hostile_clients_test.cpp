// The web server against hostile and old clients over raw loopback sockets: requests smuggled
// behind a transfer coding, addresses that fill the connection cap, sign-in guesses sent all at
// once, an HTTP/1.0 listener, and the headers every answer carries.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "net/web_http.h"
#include "net/web_server.h"
#include "net/web_sessions.h"
#include "tests/support/child_process.h"
#include "tests/support/poll_until.h"
#include "tests/support/raw_http_client.h"

namespace selvane::net {
namespace {

using namespace std::chrono_literals;
using testkit::RawHttpClient;
using testkit::statusLine;

// password "correct horse" (10000 rounds, so sign-ins stay quick)
const std::string kRecord =
    "pbkdf2-sha256$10000$AAECAwQFBgcICQoLDA0ODw==$5RUHDgNTp9sBOWGYS4e6u57cz/Sq3/TQgaDP/8MW6L8=";
const std::string kHost = "Host: 127.0.0.1\r\n";
const std::string kGoodLogin = R"({"username":"admin","password":"correct horse"})";
const std::string kWrongLogin = R"({"username":"admin","password":"nope"})";

std::string loginRequest(const std::string& body) {
  return "POST /api/login HTTP/1.1\r\n" + kHost + "Content-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool hasHeader(const std::string& response, const std::string& line) {
  return response.find("\r\n" + line + "\r\n") != std::string::npos;
}

std::size_t openDescriptors() {
  std::size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir)) ++count;
    ::closedir(dir);
  }
  return count;
}

// Both ends of every connection live in this process.
void raiseDescriptorLimit() {
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
  ::setrlimit(RLIMIT_NOFILE, &files);
  ASSERT_GE(files.rlim_cur, 2048u) << "the test needs both ends of 600 connections";
}

class WebHostileClients : public ::testing::Test {
 protected:
  WebHostileClients() : server([this] { return now.load(); }) {}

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
  std::string signIn(const char* from) { return testkit::webSignInCookieLine(config.port, from, kGoodLogin); }

  std::atomic<std::int64_t> now{1'700'000'000};
  WebServer server;
  WebServerConfig config;
};

TEST(TransferCodingRule, OnlyChunkedAloneFramesABody) {
  struct Case {
    const char* value;
    TransferCoding expected;
  };
  const Case cases[] = {
      {"chunked", TransferCoding::chunked},
      {"Chunked", TransferCoding::chunked},
      {" \tCHUNKED ", TransferCoding::chunked},
      {"chunked,", TransferCoding::chunked},  // empty list elements are ignored
      {"xchunked", TransferCoding::unframed},
      {"identity", TransferCoding::unframed},
      {"chunked, identity", TransferCoding::unframed},
      {"chunked, chunked", TransferCoding::unframed},
      {"", TransferCoding::unframed},
      {"gzip, chunked", TransferCoding::unsupported},
      {"identity,chunked", TransferCoding::unsupported},
  };
  for (const Case& c : cases) EXPECT_EQ(classifyTransferEncoding(c.value), c.expected) << '"' << c.value << '"';
}

TEST(HttpDate, IsAnImfFixdate) {
  EXPECT_EQ(httpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(httpDate(1'798'761'599), "Thu, 31 Dec 2026 23:59:59 GMT");
}

TEST_F(WebHostileClients, NoRequestIsSmuggledBehindATransferCoding) {
  start("");
  const std::string smuggled = "GET /app.css HTTP/1.1\r\n" + kHost + "\r\n";
  struct Case {
    std::string headers;
    const char* status;
    std::string version = "HTTP/1.1";
  };
  const Case cases[] = {
      {"Transfer-Encoding: xchunked\r\n", "HTTP/1.1 400 Bad Request"},
      {"Transfer-Encoding: identity\r\n", "HTTP/1.1 400 Bad Request"},
      {"Transfer-Encoding: chunked, identity\r\n", "HTTP/1.1 400 Bad Request"},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n", "HTTP/1.1 400 Bad Request"},
      {"Transfer-Encoding: gzip, chunked\r\n", "HTTP/1.1 501 Not Implemented"},
      {"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", "HTTP/1.1 400 Bad Request"},
      {"Transfer-Encoding: chunked\r\n", "HTTP/1.1 400 Bad Request", "HTTP/1.0"},
  };
  for (const Case& c : cases) {
    RawHttpClient client(config.port);
    ASSERT_TRUE(client.ok());
    // What follows the head is a whole request to a proxy that frames the body by the other rule.
    client.send("POST /api/logout " + c.version + "\r\n" + kHost + c.headers + "\r\n" + smuggled);
    const std::string reply = client.readResponse(3000);
    EXPECT_EQ(statusLine(reply), c.status) << c.headers;
    EXPECT_TRUE(hasHeader(reply, "Connection: close")) << c.headers;
    EXPECT_EQ(reply.find("Set-Cookie"), std::string::npos) << c.headers << ": the route ran";
    EXPECT_TRUE(client.closedWithin(3000)) << c.headers;
  }

  // Chunked alone still frames a body, and a request pipelined after it is served.
  RawHttpClient client(config.port);
  client.send("POST /api/logout HTTP/1.1\r\n" + kHost + "Transfer-Encoding: Chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n" +
              smuggled);
  const std::string logout = client.readResponse(3000);
  EXPECT_EQ(statusLine(logout), "HTTP/1.1 200 OK");
  EXPECT_NE(logout.find("Set-Cookie: orbalt_session=;"), std::string::npos);
  const std::string css = client.readResponse(3000);
  EXPECT_EQ(statusLine(css), "HTTP/1.1 200 OK");
  EXPECT_TRUE(hasHeader(css, "Content-Type: text/css; charset=utf-8")) << css.substr(0, 400);
}

TEST_F(WebHostileClients, AddressesFillingTheCapDoNotLockASignedInBrowserOut) {
  ASSERT_NO_FATAL_FAILURE(raiseDescriptorLimit());
  start(kRecord);
  const char* const hosts[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
  constexpr int kPerHost = 128;  // 4 x 128 = the whole cap of 512
  const std::size_t before = openDescriptors();

  // Half of each address's connections asked once and are kept alive; half never said a word.
  std::vector<std::unique_ptr<RawHttpClient>> held;
  for (const char* host : hosts) {
    for (int i = 0; i < kPerHost; ++i) {
      held.push_back(std::make_unique<RawHttpClient>(config.port, host));
      ASSERT_TRUE(held.back()->ok());
      if (i % 2 == 0) held.back()->send("GET /api/session HTTP/1.1\r\n" + kHost + "\r\n");
    }
  }
  for (std::size_t i = 0; i < held.size(); i += 2)
    ASSERT_EQ(statusLine(held[i]->readResponse(5000)), "HTTP/1.1 200 OK") << "connection " << i;

  // Meanwhile the four addresses put back every connection the server closes, as fast as
  // they can.
  std::atomic<bool> attacking{true};
  std::atomic<int> reopened{0};
  std::thread attacker([&] {
    for (int round = 0; attacking; ++round) {
      for (std::size_t i = 0; i < held.size() && attacking; ++i) {
        if (!held[i]->closedWithin(0)) continue;
        held[i] = std::make_unique<RawHttpClient>(config.port, hosts[i / kPerHost]);
        ++reopened;
      }
      std::this_thread::sleep_for(20ms);
    }
  });
  struct StopAttack {
    ~StopAttack() { now(); }
    void now() {
      flag = false;
      if (thread.joinable()) thread.join();
    }
    std::atomic<bool>& flag;
    std::thread& thread;
  } stopAttack{attacking, attacker};

  const std::string cookie = signIn("127.0.0.6");
  ASSERT_FALSE(cookie.empty()) << "signing in while the cap is full";
  int served = 0;
  std::size_t mostDescriptors = 0;
  constexpr int kFresh = 40;
  for (int i = 0; i < kFresh; ++i) {
    RawHttpClient browser(config.port, "127.0.0.6");  // a reload, a new tab, a picture
    browser.send("GET /api/status HTTP/1.1\r\n" + kHost + cookie + "\r\n");
    if (statusLine(browser.readResponse(3000)) == "HTTP/1.1 200 OK") ++served;
    mostDescriptors = std::max(mostDescriptors, openDescriptors());
  }
  stopAttack.now();
  EXPECT_EQ(served, kFresh);
  EXPECT_GT(reopened.load(), 0) << "the server made room by closing idle connections";
  // Ours: the 512 held client ends and one browser; the server's: at most the cap plus the
  // few closing at any moment.
  EXPECT_LE(mostDescriptors, before + held.size() + 1 + 512 + 16);
}

TEST_F(WebHostileClients, AConnectionWithARequestUnderWayIsNeverClosedToMakeRoom) {
  ASSERT_NO_FATAL_FAILURE(raiseDescriptorLimit());
  start("");
  // One connection is mid-request (half a header); the rest of the cap is idle.
  RawHttpClient busy(config.port, "127.0.0.2");
  busy.send("GET /api/session HTTP/1.1\r\n" + kHost);
  std::vector<std::unique_ptr<RawHttpClient>> idle;
  for (int i = 0; i < 127; ++i) idle.push_back(std::make_unique<RawHttpClient>(config.port, "127.0.0.2"));
  for (const char* host : {"127.0.0.3", "127.0.0.4", "127.0.0.5"})
    for (int i = 0; i < 128; ++i) idle.push_back(std::make_unique<RawHttpClient>(config.port, host));
  std::this_thread::sleep_for(100ms);  // all accepted
  for (int i = 0; i < 200; ++i) {
    RawHttpClient newcomer(config.port, "127.0.0.6");
    newcomer.send("GET /api/session HTTP/1.1\r\n" + kHost + "\r\n");
    ASSERT_EQ(statusLine(newcomer.readResponse(3000)), "HTTP/1.1 200 OK") << "newcomer " << i;
  }
  busy.send("\r\n");
  EXPECT_EQ(statusLine(busy.readResponse(3000)), "HTTP/1.1 200 OK");
}

TEST_F(WebHostileClients, GuessesSentAtOnceCheckAtMostFivePasswords) {
  start(kRecord);
  constexpr int kGuesses = 20;
  std::vector<std::unique_ptr<RawHttpClient>> guesses;
  for (int i = 0; i < kGuesses; ++i) guesses.push_back(std::make_unique<RawHttpClient>(config.port, "127.0.0.9"));
  for (auto& g : guesses) g->send(loginRequest(kWrongLogin));
  int wrong = 0, blocked = 0, busy = 0;
  for (auto& g : guesses) {
    const std::string status = statusLine(g->readResponse(10000));
    wrong += status == "HTTP/1.1 401 Unauthorized";
    blocked += status == "HTTP/1.1 429 Too Many Requests";
    busy += status == "HTTP/1.1 503 Service Unavailable";
  }
  EXPECT_LE(wrong, 5);
  EXPECT_EQ(wrong + blocked + busy, kGuesses);

  // The right password is refused too until the window of the first failure has passed.
  RawHttpClient late(config.port, "127.0.0.9");
  late.send(loginRequest(kGoodLogin));
  const std::string refused = late.readResponse(5000);
  EXPECT_EQ(statusLine(refused), "HTTP/1.1 429 Too Many Requests");
  EXPECT_TRUE(hasHeader(refused, "Retry-After: 300"));
  now += 300;
  EXPECT_FALSE(signIn("127.0.0.9").empty());
}

TEST(SignInThrottleAttempts, AdmittedAttemptsCountUntilWithdrawn) {
  SignInThrottle throttle;
  const std::int64_t t = 1000;
  std::int64_t run = 0;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(throttle.admitAttempt("a", t + i, run));
  EXPECT_EQ(run, t);
  EXPECT_FALSE(throttle.admitAttempt("a", t + 10, run)) << "five in flight block the sixth";
  EXPECT_TRUE(throttle.admitAttempt("b", t + 10, run)) << "another address counts apart";
  throttle.withdrawAttempt("a", t);  // one of the five was never checked
  EXPECT_TRUE(throttle.admitAttempt("a", t + 11, run));
  throttle.withdrawAttempt("a", t - 1);  // a run that is over takes nothing back
  EXPECT_FALSE(throttle.allowed("a", t + 12));
  EXPECT_TRUE(throttle.admitAttempt("a", t + 300, run)) << "a new run after the window";
  EXPECT_EQ(run, t + 300);
}

TEST_F(WebHostileClients, AnHttp10ListenerGetsBareSamplesUntilTheClose) {
  start("");
  RawHttpClient old(config.port);
  old.send("GET /api/audio HTTP/1.0\r\n" + kHost + "\r\n");
  const std::string head = old.readHead(3000);
  EXPECT_EQ(statusLine(head), "HTTP/1.1 200 OK");
  EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos) << head;
  EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
  EXPECT_TRUE(hasHeader(head, "Connection: close")) << head;
  ASSERT_TRUE(testkit::pollUntil([&] { return server.audioListenerCount() == 1; }));
  const std::vector<float> half(100, 0.5f);
  server.pushAudio(half.data(), half.size());
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += std::string("\x00\x40", 2);
  EXPECT_EQ(old.readBytes(200, 3000), expected);

  // HTTP/1.1 keeps its chunks.
  RawHttpClient current(config.port);
  current.send("GET /api/audio HTTP/1.1\r\n" + kHost + "\r\n");
  EXPECT_TRUE(hasHeader(current.readHead(3000), "Transfer-Encoding: chunked"));
  server.stop();
  EXPECT_TRUE(old.closedWithin(3000));
}

TEST_F(WebHostileClients, EveryAnswerIsDatedAndNoneAdvertisesRanges) {
  start(kRecord);
  const std::regex dated(R"(\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT\r\n)");
  struct Case {
    std::string request;
    const char* status;
  };
  const Case cases[] = {
      {"HEAD / HTTP/1.1\r\n" + kHost + "\r\n", "HTTP/1.1 200 OK"},
      {"GET / HTTP/1.1\r\n" + kHost + "Range: bytes=0-9\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET /api/status HTTP/1.1\r\n" + kHost + "\r\n", "HTTP/1.1 401 Unauthorized"},
      {"GET /nowhere HTTP/1.1\r\n" + kHost + "\r\n", "HTTP/1.1 404 Not Found"},
      {"GET / HTTP/1.1\r\n" + kHost + "Bad Header\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"POST /api/control HTTP/1.1\r\n" + kHost + "Content-Length: 9000\r\n\r\n", "HTTP/1.1 413 Payload Too Large"},
  };
  for (const Case& c : cases) {
    RawHttpClient client(config.port);
    client.send(c.request);
    std::string reply = c.request.rfind("HEAD", 0) == 0 ? client.readHead(3000) : client.readResponse(3000);
    EXPECT_EQ(statusLine(reply), c.status) << c.request;
    EXPECT_TRUE(std::regex_search(reply, dated)) << reply.substr(0, 600);
    EXPECT_EQ(reply.find("Accept-Ranges"), std::string::npos) << c.request;
  }
  // A refused sign-in too.
  for (int i = 0; i < 5; ++i) {
    RawHttpClient guess(config.port, "127.0.0.8");
    guess.send(loginRequest(kWrongLogin));
    guess.readResponse(5000);
  }
  RawHttpClient blocked(config.port, "127.0.0.8");
  blocked.send(loginRequest(kWrongLogin));
  const std::string reply = blocked.readResponse(5000);
  EXPECT_EQ(statusLine(reply), "HTTP/1.1 429 Too Many Requests");
  EXPECT_TRUE(std::regex_search(reply, dated)) << reply;
}

}  // namespace
}  // namespace selvane::net
