// The GET engine against a real TLS server on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "core/https_get.h"
#include "tests/support/raw_tls_server.h"
#include "tests/support/tls_test_server.h"

namespace selvane::core {
namespace {

using testkit::LoopbackHttps;
using testkit::TestResponse;
using Framing = testkit::TestResponse::Framing;

// Deterministic bytes from (i x 131 + 17) mod 256, so any reordering or lost block shows up in the
// comparison.
std::string patterned(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 17) & 0xFF);
  return s;
}

// Collects what the engine hands over.
struct Collector {
  // Everything the sink received, in order, to compare with what the server sent.
  std::string body;
  std::size_t blocks = 0;
  std::size_t largestBlock = 0;
  // The returned sink captures this, so the Collector must outlive the call; it accepts every
  // block by returning true.
  DownloadSink sink() {
    return [this](const std::uint8_t* data, std::uint64_t n) {
      body.append(reinterpret_cast<const char*>(data), n);
      ++blocks;
      largestBlock = std::max<std::size_t>(largestBlock, n);
      return true;
    };
  }
};

class HttpsGetTest : public ::testing::Test {
 protected:
  // Clears error first and passes the fixture's progress and cancel flags so tests can inspect or
  // raise them; the default limit is kCatalogueMaxBytes.
  bool get(const std::string& url, std::uint64_t maxBytes = kCatalogueMaxBytes) {
    error.clear();
    return httpsGet(url, maxBytes, got.sink(), &progress, &cancel, error);
  }

  LoopbackHttps https;
  Collector got;
  // Starts at -1 so a test can tell whether the engine ever reported progress.
  std::atomic<float> progress{-1.0f};
  std::atomic<bool> cancel{false};
  std::string error;
};

// 300000 bytes must arrive whole, in blocks of at most 65536 bytes, with progress ending at 1.0.
TEST_F(HttpsGetTest, FetchesABodyInBoundedBlocksAndSendsTheUserAgent) {
  const std::string body = patterned(300000);
  https.server.route("/a", TestResponse::bytes(body));
  ASSERT_TRUE(get(https.server.url("/a?b=1"))) << error;
  EXPECT_EQ(got.body, body);
  EXPECT_LE(got.largestBlock, 65536u);
  EXPECT_FLOAT_EQ(progress.load(), 1.0f);

  const auto requests = https.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/a");
  EXPECT_EQ(requests[0].query, "b=1");
  EXPECT_EQ(requests[0].header("User-Agent"), "selvane-plugin-repo/1.0");
  EXPECT_EQ(requests[0].header("Accept-Encoding"), "") << "bodies are never decoded";
}

TEST_F(HttpsGetTest, UrlWithoutPathRequestsTheRoot) {
  https.server.route("/", TestResponse::text("root"));
  // A URL with no path must still request "/"; the second call names the host as localhost instead
  // of the address.
  ASSERT_TRUE(get(https.server.url(""))) << error;
  EXPECT_EQ(got.body, "root");
  EXPECT_TRUE(get(https.server.url("localhost", ""))) << error;
}

TEST_F(HttpsGetTest, StatusOtherThan200Fails) {
  // Only 200 succeeds: 204 is sent with no body, and 206 and the error codes carry a small text
  // body.
  for (int status : {204, 206, 404, 500}) {
    https.server.route("/s", status == 204 ? TestResponse::noBody(status) : TestResponse::text("x", status));
    EXPECT_FALSE(get(https.server.url("/s")));
    EXPECT_EQ(error, "the server returned HTTP " + std::to_string(status));
  }
  EXPECT_TRUE(got.body.empty());
}

TEST_F(HttpsGetTest, RedirectRules) {
  const std::string port = std::to_string(https.server.port());
  https.server.route("/final", TestResponse::text("arrived"));
  struct Case {
    std::string location;
    std::string error;  // empty: followed to /final
  };
  // A relative path and the same host in other letter case are followed; another port or the
  // loopback address count as cross-host, scheme-relative and bare relative targets are
  // unsupported, and a step down to http is refused.
  const Case cases[] = {
      {"/final", ""},
      {"https://LOCALHOST:" + port + "/final", ""},
      {"https://localhost:" + std::to_string(https.server.port() == 1 ? 2 : 1) + "/final",
       "refusing a cross-host redirect: \"localhost\" -> \"localhost\""},
      {"https://127.0.0.1:" + port + "/final",
       "refusing a cross-host redirect: \"localhost\" -> \"127.0.0.1\""},
      {"//localhost:" + port + "/final",
       "refusing a redirect to an unsupported target: \"//localhost:" + port + "/final\""},
      {"http://localhost:" + port + "/final",
       "refusing a redirect from https to http: \"http://localhost:" + port + "/final\""},
      {"final", "refusing a redirect to an unsupported target: \"final\""},
  };
  // Every case is checked under each of the three redirect codes.
  for (int status : {301, 302, 307}) {
    for (const Case& c : cases) {
      https.server.route("/start", TestResponse::redirect(status, c.location));
      // Resets the collected body so each case starts empty.
      got = Collector{};
      const bool ok = get(https.server.url("localhost", "/start"));
      if (c.error.empty()) {
        EXPECT_TRUE(ok) << status << " " << c.location << ": " << error;
        EXPECT_EQ(got.body, "arrived");
      } else {
        EXPECT_FALSE(ok) << status << " " << c.location;
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(got.body.empty());
      }
    }
  }
}

