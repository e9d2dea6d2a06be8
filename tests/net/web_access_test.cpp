/*
 * Tests the address, Host-header and settings checks that decide whether web access may start.
 * isBindableAddress, isLoopbackAddress and isAllInterfacesAddress classify one table of texts.
 * isLoopbackHostHeader is checked against accepted and refused headers. validateWebAccess turns a
 * WebServerConfig into a WebAccessCheck. Refused settings yield a nonzero code and a message.
 * Accepted ones yield code 0 with bindHost, authRequired and reachableOffMachine filled in.
 */
#include "net/web_access.h"

#include <gtest/gtest.h>

namespace selvane::net {
namespace {

// A password record that validateWebAccess can read. It sits beside "garbage" (unreadable) and ""
// (no password) to separate the three password states in the cases below.
const std::string kRecord =
    "pbkdf2-sha256$10000$AAECAwQFBgcICQoLDA0ODw==$5RUHDgNTp9sBOWGYS4e6u57cz/Sq3/TQgaDP/8MW6L8=";

TEST(WebAddresses, ClassifiesTexts) {
  struct Case {
    const char* text;
    bool bindable, loopback, all;
  };
  const Case cases[] = {
      {"", true, false, true},          {"0.0.0.0", true, false, true},
      {"::", true, false, true},        {"localhost", true, true, false},
      {"::1", true, true, false},       {"127.1.2.3", true, true, false},
      {"192.168.1.20", true, false, false}, {"192.168.01.20", false, false, false},
      {"192.168.1.256", false, false, false}, {"192.168.1", false, false, false},
      {"192.168.1.2.", false, false, false},  {"127.0.0.1:8073", false, false, false},
      {"example.org", false, false, false},   {" 127.0.0.1", false, false, false},
      {"Localhost", false, false, false},     {"fe80::1", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isBindableAddress(c.text), c.bindable) << c.text;
    EXPECT_EQ(isLoopbackAddress(c.text), c.loopback) << c.text;
    EXPECT_EQ(isAllInterfacesAddress(c.text), c.all) << c.text;
  }
  // splitOnDots keeps empty pieces, so "a..b." gives four pieces: a, an empty one, b and an empty
  // one.
  EXPECT_EQ(splitOnDots("a..b.").size(), 4u);
}

TEST(WebAddresses, LoopbackHostHeaders) {
  // A port may follow the host, and IPv6 loopback is accepted only in brackets. An empty port
  // after the colon, text after the bracket, and names that only begin with a loopback name are
  // refused.
  for (const char* ok : {"127.0.0.1", "127.0.0.1:8073", "localhost", "localhost:1", "[::1]", "[::1]:8073"})
    EXPECT_TRUE(isLoopbackHostHeader(ok)) << ok;
  for (const char* bad : {"", "evil.example", "evil.example:8073", "localhost.evil.example",
                          "127.0.0.1.nip.io", "[::1]x", "localhost:", "192.168.1.2:8073"})
    EXPECT_FALSE(isLoopbackHostHeader(bad)) << bad;
}

// Builds an enabled config, so each case differs only in the fields it passes.
WebServerConfig config(const std::string& address, int port, const std::string& user,
                       const std::string& record) {
  WebServerConfig c;
  c.enabled = true;
  c.bindAddress = address;
  c.port = port;
  c.username = user;
  c.passwordRecord = record;
  return c;
}

TEST(ValidateWebAccess, EveryCode) {
  // Every other field here is invalid, yet code 1 is reported, so the switched-off check runs
  // before any other.
  WebServerConfig off = config("nonsense", 1, "", "bad");
  off.enabled = false;
  EXPECT_EQ(validateWebAccess(off).code, 1);
  EXPECT_EQ(validateWebAccess(off).message, "web access is switched off");

  const WebAccessCheck badAddress = validateWebAccess(config("host.lan", 80, "admin", ""));
  EXPECT_EQ(badAddress.code, 2);
  EXPECT_EQ(badAddress.message,
            "\"host.lan\" is not an address this can bind: use 127.0.0.1 for this machine only, "
            "0.0.0.0 for every network interface, or the literal address of one interface");

  // The port range is inclusive: 1023, 65536 and -5 give code 3, while 1024 and 65535 give code 0.
  EXPECT_EQ(validateWebAccess(config("127.0.0.1", 1023, "admin", "")).message,
            "port 1023 is outside the allowed range 1024-65535");
  EXPECT_EQ(validateWebAccess(config("127.0.0.1", 65536, "admin", "")).code, 3);
  EXPECT_EQ(validateWebAccess(config("127.0.0.1", -5, "admin", "")).code, 3);
  EXPECT_EQ(validateWebAccess(config("127.0.0.1", 1024, "admin", "")).code, 0);
  EXPECT_EQ(validateWebAccess(config("127.0.0.1", 65535, "admin", "")).code, 0);

  // The record is unreadable and the user is empty, but the empty user is what gets reported, so
  // that check comes before the record is read.
  EXPECT_EQ(validateWebAccess(config("127.0.0.1", 8073, "", "garbage")).message,
            "a password is set but the user name is empty");
  // "" is bindable and means every interface, so without a password it is refused like 0.0.0.0.
  EXPECT_EQ(validateWebAccess(config("", 8073, "admin", "")).message,
            "set a password before allowing access from other machines \xE2\x80\x94 binding 0.0.0.0 "
            "would let anyone on the network tune and listen through this receiver");
  // The record parser's own error text is carried inside the parentheses of the message.
  EXPECT_EQ(validateWebAccess(config("0.0.0.0", 8073, "admin", "garbage")).message,
            "the stored password cannot be read (password record: unrecognised algorithm label); "
            "set it again before turning web access on");
}

TEST(ValidateWebAccess, AcceptedSettingsAndTheirFlags) {
  struct Case {
    const char* address;
    std::string record;
    const char* host;
    bool auth, reachable;
  };
  const Case cases[] = {
      {"0.0.0.0", kRecord, "0.0.0.0", true, true},
      {"127.0.0.1", "", "127.0.0.1", false, false},
      {"127.0.0.1", kRecord, "127.0.0.1", true, false},
      {"localhost", "", "127.0.0.1", false, false},
      {"::1", "", "::1", false, false},
      {"", kRecord, "0.0.0.0", true, true},
  };
  for (const Case& c : cases) {
    const WebAccessCheck check = validateWebAccess(config(c.address, 8073, "admin", c.record));
    EXPECT_EQ(check.code, 0) << c.address;
    EXPECT_EQ(check.bindHost, c.host) << c.address;
    EXPECT_EQ(check.authRequired, c.auth) << c.address;
    EXPECT_EQ(check.reachableOffMachine, c.reachable) << c.address;
    EXPECT_EQ(check.message, "");
  }
}

}  // namespace
}  // namespace selvane::net
