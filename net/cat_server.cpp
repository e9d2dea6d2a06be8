#include "net/cat_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "net/rigctl_handler.h"

namespace selvane::net {

using platform::SocketHandle;

namespace {

// A requested value that the window has not yet applied (or not yet published). Hamlib clients read the frequency
// back right after setting it and cache the answer, so until the window has applied a
// change, reads report the requested value. takenAt is the take that handed the request to
// the window (0: still queued); the status published after that take reflects it, which is
// certain by the next take, when the overlay is dropped.
template <typename T>
struct PendingValue {
  std::optional<T> value;
  std::uint64_t takenAt = 0;

  void set(const std::optional<T>& v) {
    if (!v) return;
    value = v;
    takenAt = 0;
  }
  void onTake(std::uint64_t take) {
    if (!value) return;
    if (takenAt == 0)
      takenAt = take;
    else if (takenAt < take)
      value.reset();
  }
};

struct PendingTuning {
  PendingValue<double> centerHz;
  PendingValue<double> vfoOffsetHz;
  PendingValue<std::int32_t> mode;
  PendingValue<double> bandwidthHz;

  void note(const ControlRequest& r) {
    centerHz.set(r.centerHz);
    vfoOffsetHz.set(r.vfoOffsetHz);
    mode.set(r.mode);
    bandwidthHz.set(r.bandwidthHz);
  }
  void onTake(std::uint64_t take) {
    centerHz.onTake(take);
    vfoOffsetHz.onTake(take);
    mode.onTake(take);
    bandwidthHz.onTake(take);
  }
  // An offset-only request is relative to the published centre. While another centre is on
  // its way, that centre would be applied first (or be dropped from a full queue), so the
  // request carries the centre it was measured from and means the same whatever comes before.
  void anchorOffset(ControlRequest& r, const RadioStatus& published) const {
    if (r.vfoOffsetHz && !r.centerHz && centerHz.value && !(*centerHz.value == published.centerHz))
      r.centerHz = published.centerHz;
  }
  void applyTo(RadioStatus& s) const {
    if (centerHz.value) s.centerHz = *centerHz.value;
    if (vfoOffsetHz.value) s.vfoOffsetHz = *vfoOffsetHz.value;
    if (mode.value) s.mode = engineModeName(*mode.value);
    if (bandwidthHz.value) s.bandwidthHz = *bandwidthHz.value;
  }
};

}  // namespace

struct CatServer::Shared {
  // Client threads call the provider under a shared lock; the destructor takes it
  // exclusively to drop the provider, so a thread that outlives the server never calls
  // into a window that is gone.
  std::shared_mutex providerMutex;
  StatusProvider provider;

  std::atomic<bool> stopRequested{false};
  std::atomic<std::int32_t> activeClients{0};
  std::atomic<std::uint64_t> commandCount{0};

  std::mutex clientsMutex;
  std::vector<SocketHandle> clients;

  std::mutex requestsMutex;
  std::deque<ControlRequest> requests;
  PendingTuning pending;
  std::uint64_t takes = 0;

  RadioStatus publishedStatus() {
    RadioStatus st;
    std::shared_lock lock(providerMutex);
    if (provider) st = provider();
    return st;
  }

  PendingTuning pendingTuning() {
    std::lock_guard lock(requestsMutex);
    return pending;
  }

  void queue(ControlRequest&& request) {
    std::lock_guard lock(requestsMutex);
    while (requests.size() >= kQueueLimit) requests.pop_front();
    pending.note(request);
    requests.push_back(std::move(request));
  }

