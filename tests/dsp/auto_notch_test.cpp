#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/auto_notch.h"

using namespace selvane::dsp;

namespace {

constexpr double kRate = 48000.0;
constexpr size_t kFrame = 512;
constexpr double kBin = kRate / kFrame;  // 93.75 Hz

// Audio whose tone frequency may change per frame (0 Hz = no tone), over white noise.
struct ToneSource {
  std::mt19937 rng{11};
  std::normal_distribution<float> noise{0.0f, 0.01f};
  double phase = 0.0;
  size_t sample = 0;
  float amplitude = 0.5f;

  std::vector<float> next(size_t n, double hz) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i, ++sample) {
      x[i] = noise(rng);
      if (hz > 0.0) x[i] += amplitude * static_cast<float>(std::sin(phase));
      phase = std::fmod(phase + 2 * M_PI * hz / kRate, 2 * M_PI);
    }
    return x;
  }
};

double amplitudeAt(const std::vector<float>& x, double hz, size_t from, size_t to) {
  double re = 0, im = 0;
  for (size_t i = from; i < to; ++i) {
    re += x[i] * std::cos(2 * M_PI * hz * static_cast<double>(i) / kRate);
    im += x[i] * std::sin(2 * M_PI * hz * static_cast<double>(i) / kRate);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(to - from);
}

}  // namespace

TEST(AutoNotch, EngagesOnASteadyToneAfterTwoFramesAndNotchesIt) {
  AutoNotch an(kRate, kFrame, 30.0);
  EXPECT_TRUE(an.enabled);
  EXPECT_FALSE(an.notchActive());
  EXPECT_DOUBLE_EQ(an.notchFrequencyHz(), kRate / 4);
  ToneSource src;
  auto x = src.next(2 * kFrame - 1, 1000.0);
  an.process(x.data(), x.size());
  EXPECT_FALSE(an.engaged);
  float one = src.next(1, 1000.0)[0];
  an.process(&one, 1);
  ASSERT_TRUE(an.engaged);  // end of the second full frame
  EXPECT_TRUE(an.notchActive());
  EXPECT_NEAR(an.engagedFrequencyHz, 1000.0, kBin);
  EXPECT_NEAR(an.engagedFrequencyHz, 1000.0, 5.0);  // interpolated well inside the bin
  EXPECT_DOUBLE_EQ(an.notchFrequencyHz(), an.engagedFrequencyHz);
  EXPECT_GT(an.lastRatioDb(), 20.0f);

  // From now on the tone is removed from the audio, while the analysis keeps seeing it.
  const auto in = src.next(48000, 1000.0);
  auto out = in;
  an.process(out.data(), out.size());
  EXPECT_TRUE(an.engaged);
  const double before = amplitudeAt(in, 1000.0, 4800, in.size());
  const double after = amplitudeAt(out, 1000.0, 4800, out.size());
  EXPECT_LT(20 * std::log10(after / before), -20.0);
  // Away from the notch the audio passes: a weaker 3 kHz component (the 1 kHz tone stays the
  // strongest peak, so the notch does not move) comes through within 0.5 dB.
  auto mixed = src.next(9600, 1000.0);
  for (size_t i = 0; i < mixed.size(); ++i)
    mixed[i] += 0.05f * static_cast<float>(std::sin(2 * M_PI * 3000.0 * static_cast<double>(i) / kRate));
  an.process(mixed.data(), mixed.size());
  EXPECT_NEAR(an.engagedFrequencyHz, 1000.0, 5.0);
  EXPECT_NEAR(20 * std::log10(amplitudeAt(mixed, 3000.0, 4800, 9600) / 0.05), 0.0, 0.5);
}

