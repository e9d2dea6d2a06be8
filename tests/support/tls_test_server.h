#pragma once
// A scripted HTTPS server on 127.0.0.1 for tests of the online services. It listens on an
// ephemeral port from construction to destruction, answers each path with the response
// scripted for it (404 otherwise) and records every request it handled.
//
//   LoopbackHttps https;                                   // test CA, trust, server
//   https.server.route("/index.json", TestResponse::text("{}"));
//   fetch(https.server.url("/index.json"));
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/test_pki.h"

namespace selvane::testkit {

struct TestRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // after "?", empty when none
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  // First header of that name (ASCII case ignored); empty when absent.
  std::string header(std::string_view name) const;
};

struct TestResponse {
  // How the body travels.
  enum class Framing {
    Length,     // Content-Length = body size
    Chunked,    // chunked transfer coding, no Content-Length
    Truncated,  // Content-Length = announcedLength, only body is sent, then the connection ends
  };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers
  std::string contentType = "application/octet-stream";
  std::string body;
  Framing framing = Framing::Length;
  std::uint64_t announcedLength = 0;  // Truncated only
  // A streamed (chunked) body: called for one block after another until it returns false
  // or the client goes away. Replaces body when set.
  std::function<bool(std::string& block)> stream;

  static TestResponse text(std::string body, int status = 200);
  static TestResponse bytes(std::string body, Framing framing = Framing::Length);
  static TestResponse redirect(int status, std::string location);
  static TestResponse noBody(int status);
};

class TlsTestServer {
 public:
  using Handler = std::function<TestResponse(const TestRequest&)>;

  // Starts serving with the given certificate on 127.0.0.1, on an ephemeral port or on the
  // given one (a fixed port such as 443 is for a private network only, see private_network.h);
  // throws when it cannot.
  explicit TlsTestServer(const TestCredential& credential, std::uint16_t fixedPort = 0);
  ~TlsTestServer();  // stops the server and joins its thread
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  std::uint16_t port() const;
  // "https://127.0.0.1:" + port + pathAndQuery
  std::string url(const std::string& pathAndQuery) const;
  // "https://" + host + ":" + port + pathAndQuery (the host name is only written, the server
  // always listens on 127.0.0.1)
  std::string url(const std::string& host, const std::string& pathAndQuery) const;

  // Scripts a path (exact match, any method). Routes may change while the server runs.
  void route(const std::string& path, Handler handler);
  void route(const std::string& path, TestResponse response);

  std::vector<TestRequest> requests() const;
  std::size_t requestCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The usual set-up: a fresh test CA trusted for the scope, and a server whose certificate
// names "localhost" and 127.0.0.1.
struct LoopbackHttps {
  LoopbackHttps();
  TestCertificateAuthority ca;
  ScopedTrust trust;
  TlsTestServer server;
};

}  // namespace selvane::testkit
