// The receiver chain pushed through without pacing, in input I/Q samples per second.
// "core_at_2MSps" is the fraction of one core the chain needs at 2 MS/s in real time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <complex>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dsp/demodulator.h"
#include "dsp/downconverter.h"
#include "dsp/mode.h"
#include "dsp/receiver.h"
#include "dsp/resampler.h"
#include "source/sig_gen.h"
#include "tests/support/fm_composite.h"
#include "tests/support/process_status.h"

namespace {

using cf = std::complex<float>;
using selvane::dsp::Receiver;
using selvane::dsp::ReceiverConfig;

constexpr double kRate = 2e6;
constexpr size_t kInputSamples = size_t{1} << 20;  // about half a second, looped

void setRealTimeCounters(benchmark::State& state, size_t samplesPerIteration) {
  const double samples = static_cast<double>(state.iterations()) * samplesPerIteration;
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  // (signal seconds / CPU second) inverted = CPU seconds per signal second.
  state.counters["core_at_2MSps"] =
      benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const std::vector<cf>& broadcastFm() {
  static const std::vector<cf> iq = [] {
    selvane::testkit::CompositeSpec c;
    c.stereo = true;
    c.leftAmplitude = 0.4;
    c.rightAmplitude = 0.2;
    c.rds = true;
    selvane::testkit::IqSpec s;
    s.sampleRateHz = kRate;
    s.carrierOffsetHz = 300000.0;
    s.iqNoiseRms = 0.001;
    return selvane::testkit::synthesizeFmIq(c, s, kInputSamples);
  }();
  return iq;
}

const std::vector<cf>& toneAndNoise() {
  static const std::vector<cf> iq = [] {
    selvane::source::SigGenSynth synth(kRate);
    synth.setNoiseDb(-60.0f);
    synth.setTone(0, 301000.0, -20.0f);
    std::vector<cf> x(kInputSamples);
    synth.generate(x.data(), x.size());
    return x;
  }();
  return iq;
}

// withSpectrum: the DSP thread's whole pass (spectrum row and publication, then the chain);
// otherwise the chain alone.
void runChain(benchmark::State& state, Receiver& rx, const std::vector<cf>& input, bool withSpectrum = false) {
  const size_t n = rx.fftSize();
  size_t pos = 0;
  for (auto _ : state) {
    if (withSpectrum)
      rx.runBlock(input.data() + pos);
    else
      rx.processBlock(input.data() + pos, n);
    pos += n;
    if (pos + n > input.size()) pos = 0;
  }
  setRealTimeCounters(state, n);
}

ReceiverConfig headless() {
  ReceiverConfig c;
  c.openAudio = false;
  return c;
}

// Channel, FM discriminator, stereo decoder, RDS decoder, AGC, squelch, two resamplers,
// notches (off), output ring.
void BM_ReceiverChainWfmStereoRds(benchmark::State& state) {
  Receiver rx(headless());
  rx.setVfoOffsetHz(300000.0);
  runChain(state, rx, broadcastFm());
  const auto snap = rx.rdsSnapshot();
  state.counters["rds_groups"] = snap.state.groups;
  state.counters["stereo"] = rx.stereoActive() ? 1 : 0;
}
BENCHMARK(BM_ReceiverChainWfmStereoRds);

void BM_ReceiverChainNfm(benchmark::State& state) {
  Receiver rx(headless());
  rx.setMode(selvane::dsp::Mode::kNfm);
  rx.setBandwidthHz(12500.0);
  rx.setVfoOffsetHz(300000.0);
  runChain(state, rx, toneAndNoise());
}
BENCHMARK(BM_ReceiverChainNfm);

void BM_ReceiverChainUsb(benchmark::State& state) {
  Receiver rx(headless());
  rx.setMode(selvane::dsp::Mode::kUsb);
  rx.setBandwidthHz(3000.0);
  rx.setVfoOffsetHz(300000.0);
  runChain(state, rx, toneAndNoise());
}
BENCHMARK(BM_ReceiverChainUsb);

// The same chains with every audio filter switched on.
void BM_ReceiverChainWfmAllFilters(benchmark::State& state) {
  Receiver rx(headless());
  rx.setVfoOffsetHz(300000.0);
  rx.setNotchEnabled(true);
  rx.setAutoNotchEnabled(true);
  rx.setNoiseReductionEnabled(true);
  runChain(state, rx, broadcastFm());
}
BENCHMARK(BM_ReceiverChainWfmAllFilters);

// What the DSP thread does per block in WFM: the spectrum row, its publication and the chain.
void BM_DspThreadPassWfm(benchmark::State& state) {
  Receiver rx(headless());
  rx.setVfoOffsetHz(300000.0);
  runChain(state, rx, broadcastFm(), true);
}
BENCHMARK(BM_DspThreadPassWfm);

// The bare channel path: down-converter, FM discriminator and resampler to 48 kHz.
void BM_DownconverterDiscriminatorResampler(benchmark::State& state) {
  selvane::dsp::Downconverter down(kRate, 10, 150000.0);
  down.setOffsetHz(300000.0);
  selvane::dsp::Demodulator demod(200000.0);
  demod.setMode(selvane::dsp::Mode::kNfm);
  selvane::dsp::Resampler resampler(48000, 200000, 16);
  const auto& input = broadcastFm();
  constexpr size_t kBlock = 8192;
  std::vector<cf> channel(kBlock / 10 + 1);
  std::vector<float> audio(channel.size());
  std::vector<float> out(resampler.maxOutput(channel.size()));
  size_t pos = 0;
  for (auto _ : state) {
    const size_t c = down.process(input.data() + pos, kBlock, channel.data(), channel.size());
    demod.process(channel.data(), c, audio.data());
    benchmark::DoNotOptimize(resampler.process(audio.data(), c, out.data(), out.size()));
    pos += kBlock;
    if (pos + kBlock > input.size()) pos = 0;
  }
  setRealTimeCounters(state, kBlock);
}
BENCHMARK(BM_DownconverterDiscriminatorResampler);

using selvane::testkit::processStatusKb;

// A headless engine (sound output opened if there is a device) running the generator at
// 2 MS/s in WFM on its own threads for one second. Reports the process's peak resident set
// and the part of it that appeared while the engine ran.
void BM_HeadlessEngineMemory(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    { std::ofstream("/proc/self/clear_refs") << "5"; }  // restart the peak at the current RSS
    const long baseKb = processStatusKb("VmRSS:");
    state.ResumeTiming();
    {
      Receiver rx;
      rx.signalGenerator().setNoiseDb(-40.0f);
      rx.signalGenerator().setTone(0, 300000.0, -10.0f);
      rx.setVfoOffsetHz(300000.0);
      rx.setNoiseReductionEnabled(true);
      rx.setAutoNotchEnabled(true);
      rx.start();
      std::this_thread::sleep_for(std::chrono::seconds(1));
      rx.stop();
      state.counters["audio_frames"] = static_cast<double>(rx.audioFramesProduced());
    }
    const long peakKb = processStatusKb("VmHWM:");
    state.counters["peak_rss_MB"] = peakKb / 1024.0;
    state.counters["engine_rss_MB"] = (peakKb - baseKb) / 1024.0;
  }
}
BENCHMARK(BM_HeadlessEngineMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
