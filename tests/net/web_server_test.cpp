// The web server over real loopback HTTP: lifecycle, headers, hooks, sign-in routes, Host check.
#include "net/web_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <stdexcept>

#include "net/web_server_impl.h"
#include "platform/tcp_socket.h"
#include "tests/support/child_process.h"

namespace selvane::net {
namespace {

// password "correct horse" (10000 rounds, so sign-ins stay quick)
const std::string kRecord =
    "pbkdf2-sha256$10000$AAECAwQFBgcICQoLDA0ODw==$5RUHDgNTp9sBOWGYS4e6u57cz/Sq3/TQgaDP/8MW6L8=";

// The server reads its clock from the atomic now, so a test moves time for the sign-in throttle by
// adding to now instead of sleeping; startServer binds the server and opens an httplib client on
// the chosen port.
class WebServerTest : public ::testing::Test {
 protected:
  // The lambda reads now on every call; now is declared before server, so it is initialised first
  // and the clock exists before the server is built.
  WebServerTest() : server([this] { return now.load(); }) {}

  // Enables the server with user admin; an empty record leaves no password set, which turns
  // sign-in off, as the tests below show.
  void startServer(const std::string& address, const std::string& record) {
    config.enabled = true;
    config.bindAddress = address;
    config.port = testkit::freeLoopbackPort();
    config.username = "admin";
    config.passwordRecord = record;
    std::string error;
    ASSERT_TRUE(server.start(config, error)) << error;
    client = std::make_unique<httplib::Client>("127.0.0.1", config.port);
  }

  httplib::Result login(const std::string& body, const std::string& type = "application/json") {
    return client->Post("/api/login", body, type.c_str());
  }

  std::atomic<std::int64_t> now{1'700'000'000};
  WebServer server;
  WebServerConfig config;
  std::unique_ptr<httplib::Client> client;
};

// Checks the four hardening headers, streaming the status so a failure shows which response it
// came from; Cache-Control must appear exactly once, not be added twice.
void expectSecurityHeaders(const httplib::Result& r) {
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << r->status;
  EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store") << r->status;
  EXPECT_EQ(r->get_header_value("Referrer-Policy"), "no-referrer") << r->status;
  EXPECT_EQ(r->get_header_value("X-Frame-Options"), "DENY") << r->status;
  EXPECT_EQ(r->get_header_value_count("Cache-Control"), 1u);
}

// A default config has enabled false, so start fails without binding; bindInfo holds code 1 for
// that refusal, unlike the 0 seen when the check passes and the bind fails.
TEST_F(WebServerTest, LifecycleAndProviders) {
  std::string error;
  WebServerConfig off;
  EXPECT_FALSE(server.start(off, error));
  EXPECT_EQ(error, "web access is switched off");
  EXPECT_FALSE(server.isRunning());
  EXPECT_EQ(server.bindInfo().code, 1);
  server.stop();  // harmless

  // With an empty record no sign-in is required, so the session route reports authenticated
  // without any cookie.
  startServer("127.0.0.1", "");
  EXPECT_TRUE(server.isRunning());
  EXPECT_EQ(server.boundPort(), config.port);
  // Providers can be replaced only while stopped: both setters answer false on a running server
  // and true once it is stopped.
  EXPECT_FALSE(server.setStatusProvider([] { return RadioStatus{}; }));
  EXPECT_FALSE(server.setSpectrumProvider([](SpectrumSnapshot&) { return false; }));
  auto r = client->Get("/api/session");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, R"({"authRequired":false,"authenticated":true,"reachableOffMachine":false})");

