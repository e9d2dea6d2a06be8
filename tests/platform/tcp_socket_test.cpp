/*
 * Checks the socket wrappers over loopback: a listener on a system-chosen port, accept with a
 * time-out, receive time-outs, shutdown waking a blocked reader, and sends to a reset peer failing
 * without a signal. Listener opens and owns a listening socket. Pair builds on it by connecting a
 * client and accepting the server side, then closes both on destruction.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/tcp_socket.h"

using namespace selvane::platform;

namespace {

struct Listener {
  SocketHandle s = kInvalidSocket;
  std::uint16_t port = 0;
  Listener() {
    ListenStep step;
    int err = 0;
    // Port 0 lets the system pick a free port, which localPort reads back. On failure s stays
    // invalid and port stays 0, and the tests' assertions catch this.
    s = openTcpListener(0, false, 4, 200, step, err);
    if (s != kInvalidSocket) localPort(s, port);
  }
  ~Listener() { closeSocket(s); }
};

// A connected pair over loopback: client side and accepted side.
struct Pair {
  Listener listener;
  SocketHandle client = kInvalidSocket;
  SocketHandle server = kInvalidSocket;
  Pair() {
    // Connect runs before accept on the same thread; the pending connection waits in the
    // listener's backlog until acceptConnection takes it.
    client = connectLoopback(listener.port);
    bool timedOut = false;
    server = acceptConnection(listener.s, timedOut);
  }
  ~Pair() {
    closeSocket(client);
    closeSocket(server);
  }
};

}  // namespace

TEST(TcpSocket, ListenerBindsLoopbackByDefaultAndHoldsItsPort) {
  Listener a;
  ASSERT_NE(a.s, kInvalidSocket);
  EXPECT_NE(a.port, 0);
  EXPECT_EQ(localAddress(a.s), "127.0.0.1");

  ListenStep step = ListenStep::none;
  int err = 0;
  // Reusing a port that a live listener holds must fail at the bind step with a nonzero error.
  SocketHandle b = openTcpListener(a.port, false, 4, 200, step, err);
  EXPECT_EQ(b, kInvalidSocket);
  EXPECT_EQ(step, ListenStep::bind);
  EXPECT_NE(err, 0);
}

TEST(TcpSocket, AcceptTimesOut) {
  Listener l;
  bool timedOut = false;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(acceptConnection(l.s, timedOut), kInvalidSocket);
  EXPECT_TRUE(timedOut);
  // The two-second bound shows that accept gave up on its own time-out instead of blocking.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

TEST(TcpSocket, ReceiveTimeoutAndShutdownWakeUp) {
  Pair p;
  ASSERT_NE(p.server, kInvalidSocket);
  char buf[16];
  std::size_t got = 0;
  ASSERT_TRUE(setReceiveTimeoutMs(p.server, 50));
  EXPECT_EQ(receiveSome(p.server, buf, sizeof buf, got), ReceiveResult::timedOut);

  // A receive blocked without a time-out ends when another thread shuts the socket down.
  ASSERT_TRUE(setReceiveTimeoutMs(p.server, 0));
  ReceiveResult result = ReceiveResult::data;
  std::thread reader([&] { result = receiveSome(p.server, buf, sizeof buf, got); });
  // The pause lets the reader block in receiveSome first, so the shutdown really wakes a waiting
  // call.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  shutdownSocket(p.server);
  reader.join();
  EXPECT_EQ(result, ReceiveResult::closed);
}

TEST(TcpSocket, SendToAVanishedPeerFailsWithoutSignal) {
  // This executable never ignores SIGPIPE: only the send flag keeps it alive.
  Pair p;
  ASSERT_NE(p.server, kInvalidSocket);
  ASSERT_TRUE(sendAll(p.client, "hello\n"));
  // Closing with unread data makes the client reset the connection. The loop allows up to 100
  // blocks of 64 KiB because early sends may still land in buffers before one fails.
  closeSocket(p.client);  // unread data: the peer resets the connection
  p.client = kInvalidSocket;
  const std::string block(65536, 'x');
  bool ok = true;
  for (int i = 0; i < 100 && ok; ++i) ok = sendAll(p.server, block);
  EXPECT_FALSE(ok);
}
