/*
 * Wraps POSIX socket calls for IPv4 TCP servers and loopback clients, where a SocketHandle is a
 * plain descriptor and kInvalidSocket is -1. Time-outs set with SO_RCVTIMEO or SO_SNDTIMEO make
 * blocking accept, recv and send return with EAGAIN. acceptConnection and receiveSome report that
 * as a time-out, so a server loop can check for a stop, and shutdown wakes such blocked calls.
 * Every socket created here is close-on-exec.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace selvane::platform {

namespace {

// Splits milliseconds into seconds and microseconds; for example, 2500 becomes 2 s and 500000 µs.
timeval toTimeval(int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return tv;
}

bool setTimeout(SocketHandle s, int option, int ms) {
  timeval tv = toTimeval(ms);
  return ::setsockopt(s, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

}  // namespace

void ignoreBrokenPipe() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

SocketHandle openTcpListener(std::uint16_t port, bool anyInterface, int backlog,
                             int acceptTimeoutMs, ListenStep& failedStep, int& errorNumber) {
  failedStep = ListenStep::none;
  errorNumber = 0;
  SocketHandle s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    failedStep = ListenStep::create;
    errorNumber = errno;
    return kInvalidSocket;
  }
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // On a listening socket the receive time-out also bounds each blocking accept. A value of 0 or
  // less leaves accept waiting indefinitely.
  if (acceptTimeoutMs > 0) setTimeout(s, SO_RCVTIMEO, acceptTimeoutMs);

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // INADDR_LOOPBACK makes the listener reachable only from this machine.
  addr.sin_addr.s_addr = htonl(anyInterface ? INADDR_ANY : INADDR_LOOPBACK);
  // Each failure path closes the socket before returning, so no descriptor is left open.
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    failedStep = ListenStep::bind;
    errorNumber = errno;
    ::close(s);
    return kInvalidSocket;
  }
  if (::listen(s, backlog) != 0) {
    failedStep = ListenStep::listen;
    errorNumber = errno;
    ::close(s);
    return kInvalidSocket;
  }
  return s;
}

bool localPort(SocketHandle s, std::uint16_t& port) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  // Fails for a socket that is not bound to an IPv4 address.
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET)
    return false;
  port = ntohs(addr.sin_port);
  return true;
}

std::string localAddress(SocketHandle s) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  char text[INET_ADDRSTRLEN] = {};
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET ||
      ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text) == nullptr)
    return {};
  return text;
}

SocketHandle acceptConnection(SocketHandle listener, bool& timedOut) {
  // The peer's address is not collected.
  SocketHandle c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  // EINTR and ECONNABORTED are grouped with time-outs, so the caller simply tries again. Any other
  // error counts as a failure.
  timedOut = c < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ||
                       errno == ECONNABORTED);
  return c < 0 ? kInvalidSocket : c;
}

bool enableAddressReuse(SocketHandle s) {
  int yes = 1;
  return setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0;
}

bool setReceiveTimeoutMs(SocketHandle s, int ms) { return setTimeout(s, SO_RCVTIMEO, ms); }
bool setSendTimeoutMs(SocketHandle s, int ms) { return setTimeout(s, SO_SNDTIMEO, ms); }

bool setNoDelay(SocketHandle s, bool on) {
  int v = on ? 1 : 0;
  return ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) == 0;
}

ReceiveResult receiveSome(SocketHandle s, char* buffer, std::size_t capacity, std::size_t& received) {
  received = 0;
  ssize_t n = ::recv(s, buffer, capacity, 0);
  if (n > 0) {
    received = static_cast<std::size_t>(n);
    return ReceiveResult::data;
  }
  if (n == 0) return ReceiveResult::closed;
  // EAGAIN or EWOULDBLOCK here means SO_RCVTIMEO expired.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return ReceiveResult::timedOut;
  return ReceiveResult::failed;
}

bool sendAll(SocketHandle s, const char* data, std::size_t size) {
  std::size_t sent = 0;
  while (sent < size) {
    // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE even if ignoreBrokenPipe was never
    // called. The loop covers partial sends.
    ssize_t n = ::send(s, data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // failure, send time-out or nothing sent
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void shutdownSocket(SocketHandle s) {
  // shutdown, unlike close, wakes threads blocked on the socket while the descriptor stays valid
  // until closeSocket.
  if (s != kInvalidSocket) ::shutdown(s, SHUT_RDWR);
}

void shutdownSend(SocketHandle s) {
  if (s != kInvalidSocket) ::shutdown(s, SHUT_WR);
}

void closeSocket(SocketHandle s) {
  if (s != kInvalidSocket) ::close(s);
}

SocketHandle connectLoopback(std::uint16_t port) {
  SocketHandle s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return kInvalidSocket;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(s);
    return kInvalidSocket;
  }
  return s;
}

}  // namespace selvane::platform