TEST_F(HttpsGetTest, RedirectWithoutLocationFails) {
  // 304 and 399 are treated as redirects too, and without a Location header they fail.
  for (int status : {302, 304, 399}) {
    https.server.route("/r", TestResponse::noBody(status));
    EXPECT_FALSE(get(https.server.url("/r")));
    EXPECT_EQ(error, "the server sent a redirect with no Location header") << status;
  }
}

TEST_F(HttpsGetTest, FollowsFourRedirectsAndRefusesTheFifth) {
  // /hop/N redirects to /hop/N+1; the chain ends at /end.
  for (int i = 0; i < 5; ++i)
    https.server.route("/hop/" + std::to_string(i),
                       TestResponse::redirect(302, "/hop/" + std::to_string(i + 1)));
  // Overriding /hop/3 ends the chain after four redirects: /hop/0 to /hop/3 and then /end make
  // five requests.
  https.server.route("/hop/3", TestResponse::redirect(302, "/end"));
  https.server.route("/end", TestResponse::text("end"));

  ASSERT_TRUE(get(https.server.url("/hop/0"))) << error;  // 0 -> 1 -> 2 -> 3 -> end
  EXPECT_EQ(got.body, "end");
  EXPECT_EQ(https.server.requestCount(), 5u);

  // Now /hop/3 leads to /hop/4, whose redirect would be the fifth; it is refused, so five requests
  // are made and the last is /hop/4.
  https.server.route("/hop/3", TestResponse::redirect(302, "/hop/4"));
  https.server.route("/hop/4", TestResponse::redirect(302, "/end"));
  const std::size_t before = https.server.requestCount();
  EXPECT_FALSE(get(https.server.url("/hop/0")));
  EXPECT_EQ(error, "too many redirects");
  EXPECT_EQ(https.server.requestCount() - before, 5u) << "the target of the fifth is never asked";
  EXPECT_EQ(https.server.requests().back().path, "/hop/4");

  // The fifth location is judged before the count: a bad one reports its own fault.
  https.server.route("/hop/4", TestResponse::redirect(302, "http://localhost/"));
  // A bad fifth location gets its own error, not "too many redirects".
  EXPECT_FALSE(get(https.server.url("/hop/0")));
  EXPECT_EQ(error, "refusing a redirect from https to http: \"http://localhost/\"");
}

TEST_F(HttpsGetTest, AnnouncedLengthAgainstTheLimit) {
  // 262144 bytes announced by length passes exactly; one byte more is refused from the announced
  // length before any body byte reaches the sink.
  const std::uint64_t limit = 262144;
  https.server.route("/exact", TestResponse::bytes(patterned(limit)));
  https.server.route("/over", TestResponse::bytes(patterned(limit + 1)));

  ASSERT_TRUE(get(https.server.url("/exact"), limit)) << error;
  EXPECT_EQ(got.body.size(), limit);

  got = Collector{};
  EXPECT_FALSE(get(https.server.url("/over"), limit));
  EXPECT_EQ(error, "refusing a 262145-byte download; the limit is 262144 bytes");
  EXPECT_EQ(got.blocks, 0u) << "refused before any body byte";
}

TEST_F(HttpsGetTest, UnannouncedLengthAgainstTheLimit) {
  const std::uint64_t limit = 262144;
  const std::string over = patterned(limit + 1);
  // Chunked framing announces no length, so the limit can only be checked as bytes arrive, and
  // progress stays at -1.
  https.server.route("/exact", TestResponse::bytes(over.substr(0, limit), Framing::Chunked));
  https.server.route("/over", TestResponse::bytes(over, Framing::Chunked));

  ASSERT_TRUE(get(https.server.url("/exact"), limit)) << error;
  EXPECT_EQ(got.body.size(), limit);
  EXPECT_FLOAT_EQ(progress.load(), -1.0f) << "no announced length, no progress";

  got = Collector{};
  EXPECT_FALSE(get(https.server.url("/over"), limit));
  EXPECT_EQ(error, "the download exceeded the 262144-byte limit and was aborted");
  EXPECT_LE(got.body.size(), limit) << "the block that crossed the limit never reaches the sink";
  // What did reach the sink is an exact prefix of the body.
  EXPECT_EQ(got.body, over.substr(0, got.body.size()));
}

