/*
 * Talks raw HTTP over one TCP socket bound to a chosen 127.x source address. Incoming bytes
 * collect in pending_ through receive, one poll and one recv per call. Each reader takes its own
 * unit off the front and leaves the rest for the next call, so pipelined responses stay in order.
 * The kernel's /proc/net/tcp table gives what the socket cannot: bytes the server has not read,
 * and connections in TIME_WAIT.
 */
#include "tests/support/raw_http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>

namespace selvane::testkit {

// Binding to port 0 of the source address lets the kernel pick the local port. getsockname then
// records it so that unreadByServer can find this connection in the socket table. Any failure
// leaves fd_ at -1.
RawHttpClient::RawHttpClient(int port, const char* from) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  serverPort_ = port;
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (fd_ >= 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
    localPort_ = ntohs(bound.sin_port);
  timeval sendLimit{5, 0};  // a sender must not hang on a server that stopped reading
  if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
}

RawHttpClient::~RawHttpClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawHttpClient::send(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // MSG_NOSIGNAL makes a closed peer return an error instead of raising a SIGPIPE that would end
    // the test. The 5 s SO_SNDTIMEO likewise turns a stalled write into an error.
    const ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string RawHttpClient::readResponse(int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const std::size_t end = pending_.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::size_t length = 0;
      const std::size_t at = pending_.find("Content-Length: ");
      // Only a length inside the head counts; 16 is the size of "Content-Length: ". With the blank
      // line at index 40 and a length of 5, the response needs 49 bytes. Without the header the
      // body is taken as empty.
      if (at != std::string::npos && at < end) length = std::stoul(pending_.substr(at + 16));
      if (pending_.size() >= end + 4 + length) {
        std::string response = pending_.substr(0, end + 4 + length);
        pending_.erase(0, end + 4 + length);
        return response;
      }
    }
    if (!receive(deadline)) return {};
  }
}

std::string RawHttpClient::readHead(int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const std::size_t end = pending_.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::string head = pending_.substr(0, end + 4);
      pending_.erase(0, end + 4);
      return head;
    }
    if (!receive(deadline)) return {};
  }
}

std::string RawHttpClient::readBytes(std::size_t n, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (pending_.size() < n && receive(deadline)) {
  }
  std::string out = pending_.substr(0, n);
  pending_.erase(0, out.size());
  return out;
}

std::size_t RawHttpClient::drainFor(int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  std::size_t bytes = pending_.size();
  pending_.clear();
  // Counts bytes but keeps none: each chunk is cleared once it has been added.
  while (receive(deadline)) {
    bytes += pending_.size();
    pending_.clear();
  }
  return bytes;
}

bool RawHttpClient::closedWithin(int ms) {
  drainFor(ms);
  return closed_;
}

namespace {

int tableAddressPort(const std::string& address) {
  const std::size_t colon = address.find(':');
  // The port is the hex part after the colon, so "0100007F:1F90" gives 8080; the result is -1 when
  // there is no colon.
  return colon == std::string::npos ? -1 : static_cast<int>(std::stol(address.substr(colon + 1), nullptr, 16));
}

}  // namespace

long serverTimeWaits(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  long count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    if (!(fields >> slot >> local >> remote >> state)) continue;
    // Any socket on that local port in state 06 counts; the listening socket, in state 0A, does
    // not.
    count += tableAddressPort(local) == port && state == "06";  // TCP_TIME_WAIT
  }
  return count;
}

long RawHttpClient::unreadByServer() const {
  // Lines read "sl local rem st tx_queue:rx_queue ...", addresses as HEXIP:HEXPORT; the
  // server's end is the one whose local port is the server's and remote port is ours.
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    if (!(fields >> slot >> local >> remote >> state >> queues)) continue;
    if (tableAddressPort(local) != serverPort_ || tableAddressPort(remote) != localPort_) continue;
    const std::size_t colon = queues.find(':');
    if (colon == std::string::npos) return -1;
    // rx_queue, the hex after the colon, is what the kernel holds for the server's socket that the
    // server has not yet read.
    return std::stol(queues.substr(colon + 1), nullptr, 16);
  }
  return -1;
}

bool RawHttpClient::receive(Clock::time_point deadline) {
  if (closed_) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  pollfd p{fd_, POLLIN, 0};
  // A deadline of now still looks once, so that closedWithin(0) tells a closed socket.
  if (left < 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
  char buffer[16384];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  // End of stream and errors alike mark the connection closed, so every later read stops at once.
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  pending_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// Returns the text up to the first CRLF, or the whole text when there is none.
std::string statusLine(const std::string& response) { return response.substr(0, response.find("\r\n")); }

std::string webSignInCookieLine(int port, const char* from, const std::string& loginJson) {
  RawHttpClient c(port, from);
  c.send("POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(loginJson.size()) + "\r\n\r\n" + loginJson);
  const std::string reply = c.readResponse(5000);
  const std::size_t at = reply.find("Set-Cookie: ");
  if (at == std::string::npos) return {};
  // Only the first Set-Cookie header is used, and only its name=value part before the first ';'.
  return "Cookie: " + reply.substr(at + 12, reply.find(';', at) - at - 12) + "\r\n";
}

}  // namespace selvane::testkit
