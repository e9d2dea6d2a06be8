#pragma once
// A blocking loopback TCP client for line-protocol tests and benchmarks.
#include <cstdint>
#include <string>

#include "platform/tcp_socket.h"

namespace selvane::testkit {

class LineClient {
 public:
  explicit LineClient(std::uint16_t port);
  ~LineClient();
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  bool connected() const { return socket_ != platform::kInvalidSocket; }
  bool send(const std::string& text);

  // Reads until `lines` line feeds have arrived (or the time is up, or the peer closed) and
  // returns the text up to and including the last of them.
  std::string readLines(int lines, int timeoutMs = 3000);
  // Reads until a line equal to `lastLine` has arrived; returns the text through it.
  std::string readThrough(const std::string& lastLine, int timeoutMs = 3000);
  // Everything that arrives within the time (nothing is expected, usually).
  std::string readFor(int ms);
  // True once the peer has closed the connection; data arriving first is kept.
  bool waitClosed(int timeoutMs = 3000);
  bool peerClosed() const { return closed_; }

  void shutdownSend();
  void close();

 private:
  // One receive of at most `ms`; false when the peer closed.
  bool receiveOnce(int ms);

  platform::SocketHandle socket_ = platform::kInvalidSocket;
  std::string pending_;
  bool closed_ = false;
};

}  // namespace selvane::testkit
