// Plugins calling the host API from every thread they may use while the GUI side switches
// sources and rebuilds the runner and the services. Also run under ThreadSanitizer
// (label "threads"): no report, no hang.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/host_tuning.h"
#include "core/plugin_runner.h"
#include "core/plugin_services.h"
#include "dsp/receiver.h"
#include "source/iq_source.h"
#include "tests/support/fake_decoders.h"
#include "tests/support/fake_sources.h"

using namespace selvane;
using Clock = std::chrono::steady_clock;

namespace {

std::atomic<const HostApi*> latestApi{nullptr};
void SELVANE_CALL attach(const HostApi* api) { latestApi.store(api); }
const HostClientTable kClient = {sizeof(HostClientTable), 0, attach};

// Calls every host function through the newest table, as a plugin would.
void useHostApi(double hz) {
  const HostApi* api = latestApi.load();
  if (!api) return;
  (void)api->centreFrequency(api->context);
  (void)api->sampleRate(api->context);
  (void)api->clockMs(api->context);
  const int r = api->requestTune(api->context, hz);
  EXPECT_TRUE(r == 0 || r == -3 || r == -4) << r;
}

// Aborts the process when the test does not finish in time: a hang is a failure, not a timeout.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(m_);
          if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "plugin threads test hung\n");
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

TEST(PluginThreads, HostApiFromEveryThreadWhileTheGuiRebuilds) {
  Watchdog watchdog(std::chrono::seconds(120));
  testkit::resetFakeDecoders();
  testkit::FakeDecoderKit kit;
  // Decoders ask the host from inside process and retune (under the DSP and runner locks).
  testkit::setFakeProcessHook([](testkit::FakeDecoder&) { useHostApi(101e6); });
  testkit::setFakeRetuneHook([](testkit::FakeDecoder&) { useHostApi(102e6); });

  core::PluginTables p = testkit::fakePlugin("Stress");
  p.decoder = &kit.audio;
  p.iqDecoder = &kit.iq;
  p.hostClient = &kClient;

  dsp::ReceiverConfig config;
  config.openAudio = false;
  dsp::Receiver rx(config);
  core::PluginRunner runner;
  core::PluginServices services;
  core::HostTuning tuning;
  const auto gui = std::this_thread::get_id();
  std::atomic<int> tunedNow{0};

  // The GUI thread's retune: the source's centre, the chain and the decoders.
  auto retune = [&](double hz) {
    if (source::IqSource* s = rx.activeSource()) s->setCenterFrequencyHz(hz);
    rx.resetDemodulator();
    runner.retuneAll(hz);
    ++tunedNow;
  };
  auto publish = [&] {
    source::IqSource* s = rx.activeSource();
    const double rate = s ? s->sampleRateHz() : 0.0;
    tuning.publish(s ? s->centerFrequencyHz() : 0.0, rx.sampleRateHz(), rate > 0);
  };
  auto refresh = [&] {
    rx.setPluginRunner(nullptr);
    runner.start({p}, dsp::Receiver::kAudioRateHz, rx.sampleRateHz(), 100e6);
    rx.setPluginRunner(&runner);
    core::HostHooks hooks = core::makeHostHooks(tuning, gui, retune);
    services.setHooks(hooks.centre, hooks.rate, hooks.tune, hooks.clock);
    // As the window does: the grant is back before the plugin gets its new table.
    services.setTuneAllowed(p.id, true);
    services.rebuild({p});
  };

  publish();
  refresh();
  rx.start();

  std::atomic<bool> done{false};
  std::atomic<uint64_t> pluginCalls{0};
  std::thread pluginThread([&] {
    for (int i = 0; !done.load(); ++i) {
      useHostApi(100e6 + (i % 100) * 1000.0);
      ++pluginCalls;
      if (i % 64 == 0) std::this_thread::yield();
    }
  });

  const auto end = Clock::now() + std::chrono::seconds(2);
  for (int frame = 0; Clock::now() < end; ++frame) {
    double hz = 0;
    if (tuning.takeQueuedTune(hz)) retune(hz);
    if (frame % 25 == 5) {
      rx.setSource(frame % 50 == 5 ? std::make_unique<testkit::ScriptedSource>(2e6, false) : nullptr);
    }
    if (frame % 10 == 0) refresh();
    if (frame % 40 == 20) {
      rx.setPluginRunner(nullptr);
      runner.clear();
      services.clear();  // tables handed out so far answer "no context" from now on
      refresh();
    }
    if (frame % 7 == 0) useHostApi(99e6);  // a plugin call on the GUI thread: retuned at once
    services.poll();
    publish();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  done.store(true);
  pluginThread.join();
  rx.setPluginRunner(nullptr);
  rx.stop();
  runner.clear();
  services.clear();
  latestApi.store(nullptr);
  testkit::resetFakeDecoders();

  EXPECT_GT(pluginCalls.load(), 0u);
  EXPECT_GT(tunedNow.load(), 0);
}
