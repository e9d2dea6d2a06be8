// The web server against hostile and old clients over raw loopback sockets: requests smuggled
// behind a transfer coding, addresses that fill the connection cap, sign-in guesses sent all at
// once, an HTTP/1.0 listener, the headers every answer carries, heads split anywhere, half
// requests at the cap, lists of options, and streams that outlive their session.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "net/web_http.h"
#include "net/web_server.h"
#include "net/web_sessions.h"
#include "tests/support/child_process.h"
#include "tests/support/poll_until.h"
#include "tests/support/process_status.h"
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
    std::string body = {};
  };
  const std::string chunkedBody = "2\r\n{}\r\n0\r\n\r\n";
  const Case cases[] = {
      // A line that does not end in CRLF: a reader in front that keeps the bare LF (or CR) in
      // the value sees one field that is not chunked.
      {"Transfer-Encoding: chunked\nTransfer-Encoding:\n", "HTTP/1.1 400 Bad Request", "HTTP/1.1", chunkedBody},
      {"Transfer-Encoding:\nTransfer-Encoding: chunked\r\n", "HTTP/1.1 400 Bad Request", "HTTP/1.1", chunkedBody},
      {"Transfer-Encoding: chunked\r\r\nTransfer-Encoding:\r\n", "HTTP/1.1 400 Bad Request", "HTTP/1.1",
       chunkedBody},
      {"Transfer-Encoding: chunked\n", "HTTP/1.1 400 Bad Request", "HTTP/1.1", chunkedBody},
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
    client.send("POST /api/logout " + c.version + "\r\n" + kHost + c.headers + "\r\n" + c.body + smuggled);
    const std::string reply = client.readResponse(3000);
    EXPECT_EQ(statusLine(reply), c.status) << c.headers;
    EXPECT_TRUE(hasHeader(reply, "Connection: close")) << c.headers;
    EXPECT_EQ(reply.find("Set-Cookie"), std::string::npos) << c.headers << ": the route ran";
    EXPECT_EQ(client.readResponse(1000), "") << c.headers << ": what followed was answered";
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

TEST_F(WebHostileClients, ATrustedConnectionWithARequestUnderWayIsNeverClosedToMakeRoom) {
  ASSERT_NO_FATAL_FAILURE(raiseDescriptorLimit());
  start("");  // without a password every request naming this machine is authorized
  // One connection is mid-request (half a header) after a request of its own, in the address
  // holding the most; the rest of the cap is idle.
  RawHttpClient busy(config.port, "127.0.0.2");
  busy.send("GET /api/session HTTP/1.1\r\n" + kHost + "\r\n");
  ASSERT_EQ(statusLine(busy.readResponse(3000)), "HTTP/1.1 200 OK");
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

long residentKb() { return testkit::processStatusKb("VmRSS:"); }

// Sends text and waits until the server has read every byte of it.
bool sendRead(RawHttpClient& client, const std::string& text) {
  return client.send(text) && testkit::pollUntil([&] { return client.unreadByServer() == 0; }, 10000ms);
}

// Piece i of a head that never ends: each piece ends one byte into the next header line. Lines
// of 64 bytes keep the count of pieces (and of waits for the server) small.
constexpr std::size_t kHeadPieceBytes = 64;
std::string splitHeadPiece(std::size_t i) {
  if (i == 0) return "GET /api/session HTTP/1.1\r\nHost: x\r\nX";
  return "-A" + std::string(kHeadPieceBytes - 8, 'a') + ": b\r\nX";
}

TEST(RequestHeadScanRule, EveryByteOfTheHeadCounts) {
  struct Case {
    std::vector<std::string> reads;  // what has arrived after each read
    RequestHeadScan::Outcome outcome;
    std::size_t bytes;
    bool inRequestLine;
  };
  const std::string full = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string longLine = "GET /" + std::string(9000, 'a');
  const std::string manyLines = [] {
    std::string s = "GET / HTTP/1.1\r\n";
    while (s.size() < 9000) s += "X-A: b\r\n";
    return s;
  }();
  const std::string atLimit = "GET / HTTP/1.1\r\nX: " + std::string(8192 - 16 - 3 - 4, 'v') + "\r\n\r\n";
  const Case cases[] = {
      {{"GET / HT", "GET / HTTP/1.1\r\nHo"}, RequestHeadScan::incomplete, 0, false},
      {{"GET / HTTP/1.1\r\nHost: x\r", full + "GET"}, RequestHeadScan::complete, full.size(), false},
      // A bare LF or a lone CR is refused where it stands, split from its line or not.
      {{"GET / HTTP/1.0\n\nrest"}, RequestHeadScan::malformed, 15, false},
      {{"GET / HTTP/1.1\r\nX: a", "GET / HTTP/1.1\r\nX: a\nb: c\r\n\r\n"}, RequestHeadScan::malformed, 21, false},
      {{"GET / HTTP/1.1\r\nTE: chunked\r", "GET / HTTP/1.1\r\nTE: chunked\r\r\n\r\n"},
       RequestHeadScan::malformed, 29, false},
      {{"GET / HTTP/1.1\r\nX: a\rb\r\n\r\n"}, RequestHeadScan::malformed, 22, false},
      {{atLimit}, RequestHeadScan::complete, 8192, false},
      {{atLimit.substr(0, 8190) + "x\r\n\r\n"}, RequestHeadScan::tooLarge, 8195, false},
      {{manyLines + "\r\n"}, RequestHeadScan::tooLarge, manyLines.size() + 2, false},
      {{manyLines.substr(0, 4000), manyLines}, RequestHeadScan::tooLarge, manyLines.size(), false},
      {{longLine.substr(0, 5000), longLine}, RequestHeadScan::tooLarge, longLine.size(), true},
  };
  for (const Case& c : cases) {
    RequestHeadScan scan;
    for (const std::string& received : c.reads) scanRequestHead(scan, received, 8192);
    EXPECT_EQ(scan.outcome, c.outcome) << c.reads.back().substr(0, 40);
    if (c.outcome != RequestHeadScan::incomplete) EXPECT_EQ(scan.bytes, c.bytes) << c.reads.back().substr(0, 40);
    EXPECT_EQ(scan.inRequestLine, c.inRequestLine) << c.reads.back().substr(0, 40);
  }
}

TEST(FieldListRules, TransferEncodingLinesAreJoinedIntoOneList) {
  struct Case {
    std::string head;
    std::string joined;  // empty: left as it is
  };
  const Case cases[] = {
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", ""},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nHost: x\r\ntransfer-encoding:\r\n\r\n",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, \r\nHost: x\r\n\r\n"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n  deflate\r\nTransfer-Encoding:  chunked \r\n\r\n",
       "POST / HTTP/1.1\r\nTransfer-Encoding: gzip deflate, chunked\r\n\r\n"},
      {"POST /Transfer-Encoding: HTTP/1.1\r\nX-Transfer-Encoding: a\r\nTransfer-Encoding: b\r\n\r\n", ""},
  };
  for (const Case& c : cases) {
    std::string joined = "untouched";
    EXPECT_EQ(joinTransferEncodingLines(c.head, joined), !c.joined.empty()) << c.head;
    EXPECT_EQ(joined, c.joined.empty() ? "untouched" : c.joined) << c.head;
  }

  struct Options {
    unsigned version;
    const char* connection;
    bool open;
  };
  const Options options[] = {
      {11, "", true},           {11, "keep-alive", true},      {11, "Keep-Alive, close", false},
      {11, "upgrade,CLOSE", false}, {10, "", false},           {10, "keep-alive", true},
      {10, "keep-alive, close", false}, {10, "close,keep-alive", false}, {10, " , Keep-Alive ,", true},
  };
  for (const Options& o : options)
    EXPECT_EQ(keepsConnectionOpen(o.version, o.connection), o.open) << o.version << " " << o.connection;
}

TEST_F(WebHostileClients, AHeadOverTheLimitIsRefusedHoweverItIsSplit) {
  start("");
  std::string lines;
  for (int i = 0; i < 1200; ++i) lines += "X-A: b\r\n";
  // In one write, the request line too long, and a head just within the limit.
  struct Whole {
    std::string request;
    const char* status;
  };
  const std::string within = "GET /api/session HTTP/1.1\r\n" + kHost + "X-A: " + std::string(8000, 'b') + "\r\n\r\n";
  ASSERT_LE(within.size(), 8192u);
  const Whole wholes[] = {
      {"GET /api/session HTTP/1.1\r\nHost: x\r\n" + lines + "\r\n", "HTTP/1.1 431 Request Header Fields Too Large"},
      {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + kHost + "\r\n", "HTTP/1.1 414 URI Too Long"},
      {within, "HTTP/1.1 200 OK"},
  };
  for (const Whole& w : wholes) {
    RawHttpClient client(config.port);
    client.send(w.request);
    EXPECT_EQ(statusLine(client.readResponse(3000)), w.status) << w.request.size() << " bytes";
  }

  // In pieces that each end one byte into the next line, each read by the server before the
  // next is sent: on a fresh connection, after a kept-alive request, and pipelined behind one.
  const std::string answered = "GET /api/session HTTP/1.1\r\n" + kHost + "\r\n";
  for (const char* mode : {"fresh", "kept alive", "pipelined"}) {
    RawHttpClient client(config.port);
    if (std::string(mode) == "kept alive") {
      client.send(answered);
      ASSERT_EQ(statusLine(client.readResponse(3000)), "HTTP/1.1 200 OK");
    }
    // Pieces go until the head has just passed the limit, then nothing more: the refusal must
    // come for what the server has.
    std::size_t head = 0;
    for (std::size_t i = 0; head <= 8192; ++i) {
      std::string piece = splitHeadPiece(i);
      head += piece.size();
      if (i == 0 && std::string(mode) == "pipelined") piece = answered + piece;
      ASSERT_TRUE(sendRead(client, piece)) << mode << ": the server stopped reading at " << head;
    }
    if (std::string(mode) == "pipelined") EXPECT_EQ(statusLine(client.readResponse(3000)), "HTTP/1.1 200 OK");
    EXPECT_EQ(statusLine(client.readResponse(3000)), "HTTP/1.1 431 Request Header Fields Too Large") << mode;
    EXPECT_TRUE(client.closedWithin(3000)) << mode;
  }
}

TEST_F(WebHostileClients, EndlessHeadsAreRefusedEarlyAndCostNoMemory) {
  start("");
  {  // warm up: threads, buffers and allocator arenas of a first request
    RawHttpClient warm(config.port);
    warm.send("GET /api/session HTTP/1.1\r\n" + kHost + "\r\n");
    ASSERT_FALSE(warm.readResponse(3000).empty());
  }
  const long before = residentKb();
  // Eight clients keep a head going without its empty line, as fast as they can, each piece
  // ending a byte into the next line; each has 2 MiB of it to send.
  constexpr int kClients = 8;
  std::vector<std::unique_ptr<RawHttpClient>> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(std::make_unique<RawHttpClient>(config.port));
  std::vector<std::string> answers(kClients);
  std::vector<std::thread> senders;
  for (int i = 0; i < kClients; ++i)
    senders.emplace_back([&, i] {
      RawHttpClient& client = *clients[i];
      // Until the head has passed the limit each piece waits for the server to read the one
      // before; then the refusal must come, and the rest goes as fast as the server takes it.
      std::size_t p = 0;
      for (std::size_t head = 0; head <= 8192; head += splitHeadPiece(p++).size())
        if (!sendRead(client, splitHeadPiece(p))) return;
      answers[i] = statusLine(client.readResponse(3000));
      for (; p < (2u << 20) / kHeadPieceBytes; ++p)
        if (!client.send(splitHeadPiece(p))) break;
    });
  for (std::thread& t : senders) t.join();
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(answers[i], "HTTP/1.1 431 Request Header Fields Too Large") << "client " << i;
    EXPECT_TRUE(clients[i]->closedWithin(3000)) << "client " << i;
  }
  ASSERT_TRUE(testkit::pollUntil([&] { return server.isRunning(); }));
  const long grown = residentKb() - before;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LE(grown, 4096) << "kB grown";
#else
  (void)grown;
#endif
}

