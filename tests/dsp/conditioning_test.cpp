#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/agc.h"
#include "dsp/level_meter.h"
#include "dsp/notch_filter.h"
#include "dsp/squelch.h"

namespace selvane::dsp {
namespace {

constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfF = std::numeric_limits<float>::infinity();

// ---- Squelch ----

TEST(Squelch, TimingFromRate) {
  struct Case {
    double rate;
    uint64_t hang;
    float fade;
  };
  const Case cases[] = {{200e3, 20000, 1.0f / 1000}, {400e3, 40000, 1.0f / 2000}, {48e3, 4800, 1.0f / 240},
                        {100.0, 10, 1.0f},           {0.0, 0, 1.0f},             {-5.0, 0, 1.0f}};
  for (const Case& c : cases) {
    Squelch s(c.rate);
    EXPECT_EQ(s.hangSamples, c.hang) << c.rate;
    EXPECT_FLOAT_EQ(s.fadeStep, c.fade) << c.rate;
    EXPECT_FALSE(s.open);
    EXPECT_EQ(s.gain, 0.0f);
  }
  EXPECT_EQ(Squelch(std::numeric_limits<double>::quiet_NaN()).hangSamples, 0u);
}

TEST(Squelch, ThresholdsHaveThreeDbHysteresis) {
  Squelch s(200e3);
  EXPECT_FLOAT_EQ(s.openThreshold, 1e-5f);
  EXPECT_NEAR(s.closeThreshold, 5.0119e-6f, 1e-9f);
  s.setThresholdDb(-20);
  EXPECT_FLOAT_EQ(s.openThreshold, 1e-2f);
  EXPECT_NEAR(s.closeThreshold, 5.0119e-3f, 1e-7f);
  for (float bad : {kNanF, kInfF, -kInfF}) {
    s.setThresholdDb(bad);
    EXPECT_FLOAT_EQ(s.openThreshold, 1e-2f);
    EXPECT_NEAR(s.closeThreshold, 5.0119e-3f, 1e-7f);
  }
}

// Steps the squelch n times with a detector of the given power and unit audio; returns the
// number of steps after which it was open at the end of each, and checks the gain bounds.
struct Transitions {
  int opened = -1;  // first step that ended open
  int closed = -1;  // first step that ended closed
};
Transitions feed(Squelch& s, float power, int n, std::vector<float>* gains = nullptr) {
  Transitions r;
  const std::complex<float> d(std::sqrt(power), 0.0f);
  for (int i = 0; i < n; ++i) {
    float audio = 1.0f;
    s.step(d, audio);
    EXPECT_GE(s.gain, 0.0f);
    EXPECT_LE(s.gain, 1.0f);
    EXPECT_EQ(audio, s.gain);
    if (gains) gains->push_back(s.gain);
    if (s.open && r.opened < 0) r.opened = i;
    if (!s.open && r.closed < 0) r.closed = i;
  }
  return r;
}

TEST(Squelch, OpensAboveTheOpenThresholdWithAFadeIn) {
  Squelch s(200e3);  // -50 dB: open above 1e-5
  // Just below the open threshold (but above the close one) it never opens.
  EXPECT_EQ(feed(s, 0.9e-5f, 50000).opened, -1);
  EXPECT_EQ(s.gain, 0.0f);
  std::vector<float> gains;
  const Transitions r = feed(s, 1.2e-5f, 5000, &gains);
  ASSERT_GE(r.opened, 0);
  EXPECT_LT(r.opened, 100);  // the detector smoothing takes a few dozen steps
  // 5 ms ramp at 200 kHz: 1000 steps of 1/1000 from the opening step.
  int full = -1;
  for (size_t i = 0; i < gains.size(); ++i)
    if (gains[i] == 1.0f) {
      full = static_cast<int>(i);
      break;
    }
  EXPECT_NEAR(full - r.opened, 999, 1);
  EXPECT_NEAR(gains[r.opened + 500], 0.501f, 0.002f);
}

TEST(Squelch, HysteresisHangAndFadeOut) {
  Squelch s(200e3);
  feed(s, 1e-3f, 2000);
  ASSERT_TRUE(s.open);
  ASSERT_EQ(s.gain, 1.0f);
  // Between the thresholds (5.01e-6 .. 1e-5) it stays open indefinitely.
  EXPECT_EQ(feed(s, 7e-6f, 100000).closed, -1);
  EXPECT_EQ(s.hangCounter, s.hangSamples);
  // Below the close threshold: open for the 100 ms hang, then a 5 ms fade to 0.
  std::vector<float> gains;
  const Transitions r = feed(s, 1e-7f, 30000, &gains);
  ASSERT_GE(r.closed, 0);
  EXPECT_GE(r.closed, 20000 - 1);
  EXPECT_LT(r.closed, 20000 + 100);  // plus the detector's few dozen steps to fall below
  EXPECT_EQ(gains[r.closed - 1], 1.0f);
  EXPECT_NEAR(gains[r.closed + 499], 0.5f, 0.002f);
  EXPECT_EQ(gains[r.closed + 1000], 0.0f);
  EXPECT_EQ(s.gain, 0.0f);
}

TEST(Squelch, ShortDipsBelowCloseDoNotClose) {
  Squelch s(200e3);
  feed(s, 1e-3f, 2000);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(feed(s, 1e-8f, 15000).closed, -1);  // shorter than the hang
    feed(s, 1e-3f, 200);                          // back above: the hang restarts
  }
  EXPECT_EQ(s.gain, 1.0f);
}

TEST(Squelch, NonFiniteDetectorFallsBackToZeroPower) {
  Squelch s(200e3);
  float audio = 1.0f;
  for (float bad : {kNanF, kInfF}) {
    s.step({bad, 0.0f}, audio);
    EXPECT_EQ(s.power, 0.0f);
  }
  feed(s, 1e-3f, 2000);
  EXPECT_TRUE(s.open);
  EXPECT_EQ(s.gain, 1.0f);
}

TEST(Squelch, HangOfZeroClosesAtOnce) {
  Squelch s(0.0);  // no hang, fade in one step
  feed(s, 1e-3f, 10);
  ASSERT_TRUE(s.open);
  EXPECT_EQ(s.gain, 1.0f);
  const Transitions r = feed(s, 0.0f, 200);
  EXPECT_GE(r.closed, 0);
  EXPECT_LT(r.closed, 100);
  EXPECT_EQ(s.gain, 0.0f);
}

// ---- Agc ----

TEST(Agc, SilenceRaisesTheGainSlowlyToItsCeiling) {
  Agc agc;
  std::vector<float> z(1000, 0.0f), out(1000);
  agc.process(z.data(), out.data(), z.size());
  EXPECT_NEAR(agc.gain, 1.0f + 1000 * 0.5f * 0.00025f, 1e-4f);
  for (int i = 0; i < 800; ++i) agc.process(z.data(), out.data(), z.size());
  EXPECT_EQ(agc.gain, 100.0f);
  for (float v : out) EXPECT_EQ(v, 0.0f);
}

// Samples until |gain * amplitude - 0.5| has shrunk to 1/e of its start.
int timeConstant(float amplitude, float startGain) {
  Agc agc;
  agc.gain = startGain;
  const double err0 = std::fabs(startGain * amplitude - 0.5);
  for (int k = 1; k < 1000000; ++k) {
    float x = (k % 2) ? amplitude : -amplitude;  // sign does not matter
    agc.process(&x, &x, 1);
    if (std::fabs(agc.gain * amplitude - 0.5) <= err0 / M_E) return k;
  }
  return -1;
}

TEST(Agc, AttackIsTenTimesFasterThanRelease) {
  // Too loud: attack 0.0025 per sample at amplitude 1, a time constant of 400 samples.
  EXPECT_NEAR(timeConstant(1.0f, 1.0f), 400, 2);
  EXPECT_NEAR(timeConstant(2.0f, 1.0f), 200, 2);
  // Too quiet: release 0.00025 per sample at amplitude 0.1 gives 1 / (0.1 * 0.00025) samples.
  EXPECT_NEAR(timeConstant(0.1f, 1.0f), 40000, 100);
  EXPECT_NEAR(timeConstant(1.0f, 0.2f), 4000, 20);
}

TEST(Agc, LevelsToTheTargetInPlace) {
  for (float amp : {0.02f, 0.3f, 3.0f}) {
    Agc agc;
    std::vector<float> x(400000);
    for (size_t k = 0; k < x.size(); ++k) x[k] = amp * static_cast<float>(std::sin(0.05 * k));
    agc.process(x.data(), x.data(), x.size());
    float peak = 0;
    for (size_t k = x.size() - 2000; k < x.size(); ++k) peak = std::max(peak, std::fabs(x[k]));
    // A sine's peak sits a little above the target that its instantaneous level hunts for.
    EXPECT_GT(peak, 0.45f) << amp;
    EXPECT_LT(peak, 0.75f) << amp;
  }
}

TEST(Agc, GainNeverNegativeOrNan) {
  const float bad[] = {kNanF, kInfF, -kInfF, 1e30f};
  for (float b : bad) {
    Agc agc;
    float x = b;
    agc.process(&x, &x, 1);
    EXPECT_EQ(agc.gain, 0.0f) << b;
    float y = 0.3f;
    agc.process(&y, &y, 1);
    EXPECT_EQ(y, 0.0f);
    EXPECT_GT(agc.gain, 0.0f);  // and recovers from there
  }
  Agc agc;
  agc.gain = 99.99995f;
  float z = 0.0f;
  agc.process(&z, &z, 1);
  EXPECT_EQ(agc.gain, 100.0f);
}

// ---- LevelMeter ----

TEST(LevelMeter, AveragesPowerAndDropsNonFinite) {
  LevelMeter m;
  std::vector<std::complex<float>> x(50000, {0.12f, -0.16f});  // |x|^2 = 0.04
  m.process(x.data(), 1);
  EXPECT_FLOAT_EQ(m.value, 0.04f * 0.0005f);
  m.process(x.data(), x.size());
  EXPECT_NEAR(m.value, 0.04f, 5e-6f);  // float smoothing stalls within an ulp-sized step
  EXPECT_NEAR(LevelMeter::toDb(m.value), -13.98f, 0.01f);

  x[100] = {kNanF, 0.0f};
  m.process(x.data(), x.size());
  EXPECT_EQ(m.value, 0.0f);
  EXPECT_EQ(LevelMeter::toDb(m.value), -200.0f);
  x[100] = {kInfF, 0.0f};
  m.value = 0.5f;
  m.process(x.data(), x.size());
  EXPECT_EQ(m.value, 0.0f);
  EXPECT_EQ(LevelMeter::toDb(1e-21f), -200.0f);
  EXPECT_EQ(LevelMeter::toDb(kNanF), -200.0f);
  EXPECT_FLOAT_EQ(LevelMeter::toDb(1.0f), 0.0f);
}

// ---- NotchFilter ----

double sineGain(NotchFilter& f, double hz, size_t settle, size_t measure) {
  const double fs = f.sampleRateHz;
  std::vector<float> x(settle + measure);
  for (size_t k = 0; k < x.size(); ++k) x[k] = static_cast<float>(std::sin(2 * M_PI * hz * k / fs));
  f.process(x.data(), x.size());
  double s = 0;
  for (size_t k = settle; k < x.size(); ++k) s += double(x[k]) * x[k];
  return std::sqrt(2 * s / measure);
}

TEST(NotchFilter, DepthAtCentreAndBandwidth) {
  struct Case {
    double hz, q;
  };
  const Case cases[] = {{1000, 30}, {50, 5}, {15000, 100}, {440, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hz << " Hz Q " << c.q);
    auto make = [&] {
      NotchFilter f;
      f.frequencyHz = c.hz;
      f.q = c.q;
      f.updateCoefficients();
      return f;
    };
    NotchFilter f = make();
    EXPECT_LT(20 * std::log10(sineGain(f, c.hz, 48000, 48000)), -80.0);
    if (c.hz > 2000) continue;  // higher up the bilinear warping narrows the notch
    // Half-power points are f/Q apart (geometrically centred); far away it passes unchanged.
    const double bw = c.hz / c.q;
    const double lo = -bw / 2 + std::sqrt(bw * bw / 4 + c.hz * c.hz);
    f = make();
    EXPECT_NEAR(20 * std::log10(sineGain(f, lo, 48000, 48000)), -3.01, 0.05);
    f = make();
    EXPECT_NEAR(20 * std::log10(sineGain(f, lo + bw, 48000, 48000)), -3.01, 0.05);
    f = make();
    const double far = c.hz < 5000 ? c.hz * 8 : c.hz / 8;
    EXPECT_GT(20 * std::log10(sineGain(f, far, 48000, 48000)), -0.2);
  }
}

TEST(NotchFilter, ClampsFrequencyAndQ) {
  struct Case {
    double fs, hz, q, wantHz, wantQ;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {48000, 0, 0, 4.8, 0.1},
      {48000, 30000, 1e9, 48000 * 0.5 - 48000 * 1e-4, 1e4},
      {48000, -100, -3, 4.8, 0.1},
      {48000, 1000, 30, 1000, 30},
      {48000, nan, nan, 4.8, 0.1},
      {48000, inf, inf, 48000 * 0.5 - 48000 * 1e-4, 1e4},
      {48000, -inf, -inf, 4.8, 0.1},
      {8000, 5000, 0.05, 8000 * 0.5 - 8000 * 1e-4, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hz << " / " << c.q);
    NotchFilter f;
    f.sampleRateHz = c.fs;
    f.frequencyHz = c.hz;
    f.q = c.q;
    f.updateCoefficients();
    EXPECT_DOUBLE_EQ(f.frequencyHz, c.wantHz);
    EXPECT_DOUBLE_EQ(f.q, c.wantQ);
    for (double v : {f.b0, f.b1, f.b2, f.a1, f.a2}) EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(NotchFilter, DefaultsAndCoefficients) {
  NotchFilter f;
  EXPECT_EQ(f.sampleRateHz, 48000.0);
  EXPECT_EQ(f.frequencyHz, 1000.0);
  EXPECT_EQ(f.q, 30.0);
  EXPECT_TRUE(f.enabled);
  const double w = 2 * M_PI * 1000 / 48000, alpha = std::sin(w) / 60;
  EXPECT_DOUBLE_EQ(f.b0, 1 / (1 + alpha));
  EXPECT_DOUBLE_EQ(f.b2, f.b0);
  EXPECT_DOUBLE_EQ(f.b1, -2 * std::cos(w) / (1 + alpha));
  EXPECT_DOUBLE_EQ(f.a1, f.b1);
  EXPECT_DOUBLE_EQ(f.a2, (1 - alpha) / (1 + alpha));
}

TEST(NotchFilter, DisabledLeavesSamplesAndStateAlone) {
  NotchFilter f;
  std::vector<float> x(100, 0.25f);
  f.process(x.data(), x.size());
  const double z1 = f.z1, z2 = f.z2;
  f.enabled = false;
  std::vector<float> y(100, 0.7f);
  f.process(y.data(), y.size());
  for (float v : y) EXPECT_EQ(v, 0.7f);
  EXPECT_EQ(f.z1, z1);
  EXPECT_EQ(f.z2, z2);
}

TEST(NotchFilter, RecoversFromANonFiniteSample) {
  NotchFilter f;
  std::vector<float> x(480, 0.1f);
  x[10] = kNanF;
  f.process(x.data(), x.size());
  EXPECT_TRUE(std::isfinite(f.z1) && std::isfinite(f.z2));
  std::vector<float> y(480, 0.1f);
  f.process(y.data(), y.size());
  for (float v : y) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace selvane::dsp
