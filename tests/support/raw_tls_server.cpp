#include "tests/support/raw_tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "tests/support/broken_pipe.h"

namespace selvane::testkit {

struct RawTlsServer::Impl {
  SSL_CTX* ctx = nullptr;
  int listener = -1;
  std::uint16_t port = 0;
  std::string reply;
  // Checked between connections, with each poll waiting at most 50 ms, so a stop request is seen
  // once the current connection ends.
  std::atomic<bool> stopping{false};
  std::thread thread;

  void serve(int fd) {
    SSL* ssl = SSL_new(ctx);
    if (!ssl) return;
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string head;
      char buffer[4096];
      // The head is read only to use up the request and is never examined. Reading stops at the
      // blank line, at 64 KiB, or at the first failed or timed-out read.
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<size_t>(n));
      }
      size_t sent = 0;
      // Loops until every reply byte is out. A client that hangs up makes SSL_write fail, which
      // ends the loop early.
      while (sent < reply.size()) {
        const int n = SSL_write(ssl, reply.data() + sent, static_cast<int>(reply.size() - sent));
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      // Sends close_notify once and does not wait for the peer's.
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
  }

  void run() {
    while (!stopping.load()) {
      pollfd p{listener, POLLIN, 0};
      // Timeouts and poll errors both just loop again, so the stop flag is re-read even when no
      // client comes.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      timeval limit{5, 0};  // a client that stalls cannot hold the server for long
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      // Connections are served one at a time on this thread, so further clients wait in the listen
      // backlog of 8.
      serve(fd);
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
  }
};

// No destructor runs when this constructor throws, so each failure path releases what it has
// already made.
RawTlsServer::RawTlsServer(const TestCredential& credential, std::string reply)
    : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.reply = std::move(reply);
  d.ctx = SSL_CTX_new(TLS_server_method());
  if (!d.ctx || SSL_CTX_use_certificate(d.ctx, credential.certificate()) != 1 ||
      SSL_CTX_use_PrivateKey(d.ctx, credential.key()) != 1) {
    if (d.ctx) SSL_CTX_free(d.ctx);
    throw std::runtime_error("raw TLS server has no usable certificate");
  }
  d.listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  ::setsockopt(d.listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // The zeroed sin_port asks the kernel for a free port, and getsockname reports which port was
  // chosen.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (d.listener < 0 || ::bind(d.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(d.listener, 8) != 0 ||
      ::getsockname(d.listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    if (d.listener >= 0) ::close(d.listener);
    SSL_CTX_free(d.ctx);
    throw std::runtime_error("raw TLS server cannot listen on 127.0.0.1");
  }
  d.port = ntohs(addr.sin_port);
  // The lambda captures d by reference. That works because Impl sits behind impl_ and outlives the
  // thread, which the destructor joins.
  d.thread = std::thread([&d] {
    // A client may hang up before the reply is all out; OpenSSL writes through write(2). Only
    // this thread is spared SIGPIPE, so one raised by the code under test still shows.
    blockBrokenPipeInThisThread();
    d.run();
  });
}

// The thread uses both the listener and ctx until it exits, so it is joined before either is
// released.
RawTlsServer::~RawTlsServer() {
  impl_->stopping.store(true);
  if (impl_->thread.joinable()) impl_->thread.join();
  ::close(impl_->listener);
  SSL_CTX_free(impl_->ctx);
}

// port was converted to host order when it was read back in the constructor.
std::string RawTlsServer::url(const std::string& pathAndQuery) const {
  return "https://127.0.0.1:" + std::to_string(impl_->port) + pathAndQuery;
}

}  // namespace selvane::testkit
