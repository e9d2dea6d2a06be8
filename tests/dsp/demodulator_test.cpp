/*
 * Tests drive Demodulator from outside: exact mode-name lookup, sideband filter length per sample
 * rate, and the audio each mode makes from synthetic complex tones. Each case builds its input
 * with the signal helpers and runs it through one process call. It then measures frequency,
 * amplitude or level in dB on the output. Output buffers start filled with -99 so a test can see
 * which samples process left untouched. The reset tests need setMode and reset to clear all filter
 * state, so a later run matches a fresh demodulator sample for sample.
 */
#include "dsp/demodulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/dsp/signal_helpers.h"

namespace selvane::dsp {
namespace {

using sig::cf;
using sig::complexTone;
using sig::toDb;
using sig::toneAmplitude;

constexpr double kChannelRate = 200e3;

// Runs the whole input in one process call. The -99 fill lets callers spot samples that were never
// written, and the check requires process to report every input sample as consumed.
std::vector<float> demod(Demodulator& d, const std::vector<cf>& in) {
  std::vector<float> out(in.size(), -99.0f);
  EXPECT_EQ(d.process(in.data(), in.size(), out.data()), in.size());
  return out;
}

// Uses a fresh demodulator with de-emphasis switched off, since the constructor defaults to 50 us.
// FM modes then give the raw discriminator output that the scale tests compare against.
std::vector<float> demodIn(Mode mode, double rate, const std::vector<cf>& in) {
  Demodulator d(rate);
  d.setMode(mode);
  d.setDeemphasisUs(0);
  return demod(d, in);
}

TEST(ModeNames, ExactCaseSensitiveLookup) {
  struct Case {
    const char* name;
    bool found;
    int index;
  };
  // Lookup must match exactly. Wrong case, leading or trailing whitespace, a trailing newline,
  // extra characters and prefixes are all rejected, and found names map to the table order NFM=0
  // through RAW=7.
  const Case cases[] = {
      {"NFM", true, 0},  {"WFM", true, 1},  {"AM", true, 2},   {"DSB", true, 3},
      {"USB", true, 4},  {"LSB", true, 5},  {"CW", true, 6},   {"RAW", true, 7},
      {"cw", false, 0},  {"Cw", false, 0},  {"", false, 0},    {"FM", false, 0},
      {" CW", false, 0}, {"CW ", false, 0}, {"USB\n", false, 0}, {"NFMX", false, 0},
      {"N", false, 0},   {"RAW7", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 42 preset shows that a failed lookup leaves the out-parameter unchanged.
    int m = 42;
    EXPECT_EQ(modeFromName(c.name, m), c.found);
    EXPECT_EQ(m, c.found ? c.index : 42);
  }
  int m = 42;
  // A three-character string whose last character is NUL must be rejected, so the lookup compares
  // the whole length and does not stop at the NUL.
  EXPECT_FALSE(modeFromName(std::string("CW\0", 3), m));
  EXPECT_EQ(m, 42);
}

TEST(ModeNames, NameOfIndex) {
  const char* names[] = {"NFM", "WFM", "AM", "DSB", "USB", "LSB", "CW", "RAW"};
  for (int i = 0; i < 8; ++i) {
    EXPECT_STREQ(modeName(i), names[i]);
    int back = -1;
    ASSERT_TRUE(modeFromName(modeName(i), back));
    EXPECT_EQ(back, i);
  }
  // Any index outside 0..7, including INT_MIN, falls back to the first name instead of failing.
  for (int bad : {8, -1, 100, std::numeric_limits<int>::min()}) EXPECT_STREQ(modeName(bad), "NFM");
}

TEST(Demodulator, SidebandFilterLength) {
  // All expected counts are odd and grow with the rate, for example 661 taps at 200 kHz and 2047
  // at 1 MHz. Each is checked through both the static and the member form.
  const std::pair<double, size_t> cases[] = {{200e3, 661}, {48e3, 159}, {10e3, 63}, {1e6, 2047}, {250e3, 825}};
  for (auto [rate, taps] : cases) {
    EXPECT_EQ(Demodulator::sidebandTapCount(rate), taps) << rate;
    EXPECT_EQ(Demodulator(rate).sidebandTapCount(), taps) << rate;
  }
}

TEST(Demodulator, CwCarrierGivesTheNote) {
  for (double rate : {200e3, 48e3, 250e3}) {
    SCOPED_TRACE(rate);
    const size_t n = static_cast<size_t>(rate);  // one second
    // A tone at 0 Hz is a bare carrier, so CW mode must turn it into a 700 Hz note with the
    // carrier's amplitude of 0.5. The first tenth of a second is skipped while the filters settle.
    const auto out = demodIn(Mode::kCw, rate, complexTone(0, rate, n, 0.5));
    EXPECT_NEAR(sig::zeroCrossingFrequency(out, rate, n / 10, n), 700.0, 0.05);
    EXPECT_NEAR(toneAmplitude(out, 700, rate, n / 10, n), 0.5, 0.05);
  }
}

// Tone at a given distance from the carrier; audio amplitude at |distance| relative to the input.
double sidebandGainDb(Mode mode, double rate, double toneHz) {
  // Half a second of input, with the first fifth of it dropped from the measurement.
  const size_t n = static_cast<size_t>(rate / 2);
  const auto out = demodIn(mode, rate, complexTone(toneHz, rate, n));
  const size_t from = n / 5;  // past the filter's delay
  // The magnitude is taken because an LSB tone has a negative input frequency but shows up as
  // positive audio.
  return toDb(toneAmplitude(out, std::fabs(toneHz), rate, from, n));
}

TEST(Demodulator, SidebandModesKeepOneSideAndRejectTheOther) {
  struct Case {
    Mode mode;
    double toneHz;
    double minDb, maxDb;
  };
  const Case cases[] = {
      // Kept sideband, 300 Hz .. 2.7 kHz of audio.
      {Mode::kUsb, 1000, -0.1, 0.1},
      {Mode::kUsb, 300, -1.0, 0.1},
      {Mode::kUsb, 2700, -1.0, 0.1},
      {Mode::kLsb, -1000, -0.1, 0.1},
      {Mode::kLsb, -300, -1.0, 0.1},
      {Mode::kLsb, -2700, -1.0, 0.1},
      // The opposite sideband.
      {Mode::kUsb, -1000, -300, -80},
      {Mode::kUsb, -2000, -300, -65},
      {Mode::kUsb, -300, -300, -20},
      {Mode::kLsb, 1000, -300, -80},
      {Mode::kLsb, 2000, -300, -65},
      {Mode::kLsb, 300, -300, -20},
      // Far outside the 3 kHz audio band.
      {Mode::kUsb, 5000, -300, -65},
      {Mode::kLsb, -5000, -300, -65},
  };
  // The same limits must hold at both rates, so the sideband response does not depend on the
  // channel rate.
  for (double rate : {200e3, 48e3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << modeName(c.mode) << " tone " << c.toneHz << " rate " << rate);
      const double db = sidebandGainDb(c.mode, rate, c.toneHz);
      EXPECT_GE(db, c.minDb);
      EXPECT_LE(db, c.maxDb);
    }
  }
}

TEST(Demodulator, SidebandToneKeepsItsFrequency) {
  const double rate = kChannelRate;
  const size_t n = 100000;
  const auto usb = demodIn(Mode::kUsb, rate, complexTone(1234, rate, n));
  EXPECT_NEAR(sig::zeroCrossingFrequency(usb, rate, n / 5, n), 1234.0, 0.05);
  const auto lsb = demodIn(Mode::kLsb, rate, complexTone(-2100, rate, n));
  EXPECT_NEAR(sig::zeroCrossingFrequency(lsb, rate, n / 5, n), 2100.0, 0.05);
}

TEST(Demodulator, AmCarrierLeavesNoDc) {
  const double rate = kChannelRate;
  const size_t n = 40000;
  // Unmodulated carrier at an arbitrary phase: the DC blocker takes the level out.
  auto out = demodIn(Mode::kAm, rate, complexTone(0, rate, n, 0.7, 1.1));
  double maxLate = 0;
  for (size_t k = n / 2; k < n; ++k) maxLate = std::max(maxLate, std::fabs(static_cast<double>(out[k])));
  EXPECT_LT(maxLate, 1e-6);
  // 50 % modulation with 1 kHz: the audio is the modulation, the carrier is gone.
  std::vector<cf> am(n);
  for (size_t k = 0; k < n; ++k) {
    // The envelope is a carrier of 0.6 with a 1 kHz swing of 0.6*0.5 = 0.3. The demodulated tone
    // must read 0.3 and the DC bin under 1e-3. The constant phase of 0.4 rad must not matter.
    const double env = 0.6 * (1 + 0.5 * std::cos(2 * M_PI * 1000 * k / rate));
    am[k] = {static_cast<float>(env * std::cos(0.4)), static_cast<float>(env * std::sin(0.4))};
  }
  out = demodIn(Mode::kAm, rate, am);
  EXPECT_NEAR(toneAmplitude(out, 1000, rate, n / 2, n), 0.3, 0.003);
  EXPECT_LT(std::fabs(toneAmplitude(out, 0, rate, n / 2, n)), 1e-3);
}

TEST(Demodulator, FmDiscriminatorScale) {
  // A constant frequency offset reads 2*pi*f/R radians per sample.
  struct Case {
    double rate, hz;
  };
  // Every case stays below half the sample rate, so the phase step never wraps. For example, 75
  // kHz at 200 kHz gives 2*pi*0.375, about 2.36 rad.
  const Case cases[] = {{200e3, 1000}, {200e3, -5000}, {200e3, 75e3}, {48e3, 12.5e3}, {250e3, -90e3}};
  for (Mode mode : {Mode::kNfm, Mode::kWfm}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << modeName(mode) << " " << c.hz);
      const auto out = demodIn(mode, c.rate, complexTone(c.hz, c.rate, 1000, 0.3));
      const double want = 2 * M_PI * c.hz / c.rate;
      // Starts at 1 because sample 0 is measured against the reset state and not against a
      // previous input sample.
      for (size_t k = 1; k < out.size(); ++k) ASSERT_NEAR(out[k], want, 2e-5) << k;
    }
  }
}

