// Tone check: two seconds of 1 kHz on the default output device, for a listener to judge.
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/self_test_util.h"
#include "app/self_tests.h"
#include "audio/audio_output.h"

namespace selvane::app {
namespace {

int toneCheckBody() {
  audio::AudioOutput out;
  if (!out.open(-1, 48000.0, 1)) {
    std::printf("tone-check FAIL could not open the default output device\n");
    return 1;
  }
  out.setVolume(0.5f);

  constexpr size_t kBlock = 480;  // 10 ms
  constexpr uint64_t kTotal = 96000;
  const double twoPi = 2.0 * M_PI;
  const double step = twoPi * 1000.0 / 48000.0;
  std::vector<float> block(kBlock);
  double phase = 0.0;
  uint64_t written = 0;
  while (written < kTotal) {
    for (size_t i = 0; i < kBlock; ++i) {
      block[i] = static_cast<float>(0.5 * std::sin(phase));
      phase += step;
      if (phase > twoPi) phase -= twoPi;
    }
    const size_t accepted = out.writeMono(block.data(), kBlock);
    written += accepted;
    if (accepted < kBlock) {
      // The ring is full: the next block continues right after the last accepted sample.
      phase -= static_cast<double>(kBlock - accepted) * step;
      pollDelay(5);
    }
  }

  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const uint64_t underruns = out.underruns();
  out.close();
  std::printf("tone-check PASS wrote=%llu underruns=%llu (did you hear a 1 kHz tone?)\n",
              static_cast<unsigned long long>(written), static_cast<unsigned long long>(underruns));
  return 0;
}

}  // namespace

int runToneCheck() { return guardedSelfTest("tone-check", toneCheckBody); }

}  // namespace selvane::app
