// What the decoder runner adds to every DSP block with four decoders attached (two audio, two
// I/Q, each doing nothing but counting), measured on the NFM chain at 2 MS/s. items_per_second
// counts input I/Q samples; "runner_share" is the runner's extra time as a fraction of the
// chain's own time per block (target: below 0.05).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <vector>

#include "core/plugin_runner.h"
#include "dsp/mode.h"
#include "dsp/receiver.h"
#include "source/sig_gen.h"
#include "tests/support/fake_decoders.h"

namespace {

using cf = std::complex<float>;
using Clock = std::chrono::steady_clock;
using namespace selvane;

constexpr double kRate = 2e6;

const std::vector<cf>& input() {
  static const std::vector<cf> iq = [] {
    source::SigGenSynth synth(kRate);
    synth.setNoiseDb(-60.0f);
    synth.setTone(0, 1000.0, -20.0f);
    std::vector<cf> x(size_t{1} << 18);
    synth.generate(x.data(), x.size());
    return x;
  }();
  return iq;
}

dsp::ReceiverConfig headless() {
  dsp::ReceiverConfig c;
  c.openAudio = false;
  return c;
}

// Seconds per block of the chain, timed over `blocks` blocks.
double chainSecondsPerBlock(dsp::Receiver& rx, int blocks) {
  const auto& x = input();
  const size_t n = rx.fftSize();
  size_t pos = 0;
  const auto t0 = Clock::now();
  for (int i = 0; i < blocks; ++i) {
    rx.processBlock(x.data() + pos, n);
    pos = pos + 2 * n > x.size() ? 0 : pos + n;
  }
  return std::chrono::duration<double>(Clock::now() - t0).count() / blocks;
}

void BM_PluginRunnerOverheadNfm(benchmark::State& state) {
  testkit::resetFakeDecoders();
  testkit::FakeDecoderKit kit;
  std::vector<core::PluginTables> plugins;
  for (int i = 0; i < 2; ++i) {
    core::PluginTables a = testkit::fakePlugin("audio" + std::to_string(i));
    a.decoder = &kit.audio;
    core::PluginTables q = testkit::fakePlugin("iq" + std::to_string(i));
    q.iqDecoder = &kit.iq;
    plugins.push_back(a);
    plugins.push_back(q);
  }
  dsp::Receiver rx(headless());
  rx.setMode(dsp::Mode::kNfm);
  core::PluginRunner runner;
  runner.start(plugins, dsp::Receiver::kAudioRateHz, kRate, 100e6);

  // The chain alone and with the runner, interleaved so both see the same machine state; the
  // fastest round of each stands for its undisturbed cost.
  double without = 1e9, with = 1e9;
  for (int round = 0; round < 15; ++round) {
    rx.setPluginRunner(nullptr);
    without = std::min(without, chainSecondsPerBlock(rx, 300));
    rx.setPluginRunner(&runner);
    with = std::min(with, chainSecondsPerBlock(rx, 300));
  }

  const auto& x = input();
  const size_t n = rx.fftSize();
  size_t pos = 0;
  for (auto _ : state) {
    rx.processBlock(x.data() + pos, n);
    pos = pos + 2 * n > x.size() ? 0 : pos + n;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  state.counters["runner_share"] = (with - without) / without;
  rx.setPluginRunner(nullptr);
  runner.clear();
  testkit::resetFakeDecoders();
}
BENCHMARK(BM_PluginRunnerOverheadNfm);

// The runner's own feed calls for one block (1024 I/Q samples, 24 audio samples).
void BM_PluginRunnerFeedBlock(benchmark::State& state) {
  testkit::resetFakeDecoders();
  testkit::FakeDecoderKit kit;
  core::PluginTables a = testkit::fakePlugin("a");
  a.decoder = &kit.audio;
  a.iqDecoder = &kit.iq;
  core::PluginTables b = a;
  b.id = "b.so";
  core::PluginRunner runner;
  runner.start({a, b}, dsp::Receiver::kAudioRateHz, kRate, 100e6);
  std::vector<float> audio(24, 0.1f);
  const auto& x = input();
  for (auto _ : state) {
    runner.feedIq(x.data(), 1024);
    runner.feedAudio(audio.data(), audio.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 1024));
  runner.clear();
  testkit::resetFakeDecoders();
}
BENCHMARK(BM_PluginRunnerFeedBlock);

}  // namespace
