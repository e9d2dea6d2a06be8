// CAT server throughput: four rig-control clients polling the frequency, each waiting for
// every reply before the next command, as logging programs do.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "net/cat_server.h"
#include "platform/tcp_socket.h"

namespace {

using namespace selvane;

constexpr int kClients = 4;
constexpr int kCommandsPerClient = 10000;

// A status as busy as a running window's: device list, bookmarks, decoder lines, tracks.
net::RadioStatus busyStatus() {
  net::RadioStatus s;
  s.running = true;
  s.centerHz = 145.5e6;
  s.sampleRateHz = 2.4e6;
  s.vfoOffsetHz = 12500;
  s.mode = "NFM";
  s.bandwidthHz = 12500;
  for (int i = 0; i < 4; ++i) s.devices.push_back({"Device " + std::to_string(i), "driver=x,serial=" + std::to_string(i)});
  for (int i = 0; i < 50; ++i) s.bookmarks.push_back({"Bookmark " + std::to_string(i), 144e6 + i * 25e3, "NFM", 12500});
  for (int i = 0; i < 40; ++i) s.decoded.push_back({"decoder", "a decoded line of some length " + std::to_string(i)});
  for (int i = 0; i < 30; ++i) {
    net::StatusTrack t;
    t.id = "track" + std::to_string(i);
    t.label = "LABEL" + std::to_string(i);
    s.tracks.push_back(t);
  }
  return s;
}

// One client: kCommandsPerClient "f" lines, each answered before the next is sent.
bool pollFrequency(std::uint16_t port) {
  platform::SocketHandle s = platform::connectLoopback(port);
  if (s == platform::kInvalidSocket) return false;
  platform::setNoDelay(s, true);
  char buf[256];
  bool ok = true;
  for (int i = 0; i < kCommandsPerClient && ok; ++i) {
    ok = platform::sendAll(s, "f\n", 2);
    bool lineDone = false;
    while (ok && !lineDone) {
      std::size_t got = 0;
      ok = platform::receiveSome(s, buf, sizeof buf, got) == platform::ReceiveResult::data;
      lineDone = ok && buf[got - 1] == '\n';
    }
  }
  platform::closeSocket(s);
  return ok;
}

void BM_CatServerFrequencyPolls(benchmark::State& state) {
  const net::RadioStatus published = busyStatus();
  net::CatServer server;
  server.setStatusProvider([&published] { return published; });
  std::string error;
  if (!server.start(0, false, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::atomic<bool> failed{false};
  for (auto _ : state) {
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
      clients.emplace_back([&] {
        if (!pollFrequency(server.port())) failed = true;
      });
    for (auto& t : clients) t.join();
    // Let the server notice the departures before the next round connects four again.
    while (server.activeClients() > 0) std::this_thread::yield();
  }
  server.stop();
  if (failed) state.SkipWithError("a client lost its connection");
  state.SetItemsProcessed(state.iterations() * kClients * kCommandsPerClient);
}

}  // namespace

BENCHMARK(BM_CatServerFrequencyPolls)->Unit(benchmark::kMillisecond)->UseRealTime();
