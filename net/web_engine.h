#pragma once
// The HTTP engine under the web server: asynchronous connections on a few I/O threads, so an
// idle or slow client costs a socket and a few kilobytes, never a thread. Every limit holds
// while reading, before any route runs. The engine knows no routes: it hands each complete
// request to the handler and writes what comes back.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/web_http.h"

namespace selvane::net {

struct WebEngineLimits {
  std::size_t headerBytes = 8192;  // request line and headers
  std::size_t bodyBytes = 8192;    // for every framing
  std::chrono::milliseconds requestTimeout{10000};  // a whole request, however it trickles
  std::chrono::milliseconds writeTimeout{10000};    // a response, or one chunk of a stream
  std::chrono::milliseconds keepAliveIdle{5000};
  // At maxConnections a connection makes room for a newcomer. One that is not trusted may go in
  // any phase but while its request is being handled; a trusted one only while idle, and only
  // when no other can. The choice falls on the address holding the most candidates, and there
  // on the one longest in its present phase. A newcomer is refused only above its address's cap
  // or when no connection can make room.
  std::size_t maxConnections = 512;
  std::size_t maxPerAddress = 128;
  std::size_t ioThreads = 2;
  std::size_t workerThreads = 2;
  std::size_t workerQueue = 8;
  // How long a stream's source is left before it is asked again after answering wait.
  std::chrono::milliseconds streamPoll{20};
  // After a refusal the reply is sent and what the client still sends is dropped unread for
  // this long, so that closing does not reset the reply away.
  std::chrono::milliseconds lingerAfterRefusal{1000};
};

class WebEngine {
 public:
  // Answers one complete request, on an I/O thread.
  using Handler = std::function<void(WebRequest&, WebResponse&)>;
  // Completes a reply the engine gives itself; the status is already set (400 malformed or
  // ambiguous framing, 413 body too large, 414 target too long, 431 headers too large, 501
  // transfer coding not supported, 503 worker queue full).
  using Refusal = std::function<void(const WebRequest&, WebResponse&)>;
  // Whether a request is authorized, asked as soon as its head is whole (no body yet) and again
  // once a body has come; the answer is kept in the request's `authorized`. A connection is
  // trusted while its current request is authorized, and between requests while its last one
  // was. Without one no connection is trusted.
  using Authorizer = std::function<bool(const WebRequest&)>;

  WebEngine(Handler handler, Refusal refusal, WebEngineLimits limits = {}, Authorizer authorize = {});
  ~WebEngine();
  WebEngine(const WebEngine&) = delete;
  WebEngine& operator=(const WebEngine&) = delete;

  // Binds an IPv4 or IPv6 literal and listens (SO_REUSEADDR, backlog SOMAXCONN); false with
  // the system's reason.
  bool bind(const std::string& host, std::uint16_t port, std::string& error);
  // Starts the I/O and worker threads and begins accepting.
  bool run(std::string& error);
  // Closes the listener and every connection (streams end, slots are released) and joins every
  // thread; nothing of the engine runs afterwards.
  void stop();

  std::size_t openConnections() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace selvane::net
