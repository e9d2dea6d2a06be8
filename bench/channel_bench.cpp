// Channel blocks: down-converter at the default 2 MS/s, decimation 10, 150 kHz channel, and
// every demodulator at the resulting 200 kHz channel rate. items_per_second = input samples/s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp/agc.h"
#include "dsp/demodulator.h"
#include "dsp/downconverter.h"
#include "dsp/fir_filter.h"
#include "dsp/nco.h"
#include "dsp/notch_filter.h"
#include "dsp/simd.h"
#include "dsp/squelch.h"

namespace {

using namespace selvane::dsp;
using cf = std::complex<float>;

std::vector<cf> noisyTone(size_t n, double cyclesPerSample) {
  std::mt19937 rng(7);
  std::normal_distribution<float> g(0.0f, 0.05f);
  std::vector<cf> v(n);
  for (size_t k = 0; k < n; ++k) {
    const double a = 2 * M_PI * std::fmod(cyclesPerSample * k, 1.0);
    v[k] = {static_cast<float>(std::cos(a)) + g(rng), static_cast<float>(std::sin(a)) + g(rng)};
  }
  return v;
}

// Block of 8192 samples: a few receiver blocks' worth, as the chain hands them over.
constexpr size_t kBlock = 8192;

void BM_Downconverter(benchmark::State& state) {
  limitSimdLevel(static_cast<SimdLevel>(state.range(0)));
  Downconverter dc(2e6, 10, 150e3);
  dc.setOffsetHz(312.5e3);
  const auto in = noisyTone(kBlock, 0.15);
  std::vector<cf> out(kBlock / 10 + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(dc.process(in.data(), in.size(), out.data(), out.size()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
  state.counters["taps"] = static_cast<double>(dc.tapCount());
  limitSimdLevel(SimdLevel::kAvx512);
}
BENCHMARK(BM_Downconverter)->Arg(2)->Arg(1)->Arg(0)->ArgName("simd");

void BM_Demodulator(benchmark::State& state) {
  const auto mode = static_cast<Mode>(state.range(0));
  limitSimdLevel(static_cast<SimdLevel>(state.range(1)));
  const double rate = 200e3;
  Demodulator d(rate);
  d.setMode(mode);
  d.setDeemphasisUs(0);
  const auto in = noisyTone(kBlock, 1000 / rate);
  std::vector<float> out(kBlock);
  for (auto _ : state) {
    benchmark::DoNotOptimize(d.process(in.data(), in.size(), out.data()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
  state.SetLabel(modeName(mode));
  // Multiple of real time at the 200 kHz channel rate.
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / rate, benchmark::Counter::kIsRate);
  limitSimdLevel(SimdLevel::kAvx512);
}
// simd: 2 = best the CPU has, 1 = at most AVX2, 0 = portable code (the sideband modes differ).
BENCHMARK(BM_Demodulator)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {2}})
    ->Args({modeIndex(Mode::kUsb), 1})
    ->Args({modeIndex(Mode::kUsb), 0})
    ->ArgNames({"mode", "simd"});

void BM_NcoMix(benchmark::State& state) {
  setSimdKernelsAllowed(state.range(0) != 0);
  Nco nco{0.123, 0.0};
  const auto in = noisyTone(kBlock, 0.01);
  std::vector<cf> out(kBlock);
  for (auto _ : state) {
    nco.mix(in.data(), out.data(), kBlock);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
  setSimdKernelsAllowed(true);
}
BENCHMARK(BM_NcoMix)->Arg(1)->Arg(0)->ArgName("simd");

void BM_ChannelAudioBlocks(benchmark::State& state) {
  // AGC + squelch over the interleaved stereo stream at twice the channel rate, then one notch
  // at 48 kHz: the per-sample conditioning the chain runs after the demodulator.
  Agc agc;
  Squelch sq(400e3);
  NotchFilter notch;
  const auto det = noisyTone(kBlock, 0.001);
  std::vector<float> audio(kBlock);
  for (size_t k = 0; k < kBlock; ++k) audio[k] = det[k].real();
  for (auto _ : state) {
    agc.process(audio.data(), audio.data(), kBlock);
    for (size_t k = 0; k < kBlock; ++k) sq.step(det[k], audio[k]);
    notch.process(audio.data(), kBlock);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(BM_ChannelAudioBlocks);

}  // namespace