TEST_F(WebHostileClients, TransferEncodingLinesAreOneListAndCloseIsHeardAnywhere) {
  start("");
  const std::string css = "GET /app.css HTTP/1.1\r\n" + kHost + "\r\n";
  // Codings over two lines frame the body as one list would; the request behind it is served.
  for (const char* codings : {"Transfer-Encoding: chunked\r\nTransfer-Encoding:\r\n",
                              "Transfer-Encoding: \r\nTransfer-Encoding: chunked\r\n"}) {
    RawHttpClient client(config.port);
    client.send("POST /api/logout HTTP/1.1\r\n" + kHost + codings + "\r\n2\r\n{}\r\n0\r\n\r\n" + css);
    EXPECT_EQ(statusLine(client.readResponse(3000)), "HTTP/1.1 200 OK") << codings;
    EXPECT_EQ(statusLine(client.readResponse(3000)), "HTTP/1.1 200 OK") << codings;
  }

  // A "close" anywhere in the Connection list closes after the answer; what was pipelined
  // behind it is not answered.
  struct Case {
    const char* version;
    const char* connection;
    bool open;
  };
  const Case cases[] = {
      {"HTTP/1.0", "Connection: keep-alive, close\r\n", false},
      {"HTTP/1.0", "Connection: keep-alive\r\nConnection: close\r\n", false},
      {"HTTP/1.1", "Connection: keep-alive\r\nConnection: close\r\n", false},
      {"HTTP/1.0", "Connection: keep-alive\r\n", true},
  };
  for (const Case& c : cases) {
    RawHttpClient client(config.port);
    client.send(std::string("GET /api/session ") + c.version + "\r\n" + kHost + c.connection + "\r\n" + css);
    const std::string first = client.readResponse(3000);
    EXPECT_EQ(statusLine(first), "HTTP/1.1 200 OK") << c.connection;
    EXPECT_EQ(hasHeader(first, "Connection: close"), !c.open) << c.version << " " << c.connection;
    EXPECT_EQ(hasHeader(first, "Keep-Alive: timeout=5"), c.open) << c.version << " " << c.connection;
    EXPECT_EQ(statusLine(client.readResponse(c.open ? 3000 : 500)), c.open ? "HTTP/1.1 200 OK" : "")
        << c.version << " " << c.connection;
    if (!c.open) EXPECT_TRUE(client.closedWithin(3000)) << c.connection;
  }
}

