// The web bridge under load. Eight browsers poll /api/status on keep-alive connections while the
// receiver runs on its generator and a stand-in GUI thread applies requests and publishes the
// status at 60 frames per second; and what four audio listeners cost the process.
#include <benchmark/benchmark.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gui/app_window.h"
#include "net/web_server.h"
#include "platform/cpu_time.h"
#include "platform/tcp_socket.h"
#include "tests/support/child_process.h"

namespace {

using namespace selvane;
using namespace std::chrono_literals;

constexpr int kClients = 8;
constexpr int kRequestsPerClient = 1000;

void BM_WebStatusEightClientsWhileRunning(benchmark::State& state) {
  gui::AppWindow window("", false);
  gui::RemoteBridge& remote = window.remote();
  remote.web.enabled = true;
  remote.web.bindAddress = "127.0.0.1";
  remote.web.port = testkit::freeLoopbackPort();
  remote.applyWebSettings();
  if (!remote.webRunning()) {
    state.SkipWithError(remote.webPanel.error.c_str());
    return;
  }
  // A status as full as a used receiver's: fifty bookmarks.
  for (int i = 0; i < 50; ++i) {
    net::ControlRequest add;
    add.bookmarkAdd = "Bookmark " + std::to_string(i);
    window.applyRemoteRequest(add, 0.0);
  }
  window.receiver().start();

  double maxFrameCpuMs = 0.0;
  std::atomic<bool> failed{false};
  for (auto _ : state) {
    std::atomic<int> done{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&] {
        httplib::Client client("127.0.0.1", remote.web.port);
        client.set_keep_alive(true);
        for (int i = 0; i < kRequestsPerClient; ++i) {
          auto r = client.Get("/api/status");
          if (!r || r->status != 200) {
            failed = true;
            break;
          }
        }
        ++done;
      });
    }
    // The window's per-frame share of the remote bridge, on this thread.
    while (done < kClients) {
      const auto frameStart = std::chrono::steady_clock::now();
      const double cpu0 = platform::threadCpuSeconds();
      window.applyRemoteCommandsAt(0.0);
      window.publishStatus();
      maxFrameCpuMs = std::max(maxFrameCpuMs, (platform::threadCpuSeconds() - cpu0) * 1000.0);
      std::this_thread::sleep_until(frameStart + 16ms);
    }
    for (auto& t : clients) t.join();
  }
  window.receiver().stop();
  if (failed) state.SkipWithError("a request failed");
  state.SetItemsProcessed(state.iterations() * kClients * kRequestsPerClient);
  state.counters["maxFrameCpuMs"] = maxFrameCpuMs;
}
BENCHMARK(BM_WebStatusEightClientsWhileRunning)->Unit(benchmark::kMillisecond)->UseRealTime();

// Process CPU for two seconds of real-time audio fed frame by frame (960 samples every 20 ms),
// with range(0) listeners streaming it. The listeners read raw bytes into a large buffer, so
// nearly all of the cost is the server's.
void BM_WebAudioListeners(benchmark::State& state) {
  const int listeners = static_cast<int>(state.range(0));
  net::WebServer server;
  net::WebServerConfig config;
  config.enabled = true;
  config.port = testkit::freeLoopbackPort();
  std::string error;
  if (!server.start(config, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::atomic<long long> received{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < listeners; ++i) {
    clients.emplace_back([&] {
      platform::SocketHandle s = platform::connectLoopback(static_cast<std::uint16_t>(config.port));
      if (s == platform::kInvalidSocket) return;
      platform::sendAll(s, "GET /api/audio HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
      std::vector<char> buffer(1 << 16);
      for (;;) {
        std::size_t n = 0;
        const platform::ReceiveResult got = platform::receiveSome(s, buffer.data(), buffer.size(), n);
        if (got == platform::ReceiveResult::timedOut) continue;
        if (got != platform::ReceiveResult::data) break;
        received += static_cast<long long>(n);
      }
      platform::closeSocket(s);
    });
  }
  while (server.audioListenerCount() < listeners) std::this_thread::sleep_for(1ms);

  std::vector<float> block(960);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i % 100) / 100.0f;
  double cpuShare = 0.0;
  for (auto _ : state) {
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = platform::processCpuSeconds();
    for (int frame = 0; frame < 100; ++frame) {
      const auto next = wall0 + frame * 20ms + 20ms;
      server.pushAudio(block.data(), block.size());
      std::this_thread::sleep_until(next);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    cpuShare = (platform::processCpuSeconds() - cpu0) / wall;
  }
  server.stop();
  for (auto& t : clients) t.join();
  state.SetItemsProcessed(state.iterations() * 100 * 960);
  state.counters["cpuPercentOfCore"] = cpuShare * 100.0;
  state.counters["bytesPerListener"] =
      listeners ? static_cast<double>(received) / listeners / static_cast<double>(state.iterations()) : 0.0;
}
BENCHMARK(BM_WebAudioListeners)->Arg(0)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