  server.stop();
  // A second stop is a no-op; boundPort then reads -1, and the client cannot connect, so the
  // Result is empty.
  server.stop();
  EXPECT_FALSE(server.isRunning());
  EXPECT_EQ(server.boundPort(), -1);
  EXPECT_TRUE(server.setStatusProvider([] { return RadioStatus{}; }));
  EXPECT_FALSE(client->Get("/api/session"));
}

// Binds the same port through the name localhost; the failure message shows the address after
// localhost was turned into 127.0.0.1.
TEST_F(WebServerTest, BindFailureNamesTheNormalisedHost) {
  startServer("127.0.0.1", "");
  WebServer second;
  WebServerConfig taken = config;
  taken.bindAddress = "localhost";
  std::string error;
  EXPECT_FALSE(second.start(taken, error));
  EXPECT_EQ(error, "could not bind 127.0.0.1:" + std::to_string(config.port) +
                       " \xE2\x80\x94 another program is probably already using that port");
  EXPECT_FALSE(second.isRunning());
  EXPECT_EQ(second.boundPort(), -1);
  EXPECT_EQ(second.bindInfo().code, 0);  // the check passed; the bind did not
}

// Routes added through impl() throw a std::exception and a plain int, to show that 500 answers get
// the same headers as 404, 413 and normal replies.
TEST_F(WebServerTest, SecurityHeadersOnEveryResponse) {
  startServer("127.0.0.1", kRecord);
  server.impl().addRoute("GET", "/throw", [](const WebRequest&, WebResponse&) {
    throw std::runtime_error("boom");
  });
  server.impl().addRoute("GET", "/throw-int", [](const WebRequest&, WebResponse&) { throw 7; });

  expectSecurityHeaders(client->Get("/api/session"));
  auto missing = client->Get("/no/such/page");
  expectSecurityHeaders(missing);
  EXPECT_EQ(missing->status, 404);
  // A login body of 9000 spaces is refused as too large with 413, and the headers are still set.
  auto large = login(std::string(9000, ' '));
  expectSecurityHeaders(large);
  EXPECT_EQ(large->status, 413);

  // stderr is captured around both throwing requests; each writes one line with method, path and
  // message, and a non-standard exception is logged and answered as unknown exception.
  testing::internal::CaptureStderr();
  auto thrown = client->Get("/throw");
  auto unknown = client->Get("/throw-int");
  const std::string log = testing::internal::GetCapturedStderr();
  expectSecurityHeaders(thrown);
  EXPECT_EQ(thrown->status, 500);
  EXPECT_EQ(thrown->body, R"({"error":"boom","path":"/throw"})");
  EXPECT_EQ(unknown->body, R"({"error":"unknown exception","path":"/throw-int"})");
  EXPECT_EQ(log,
            "selvane: web handler threw on GET /throw: boom\n"
            "selvane: web handler threw on GET /throw-int: unknown exception\n");

  // Only the page at the root gets the Content-Security-Policy and the HTML type; the stylesheet
  // gets no CSP header.
  auto page = client->Get("/");
  expectSecurityHeaders(page);
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"),
            "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
            "img-src 'self' data:; form-action 'none'; frame-ancestors 'none'; base-uri 'none'");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_FALSE(client->Get("/app.css")->has_header("Content-Security-Policy"));
}

// The steps run in order from one client address, so failures add up: only the five 401 answers
// count, and the 415 and 400 refusals before them do not, which is why the next attempt, with the
// right password, gets 429.
TEST_F(WebServerTest, SignInMatrix) {
  startServer("127.0.0.1", kRecord);
  auto status = client->Get("/api/status");
  EXPECT_EQ(status->status, 401);
  EXPECT_EQ(status->body, R"({"error":"sign in first"})");

  struct Step {
    std::string body, type;
    int status;
    std::string reply;
  };
  const std::string wrong = R"({"username":"admin","password":"nope"})";
  // Content types are matched case-sensitively, but a parameter after the media type, such as
  // charset, is accepted.
  const Step steps[] = {
      {wrong, "text/plain", 415, R"({"error":"expected a JSON body"})"},
      {wrong, "Application/JSON", 415, R"({"error":"expected a JSON body"})"},
      {"", "application/json", 400, R"({"error":"malformed request"})"},
      {"[1]", "application/json", 400, R"({"error":"malformed request"})"},
      {R"({"username":5})", "application/json", 400, R"({"error":"malformed request"})"},
      {"{}", "application/json", 401, R"({"error":"wrong user name or password"})"},
      {wrong, "application/json; charset=utf-8", 401, R"({"error":"wrong user name or password"})"},
      {wrong, "application/json", 401, R"({"error":"wrong user name or password"})"},
      {R"({"username":"root","password":"correct horse"})", "application/json", 401,
       R"({"error":"wrong user name or password"})"},
      {wrong, "application/json", 401, R"({"error":"wrong user name or password"})"},
      // five failures counted: blocked, right or wrong, content type still checked first
      {R"({"username":"admin","password":"correct horse"})", "application/json", 429,
       R"({"error":"too many failed sign-in attempts; try again later"})"},
      {wrong, "text/plain", 415, R"({"error":"expected a JSON body"})"},
  };
  for (const Step& s : steps) {
    auto r = login(s.body, s.type);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, s.status) << s.body << " " << s.type;
    EXPECT_EQ(r->body, s.reply) << s.body << " " << s.type;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  }
  // All five failures happened at the start time, so the block lasts 300 seconds from there: 100
  // seconds later Retry-After is 300 - 100 = 200, and after another 200 the right password gets
  // through.
  now += 100;
  auto blocked = login(R"({"username":"admin","password":"correct horse"})");
  EXPECT_EQ(blocked->status, 429);
  EXPECT_EQ(blocked->get_header_value("Retry-After"), "200");
  now += 200;
  auto good = login(R"({"username":"admin","password":"correct horse"})");
  ASSERT_EQ(good->status, 200);
  EXPECT_EQ(good->body, R"({"ok":true})");
  const std::string cookie = good->get_header_value("Set-Cookie");
  // The cookie is the name and '=' (15 characters), a 43-character token, then fixed attributes
  // with no Max-Age.
  ASSERT_EQ(cookie.size(), std::string("orbalt_session=").size() + 43 +
                               std::string("; Path=/; HttpOnly; SameSite=Strict").size());
  EXPECT_EQ(cookie.rfind("orbalt_session=", 0), 0u);
  EXPECT_EQ(cookie.substr(15 + 43), "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(server.impl().throttle.recordCount(), 0u);  // a good sign-in forgets the address
  EXPECT_EQ(server.sessionCount(), 1u);

  // The token is sent after another cookie, so the server has to pick its own cookie out of the
  // header.
  const std::string token = cookie.substr(15, 43);
  const httplib::Headers withCookie = {{"Cookie", "theme=dark; orbalt_session=" + token}};
  auto session = client->Get("/api/session", withCookie);
  EXPECT_EQ(session->body, R"({"authRequired":true,"authenticated":true,"reachableOffMachine":false})");
  EXPECT_EQ(client->Get("/api/status", withCookie)->status, 200);  // past the session check

  // Logout revokes the session and clears the cookie with Max-Age=0, after which the status route
  // answers 401; logout without a cookie still answers 200 and sends the clearing cookie.
  auto out = client->Post("/api/logout", withCookie, "", "text/plain");
  EXPECT_EQ(out->status, 200);
  EXPECT_EQ(out->body, R"({"ok":true})");
  EXPECT_EQ(out->get_header_value("Set-Cookie"),
            "orbalt_session=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
  EXPECT_EQ(client->Get("/api/status", withCookie)->status, 401);
  auto anonymousOut = client->Post("/api/logout", "", "text/plain");
  EXPECT_EQ(anonymousOut->status, 200);
  EXPECT_EQ(anonymousOut->get_header_value("Set-Cookie"),
            "orbalt_session=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
}

// Without a password, sign-in is refused with 409 and protected routes are open; after a restart
// with a record, calling start on the running server drops every session.
TEST_F(WebServerTest, NoPasswordSetAnswers409AndSessionsEndOnRestart) {
  startServer("127.0.0.1", "");
  auto r = login(R"({"username":"admin","password":"whatever1"})");
  EXPECT_EQ(r->status, 409);
  EXPECT_EQ(r->body, R"({"error":"no password is set on this receiver"})");
  EXPECT_EQ(client->Get("/api/status")->status, 200);  // no sign-in needed

  server.stop();
  startServer("127.0.0.1", kRecord);
  auto good = login(R"({"username":"admin","password":"correct horse"})");
  ASSERT_EQ(good->status, 200);
  // The first 58 characters are the name, '=' and the token (15 + 43), with the attributes cut
  // off, as a browser would send it.
  const httplib::Headers withCookie = {{"Cookie", good->get_header_value("Set-Cookie").substr(0, 58)}};
  EXPECT_EQ(client->Get("/api/status", withCookie)->status, 200);
  std::string error;
  ASSERT_TRUE(server.start(config, error)) << error;  // restart signs everybody out
  EXPECT_EQ(server.sessionCount(), 0u);
  EXPECT_EQ(client->Get("/api/status", withCookie)->status, 401);
}

// With no password, a request is answered only if its Host names this machine (a loopback name or
// address, with or without the port); any other Host gets 403 with the security headers.
TEST_F(WebServerTest, HostCheckRefusesRebindingWithoutSignIn) {
  startServer("127.0.0.1", "");
  const std::string port = std::to_string(config.port);
  for (const std::string& host : std::vector<std::string>{"127.0.0.1:" + port, "localhost:" + port, "localhost", "[::1]:" + port}) {
    auto r = client->Get("/api/session", {{"Host", host}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << host;
  }
  // 127.0.0.1.evil.example shows that a Host which merely starts with a loopback address is
  // refused.
  for (const std::string& host : std::vector<std::string>{"evil.example:" + port, "evil.example", "127.0.0.1.evil.example"}) {
    auto r = client->Get("/", {{"Host", host}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403) << host;
    EXPECT_EQ(r->body, R"({"error":"this receiver answers only to addresses of this machine"})");
    expectSecurityHeaders(r);
  }
  // With sign-in required the session itself protects the receiver.
  server.stop();
  startServer("127.0.0.1", kRecord);
  EXPECT_EQ(client->Get("/api/session", {{"Host", "receiver.lan"}})->status, 200);
}

// The name must match exactly, case included, with nothing between it and '='; the value runs to
// the next ';' and keeps inner and trailing spaces, while empty parts and spaces before a name are
// skipped.
TEST(CookieValue, FindsTheNamedCookie) {
  struct Case {
    const char* header;
    const char* value;
  };
  const Case cases[] = {
      {"", ""},
      {"orbalt_session=abc", "abc"},
      {"theme=dark; orbalt_session=abc", "abc"},
      {"orbalt_session", ""},
      {"flag; orbalt_session=abc", ""},  // "flag; orbalt_session" is one key
      {"orbalt_session =abc", ""},
      {";; ;orbalt_session=abc;x=1", "abc"},
      {"a=1;;  ; orbalt_session=a b ;", "a b "},
      {"Orbalt_session=abc", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cookieValue(c.header, "orbalt_session"), c.value) << c.header;
}

// The shortcut taken before the regex never changes what a route takes or its groups.
TEST(RouteMatch, AgreesWithTheRegexOnEveryPath) {
  // The patterns cover plain literals, capture groups, regex operators, an empty pattern, an
  // escaped slash and anchors; the paths include near misses such as one wrong character, a
  // trailing slash and a change of case.
  const char* const patterns[] = {"/", "/app.css", "/api/status", R"(/api/image/(\d+))",
                                  R"(/api/tile/(\d+)/(\d+)/(\d+))", "/ab*c", "/x?", "/a+b",
                                  "/a|/b", "/v{2}", "", R"(\/api)", "^/api$"};
  const char* const paths[] = {"/", "", "/app.css", "/appXcss", "/app.cs", "/api/status",
                               "/api/status/", "/api/image/12", "/api/image/", "/api/image/1x",
                               "/api/tile/1/2/3", "/api/tile/1/2", "/ac", "/abbc", "/",
                               "/x", "/aab", "/b", "/vv", "/api", "/API/status"};
  for (const char* pattern : patterns) {
    const WebRoute route = makeWebRoute("GET", pattern, nullptr);
    for (const char* path : paths) {
      std::smatch expected;
      const std::string p = path;
      // regex_match succeeds only when the whole path matches, and expected holds the full match
      // first and then each group, so matchWebRoute must fill matches in the same layout.
      const bool taken = std::regex_match(p, expected, std::regex(pattern));
      std::vector<std::string> matches;
      ASSERT_EQ(matchWebRoute(route, p, matches), taken) << pattern << " on " << path;
      if (taken) {
        EXPECT_EQ(matches, std::vector<std::string>(expected.begin(), expected.end()));
      }
    }
  }
}

// Requests go in with centerHz 1 to 65; the queue keeps 64, so the one with 1 is dropped, and
// taking empties the queue.
TEST(ControlQueue, KeepsTheNewest64InOrder) {
  WebServer server;
  for (int i = 1; i <= 65; ++i) {
    ControlRequest request;
    request.centerHz = i;
    server.impl().queueControlRequest(request);
  }
  const auto taken = server.takeControlRequests();
  ASSERT_EQ(taken.size(), 64u);
  EXPECT_EQ(*taken.front().centerHz, 2);
  EXPECT_EQ(*taken.back().centerHz, 65);
  EXPECT_TRUE(server.takeControlRequests().empty());
}

// No address may start with 127. or appear twice; an empty list passes.
TEST(LocalAddresses, LeaveOutLoopbackAndRepeats) {
  const auto addresses = localIpv4Addresses();
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    EXPECT_NE(addresses[i].rfind("127.", 0), 0u);
    for (std::size_t j = i + 1; j < addresses.size(); ++j) EXPECT_NE(addresses[i], addresses[j]);
  }
}

}  // namespace
}  // namespace selvane::net

namespace selvane::net {
namespace {

// The header promises 100000000 bytes but only one is sent, so a server that waited for the body
// would stall until its read time-out.
TEST_F(WebServerTest, OversizeBodyIsRefusedBeforeItArrives) {
  startServer("127.0.0.1", "");
  platform::SocketHandle s = platform::connectLoopback(static_cast<std::uint16_t>(config.port));
  ASSERT_NE(s, platform::kInvalidSocket);
  // 30 s is longer than the server's read time-out, so the receive ends early only if the server
  // replies or closes.
  platform::setReceiveTimeoutMs(s, 30000);
  ASSERT_TRUE(platform::sendAll(s,
                                "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: application/json\r\nContent-Length: 100000000\r\n\r\n{"));
  const auto begun = std::chrono::steady_clock::now();
  std::string reply;
  char buffer[4096];
  std::size_t got = 0;
  // Reads until the blank line that ends the reply headers, or until receiveSome reports anything
  // but data, such as a time-out or a close.
  while (reply.find("\r\n\r\n") == std::string::npos &&
         platform::receiveSome(s, buffer, sizeof buffer, got) == platform::ReceiveResult::data)
    reply.append(buffer, got);
  platform::closeSocket(s);
  EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply;
  // Not after the 10 s read time-out: the server did not wait for the 100 MB.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(8));
}

}  // namespace
}  // namespace selvane::net