TEST_F(WebHostileClients, AnAudioStreamEndsWithItsSession) {
  start(kRecord);
  const std::vector<float> half(100, 0.5f);
  struct Case {
    const char* how;
    std::function<void(const std::string& cookie)> end;
  };
  const Case cases[] = {
      {"sign-out",
       [&](const std::string& cookie) {
         RawHttpClient out(config.port);
         out.send("POST /api/logout HTTP/1.1\r\n" + kHost + cookie + "Content-Length: 0\r\n\r\n");
         ASSERT_EQ(statusLine(out.readResponse(3000)), "HTTP/1.1 200 OK");
       }},
      {"expiry", [&](const std::string&) { now += SessionStore::kLifetimeSeconds; }},
      {"pushed out by newer sessions",
       [&](const std::string&) {
         for (std::size_t i = 0; i < SessionStore::kMaxSessions; ++i) ASSERT_FALSE(signIn("127.0.0.1").empty());
       }},
  };
  for (const Case& c : cases) {
    const std::string cookie = signIn("127.0.0.1");
    ASSERT_FALSE(cookie.empty());
    RawHttpClient listener(config.port);
    listener.send("GET /api/audio HTTP/1.1\r\n" + kHost + cookie + "\r\n");
    ASSERT_EQ(statusLine(listener.readHead(3000)), "HTTP/1.1 200 OK") << c.how;
    ASSERT_TRUE(testkit::pollUntil([&] { return server.audioListenerCount() == 1; })) << c.how;
    server.pushAudio(half.data(), half.size());
    EXPECT_EQ(listener.readBytes(4 + 200 + 2, 3000).size(), 206u) << c.how << ": the stream carries audio";
    c.end(cookie);
    // Audio keeps coming meanwhile; the stream still ends.
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
      while (feeding) {
        server.pushAudio(half.data(), half.size());
        std::this_thread::sleep_for(10ms);
      }
    });
    const bool closed = listener.closedWithin(3000);
    feeding = false;
    feeder.join();
    EXPECT_TRUE(closed) << c.how;
    EXPECT_TRUE(testkit::pollUntil([&] { return server.audioListenerCount() == 0; })) << c.how;
  }
}