TEST_F(HttpsGetTest, SinkRefusalStopsTheTransfer) {
  https.server.route("/big", TestResponse::bytes(patterned(500000)));
  std::size_t calls = 0;
  // The sink accepts the first block and refuses the second, so the transfer stops after exactly
  // two calls.
  const DownloadSink refuse = [&](const std::uint8_t*, std::uint64_t) { return ++calls < 2; };
  EXPECT_FALSE(httpsGet(https.server.url("/big"), kCatalogueMaxBytes, refuse, nullptr, nullptr, error));
  EXPECT_EQ(error, "cannot write the downloaded data");
  EXPECT_EQ(calls, 2u);

  // An exception thrown from the sink is reported the same way as a refusal.
  const DownloadSink throwing = [](const std::uint8_t*, std::uint64_t) -> bool { throw std::bad_alloc(); };
  EXPECT_FALSE(httpsGet(https.server.url("/big"), kCatalogueMaxBytes, throwing, nullptr, nullptr, error));
  EXPECT_EQ(error, "cannot write the downloaded data");
}

TEST_F(HttpsGetTest, BodyShorterThanAnnouncedFails) {
  // Announces 5000 bytes but sends 1000 and closes.
  TestResponse r = TestResponse::bytes(patterned(1000));
  r.framing = Framing::Truncated;
  r.announcedLength = 5000;
  https.server.route("/short", r);
  EXPECT_FALSE(get(https.server.url("/short")));
  EXPECT_EQ(error.rfind("the transfer failed: ", 0), 0u) << error;
}

TEST_F(HttpsGetTest, CancelBeforeTheRequestReachesNothing) {
  https.server.route("/a", TestResponse::text("a"));
  // With the flag already up, no connection reaches the server.
  cancel = true;
  EXPECT_FALSE(get(https.server.url("/a")));
  EXPECT_EQ(error, "cancelled");
  EXPECT_EQ(https.server.requestCount(), 0u);
  EXPECT_EQ(got.blocks, 0u);
}

