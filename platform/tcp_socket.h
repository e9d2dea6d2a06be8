#pragma once
// Thin TCP layer over POSIX sockets for the line servers: IPv4 listeners, accepted
// connections with time-outs, whole sends that never raise SIGPIPE, and wake-up by shutdown.
#include <cstddef>
#include <cstdint>
#include <string>

namespace selvane::platform {

using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;

// Ignores SIGPIPE for the whole process (once); a peer that vanishes mid-reply must cost
// only its own connection.
void ignoreBrokenPipe();

enum class ListenStep { none, create, bind, listen };

// Opens an IPv4 TCP listener on 0.0.0.0 (anyInterface) or 127.0.0.1. SO_REUSEADDR lets a
// restart rebind a port whose old connections linger; another live listener still keeps
// the port to itself. acceptTimeoutMs bounds each accept so a stop is noticed.
// On failure returns kInvalidSocket with the failed step and errno; the socket is closed.
SocketHandle openTcpListener(std::uint16_t port, bool anyInterface, int backlog,
                             int acceptTimeoutMs, ListenStep& failedStep, int& errorNumber);

// Port the socket is bound to; false when it cannot be read.
bool localPort(SocketHandle s, std::uint16_t& port);
// Dotted IPv4 address the socket is bound to; empty when it cannot be read.
std::string localAddress(SocketHandle s);

// Waits for one connection; kInvalidSocket on time-out, shutdown or failure. timedOut tells
// a plain time-out (or interruption) apart from a failure.
SocketHandle acceptConnection(SocketHandle listener, bool& timedOut);

// SO_REUSEADDR alone: a restart may rebind a port whose old connections linger, while a port
// another program listens on stays refused (no SO_REUSEPORT).
bool enableAddressReuse(SocketHandle s);

bool setReceiveTimeoutMs(SocketHandle s, int ms);
bool setSendTimeoutMs(SocketHandle s, int ms);
bool setNoDelay(SocketHandle s, bool on);

enum class ReceiveResult { data, closed, timedOut, failed };

// Receives up to capacity bytes. A time-out or an interrupted call reports timedOut.
ReceiveResult receiveSome(SocketHandle s, char* buffer, std::size_t capacity, std::size_t& received);

// Sends every byte; false when a send fails, times out or sends nothing.
bool sendAll(SocketHandle s, const char* data, std::size_t size);
inline bool sendAll(SocketHandle s, const std::string& text) {
  return sendAll(s, text.data(), text.size());
}

// Shuts down both directions, which wakes a thread blocked in accept, recv or send.
void shutdownSocket(SocketHandle s);
void closeSocket(SocketHandle s);

// Connects to 127.0.0.1:port (tests and local tools); kInvalidSocket on failure.
SocketHandle connectLoopback(std::uint16_t port);

// Half-closes the sending side (the peer then reads end of stream).
void shutdownSend(SocketHandle s);

}  // namespace selvane::platform