// Connections held open by a thread that puts back every one the server closes.
class Crowd {
 public:
  Crowd(int port, std::vector<std::string> hosts, int perHost, std::string opening)
      : port_(port), hosts_(std::move(hosts)), perHost_(perHost), opening_(std::move(opening)) {
    for (const std::string& host : hosts_)
      for (int i = 0; i < perHost_; ++i) open(host);
  }
  ~Crowd() { stop(); }

  // Reopens closed connections every 20 ms; every `refresh` the live ones send `refreshText`.
  void keepUp(std::chrono::milliseconds refresh = 0ms, std::string refreshText = {}) {
    thread_ = std::thread([this, refresh, refreshText] {
      auto nextRefresh = std::chrono::steady_clock::now() + refresh;
      while (running_) {
        const bool refreshing = refresh.count() > 0 && std::chrono::steady_clock::now() >= nextRefresh;
        if (refreshing) nextRefresh += refresh;
        for (std::size_t i = 0; i < members_.size() && running_; ++i) {
          if (members_[i]->closedWithin(0)) {
            members_[i] = connect(hosts_[i / perHost_]);
            ++reopened_;
          } else if (refreshing) {
            members_[i]->send(refreshText);
          }
        }
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  int reopened() const { return reopened_; }
  // Members the server has closed (only while the crowd is not kept up).
  int closedCount() {
    int closed = 0;
    for (auto& m : members_) closed += m->closedWithin(0);
    return closed;
  }

 private:
  std::unique_ptr<RawHttpClient> connect(const std::string& host) {
    auto client = std::make_unique<RawHttpClient>(port_, host.c_str());
    if (!opening_.empty()) client->send(opening_);
    return client;
  }
  void open(const std::string& host) { members_.push_back(connect(host)); }

  const int port_;
  const std::vector<std::string> hosts_;
  const int perHost_;
  const std::string opening_;
  std::vector<std::unique_ptr<RawHttpClient>> members_;
  std::atomic<bool> running_{true};
  std::atomic<int> reopened_{0};
  std::thread thread_;
};

std::vector<std::string> hostRange(const std::string& prefix, int first, int count) {
  std::vector<std::string> hosts;
  for (int i = 0; i < count; ++i) hosts.push_back(prefix + std::to_string(first + i));
  return hosts;
}

TEST_F(WebHostileClients, HalfRequestsFillingTheCapDoNotLockABrowserOut) {
  ASSERT_NO_FATAL_FAILURE(raiseDescriptorLimit());
  start(kRecord);
  const std::string cookie = signIn("127.0.0.6");
  ASSERT_FALSE(cookie.empty());
  const std::string status = "GET /api/status HTTP/1.1\r\n" + kHost + cookie + "\r\n";
  RawHttpClient tab(config.port, "127.0.0.6");  // an open tab's kept-alive connection
  tab.send(status);
  ASSERT_EQ(statusLine(tab.readResponse(3000)), "HTTP/1.1 200 OK");

  // Four addresses keep half a request line on each of their connections, and complete it
  // now and then together with the first half of the next.
  const std::string half = "GET /api/session HTTP/1.1\r\n";
  Crowd crowd(config.port, hostRange("127.0.0.", 2, 4), 128, half);
  crowd.keepUp(1000ms, kHost + "\r\n" + half);

  int served = 0;
  constexpr int kFresh = 30;
  for (int i = 0; i < kFresh; ++i) {
    RawHttpClient browser(config.port, "127.0.0.6");  // a reload, a new tab, a picture
    browser.send(status);
    served += statusLine(browser.readResponse(3000)) == "HTTP/1.1 200 OK";
    if (i % 5 == 4) {  // the open tab polls on its own connection meanwhile
      ASSERT_TRUE(tab.send(status)) << "poll " << i;
      ASSERT_EQ(statusLine(tab.readResponse(3000)), "HTTP/1.1 200 OK") << "poll " << i;
    }
    std::this_thread::sleep_for(50ms);
  }
  crowd.stop();
  EXPECT_EQ(served, kFresh);
  EXPECT_GT(crowd.reopened(), 0) << "room was made among the half requests";
}

TEST_F(WebHostileClients, IdleCrowdsOfManyAddressesLeaveTheBrowsersConnectionsAlone) {
  ASSERT_NO_FATAL_FAILURE(raiseDescriptorLimit());
  start(kRecord);
  const std::string cookie = signIn("127.0.0.6");
  ASSERT_FALSE(cookie.empty());
  const std::string status = "GET /api/status HTTP/1.1\r\n" + kHost + cookie + "\r\n";
  std::vector<std::unique_ptr<RawHttpClient>> browser;
  for (int i = 0; i < 6; ++i) {
    browser.push_back(std::make_unique<RawHttpClient>(config.port, "127.0.0.6"));
    browser.back()->send(status);
    ASSERT_EQ(statusLine(browser.back()->readResponse(3000)), "HTTP/1.1 200 OK");
  }
  // 100 addresses x 5 idle connections: the browser's address now holds the most.
  Crowd first(config.port, hostRange("127.0.1.", 1, 100), 5, "");
  std::this_thread::sleep_for(200ms);
  // 40 x 5 more need room.
  Crowd second(config.port, hostRange("127.0.2.", 1, 40), 5, "");
  std::this_thread::sleep_for(200ms);
  EXPECT_GE(first.closedCount() + second.closedCount(), 190) << "room was made among the idle crowds";
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(browser[i]->send(status)) << "browser connection " << i;
    EXPECT_EQ(statusLine(browser[i]->readResponse(3000)), "HTTP/1.1 200 OK") << "browser connection " << i;
  }
}

TEST_F(WebHostileClients, WorkUnderWayIsNeverCutToMakeRoom) {
  ASSERT_NO_FATAL_FAILURE(raiseDescriptorLimit());
  start(kRecord);
  const std::string cookie = signIn("127.0.0.6");
  ASSERT_FALSE(cookie.empty());

  RawHttpClient listener(config.port, "127.0.0.6");
  listener.send("GET /api/audio HTTP/1.1\r\n" + kHost + cookie + "\r\n");
  ASSERT_EQ(statusLine(listener.readHead(3000)), "HTTP/1.1 200 OK");
  // A body trickling in without a session, from an address holding nothing else: the crowds'
  // connections make room first.
  RawHttpClient trickle(config.port, "127.0.0.7");
  trickle.send("POST /api/control HTTP/1.1\r\n" + kHost + "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{");
  // A signed-in connection halfway through its next request.
  RawHttpClient halfway(config.port, "127.0.0.8");
  halfway.send("GET /api/status HTTP/1.1\r\n" + kHost + cookie + "\r\n");
  ASSERT_EQ(statusLine(halfway.readResponse(3000)), "HTTP/1.1 200 OK");
  halfway.send("GET /api/status HTTP/1.1\r\n" + kHost + cookie);
  std::this_thread::sleep_for(100ms);  // each has been read

  // Idle crowds fill the cap, newcomers keep arriving, and sign-ins queue for their check.
  Crowd crowd(config.port, hostRange("127.0.0.", 2, 4), 128, "");
  crowd.keepUp();
  std::vector<std::unique_ptr<RawHttpClient>> signIns;
  for (int i = 0; i < 8; ++i) {
    signIns.push_back(std::make_unique<RawHttpClient>(config.port, ("127.0.0." + std::to_string(20 + i)).c_str()));
    signIns.back()->send(loginRequest(kGoodLogin));
  }
  for (int i = 0; i < 200; ++i) {
    RawHttpClient newcomer(config.port, "127.0.0.30");
    newcomer.send("GET /api/session HTTP/1.1\r\n" + kHost + "\r\n");
    EXPECT_EQ(statusLine(newcomer.readResponse(3000)), "HTTP/1.1 200 OK") << "newcomer " << i;
  }
  crowd.stop();
  EXPECT_GT(crowd.reopened(), 0) << "room was made";

  for (auto& s : signIns) EXPECT_EQ(statusLine(s->readResponse(5000)), "HTTP/1.1 200 OK") << "a sign-in";
  const std::vector<float> half(100, 0.5f);
  server.pushAudio(half.data(), half.size());
  EXPECT_EQ(listener.readBytes(206, 3000).size(), 206u) << "the stream goes on";
  trickle.send("}");
  EXPECT_EQ(statusLine(trickle.readResponse(3000)), "HTTP/1.1 401 Unauthorized") << "the body was read whole";
  halfway.send("\r\n");
  EXPECT_EQ(statusLine(halfway.readResponse(3000)), "HTTP/1.1 200 OK") << "the signed-in request";
}

// A signed-in browser beside an attack, for a set time: an open tab's six kept-alive
// connections polling every 0.25 s, a new connection every 0.5 s (a reload, a picture), an
// audio stream, a control request trickled in a byte a second, and a sign-in halfway. Every
// request must be served on the connection it was sent on; what was not is noted.
class BrowserBeside {
 public:
  BrowserBeside(WebServer& server, int port, const char* from, std::string cookie)
      : server_(server), port_(port), from_(from), cookie_(std::move(cookie)) {}

  // Runs every part for `length`; afterwards `failures` says what went wrong.
  void run(std::chrono::seconds length) {
    const auto end = std::chrono::steady_clock::now() + length;
    std::vector<std::thread> parts;
    parts.emplace_back([&] { pollTab(end); });
    parts.emplace_back([&] { openFreshConnections(end); });
    parts.emplace_back([&] { listen(end); });
    parts.emplace_back([&] { trickleControls(end); });
    parts.emplace_back([&] {
      std::this_thread::sleep_for(length / 2);
      if (testkit::webSignInCookieLine(port_, from_, kGoodLogin).empty()) fail("the sign-in during the attack");
    });
    for (std::thread& part : parts) part.join();
  }

  std::vector<std::string> failures;
  std::atomic<int> served{0};

 private:
  std::string status() const { return "GET /api/status HTTP/1.1\r\n" + kHost + cookie_ + "\r\n"; }
  void fail(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failures.size() < 20) failures.push_back(what);
  }
  bool answered(RawHttpClient& client, const char* expected, const std::string& what) {
    const std::string reply = statusLine(client.readResponse(3000));
    if (reply == expected) {
      ++served;
      return true;
    }
    fail(what + ": \"" + reply + "\"");
    return false;
  }

  void pollTab(std::chrono::steady_clock::time_point end) {
    std::vector<std::unique_ptr<RawHttpClient>> tab;
    for (int i = 0; i < 6; ++i) tab.push_back(std::make_unique<RawHttpClient>(port_, from_));
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
      for (auto& connection : tab) connection->send(status());
      for (std::size_t i = 0; i < tab.size(); ++i)
        if (!answered(*tab[i], "HTTP/1.1 200 OK", "tab connection " + std::to_string(i) + ", poll " +
                                                      std::to_string(round)))
          return;
      std::this_thread::sleep_for(250ms);
    }
  }

  void openFreshConnections(std::chrono::steady_clock::time_point end) {
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
      RawHttpClient fresh(port_, from_);
      fresh.send(status());
      answered(fresh, "HTTP/1.1 200 OK", "fresh connection " + std::to_string(i));
      std::this_thread::sleep_for(500ms);
    }
  }

