/*
 * Tests the URL helpers that the HTTPS getter uses. isHttpsUrl checks the scheme. crackHttpsUrl
 * splits a URL into host, port and path or fails with an exact message. checkRedirectTarget
 * decides whether a Location value from a response may be followed from the current URL. Each
 * table row pairs an input with either the expected parts or the expected error, and each row's
 * accept-or-refuse outcome is asserted before its fields are compared.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/https_get.h"

namespace selvane::core {
namespace {

TEST(IsHttpsUrl, SchemePrefixIgnoringCase) {
  EXPECT_TRUE(isHttpsUrl("https://example.org"));
  EXPECT_TRUE(isHttpsUrl("HTTPS://EXAMPLE.ORG/x"));
  EXPECT_FALSE(isHttpsUrl("https://"));
  EXPECT_FALSE(isHttpsUrl("http://example.org/"));
  EXPECT_FALSE(isHttpsUrl(" https://example.org"));
  EXPECT_FALSE(isHttpsUrl(""));
}

// One crackHttpsUrl row. For rows that must fail, host and port are not compared.
struct CrackCase {
  std::string url;
  bool ok;
  std::string host;
  std::uint16_t port;
  std::string path;  // or the expected error when !ok
};

TEST(CrackHttpsUrl, Table) {
  // What the rows pin down. The host keeps its case, and brackets stay on an IPv6 literal. The
  // port is 443 when it is absent or empty ("host:"), and it must be 1 to 65535 in digits only. A
  // query with no path gets "/" put in front, and a fragment stays in the path. A user name and
  // password are refused. A host of 256 characters is too long. A path of 2048 characters (the
  // slash plus 2047) is too long.
  const CrackCase cases[] = {
      {"https://example.org", true, "example.org", 443, "/"},
      {"https://example.org/", true, "example.org", 443, "/"},
      {"https://Example.ORG:8443/a?b=1", true, "Example.ORG", 8443, "/a?b=1"},
      {"HTTPS://host/p/q.json#frag", true, "host", 443, "/p/q.json#frag"},
      {"https://host?x=1", true, "host", 443, "/?x=1"},
      {"https://host:/p", true, "host", 443, "/p"},
      {"https://[::1]:9000/x", true, "[::1]", 9000, "/x"},
      {"https://127.0.0.1:1/", true, "127.0.0.1", 1, "/"},
      {"", false, "", 0, "empty URL"},
      {"http://example.org/", false, "", 0, "refusing a non-https URL: \"http://example.org/\""},
      {"ftp://example.org/", false, "", 0, "refusing a non-https URL: \"ftp://example.org/\""},
      {"https:///path", false, "", 0, "URL has no host: \"https:///path\""},
      {"https://:443/", false, "", 0, "URL has no host: \"https://:443/\""},
      {"example.org/x", false, "", 0, "cannot parse URL \"example.org/x\": the URL has no scheme"},
      {"https://h:0/", false, "", 0, "cannot parse URL \"https://h:0/\": the port is not valid"},
      {"https://h:65536/", false, "", 0, "cannot parse URL \"https://h:65536/\": the port is not valid"},
      {"https://h:8x/", false, "", 0, "cannot parse URL \"https://h:8x/\": the port is not valid"},
      {"https://user:pw@h/", false, "", 0,
       "cannot parse URL \"https://user:pw@h/\": user names and passwords are not accepted"},
      {"https://a b/", false, "", 0, "cannot parse URL \"https://a b/\": the host name is not valid"},
      {"https://" + std::string(256, 'h') + "/", false, "", 0,
       "cannot parse URL \"https://" + std::string(256, 'h') + "/\": the host name is too long"},
      {"https://h/" + std::string(2047, 'p'), false, "", 0,
       "cannot parse URL \"https://h/" + std::string(2047, 'p') + "\": the path is too long"},
  };
  for (const CrackCase& c : cases) {
    UrlParts parts;
    std::string error;
    const bool ok = crackHttpsUrl(c.url, parts, error);
    // ASSERT on the outcome stops at the first row that is wrongly accepted or refused, printing
    // its URL and error.
    ASSERT_EQ(ok, c.ok) << c.url << ": " << error;
    if (ok) {
      EXPECT_EQ(parts.host, c.host) << c.url;
      EXPECT_EQ(parts.port, c.port) << c.url;
      EXPECT_EQ(parts.path, c.path) << c.url;
      // A successful crack must leave error empty.
      EXPECT_TRUE(error.empty());
    } else {
      EXPECT_EQ(error, c.path);
    }
  }
}

struct RedirectCase {
  const char* location;
  bool ok;
  const char* host;
  std::uint16_t port;
  const char* pathOrError;
};

TEST(CheckRedirectTarget, Table) {
  // The current URL has a mixed-case host and the default port, so the rows can show how case and
  // port are compared.
  const UrlParts current{"Repo.Example.org", 443, "/index.json"};
  // A target starting with "/" keeps the current host and port and takes the new path. An absolute
  // https target is accepted only when its host matches, ignoring case, and its port is 443; it
  // takes that URL's host spelling. Port 8443 on the same host is refused as cross-host, and the
  // message shows both hosts in lower case. "//" targets, bare relative names and other schemes
  // are refused as unsupported, and http as a downgrade.
  const RedirectCase cases[] = {
      {"/v2/index.json?x=1", true, "Repo.Example.org", 443, "/v2/index.json?x=1"},
      {"/", true, "Repo.Example.org", 443, "/"},
      {"https://REPO.example.ORG/moved", true, "REPO.example.ORG", 443, "/moved"},
      {"HTTPS://repo.example.org:443/x", true, "repo.example.org", 443, "/x"},
      {"https://repo.example.org:8443/x", false, "", 0,
       "refusing a cross-host redirect: \"repo.example.org\" -> \"repo.example.org\""},
      {"https://mirror.example.org/x", false, "", 0,
       "refusing a cross-host redirect: \"repo.example.org\" -> \"mirror.example.org\""},
      {"//repo.example.org/x", false, "", 0,
       "refusing a redirect to an unsupported target: \"//repo.example.org/x\""},
      {"http://repo.example.org/x", false, "", 0,
       "refusing a redirect from https to http: \"http://repo.example.org/x\""},
      {"HTTP://repo.example.org/x", false, "", 0,
       "refusing a redirect from https to http: \"HTTP://repo.example.org/x\""},
      {"index2.json", false, "", 0, "refusing a redirect to an unsupported target: \"index2.json\""},
      {"ftp://repo.example.org/x", false, "", 0,
       "refusing a redirect to an unsupported target: \"ftp://repo.example.org/x\""},
      {"", false, "", 0, "the server sent an empty redirect target"},
      {"https://", false, "", 0, "URL has no host: \"https://\""},
  };
  for (const RedirectCase& c : cases) {
    // next is pre-filled with "unset" values, so a passing row proves that every field was written
    // and nothing was left over.
    UrlParts next{"unset", 1, "unset"};
    std::string error;
    const bool ok = checkRedirectTarget(current, c.location, next, error);
    ASSERT_EQ(ok, c.ok) << c.location << ": " << error;
    if (ok) {
      EXPECT_EQ(next.host, c.host) << c.location;
      EXPECT_EQ(next.port, c.port) << c.location;
      EXPECT_EQ(next.path, c.pathOrError) << c.location;
    } else {
      EXPECT_EQ(error, c.pathOrError);
    }
  }
}

}  // namespace
}  // namespace selvane::core
