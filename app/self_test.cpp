// The synthetic self-test: the signal generator's tone must land in the right spectrum bin, and
// the CW demodulator must turn it into its 700 Hz note at the audio tap.
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/self_test_util.h"
#include "app/self_tests.h"
#include "dsp/mode.h"

namespace selvane::app {

dsp::ReceiverConfig selfTestReceiverConfig() {
  dsp::ReceiverConfig config;
  config.sampleRateHz = 2e6;
  config.fftSize = 1024;
  config.spectrumAveraging = 0.5f;
  config.openAudio = false;  // the tests never take the sound card through the receiver
  return config;
}

namespace {

constexpr size_t kTapFrames = 4096;

// Strongest of the DFT bins 1..N/2 of x (first one on a tie), by a twiddle table.
size_t strongestBin(const std::vector<float>& x) {
  const size_t n = x.size();
  std::vector<double> cosTable(n), sinTable(n);
  for (size_t j = 0; j < n; ++j) {
    const double a = -2.0 * M_PI * static_cast<double>(j) / static_cast<double>(n);
    cosTable[j] = std::cos(a);
    sinTable[j] = std::sin(a);
  }
  size_t best = 1;
  double bestPower = -1.0;
  for (size_t k = 1; k <= n / 2; ++k) {
    double re = 0.0, im = 0.0;
    size_t at = 0;
    for (size_t j = 0; j < n; ++j) {
      re += x[j] * cosTable[at];
      im += x[j] * sinTable[at];
      at += k;
      if (at >= n) at -= n;
    }
    const double power = re * re + im * im;
    if (power > bestPower) {
      bestPower = power;
      best = k;
    }
  }
  return best;
}

int selfTestBody() {
  dsp::Receiver rx(selfTestReceiverConfig());
  source::SigGenSynth& gen = rx.signalGenerator();
  gen.setTone(0, 300000.0, -30.0f);
  gen.setTone(1, -500000.0, -45.0f);
  gen.setNoiseDb(-90.0f);
  rx.start();

  dsp::SpectrumFrame frame;
  auto deadline = SelfTestClock::now() + std::chrono::seconds(10);
  while (SelfTestClock::now() < deadline) {
    rx.takeSpectrum(frame);
    if (frame.seq >= 5) break;
    pollDelay(10);
  }
  if (frame.seq < 5) {
    rx.stop();
    std::printf("selftest FAIL only %llu frames within 10 s\n", static_cast<unsigned long long>(frame.seq));
    return 1;
  }

  int peak = 0;
  for (size_t i = 1; i < frame.binsDb.size(); ++i)
    if (frame.binsDb[i] > frame.binsDb[static_cast<size_t>(peak)]) peak = static_cast<int>(i);
  const int expected = 512 + static_cast<int>(std::lround(300000.0 / 2000000.0 * 1024.0));
  if (peak < expected - 2 || peak > expected + 2) {
    rx.stop();
    std::printf("selftest FAIL peak_bin=%d expected=%d +/-2\n", peak, expected);
    return 1;
  }

  // Tune onto tone 0 in CW: the demodulator's note is what the audio tap must show.
  rx.setMode(dsp::Mode::kCw);
  rx.setVfoOffsetHz(300000.0);
  const uint64_t start = rx.audioFramesProduced();
  uint64_t produced = 0;
  deadline = SelfTestClock::now() + std::chrono::seconds(10);
  while (true) {
    produced = rx.audioFramesProduced() - start;
    if (produced >= 24000 || SelfTestClock::now() >= deadline) break;
    pollDelay(10);
  }
  if (produced < 24000) {
    rx.stop();
    std::printf("selftest FAIL only %llu audio samples within 10 s\n", static_cast<unsigned long long>(produced));
    return 1;
  }

  std::vector<float> tap(kTapFrames, 0.0f);
  const size_t got = rx.copyRecentAudio(tap.data(), kTapFrames);
  rx.stop();
  if (got < kTapFrames) {
    std::printf("selftest FAIL audio tap returned %llu of %llu samples\n", static_cast<unsigned long long>(got),
                static_cast<unsigned long long>(kTapFrames));
    return 1;
  }

  const double audioHz = static_cast<double>(strongestBin(tap)) * 48000.0 / static_cast<double>(kTapFrames);
  if (std::fabs(audioHz - 700.0) > 40.0) {
    std::printf("selftest FAIL audio_hz=%.1f expected 700 +/-40\n", audioHz);
    return 1;
  }
  std::printf("selftest PASS peak_bin=%d audio_hz=%.1f\n", peak, audioHz);
  return 0;
}

}  // namespace

int runSelfTest() { return guardedSelfTest("selftest", selfTestBody); }

}  // namespace selvane::app
