/*
 * Tests the signal generator source and its synthesizer. A fresh source is silent, keeps the rate
 * it was built with, and starts with a center frequency of 1e8 Hz. Noise must match a fixed-seed
 * reference draw and reach the requested power. Tones must land in the expected spectrum bins, and
 * out-of-range slot indexes are ignored. Output must depend only on the total number of samples
 * generated, not on how requests are split, and tones set through synth() appear in the source's
 * read().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "dsp/spectrum_estimator.h"
#include "dsp/window.h"
#include "source/sig_gen.h"

using namespace selvane::source;
using cf = std::complex<float>;

TEST(SigGenSource, FreshGeneratorIsSilentAndReportsItsSlots) {
  SigGenSource gen(2e6);
  std::vector<cf> buf(100, cf{5, 5});
  EXPECT_EQ(gen.read(buf.data(), buf.size()), 100u);
  // With neither tones nor noise set, the output is exact zeros, overwriting the 5s.
  for (const cf& v : buf) EXPECT_EQ(v, cf(0, 0));
  EXPECT_EQ(gen.read(nullptr, 10), 0u);
  EXPECT_EQ(gen.read(buf.data(), 0), 0u);
  EXPECT_FALSE(gen.isRunning());
  EXPECT_TRUE(gen.start());
  EXPECT_TRUE(gen.isRunning());
  gen.stop();
  EXPECT_FALSE(gen.isRunning());
  EXPECT_FALSE(gen.pacesItself());
  EXPECT_FALSE(gen.hasFailed());
  // The rate is fixed at construction, so changing it is refused.
  EXPECT_FALSE(gen.setSampleRateHz(1e6));
  EXPECT_EQ(gen.sampleRateHz(), 2e6);
  EXPECT_EQ(gen.centerFrequencyHz(), 1e8);
  EXPECT_TRUE(gen.setCenterFrequencyHz(95.5e6));
  EXPECT_EQ(gen.centerFrequencyHz(), 95.5e6);
  EXPECT_STREQ(gen.name(), "Signal generator");
  EXPECT_STREQ(gen.lastError(), "");
  // Zero, negative and NaN rates fall back to 1 Hz.
  for (double bad : {0.0, -5.0, double(NAN)}) EXPECT_EQ(SigGenSource(bad).sampleRateHz(), 1.0);
}

TEST(SigGenSynth, NoiseSequenceFromTheFixedSeed) {
  SigGenSynth s(1.0);
  EXPECT_FLOAT_EQ(s.setNoiseDb(0.0f), std::sqrt(0.5f));
  cf v;
  s.generate(&v, 1);
  // Reference: the same twelve-step LCG draw written out independently.
  uint32_t x = 0x12345678u;
  // Each draw sums 12 uniforms in [0, 1) built from the top 24 bits of the state, then subtracts
  // 6, giving a mean of 0 and a variance of 1.
  auto draw = [&x] {
    float sum = 0.0f;
    for (int i = 0; i < 12; ++i) {
      x = x * 1664525u + 1013904223u;
      sum += float(x >> 8) * (1.0f / 16777216.0f);
    }
    return sum - 6.0f;
  };
  // The generator draws the imaginary part before the real part, so the reference does too.
  float im = draw() * std::sqrt(0.5f);
  float re = draw() * std::sqrt(0.5f);
  EXPECT_EQ(v.imag(), im);
  EXPECT_EQ(v.real(), re);

  // Mean power of 0 dB noise is 1; -300 dB turns it off.
  std::vector<cf> buf(200000);
  s.generate(buf.data(), buf.size());
  double p = 0;
  for (const cf& c : buf) p += std::norm(c);
  EXPECT_NEAR(p / buf.size(), 1.0, 0.02);
  // -300 dB must give exactly 0 rather than a tiny amplitude, which turns the noise off.
  EXPECT_EQ(s.setNoiseDb(-300.0f), 0.0f);
  s.generate(buf.data(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buf[i], cf(0, 0));
}

TEST(SigGenSynth, TonePlacementFoldingAndIndexes) {
  const double fs = 2e6;
  const size_t n = 1024;
  struct Case {
    double offsetHz;
    size_t bin;
  } cases[] = {{250e3, 512 + 128}, {-500e3, 256}, {0.75 * fs, 256}, {0.0, 512}};
  for (const Case& c : cases) {
    SigGenSource gen(fs);
    gen.synth().setTone(0, c.offsetHz, -20.0f);
    gen.synth().setTone(4, 1e3, 0.0f);   // ignored
    gen.synth().setTone(-1, 1e3, 0.0f);  // ignored
    std::vector<cf> x(n);
    gen.read(x.data(), n);
    selvane::dsp::SpectrumEstimator est(n, selvane::dsp::kBlackmanHarris);
    std::vector<float> row(n);
    est.compute(x.data(), row.data());
    size_t peak = size_t(std::max_element(row.begin(), row.end()) - row.begin());
    EXPECT_EQ(peak, c.bin) << c.offsetHz;
    // -20 dB gives amplitude 0.1, and with noise off a single tone keeps a constant magnitude.
    EXPECT_NEAR(std::abs(x[3]), 0.1f, 1e-5);
  }
}

TEST(SigGenSynth, IdenticalGeneratorsAndSeamlessBlocks) {
  SigGenSynth a(48000), b(48000);
  for (SigGenSynth* s : {&a, &b}) {
    s->setNoiseDb(-10.0f);
    s->setTone(1, 1000.0, -6.0f);
    s->setTone(3, -7000.0, -12.0f);
  }
  std::vector<cf> x(1000), y(1000);
  a.generate(x.data(), 1000);
  // Splitting 1000 samples into 300 + 700 must match one block bit for bit, so tone phases and
  // noise state carry across calls.
  b.generate(y.data(), 300);
  b.generate(y.data() + 300, 700);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(x[i], y[i]) << i;
}
