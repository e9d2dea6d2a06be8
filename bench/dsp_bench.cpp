// Throughput of the DSP primitives, in input samples per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <vector>

#include "dsp/complex_fft.h"
#include "dsp/fir_filter.h"
#include "dsp/resampler.h"
#include "dsp/spectrum_estimator.h"
#include "dsp/window.h"

using namespace selvane::dsp;
using cf = std::complex<float>;

static std::vector<cf> noiseBlock(size_t n) {
  std::vector<cf> x(n);
  uint32_t s = 1;
  for (auto& v : x) {
    s = s * 1664525u + 1013904223u;
    float a = float(s >> 8) / 16777216.0f - 0.5f;
    s = s * 1664525u + 1013904223u;
    v = {a, float(s >> 8) / 16777216.0f - 0.5f};
  }
  return x;
}

static void BM_ComplexFFT1024Forward(benchmark::State& state) {
  ComplexFFT fft(1024);
  auto x = noiseBlock(1024);
  std::vector<cf> y(1024);
  for (auto _ : state) {
    fft.forward(x.data(), y.data());
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_ComplexFFT1024Forward);

static void BM_SpectrumEstimator1024(benchmark::State& state) {
  SpectrumEstimator est(1024, kBlackmanHarris);
  est.setAveraging(0.5f);
  auto x = noiseBlock(1024);
  std::vector<float> row(1024);
  for (auto _ : state) {
    est.compute(x.data(), row.data());
    benchmark::DoNotOptimize(row.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_SpectrumEstimator1024);

// FIR with the given tap count and decimation over 20000-sample blocks.
static void BM_FirFilter(benchmark::State& state) {
  const uint64_t taps = state.range(0), dec = state.range(1);
  // The cutoff shrinks with the decimation, from 0.4 at decimation 1 to 0.04 at decimation 10.
  FirFilter f(designLowpass(taps, 0.4 / dec, kBlackmanHarris), dec);
  auto x = noiseBlock(20000);
  // The output holds one slot beyond 20000/dec: 20001 at decimation 1, 2001 at decimation 10.
  std::vector<cf> y(20000 / dec + 1);
  for (auto _ : state) {
    f.process(x.data(), x.size(), y.data());
    benchmark::DoNotOptimize(y.data());
  }
  // Items are input samples, so decimating runs still count all 20000.
  state.SetItemsProcessed(state.iterations() * int64_t(x.size()));
}
BENCHMARK(BM_FirFilter)->Args({63, 1})->Args({255, 10})->Args({1023, 10});

// The audio resampler from a channel rate to 48 kHz; 200 kHz real time = 2e5 items/s.
static void BM_Resampler(benchmark::State& state) {
  const uint32_t in = uint32_t(state.range(0));
  Resampler r(48000, in, 16);
  // Each block is a hundredth of a second of input: 2000 samples at 200 kHz, 2500 at 250 kHz.
  std::vector<float> x(in / 100);
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01f * float(i));
  std::vector<float> y(r.maxOutput(x.size()) + 1);
  for (auto _ : state) {
    r.process(x.data(), x.size(), y.data(), y.size());
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(x.size()));
  // x.size()/in is 0.01 s of signal per iteration; as an iteration-invariant rate it becomes
  // signal seconds per wall second, so 5000 iterations/s reads as 50× real time.
  state.counters["x_realtime"] = benchmark::Counter(double(x.size()) / in, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Resampler)->Arg(200000)->Arg(250000);
