#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "dsp/noise_reducer.h"

using namespace selvane::dsp;

namespace {

constexpr double kRate = 48000.0;
constexpr size_t kFrame = 512;

std::vector<float> noisyTone(size_t n, float toneAmp, float noiseRms, double hz = 1031.25, uint32_t seed = 3) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, noiseRms);
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i)
    x[i] = toneAmp * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / kRate)) + noise(rng);
  return x;
}

std::vector<float> run(NoiseReducer& nr, const std::vector<float>& x, size_t block) {
  std::vector<float> y(x.size());
  for (size_t pos = 0; pos < x.size(); pos += block) {
    const size_t n = std::min(block, x.size() - pos);
    EXPECT_EQ(nr.process(x.data() + pos, n, y.data() + pos), n);
  }
  return y;
}

double rms(const std::vector<float>& x, size_t from, size_t to) {
  double s = 0;
  for (size_t i = from; i < to; ++i) s += static_cast<double>(x[i]) * x[i];
  return std::sqrt(s / static_cast<double>(to - from));
}

}  // namespace

TEST(NoiseReducer, OffOrStrengthZeroIsAnExactFrameDelay) {
  const auto x = noisyTone(10000, 0.3f, 0.05f);
  struct Case {
    bool enabled;
    float strength;
    size_t block;
  };
  for (const Case c : {Case{false, 0.0f, 100}, Case{false, 1.0f, 4096}, Case{true, 0.0f, 1}, Case{true, 0.0f, 333}}) {
    NoiseReducer nr(kRate, kFrame);
    nr.setEnabled(c.enabled);
    nr.setStrength(c.strength);
    const auto y = run(nr, x, c.block);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(y[i], i < kFrame ? 0.0f : x[i - kFrame]) << i;
  }
}

TEST(NoiseReducer, ProcessedPathHasTheSameDelayAndReconstructs) {
  // At a low strength every gain stays within 1 % of unity, so the processed output must be the
  // input one frame later, rebuilt by the overlap-add.
  const auto x = noisyTone(20000, 0.3f, 0.05f);
  NoiseReducer nr(kRate, kFrame);
  nr.setStrength(0.01f);
  const auto y = run(nr, x, 700);
  std::vector<float> err(x.size(), 0.0f);
  for (size_t i = 2 * kFrame; i < x.size(); ++i) err[i] = y[i] - x[i - kFrame];
  EXPECT_LT(rms(err, 2 * kFrame, x.size()), 0.012 * rms(x, 0, x.size()));
  // Shifted by one sample the match is far worse: the lag is exactly one frame.
  for (size_t i = 2 * kFrame; i < x.size(); ++i) err[i] = y[i] - x[i - kFrame + 1];
  EXPECT_GT(rms(err, 2 * kFrame, x.size()), 0.05 * rms(x, 0, x.size()));
}

TEST(NoiseReducer, ReducesNoiseAndKeepsAStrongTone) {
  const size_t n = 96000;
  const auto x = noisyTone(n, 0.5f, 0.05f);
  NoiseReducer nr(kRate, kFrame);
  nr.setStrength(1.0f);
  const auto y = run(nr, x, 480);
  for (float g : nr.gains()) ASSERT_GE(g, 0.05f - 1e-6f);
  // The tone sits in bin 11 (1031.25 Hz): far above the floor, so its gain stays near 1.
  EXPECT_GE(nr.gains()[11], 0.97f);

  // Noise power outside the tone drops; the tone itself keeps its level.
  const auto noiseOnly = noisyTone(n, 0.0f, 0.05f, 1031.25, 9);
  NoiseReducer nr2(kRate, kFrame);
  nr2.setStrength(1.0f);
  const auto yn = run(nr2, noiseOnly, 480);
  EXPECT_LT(rms(yn, n / 2, n), 0.5 * rms(noiseOnly, n / 2, n));
  auto amp = [](const std::vector<float>& v, size_t from, size_t to) {
    double re = 0, im = 0;
    for (size_t i = from; i < to; ++i) {
      re += v[i] * std::cos(2 * M_PI * 1031.25 * static_cast<double>(i) / kRate);
      im += v[i] * std::sin(2 * M_PI * 1031.25 * static_cast<double>(i) / kRate);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(to - from);
  };
  EXPECT_NEAR(amp(y, n / 2, n), 0.5, 0.025);
}

TEST(NoiseReducer, NonFiniteInputBecomesZero) {
  for (float strength : {0.0f, 1.0f}) {
    auto x = noisyTone(6000, 0.3f, 0.05f);
    x[1000] = std::numeric_limits<float>::quiet_NaN();
    x[1001] = std::numeric_limits<float>::infinity();
    x[1002] = -std::numeric_limits<float>::infinity();
    NoiseReducer nr(kRate, kFrame);
    nr.setStrength(strength);
    const auto y = run(nr, x, 256);
    for (float v : y) ASSERT_TRUE(std::isfinite(v));
    if (strength == 0.0f) {
      EXPECT_EQ(y[1000 + kFrame], 0.0f);
      EXPECT_EQ(y[1002 + kFrame], 0.0f);
    }
  }
}

TEST(NoiseReducer, SettersAndReset) {
  NoiseReducer nr(kRate, kFrame);
  EXPECT_TRUE(nr.enabled());
  EXPECT_EQ(nr.strength(), 0.0f);
  const float cases[][2] = {{0.5f, 0.5f}, {2.0f, 1.0f}, {-1.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                            {std::numeric_limits<float>::infinity(), 1.0f}};
  for (const auto& c : cases) {
    nr.setStrength(c[0]);
    EXPECT_EQ(nr.strength(), c[1]) << c[0];
  }

  // Switching on from off starts the spectral path clean: gains back to 1.
  nr.setStrength(1.0f);
  run(nr, noisyTone(8000, 0.0f, 0.1f), 512);
  EXPECT_LT(*std::min_element(nr.gains().begin(), nr.gains().end()), 0.5f);
  nr.setEnabled(false);
  nr.setEnabled(true);
  for (float g : nr.gains()) ASSERT_EQ(g, 1.0f);

  // resetAll clears the dry delay too: the next outputs are zeros for a frame.
  nr.setStrength(0.0f);
  run(nr, noisyTone(1000, 0.3f, 0.0f), 100);
  nr.resetAll();
  const auto y = run(nr, noisyTone(kFrame, 0.3f, 0.0f), 100);
  for (float v : y) ASSERT_EQ(v, 0.0f);
}
