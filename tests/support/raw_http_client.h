#pragma once
// A blocking loopback HTTP client on a raw socket, for tests that speak to a server as a
// hostile or old client would: any bytes, pipelined requests, idle connections, any 127.x
// source address.
#include <chrono>
#include <cstddef>
#include <string>

namespace selvane::testkit {

class RawHttpClient {
 public:
  explicit RawHttpClient(int port, const char* from = "127.0.0.1");
  ~RawHttpClient();
  RawHttpClient(const RawHttpClient&) = delete;
  RawHttpClient& operator=(const RawHttpClient&) = delete;

  bool ok() const { return fd_ >= 0; }

  bool send(const std::string& text);

  // One response with a Content-Length body (head and body); empty when none came in time.
  std::string readResponse(int ms);
  // A response's head (through the empty line); what follows stays for readBytes.
  std::string readHead(int ms);
  // Exactly n more bytes; fewer when the time ran out or the server closed.
  std::string readBytes(std::size_t n, int ms);

  // Bytes that arrived within ms (dropped), stopping early when the server closes.
  std::size_t drainFor(int ms);

  // True when the server closed the connection within ms (whatever arrived first is dropped).
  bool closedWithin(int ms);

  // Bytes we sent that wait in the server's receive queue, not yet read by the server (from
  // the kernel's socket table); -1 when its end of the connection is not listed.
  long unreadByServer() const;

 private:
  using Clock = std::chrono::steady_clock;
  // One read before the deadline; false on time-out or when the peer closed.
  bool receive(Clock::time_point deadline);

  int fd_ = -1;
  int serverPort_ = 0;
  int localPort_ = 0;
  std::string pending_;
  bool closed_ = false;
};

// Connections on the server's side of `port` that wait out TIME_WAIT (closed by the server
// first), from the kernel's socket table.
long serverTimeWaits(int port);

// The status line of a response ("HTTP/1.1 200 OK").
std::string statusLine(const std::string& response);

// Signs in to the receiver's web server from the given address with the JSON body; the
// "Cookie: ..." header line (with its line end) for later requests, empty when refused.
std::string webSignInCookieLine(int port, const char* from, const std::string& loginJson);

}  // namespace selvane::testkit