  void removeClient(SocketHandle s) {
    std::lock_guard lock(clientsMutex);
    clients.erase(std::remove(clients.begin(), clients.end(), s), clients.end());
  }
};

void CatServer::serveClient(std::shared_ptr<Shared> sh, SocketHandle s) {
  try {
    serveLines(*sh, s);
  } catch (...) {
    // Out of memory or a provider that threw: this connection ends, the program goes on.
  }
  // Leave the list before closing, so stop never shuts down a reused descriptor.
  sh->removeClient(s);
  platform::closeSocket(s);
  sh->activeClients.fetch_sub(1);
}

// Serves one connection until the peer leaves, a reply cannot be sent, the client quits or
// overfills its buffer, or a stop is requested.
void CatServer::serveLines(Shared& shared, SocketHandle s) {
  Shared* sh = &shared;
  platform::setReceiveTimeoutMs(s, CatServer::kReceiveTimeoutMs);
  platform::setSendTimeoutMs(s, CatServer::kSendTimeoutMs);
  platform::setNoDelay(s, true);

  std::string buffer;
  buffer.reserve(CatServer::kLineBufferLimit + CatServer::kReadChunk);
  char chunk[CatServer::kReadChunk];
  bool done = sh->stopRequested.load();
  while (!done) {
    std::size_t got = 0;
    const platform::ReceiveResult r = platform::receiveSome(s, chunk, sizeof chunk, got);
    if (r == platform::ReceiveResult::closed || r == platform::ReceiveResult::failed) break;
    if (r == platform::ReceiveResult::timedOut) {
      if (sh->stopRequested.load()) break;
      continue;
    }
    buffer.append(chunk, got);
    if (buffer.size() > CatServer::kLineBufferLimit) {
      platform::sendAll(s, rprtText(-1));
      break;
    }
    std::size_t lineFeed;
    while ((lineFeed = buffer.find('\n')) != std::string::npos) {
      const std::string line = buffer.substr(0, lineFeed);
      buffer.erase(0, lineFeed + 1);
      // A new frequency is split against the published status, which is where the receiver
      // is; reads answer with the requested values still on their way (the read-back).
      const RadioStatus published = sh->publishedStatus();
      const PendingTuning pending = sh->pendingTuning();
      RadioStatus readBack = published;
      pending.applyTo(readBack);
      CatReply reply = handleRigctlCommand(line, published, readBack);
      sh->commandCount.fetch_add(1);
      if (reply.hasRequest) {
        pending.anchorOffset(reply.request, published);
        sh->queue(std::move(reply.request));
      }
      if (!reply.text.empty() && !platform::sendAll(s, reply.text)) {
        done = true;
        break;
      }
      if (reply.close) {
        done = true;
        break;
      }
    }
    if (sh->stopRequested.load()) break;
  }
}

void CatServer::acceptLoop(std::shared_ptr<Shared> sh, SocketHandle listener) {
  while (!sh->stopRequested.load()) {
    bool timedOut = false;
    SocketHandle c = platform::acceptConnection(listener, timedOut);
    if (c == platform::kInvalidSocket) {
      // Out of descriptors or similar: do not spin.
      if (!timedOut && !sh->stopRequested.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (sh->stopRequested.load() || sh->activeClients.load() >= CatServer::kMaxClients) {
      platform::closeSocket(c);
      continue;
    }
    sh->activeClients.fetch_add(1);
    try {
      {
        std::lock_guard lock(sh->clientsMutex);
        sh->clients.push_back(c);
      }
      std::thread(serveClient, sh, c).detach();
    } catch (...) {
      // No thread (or no memory): the connection must not stay counted or listed.
      sh->removeClient(c);
      platform::closeSocket(c);
      sh->activeClients.fetch_sub(1);
    }
  }
}

CatServer::CatServer(int stopWaitMs) : shared_(std::make_shared<Shared>()), stopWaitMs_(stopWaitMs) {}

CatServer::~CatServer() {
  stop();
  std::unique_lock lock(shared_->providerMutex);
  shared_->provider = nullptr;
}

void CatServer::setStatusProvider(StatusProvider provider) {
  std::unique_lock lock(shared_->providerMutex);
  shared_->provider = std::move(provider);
}

bool CatServer::start(std::uint16_t port, bool anyInterface, std::string& error) {
  error.clear();
  if (running_) {
    error = "the CAT server is already running";
    return false;
  }
  {
    std::shared_lock lock(shared_->providerMutex);
    if (!shared_->provider) {
      error = "the CAT server has no status provider";
      return false;
    }
  }
  platform::ignoreBrokenPipe();

  platform::ListenStep failed = platform::ListenStep::none;
  int errorNumber = 0;
  SocketHandle s = platform::openTcpListener(port, anyInterface, kMaxClients, kReceiveTimeoutMs,
                                             failed, errorNumber);
  if (s == platform::kInvalidSocket) {
    const std::string p = std::to_string(port);
    const std::string n = std::to_string(errorNumber);
    switch (failed) {
      case platform::ListenStep::bind:
        error = "could not bind port " + p + " (error " + n +
                "); another program may already be using it \u2014 rigctld itself uses this port";
        break;
      case platform::ListenStep::listen:
        error = "could not listen on port " + p + " (error " + n + ")";
        break;
      default:
        error = "could not create a socket";
        break;
    }
    return false;
  }
  std::uint16_t bound = port;
  if (!platform::localPort(s, bound)) bound = port;

  shared_->stopRequested.store(false);
  try {
    acceptThread_ = std::thread(acceptLoop, shared_, s);
  } catch (...) {
    platform::closeSocket(s);
    error = "could not start the CAT server thread";
    return false;
  }
  listenSocket_ = s;
  port_ = bound;
  running_ = true;
  return true;
}

void CatServer::stop() {
  if (!running_) return;
  shared_->stopRequested.store(true);
  // Shutdown wakes the blocked accept at once; the descriptor is closed only after the
  // thread has left it.
  platform::shutdownSocket(listenSocket_);
  if (acceptThread_.joinable()) acceptThread_.join();
  platform::closeSocket(listenSocket_);
  listenSocket_ = platform::kInvalidSocket;

  {
    std::lock_guard lock(shared_->clientsMutex);
    for (SocketHandle c : shared_->clients) platform::shutdownSocket(c);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(stopWaitMs_);
  while (shared_->activeClients.load() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int left = shared_->activeClients.load();
  if (left > 0)
    std::fprintf(stderr, "cat: %d connection thread(s) still running after %d ms; giving up waiting\n",
                 left, stopWaitMs_);

  port_ = 0;
  running_ = false;
}

std::vector<ControlRequest> CatServer::takeRequests() {
  std::deque<ControlRequest> taken;
  {
    std::lock_guard lock(shared_->requestsMutex);
    taken.swap(shared_->requests);
    shared_->pending.onTake(++shared_->takes);
  }
  return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

std::int32_t CatServer::activeClients() const { return shared_->activeClients.load(); }

std::uint64_t CatServer::commandCount() const { return shared_->commandCount.load(); }

}  // namespace selvane::net
