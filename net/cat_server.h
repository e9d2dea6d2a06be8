#pragma once
// TCP server for rig-control programs speaking the rigctld line protocol. One accept
// thread, at most four client threads; change requests wait in a bounded queue that the
// window empties once per frame on its own thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/remote_records.h"
#include "platform/tcp_socket.h"

namespace selvane::net {

class CatServer {
 public:
  using StatusProvider = std::function<RadioStatus()>;

  static constexpr int kMaxClients = 4;
  static constexpr std::size_t kQueueLimit = 64;
  static constexpr std::size_t kLineBufferLimit = 1024;
  static constexpr std::size_t kReadChunk = 512;
  static constexpr int kReceiveTimeoutMs = 200;
  static constexpr int kSendTimeoutMs = 5000;
  static constexpr int kStopWaitMs = 5000;

  // stopWaitMs: how long stop() waits for client threads to end.
  explicit CatServer(int stopWaitMs = kStopWaitMs);
  ~CatServer();
  CatServer(const CatServer&) = delete;
  CatServer& operator=(const CatServer&) = delete;

  // Installed by the window before any start; not changed while the server runs.
  void setStatusProvider(StatusProvider provider);

  // Listens on port (0 picks a free one) on 127.0.0.1, or on every IPv4 interface when
  // anyInterface is set. False with the reason in error.
  bool start(std::uint16_t port, bool anyInterface, std::string& error);

  // Ends the listener and every connection; waits up to stopWaitMs for client threads.
  // Queued requests stay and can still be taken.
  void stop();

  // Every queued request in arrival order; the queue is left empty.
  std::vector<ControlRequest> takeRequests();

  bool isRunning() const { return running_; }
  std::uint16_t port() const { return port_; }
  std::int32_t activeClients() const;
  std::uint64_t commandCount() const;

 private:
  struct Shared;  // state shared with client threads, which may outlive a stop

  static void acceptLoop(std::shared_ptr<Shared> shared, platform::SocketHandle listener);
  static void serveClient(std::shared_ptr<Shared> shared, platform::SocketHandle socket);
  static void serveLines(Shared& shared, platform::SocketHandle socket);

  std::shared_ptr<Shared> shared_;
  int stopWaitMs_;
  std::thread acceptThread_;
  bool running_ = false;
  std::uint16_t port_ = 0;
  platform::SocketHandle listenSocket_ = platform::kInvalidSocket;
};

}  // namespace selvane::net
