/*
 * Table-driven checks of the update checker's rules. They cover which version strings parse and
 * how two versions order, and which installer URLs the host rule admits. They also cover which
 * service replies parse and what they yield, the refusals downloadUpdate makes before any
 * transfer, and the endpoint and request the check sends. Each table runs every case and names the
 * failing input in the message.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/update_check.h"
#include "tests/support/tls_test_server.h"

using namespace selvane::core;

// Accepted: one to four numeric components, optionally a '-' suffix of dot-separated letters and
// digits. Refused: five components, empty components or suffix parts, a ten-digit component, '+',
// a leading 'v' or '-', and an underscore.
TEST(UpdateVersion, SyntaxTable) {
  for (const char* ok : {"1", "1.2.3.4", "0.60.0-rc.1", "2.0-beta2", "000000001", "1-a.b.c"})
    EXPECT_TRUE(isValidUpdateVersion(ok)) << ok;
  for (const char* bad : {"", "1.2.3.4.5", "1..2", "1.0.", "1234567890", "1.0-", "1.0-rc.", "1.0+x", "v1.0",
                          "1.0-r_c", "-1", ".1"})
    EXPECT_FALSE(isValidUpdateVersion(bad)) << bad;
  EXPECT_FALSE(isValidUpdateVersion(std::string(65, '1')));
}

TEST(UpdateVersion, OrderTable) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"1.2", "1.2.0", 0},
      {"1.2.0-rc.1", "1.2.0", -1},
      {"0.60.0-beta.10", "0.60.0-beta.9", -1},
      {"1234567.0", "0.59.0", -1},  // a seven-digit component reads as nothing
      {"1000000.0", "999999.9", 1},
      {"0.59.0-rc.1", "0.59.0", -1},
      {"0.59.1-rc.1", "0.59.0", 1},
      {"1.0-rc", "1.0-rc.1", -1},
      {"2", "10", -1},
      {"1.0+b", "1.0-a", 1},
  };
  // Each pair is also checked reversed, so the ordering must be antisymmetric. Missing components
  // count as zero, a '-' suffix ranks below the plain release, and numeric parts compare by value
  // (2 below 10, beta.10 above beta.9).
  for (const Case& c : cases) {
    EXPECT_EQ(compareUpdateVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(compareUpdateVersions(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
  std::string suffix;
  // Splitting stops at the first non-numeric component, so x and 4 are dropped, and the text after
  // '-' becomes the suffix.
  EXPECT_EQ(splitUpdateVersion("1.2.x.4-rc", suffix), (std::vector<int>{1, 2}));
  EXPECT_EQ(suffix, "rc");
}

// Admitted: the exact domain or a dot-bounded subdomain, under a lowercase https scheme, with no
// port and no user part. The host match is case-sensitive, so Updates is refused, and evilupdates
// is refused for lacking the dot boundary.
TEST(UpdateHostRule, Table) {
  const std::string d = "updates.example.org";
  struct Case {
    std::string url;
    bool ok;
  } cases[] = {
      {"https://updates.example.org/setup.exe", true},
      {"https://cdn.updates.example.org/a/b", true},
      {"https://updates.example.org", true},
      {"https://evilupdates.example.org/x", false},
      {"https://Updates.example.org/x", false},
      {"https://updates.example.org:8443/x", false},
      {"HTTPS://updates.example.org/x", false},
      {"http://updates.example.org/x", false},
      {"https://user@updates.example.org/x", false},
      {"https://.updates.example.org/x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isUpdateHostAllowedFor(c.url, d), c.ok) << c.url;
  // An empty domain admits no URL at all.
  EXPECT_FALSE(isUpdateHostAllowedFor("https://x/", ""));
}

// A build without an update domain refuses every installer URL; the reply rules before that
// step are checked against it here.
TEST(UpdateReply, ParseRules) {
  UpdateInfo info;
  std::string error;
  const std::string digest(64, 'a');
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {"not json", "the update service returned something that is not JSON"},
      {"[1]", "the update service returned something that is not JSON"},
      {"{\"version\":\"\"}", "the update service named no version"},
      {"{}", "the update service named no version"},
      {"{\"version\":\"v1\"}", "refusing an update version that does not parse: \"v1\""},
      {"{\"version\":\"1.0\",\"sha256\":\"abc\"}", "the update service gave no usable checksum for 1.0"},
      {"{\"version\":\"0.59.0\"}", "the update service gave no usable checksum for 0.59.0"},
      {"{\"version\":7}", "the update service returned a malformed reply"},
  };
  for (const Case& c : cases) {
    // info is reused across cases, and every refusal must leave newer false.
    EXPECT_FALSE(parseUpdateReply(c.body, "0.59.0", info, error)) << c.body;
    EXPECT_EQ(error, c.error) << c.body;
    EXPECT_FALSE(info.newer);
  }
  // Only reachable when the build has no domain; the message then shows nothing between "on" and
  // the colon.
  if (updateServiceDomain().empty()) {
    EXPECT_FALSE(parseUpdateReply("{\"version\":\"1.0\",\"sha256\":\"" + digest + "\",\"url\":\"https://x/y\"}",
                                  "0.59.0", info, error));
    EXPECT_EQ(error, "refusing an update URL that is not on : \"https://x/y\"");
  }
}

TEST(UpdateReply, OfferNotesSizeAndCritical) {
  const std::string d = "updates.example.org";
  const std::string head = "{\"version\":\"0.60.0\",\"sha256\":\"" + std::string(64, 'F') +
                           "\",\"url\":\"https://dl.updates.example.org/setup.exe\"";
  UpdateInfo info;
  std::string error;
  // Of the five note entries only the 0.60.0 one and the critical 0.58 one are kept. The number 3
  // is dropped from the first entry's lines.
  ASSERT_TRUE(parseUpdateReplyFor(head + ",\"size\":5000000,\"notes\":[" +
                                      "{\"version\":\"0.60.0\",\"date\":\"May\",\"notes\":[\"a\",3,\"b\"]}," +
                                      "{\"notes\":[\"no version\"]},{\"version\":\"0.1\",\"notes\":[1,2]}," +
                                      "{\"version\":\"0.58\",\"critical\":true,\"notes\":[\"old fix\"]},7]}",
                                  "0.59.0", d, info, error))
      << error;
  EXPECT_TRUE(info.newer);
  EXPECT_TRUE(info.critical);  // any kept critical note counts, even about an older version
  EXPECT_EQ(info.size, 5000000u);
  EXPECT_EQ(info.sha256, std::string(64, 'F'));
  ASSERT_EQ(info.notes.size(), 2u);
  EXPECT_EQ(info.notes[0].lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(info.notes[0].date, "May");
  // A negative, exponent-form or quoted size is ignored, leaving size 0, and does not make the
  // reply fail.
  for (const char* size : {"-1", "5e6", "\"5000000\""}) {
    ASSERT_TRUE(parseUpdateReplyFor(head + ",\"size\":" + size + "}", "0.59.0", d, info, error)) << size;
    EXPECT_EQ(info.size, 0u) << size;
  }
  // Same version: valid but not newer, and never critical.
  const std::string same = "{\"version\":\"0.59.0\",\"sha256\":\"" + std::string(64, 'a') +
                           "\",\"url\":\"https://updates.example.org/s\",\"notes\":[{\"version\":\"0.59.0\","
                           "\"critical\":true,\"notes\":[\"x\"]}]}";
  // A reply naming the running version parses but is not newer, and its critical note is not
  // counted.
  ASSERT_TRUE(parseUpdateReplyFor(same, "0.59.0", d, info, error));
  EXPECT_FALSE(info.newer);
  EXPECT_FALSE(info.critical);
  // dl.updates.example.org is not under example.org.evil, so the URL is refused and the message
  // quotes both.
  EXPECT_FALSE(parseUpdateReplyFor(head + "}", "0.59.0", "example.org.evil", info, error));
  EXPECT_EQ(error, "refusing an update URL that is not on example.org.evil: \"https://dl.updates.example.org/setup.exe\"");
}

TEST(UpdateDownload, RefusesBeforeTouchingTheDisk) {
  UpdateInfo info;
  std::string path = "old", error;
  std::atomic<float> progress{0.7f};
  // An offer that is not newer is refused at once. The stale path is cleared and the progress
  // reset to 0, and a null progress or cancel pointer is accepted.
  EXPECT_FALSE(downloadUpdate(info, path, error, &progress, nullptr));
  EXPECT_EQ(error, "there is no update to download");
  EXPECT_EQ(path, "");
  EXPECT_EQ(progress.load(), 0.0f);
  info.newer = true;
  info.url = "https://x/y";
  info.version = "bad version";
  EXPECT_FALSE(downloadUpdate(info, path, error, nullptr, nullptr));
  EXPECT_EQ(error, "refusing an update version that does not parse: \"bad version\"");
  info.version = "1.0";
  EXPECT_FALSE(downloadUpdate(info, path, error, nullptr, nullptr));
  // Under this program's domain the URL is refused; the message ends at the domain and does not
  // quote the URL.
  EXPECT_EQ(error, "refusing an update URL that is not on " + updateServiceDomain());
}

TEST(UpdateCheck, EndpointAndRequest) {
  UpdateInfo info;
  std::string error;
  EXPECT_FALSE(checkForUpdate("", "0.59.0", "", info, error));
  EXPECT_EQ(error, "no update endpoint configured");

  setenv("ORBALT_UPDATE_URL", "https://h/api", 1);
  EXPECT_EQ(updateEndpoint(), "https://h/api");
  // The environment value is used up to 511 characters; the 512-character one is not returned.
  setenv("ORBALT_UPDATE_URL", std::string(512, 'x').c_str(), 1);
  EXPECT_NE(updateEndpoint(), std::string(512, 'x'));
  setenv("ORBALT_UPDATE_URL", std::string(511, 'x').c_str(), 1);
  EXPECT_EQ(updateEndpoint(), std::string(511, 'x'));
  unsetenv("ORBALT_UPDATE_URL");

  // The request carries the running version and nothing else; a JSON error body is reported.
  selvane::testkit::LoopbackHttps https;
  https.server.route("/api/update", selvane::testkit::TestResponse::text("{\"version\":\"\"}"));
  EXPECT_FALSE(checkForUpdate(https.server.url("/api/update"), "0.59.0", "", info, error));
  EXPECT_EQ(error, "the update service named no version");
  ASSERT_EQ(https.server.requestCount(), 1u);
  // The query carries only the running version, and the request sends no cookie.
  EXPECT_EQ(https.server.requests()[0].query, "v=0.59.0");
  EXPECT_EQ(https.server.requests()[0].header("Cookie"), "");

  https.server.route("/api/update", selvane::testkit::TestResponse::noBody(503));
  // A 503 with no body fails with some message. A non-empty channel is appended after the version,
  // as the second recorded request shows.
  EXPECT_FALSE(checkForUpdate(https.server.url("/api/update"), "0.59.0", "beta", info, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(https.server.requests()[1].query, "v=0.59.0&channel=beta");
}