  void listen(std::chrono::steady_clock::time_point end) {
    RawHttpClient stream(port_, from_);
    stream.send("GET /api/audio HTTP/1.1\r\n" + kHost + cookie_ + "\r\n");
    if (statusLine(stream.readHead(3000)) != "HTTP/1.1 200 OK") return fail("the audio stream's answer");
    const std::vector<float> block(480, 0.25f);  // 10 ms
    while (std::chrono::steady_clock::now() < end) {
      server_.pushAudio(block.data(), block.size());
      if (stream.closedWithin(10)) return fail("the audio stream was closed");
    }
    server_.pushAudio(block.data(), block.size());
    if (stream.readBytes(100, 3000).size() != 100u) fail("the audio stream stopped");
  }

  // {"volume":0.5}: its last six bytes a second apart, well within the request's deadline.
  void trickleControls(std::chrono::steady_clock::time_point end) {
    RawHttpClient control(port_, from_);
    const std::string body = R"({"volume":0.5})";
    for (int i = 0; std::chrono::steady_clock::now() + 8s < end; ++i) {
      control.send("POST /api/control HTTP/1.1\r\n" + kHost + cookie_ +
                   "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                   body.substr(0, body.size() - 6));
      for (std::size_t at = body.size() - 6; at < body.size(); ++at) {
        std::this_thread::sleep_for(1s);
        if (!control.send(body.substr(at, 1))) return fail("the trickled control was cut");
      }
      if (!answered(control, "HTTP/1.1 202 Accepted", "trickled control " + std::to_string(i))) return;
    }
  }

  WebServer& server_;
  const int port_;
  const char* const from_;
  const std::string cookie_;
  std::mutex mutex_;
};

// Addresses holding every place of the cap in one of the shapes an attacker might choose.
struct CapAttack {
  const char* name;
  int addresses;
  int perAddress;
  std::string opening;  // sent on every new connection
  std::chrono::milliseconds refresh;
  std::string refreshText;  // sent on every live connection each `refresh`
};

std::string logoutHead(int contentLength) {
  return "POST /api/logout HTTP/1.1\r\n" + kHost + "Content-Length: " + std::to_string(contentLength) + "\r\n\r\n";
}

const CapAttack kCapAttacks[] = {
    // Complete heads without a session, each body byte sent with the next head 7 s later.
    {"CompleteHeads", 4, 128, logoutHead(1), 7000ms, "x" + logoutHead(1)},
    // Bodies trickled a byte a second, reopened when the request's deadline ends them.
    {"TrickledBodies", 4, 128, logoutHead(100), 1000ms, "x"},
    // More addresses than the cap holds places for, each nearly at its own cap.
    {"CompleteHeadsFromFiveAddresses", 5, 127, logoutHead(1), 7000ms, "x" + logoutHead(1)},
};

void PrintTo(const CapAttack& attack, std::ostream* out) { *out << attack.name; }

class WebCapAttacks : public WebHostileClients, public ::testing::WithParamInterface<CapAttack> {};

TEST_P(WebCapAttacks, EveryRequestOfASignedInBrowserIsServed) {
  ASSERT_NO_FATAL_FAILURE(raiseDescriptorLimit());
  start(kRecord);
  const char* const browserAddress = "127.0.0.50";
  const std::string cookie = signIn(browserAddress);
  ASSERT_FALSE(cookie.empty());
  const CapAttack& attack = GetParam();
  const std::size_t before = openDescriptors();
  Crowd crowd(config.port, hostRange("127.0.0.", 2, attack.addresses), attack.perAddress, attack.opening);
  crowd.keepUp(attack.refresh, attack.refreshText);

  BrowserBeside browser(server, config.port, browserAddress, cookie);
  std::atomic<bool> browsing{true};
  std::size_t mostDescriptors = 0;
  std::thread watch([&] {
    while (browsing) {
      mostDescriptors = std::max(mostDescriptors, openDescriptors());
      std::this_thread::sleep_for(100ms);
    }
  });
  browser.run(20s);
  browsing = false;
  watch.join();
  crowd.stop();

  for (const std::string& failure : browser.failures) ADD_FAILURE() << failure;
  EXPECT_GT(browser.served.load(), 100);
  EXPECT_GT(crowd.reopened(), 0) << "room was made among the attackers";
  // Ours: the attackers' ends, the browser's ten at most. The server's: the cap, and the
  // connections closing to make room; as many as there are attackers beyond the cap come back
  // at once, each taking a place before its victim has closed on its own thread.
  const std::size_t attackers = static_cast<std::size_t>(attack.addresses * attack.perAddress);
  const std::size_t beyondCap = attackers > 512 ? attackers - 512 : 0;
  EXPECT_LE(mostDescriptors, before + attackers + 10 + 512 + beyondCap + 32);
}

INSTANTIATE_TEST_SUITE_P(Shapes, WebCapAttacks, ::testing::ValuesIn(kCapAttacks),
                         [](const ::testing::TestParamInfo<CapAttack>& info) { return std::string(info.param.name); });

TEST_F(WebHostileClients, ABrandNewConnectionIsTheLastToMakeRoom) {
  ASSERT_NO_FATAL_FAILURE(raiseDescriptorLimit());
  start(kRecord);
  const std::string cookie = signIn("127.0.0.50");
  ASSERT_FALSE(cookie.empty());
  // 520 addresses, one connection each with half a request line, put back whenever closed:
  // the cap is always full and room is made all the time.
  std::vector<std::string> hosts = hostRange("127.0.3.", 1, 254);
  for (const std::string& more : hostRange("127.0.4.", 1, 254)) hosts.push_back(more);
  for (const std::string& more : hostRange("127.0.5.", 1, 12)) hosts.push_back(more);
  Crowd crowd(config.port, hosts, 1, "GET /api/ses");
  crowd.keepUp();

  // A browser's new connections, sending at once or a moment after connecting (a connection
  // opened ahead of need).
  int served = 0;
  constexpr int kFresh = 48;
  for (int i = 0; i < kFresh; ++i) {
    RawHttpClient browser(config.port, "127.0.0.50");
    if (i % 2) std::this_thread::sleep_for(100ms);
    browser.send("GET /api/status HTTP/1.1\r\n" + kHost + cookie + "\r\n");
    const std::string reply = statusLine(browser.readResponse(3000));
    EXPECT_EQ(reply, "HTTP/1.1 200 OK") << "request " << i << (i % 2 ? ", sent 0.1 s after connecting" : "");
    served += reply == "HTTP/1.1 200 OK";
    std::this_thread::sleep_for(250ms);
  }
  crowd.stop();
  EXPECT_EQ(served, kFresh);
  EXPECT_GT(crowd.reopened(), 100) << "room was made all the time";
  // Connections closed to make room are reset, so they leave no TIME_WAIT entries behind.
  EXPECT_LT(testkit::serverTimeWaits(config.port), 50);
}

}  // namespace
}  // namespace selvane::net