TEST(AutoNotch, ReleasesThreeFramesAfterTheToneStops) {
  AutoNotch an(kRate, kFrame, 30.0);
  ToneSource src;
  auto x = src.next(4 * kFrame, 1000.0);
  an.process(x.data(), x.size());
  ASSERT_TRUE(an.engaged);
  // The tone ends on a frame boundary: frames 5, 6 and 7 are noise only.
  x = src.next(3 * kFrame - 1, 0.0);
  an.process(x.data(), x.size());
  EXPECT_TRUE(an.engaged);
  EXPECT_LT(an.lastRatioDb(), 16.0f);
  float one = src.next(1, 0.0)[0];
  an.process(&one, 1);
  EXPECT_FALSE(an.engaged);
  EXPECT_FALSE(an.notchActive());
  // Noise alone never engages it again.
  x = src.next(48000, 0.0);
  an.process(x.data(), x.size());
  EXPECT_FALSE(an.engaged);
}

TEST(AutoNotch, FollowsAToneThatMovesAndIgnoresOneThatHops) {
  {
    AutoNotch an(kRate, kFrame, 30.0);
    ToneSource src;
    auto x = src.next(4 * kFrame, 1000.0);
    an.process(x.data(), x.size());
    ASSERT_TRUE(an.engaged);
    x = src.next(4 * kFrame, 2500.0);
    an.process(x.data(), x.size());
    EXPECT_TRUE(an.engaged);
    EXPECT_NEAR(an.engagedFrequencyHz, 2500.0, kBin);
  }
  {
    AutoNotch an(kRate, kFrame, 30.0);
    ToneSource src;
    for (int frame = 0; frame < 40; ++frame) {
      auto x = src.next(kFrame, 800.0 + 200.0 * (frame % 10));
      an.process(x.data(), x.size());
      ASSERT_FALSE(an.engaged) << frame;
    }
    EXPECT_GT(an.lastRatioDb(), 20.0f);
  }
}

TEST(AutoNotch, DisabledOrSilentLeavesAudioAlone) {
  AutoNotch an(kRate, kFrame, 30.0);
  an.enabled = false;
  ToneSource src;
  const auto in = src.next(8 * kFrame, 1000.0);
  auto out = in;
  an.process(out.data(), out.size());
  EXPECT_EQ(out, in);
  EXPECT_FALSE(an.engaged);
  EXPECT_EQ(an.lastRatioDb(), 0.0f);  // no analysis ran

  AutoNotch quiet(kRate, kFrame, 30.0);
  std::vector<float> zeros(8 * kFrame, 0.0f);
  quiet.process(zeros.data(), zeros.size());
  EXPECT_FALSE(quiet.engaged);
  EXPECT_EQ(quiet.lastRatioDb(), 0.0f);
  for (float v : zeros) ASSERT_EQ(v, 0.0f);
}

TEST(AutoNotch, ResetAndQ) {
  AutoNotch an(kRate, kFrame, 30.0);
  ToneSource src;
  auto x = src.next(3 * kFrame, 1500.0);
  an.process(x.data(), x.size());
  ASSERT_TRUE(an.engaged);
  const double f = an.notchFrequencyHz();
  an.setQ(0.0);
  EXPECT_DOUBLE_EQ(an.q(), 0.1);
  an.setQ(1e6);
  EXPECT_DOUBLE_EQ(an.q(), 1e4);
  an.setQ(10.0);
  EXPECT_DOUBLE_EQ(an.notchFrequencyHz(), f);

  an.reset();
  EXPECT_FALSE(an.engaged);
  EXPECT_FALSE(an.notchActive());
  EXPECT_EQ(an.engagedFrequencyHz, 0.0);
  EXPECT_TRUE(an.enabled);
  EXPECT_DOUBLE_EQ(an.q(), 10.0);
  // After a reset the frame starts empty again: two full frames are needed.
  x = src.next(2 * kFrame - 1, 1500.0);
  an.process(x.data(), x.size());
  EXPECT_FALSE(an.engaged);
  x = src.next(1, 1500.0);
  an.process(x.data(), x.size());
  EXPECT_TRUE(an.engaged);
}