TEST_F(HttpsGetTest, CancelDuringTheBody) {
  // An endless trickle: 8 KiB every 5 ms until the client goes away.
  TestResponse r;
  // The stream callback refills the block and returns true every time, so the body never ends by
  // itself.
  r.stream = [](std::string& block) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    block.assign(8192, 'z');
    return true;
  };
  https.server.route("/endless", r);
  std::size_t afterCancel = 0;
  // The first block raises the flag; any later call while it is up is counted and must never
  // happen.
  const DownloadSink sink = [&](const std::uint8_t*, std::uint64_t) {
    if (cancel.load()) ++afterCancel;
    cancel = true;  // raised by "the user" once data flows
    return true;
  };
  const auto start = std::chrono::steady_clock::now();
  // The 5-second bound below shows the endless body is cut off promptly.
  EXPECT_FALSE(httpsGet(https.server.url("/endless"), kInstallerMaxBytes, sink, nullptr, &cancel, error));
  EXPECT_EQ(error, "cancelled");
  EXPECT_EQ(afterCancel, 0u) << "no block reaches the sink once the flag is up";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(HttpsGetTest, CancelWhileTheServerStalls) {
  // One block, then nothing until the test ends: only the client's own wake-ups see the flag.
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto served = std::make_shared<std::atomic<int>>(0);
  TestResponse r;
  r.stream = [release, served](std::string& block) {
    // The first call sends 1000 bytes; later calls wait up to 1000 x 10 ms = 10 s unless released,
    // then end the body.
    if (served->fetch_add(1) == 0) {
      block.assign(1000, 'y');
      return true;
    }
    for (int i = 0; i < 1000 && !release->load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return false;
  };
  https.server.route("/stall", r);
  std::atomic<std::size_t> blocks{0};
  const DownloadSink sink = [&](const std::uint8_t*, std::uint64_t) {
    ++blocks;
    return true;
  };
  // Waits for the first block, then raises the flag 100 ms later while the server is stalled.
  std::thread user([&] {  // raises the flag a little after the first block
    while (blocks.load() == 0 && !cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(httpsGet(https.server.url("/stall"), kInstallerMaxBytes, sink, nullptr, &cancel, error));
  const auto took = std::chrono::steady_clock::now() - start;
  // Releases the server and raises the flag so the helper thread exits even if no block ever
  // arrived.
  release->store(true);
  cancel = true;
  user.join();
  EXPECT_EQ(error, "cancelled");
  EXPECT_EQ(blocks.load(), 1u);
  // Four seconds is well under the server's 10-second stall, so the flag must be seen while
  // waiting for data.
  EXPECT_LT(took, std::chrono::seconds(4)) << "the flag is seen while waiting for data";
}

TEST_F(HttpsGetTest, RefusesNonHttpsWithoutNetwork) {
  // A plain http URL is refused before any connection, so the server counts no request.
  EXPECT_FALSE(get("http://127.0.0.1:" + std::to_string(https.server.port()) + "/a"));
  EXPECT_EQ(error, "refusing a non-https URL: \"http://127.0.0.1:" +
                       std::to_string(https.server.port()) + "/a\"");
  EXPECT_EQ(https.server.requestCount(), 0u);
}

// Replies that break the protocol are the server's fault, never a set-up failure of ours.
TEST(HttpsMalformedReply, IsBlamedOnTheServer) {
  const std::string body = "0123456789";
  // Each reply is sent verbatim by RawTlsServer, bypassing the test server's own framing.
  const struct {
    const char* label;
    std::string reply;
  } cases[] = {
      {"status line of no known version", "HTXP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n" + body},
      {"unsupported version", "HTTP/7.1 200 OK\r\nContent-Length: 10\r\n\r\n" + body},
      {"oversized header line",
       "HTTP/1.1 200 OK\r\nX-Filler: " + std::string(300000, 'a') + "\r\nContent-Length: 10\r\n\r\n" + body},
      {"two different lengths",
       "HTTP/1.1 200 OK\r\nContent-Length: 10\r\ncontent-length: 4\r\n\r\n" + body},
  };
  testkit::TestCertificateAuthority ca;
  // ScopedTrust makes this authority trusted for the duration of the scope.
  testkit::ScopedTrust trust(ca);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The certificate names both localhost and the loopback address, so verification passes and
    // only the reply is at fault.
    testkit::RawTlsServer server(ca.issue({"localhost"}, {"127.0.0.1"}), c.reply);
    Collector got;
    std::string error;
    EXPECT_FALSE(httpsGet(server.url("/a"), 1024, got.sink(), nullptr, nullptr, error));
    EXPECT_EQ(error.rfind("the server sent a malformed reply: ", 0), 0u) << error;
    EXPECT_TRUE(got.body.empty());
  }

  // The same length twice is no conflict.
  testkit::RawTlsServer server(ca.issue({"localhost"}, {"127.0.0.1"}),
                               "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 10\r\n\r\n" + body);
  Collector got;
  std::string error;
  EXPECT_TRUE(httpsGet(server.url("/a"), 1024, got.sink(), nullptr, nullptr, error)) << error;
  EXPECT_EQ(got.body, body);
}

// Verification is always on: a server the trust store does not vouch for never sees a request.
TEST(HttpsVerification, UntrustedCertificateFails) {
  testkit::TestCertificateAuthority trusted;
  // A second authority that is never trusted issues the server's certificate.
  testkit::TestCertificateAuthority stranger("Unknown CA");
  testkit::ScopedTrust trust(trusted);
  testkit::TlsTestServer server(stranger.issue({"localhost"}, {"127.0.0.1"}));
  server.route("/a", TestResponse::text("a"));
  Collector got;
  std::string error;
  EXPECT_FALSE(httpsGet(server.url("/a"), 1024, got.sink(), nullptr, nullptr, error));
  // The handshake fails, so the server never sees a request.
  EXPECT_EQ(error.rfind("cannot connect: ", 0), 0u) << error;
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_TRUE(got.body.empty());
}

TEST(HttpsVerification, WrongHostNameFails) {
  testkit::TestCertificateAuthority ca;
  testkit::ScopedTrust trust(ca);
  // The certificate names only another host, so connecting by address must fail.
  testkit::TlsTestServer server(ca.issue({"other.invalid"}));
  server.route("/a", TestResponse::text("a"));
  Collector got;
  std::string error;
  EXPECT_FALSE(httpsGet(server.url("/a"), 1024, got.sink(), nullptr, nullptr, error));
  EXPECT_EQ(error.rfind("cannot connect: ", 0), 0u) << error;
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST(HttpsVerification, SameServerPassesWhenItsNameMatches) {
  testkit::TestCertificateAuthority ca;
  testkit::ScopedTrust trust(ca);
  testkit::TlsTestServer server(ca.issue({"localhost"}));
  server.route("/a", TestResponse::text("a"));
  Collector got;
  std::string error;
  // The certificate names only localhost, so the URL must use that host name to pass verification.
  EXPECT_TRUE(httpsGet(server.url("localhost", "/a"), 1024, got.sink(), nullptr, nullptr, error)) << error;
  EXPECT_EQ(got.body, "a");
}

}  // namespace
}  // namespace selvane::core
