// The HTTPS POST against a loopback TLS server.
#include <gtest/gtest.h>

#include <string>

#include "core/https_post.h"
#include "tests/support/tls_test_server.h"

namespace selvane::core {
namespace {

using testkit::LoopbackHttps;
using testkit::TestResponse;

// Only the user agent is set, so the first test can compare the User-Agent header with an exact
// string; every other setting keeps its HttpsPostSettings default.
HttpsPostSettings settings() {
  HttpsPostSettings s;
  s.userAgent = "selvane-test/1.0";
  return s;
}

TEST(HttpsPost, SendsTheBodyAndReturnsTheStatus) {
  LoopbackHttps https;
  https.server.route("/report", TestResponse::noBody(204));
  const std::string body = "{\"id\":\"0123\",\"v\":\"0.59.0\"}";
  // status starts at -1 and error at "stale", so the checks below show that a successful call
  // overwrites both: status becomes 204 and error is cleared rather than left as it was.
  int status = -1;
  std::string error = "stale";
  // httpsPostJson is expected to send the body byte for byte with Content-Type application/json,
  // as the recorded request below confirms.
  ASSERT_TRUE(httpsPostJson(https.server.url("/report"), body, settings(), status, error)) << error;
  EXPECT_EQ(status, 204);
  EXPECT_TRUE(error.empty());
  const auto requests = https.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, body);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), "selvane-test/1.0");
}

TEST(HttpsPost, DoesNotFollowRedirects) {
  LoopbackHttps https;
  // The 307 points at a second route that also answers. A request count of one after the call
  // shows the client reported the 307 itself and never contacted /elsewhere.
  https.server.route("/report", TestResponse::redirect(307, "/elsewhere"));
  https.server.route("/elsewhere", TestResponse::noBody(204));
  int status = 0;
  std::string error;
  ASSERT_TRUE(httpsPost(https.server.url("/report"), "application/json", "{}", settings(), status, error));
  EXPECT_EQ(status, 307);
  EXPECT_EQ(https.server.requestCount(), 1u);
}

TEST(HttpsPost, RefusesHttpAndUntrustedServers) {
  int status = 0;
  std::string error;
  // The http URL is refused before any connection is tried, and the error quotes the URL exactly
  // as it was given.
  EXPECT_FALSE(httpsPost("http://127.0.0.1:1/report", "application/json", "{}", settings(), status, error));
  EXPECT_EQ(error, "refusing a non-https URL: \"http://127.0.0.1:1/report\"");

  testkit::TestCertificateAuthority trusted, stranger("Unknown CA");
  testkit::ScopedTrust trust(trusted);
  testkit::TlsTestServer server(stranger.issue({"localhost"}, {"127.0.0.1"}));
  server.route("/report", TestResponse::noBody(204));
  EXPECT_FALSE(httpsPost(server.url("/report"), "application/json", "{}", settings(), status, error));
  // rfind at position 0 tests that the message starts with "cannot connect: " and leaves the rest
  // of the text open.
  EXPECT_EQ(error.rfind("cannot connect: ", 0), 0u) << error;
  // status is still 0 and the server recorded no request, so no HTTP request went out over the
  // refused connection.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace selvane::core