TEST(Demodulator, FmDeviationOf75kHzGivesHalfScale) {
  for (double rate : {200e3, 250e3, 400e3}) {
    SCOPED_TRACE(rate);
    const size_t n = 50000;
    const double dev = 75e3, fm = 1000;
    std::vector<cf> in(n);
    for (size_t k = 0; k < n; ++k) {
      const double t = k / rate;
      // The carrier sits at 0 Hz with modulation index dev/fm = 75.
      const double ph = 2 * M_PI * 0.0 * t + dev / fm * std::sin(2 * M_PI * fm * t);
      in[k] = {static_cast<float>(std::cos(ph)), static_cast<float>(std::sin(ph))};
    }
    auto out = demodIn(Mode::kWfm, rate, in);
    // After fmAudioGain, 75 kHz of deviation must read 0.5 apart from the droop below.
    for (float& v : out) v *= fmAudioGain(rate);
    // The discriminator differentiates the phase over one sample: a small sinc-like droop.
    const double droop = std::sin(M_PI * fm / rate) / (M_PI * fm / rate);
    EXPECT_NEAR(toneAmplitude(out, fm, rate, 1, n), 0.5 * droop, 1e-4);
  }
}

TEST(Demodulator, WfmDeemphasis) {
  const double rate = kChannelRate;
  // A steady 10 kHz offset makes the discriminator output a constant, which gives a clean one-pole
  // step to trace.
  const auto in = complexTone(10e3, rate, 2000, 0.5);
  const auto nfm = demodIn(Mode::kNfm, rate, in);
  // Off: zero, negative or not a number; WFM then equals NFM exactly.
  for (double off : {0.0, -50.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    Demodulator d(rate);
    d.setMode(Mode::kWfm);
    d.setDeemphasisUs(off);
    EXPECT_EQ(d.deemphasisSeconds(), 0.0);
    const auto out = demod(d, in);
    // Exact equality: when off, WFM must bypass the filter completely and not just filter with a
    // coefficient of zero.
    for (size_t k = 0; k < out.size(); ++k) ASSERT_EQ(out[k], nfm[k]) << off << " " << k;
  }
  // On: a one-pole low-pass with the time constant given; construction defaults to 50 us.
  for (double us : {50.0, 75.0}) {
    Demodulator d(rate);
    EXPECT_DOUBLE_EQ(d.deemphasisSeconds(), 50e-6);
    d.setMode(Mode::kWfm);
    if (us != 50.0) d.setDeemphasisUs(us);
    const auto out = demod(d, in);
    // For 50 us at 200 kHz, tau*R = 10 and a = e^-0.1, about 0.905.
    const double a = std::exp(-1.0 / (us * 1e-6 * rate));
    const double x = 2 * M_PI * 10e3 / rate;
    // Sample 0 compares with the reset state 1+0j, which has a different phase; follow from 1.
    double y = nfm[0] * (1 - a);
    EXPECT_NEAR(out[0], y, 1e-6);
    for (size_t k = 1; k < 400; ++k) {
      y = x * (1 - a) + y * a;
      ASSERT_NEAR(out[k], y, 1e-5) << k;
    }
  }
}

TEST(Demodulator, RealPartModesAndUnknownModes) {
  // A 3 kHz tone with amplitude 0.9 and phase 0.2, used for the pass-through check.
  const auto in = complexTone(3e3, kChannelRate, 500, 0.9, 0.2);
  for (Mode mode : {Mode::kDsb, Mode::kRaw}) {
    const auto out = demodIn(mode, kChannelRate, in);
    for (size_t k = 0; k < in.size(); ++k) ASSERT_EQ(out[k], in[k].real());
  }
  // An index outside the table leaves the buffer as it was but still reports n.
  for (int index : {8, -1, 1000}) {
    // Integers outside the enum range are cast in to reach the unknown-mode path.
    const Mode mode = static_cast<Mode>(index);
    const auto out = demodIn(mode, kChannelRate, in);
    for (float v : out) ASSERT_EQ(v, -99.0f);
  }
  Demodulator d(kChannelRate);
  float dummy = 5;
  // With n = 0, process returns 0 and must not write to the output pointer.
  EXPECT_EQ(d.process(in.data(), 0, &dummy), 0u);
  EXPECT_EQ(dummy, 5);
}

TEST(Demodulator, SetModeAndResetStartFromAFreshState) {
  const auto in = complexTone(-1500, kChannelRate, 5000, 0.4, 0.7);
  for (Mode mode : {Mode::kNfm, Mode::kWfm, Mode::kAm, Mode::kUsb, Mode::kLsb, Mode::kCw}) {
    SCOPED_TRACE(modeName(mode));
    const auto fresh = demodIn(mode, kChannelRate, in);
    Demodulator d(kChannelRate);
    d.setMode(Mode::kUsb);
    d.setDeemphasisUs(0);
    // Leaves state behind with a different tone and length, so the comparison below fails unless
    // setMode really clears it.
    demod(d, complexTone(777, kChannelRate, 3333));
    d.setMode(mode);  // resets
    auto out = demod(d, in);
    for (size_t k = 0; k < in.size(); ++k) ASSERT_NEAR(out[k], fresh[k], 1e-6f) << k;
    demod(d, complexTone(123, kChannelRate, 1111));
    // reset clears the state but keeps the current mode.
    d.reset();
    EXPECT_EQ(d.mode(), mode);
    out = demod(d, in);
    for (size_t k = 0; k < in.size(); ++k) ASSERT_NEAR(out[k], fresh[k], 1e-6f) << k;
  }
}

TEST(Demodulator, CorruptSampleDoesNotSilenceTheAudio) {
  // One NaN (say from a damaged recording) must not stay in the recursive filters for good.
  for (Mode mode : {Mode::kNfm, Mode::kWfm, Mode::kAm, Mode::kUsb, Mode::kCw}) {
    SCOPED_TRACE(modeName(mode));
    Demodulator d(kChannelRate);
    d.setMode(mode);
    // WFM keeps de-emphasis on so its recursive low-pass is also checked for NaN recovery.
    d.setDeemphasisUs(mode == Mode::kWfm ? 50.0 : 0.0);
    auto bad = complexTone(500, kChannelRate, 100, 0.5);
    bad[50] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
    demod(d, bad);
    demod(d, complexTone(500, kChannelRate, 2000, 0.5));  // flushes the sideband filter history
    const auto out = demod(d, complexTone(500, kChannelRate, 1000, 0.5));
    // Every sample of the later clean block must be finite.
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
  }
}

}  // namespace
}  // namespace selvane::dsp
