#pragma once
// A TLS server on 127.0.0.1 that answers every request with the same scripted bytes, sent as
// they stand: for replies no well-behaved HTTP server would produce (a broken status line,
// conflicting headers). It reads the request head, writes the reply and closes the connection.
#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/test_pki.h"

namespace selvane::testkit {

class RawTlsServer {
 public:
  // Starts serving with the given certificate; throws when it cannot.
  RawTlsServer(const TestCredential& credential, std::string reply);
  ~RawTlsServer();  // stops the server and joins its thread
  RawTlsServer(const RawTlsServer&) = delete;
  RawTlsServer& operator=(const RawTlsServer&) = delete;

  // "https://127.0.0.1:" + port + pathAndQuery
  std::string url(const std::string& pathAndQuery) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace selvane::testkit
