// Broadcast-FM blocks at their receiver rates; items_per_second is input samples per second, so
// real-time factor = items_per_second / rate.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/fm_stereo_decoder.h"
#include "dsp/noise_reducer.h"
#include "dsp/rds_decoder.h"
#include "dsp/simd.h"
#include "tests/support/fm_composite.h"

using namespace selvane::dsp;

namespace {

// A stereo station with unequal channel levels, the right channel at 2500 Hz, light noise and
// RadioText, so the RDS decoder has groups to produce. The composite has rate × seconds samples,
// for example 500000 at 250 kHz for 2 s.
std::vector<float> stationComposite(double rate, double seconds) {
  selvane::testkit::CompositeSpec shape;
  shape.sampleRateHz = rate;
  shape.stereo = true;
  shape.leftAmplitude = 0.4;
  shape.rightAmplitude = 0.3;
  shape.rightHz = 2500.0;
  shape.noiseRms = 0.01;
  shape.station.radiotext = "Benchmark RadioText\r";
  return selvane::testkit::synthesizeComposite(shape, static_cast<size_t>(rate * seconds));
}

void BM_RdsDecoder250k(benchmark::State& state) {
  const double rate = 250000.0;
  const auto x = stationComposite(rate, 2.0);
  const size_t block = 1024 / 8;  // the receiver's channel block at 2 MS/s, decimation 8
  limitSimdLevel(static_cast<SimdLevel>(state.range(0)));
  RdsDecoder dec(rate);
  size_t pos = 0;
  for (auto _ : state) {
    // The loop rewinds before a block would run past the end, so the signal is replayed in a loop.
    // With 500000 samples and 128-sample blocks, 3906 blocks fit before the rewind.
    if (pos + block > x.size()) pos = 0;
    dec.process(x.data() + pos, block);
    pos += block;
  }
  benchmark::DoNotOptimize(dec.state.groups);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * block));
  // The group count after the run shows whether decoding actually took place during the timed
  // blocks.
  state.counters["groups"] = dec.state.groups;
  // The cap goes back to kAvx512 so later benchmarks in the binary do not inherit the narrowed
  // level.
  limitSimdLevel(SimdLevel::kAvx512);
}
// simd: 2 = best the CPU has, 1 = at most AVX2, 0 = portable kernels.
BENCHMARK(BM_RdsDecoder250k)->Arg(2)->Arg(1)->Arg(0)->ArgName("simd");

void BM_FmStereoDecoder200k(benchmark::State& state) {
  const double rate = 200000.0;
  const auto x = stationComposite(rate, 1.0);
  // Integer division makes this 102, not 102.4; one second at 200 kHz then gives 1960 whole blocks
  // before the rewind.
  const size_t block = 1024 / 10;  // 2 MS/s blocks of 1024 at decimation 10
  std::vector<float> left(block), right(block);
  limitSimdLevel(static_cast<SimdLevel>(state.range(0)));
  FmStereoDecoder dec(rate);
  size_t pos = 0;
  for (auto _ : state) {
    if (pos + block > x.size()) pos = 0;
    dec.process(x.data() + pos, block, left.data(), right.data());
    benchmark::DoNotOptimize(left.data());
    pos += block;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * block));
  // This is the pilot lock state at the end of the run, a check that the stereo path was
  // exercised.
  state.counters["locked"] = dec.pilotLocked() ? 1 : 0;
  limitSimdLevel(SimdLevel::kAvx512);
}
BENCHMARK(BM_FmStereoDecoder200k)->Arg(2)->Arg(1)->Arg(0)->ArgName("simd");

void BM_NoiseReducer48k(benchmark::State& state) {
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  std::vector<float> x(48000);
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 700.0 * static_cast<double>(i) / 48000.0)) + noise(rng);
  const size_t block = 512;
  std::vector<float> out(block);
  NoiseReducer nr(48000.0, 512);
  nr.setStrength(0.5f);
  size_t pos = 0;
  for (auto _ : state) {
    // With 48000 samples and 512-sample blocks, 93 blocks fit (47616 samples) before the rewind.
    if (pos + block > x.size()) pos = 0;
    nr.process(x.data() + pos, block, out.data());
    benchmark::DoNotOptimize(out.data());
    pos += block;
  }
  // Items are 48 kHz input samples, so dividing items_per_second by 48000 gives the real-time
  // factor.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * block));
}
BENCHMARK(BM_NoiseReducer48k);

}  // namespace
