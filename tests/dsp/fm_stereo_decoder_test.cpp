/*
 * Tests FmStereoDecoder on composite signals. Most are built by formula in multiplex(), and one
 * comes from the test kit's synthesizer. decode() feeds the input in fixed blocks and can run a
 * callback after each block, so a test can watch lock state and loop frequency while the decoder
 * runs. Outputs are measured with a single-bin correlation, toneAmplitude, over the second half of
 * the run, after lock and filters have settled. The tests cover filter sizing, separation,
 * subcarrier phase, mono fallback and unlock fade, forced mono, low rates, de-emphasis, the
 * loop-frequency limit, block-size independence and reset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "dsp/fir_filter.h"
#include "dsp/fm_stereo_decoder.h"
#include "tests/support/fm_composite.h"

using namespace selvane::dsp;

namespace {

constexpr double kRate = 200000.0;

// Composite written out by formula: sum, difference on the 38 kHz subcarrier (sine or cosine
// phase) and a sine pilot, so the test pins the phase relation independently of the test kit.
struct Multiplex {
  // By default the left channel is 0.4 at 1 kHz and the right is silent, so the plain composite
  // carries left-only stereo.
  double leftHz = 1000.0, leftAmp = 0.4;
  double rightHz = 1500.0, rightAmp = 0.0;
  double pilotAmp = 0.09;
  double pilotOffsetHz = 0.0;
  bool cosineSubcarrier = false;
};

// start shifts the time base so a segment made later continues the earlier one in phase, as the
// unlock test does.
std::vector<float> multiplex(const Multiplex& m, size_t n, double rate = kRate, size_t start = 0) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(start + i) / rate;
    const double l = m.leftAmp * std::sin(2 * M_PI * m.leftHz * t);
    const double r = m.rightAmp * std::sin(2 * M_PI * m.rightHz * t);
    const double sub = m.cosineSubcarrier ? std::cos(2 * M_PI * 38000.0 * t) : std::sin(2 * M_PI * 38000.0 * t);
    // Half the sum, plus half the difference on the subcarrier, plus the pilot: L and R come back
    // at half amplitude, the same as the mono path.
    x[i] = static_cast<float>(0.5 * (l + r) + 0.5 * (l - r) * sub +
                              m.pilotAmp * std::sin(2 * M_PI * (19000.0 + m.pilotOffsetHz) * t));
  }
  return x;
}

// Amplitude of the hz component over x[from, to).
double toneAmplitude(const std::vector<float>& x, double hz, size_t from, size_t to, double rate = kRate) {
  double re = 0, im = 0;
  for (size_t i = from; i < to; ++i) {
    const double a = 2 * M_PI * hz * static_cast<double>(i) / rate;
    re += x[i] * std::cos(a);
    im += x[i] * std::sin(a);
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(to - from);
}

struct Decoded {
  std::vector<float> left, right;
};

// afterBlock receives the count of samples done so far, so tests can read decoder state
// mid-stream. The last block may be shorter.
Decoded decode(FmStereoDecoder& dec, const std::vector<float>& x, size_t block = 1024,
               const std::function<void(size_t)>& afterBlock = nullptr) {
  Decoded d{std::vector<float>(x.size()), std::vector<float>(x.size())};
  for (size_t pos = 0; pos < x.size(); pos += block) {
    const size_t n = std::min(block, x.size() - pos);
    EXPECT_EQ(dec.process(x.data() + pos, n, d.left.data() + pos, d.right.data() + pos), n);
    if (afterBlock) afterBlock(pos + n);
  }
  return d;
}

// Level ratio in dB for amplitudes. For example, 20 dB means the leak is at most a tenth of the
// wanted tone.
double db(double ratio) { return 20.0 * std::log10(ratio); }

}  // namespace

TEST(FmStereoDecoder, FilterSizesAtChannelRate) {
  FmStereoDecoder dec(kRate);
  EXPECT_EQ(dec.pilotTaps(), 185u);
  EXPECT_EQ(dec.audioTaps(), 165u);
  EXPECT_TRUE(dec.stereoPossible());
  EXPECT_FALSE(dec.pilotLocked());
  // exp(-0.1) is the 50 us default at 200 kHz: 1/(50e-6*200e3) = 0.1.
  EXPECT_NEAR(dec.deemphasisCoefficient(), std::exp(-0.1), 1e-15);
  // The rate that allows stereo lies between 105999 and 106000 Hz.
  EXPECT_FALSE(FmStereoDecoder(105999.0).stereoPossible());
  EXPECT_TRUE(FmStereoDecoder(106000.0).stereoPossible());
  // Lengths are clamped to the range 31..2047.
  EXPECT_EQ(hammingLowpass(1000.0, 100.0, 1000.0).size(), 31u);   // clamped up
  EXPECT_EQ(hammingLowpass(2e6, 1000.0, 100.0).size(), 2047u);    // clamped down
}

TEST(FmStereoDecoder, SeparatesBroadcastStereo) {
  const size_t n = static_cast<size_t>(kRate);  // 1 s
  for (bool leftOnly : {true, false}) {
    SCOPED_TRACE(leftOnly ? "left only" : "right only");
    Multiplex m;
    // Moves the 0.4 amplitude to the right channel and silences the left.
    if (!leftOnly) std::swap(m.leftAmp, m.rightAmp);
    FmStereoDecoder dec(kRate);
    dec.setDeemphasisUs(0);
    const Decoded d = decode(dec, multiplex(m, n));
    EXPECT_TRUE(dec.pilotLocked());
    EXPECT_GT(dec.pilotLevel(), 0.65f);
    EXPECT_DOUBLE_EQ(dec.blend(), 1.0);
    const double hz = leftOnly ? m.leftHz : m.rightHz;
    const double wanted = toneAmplitude(leftOnly ? d.left : d.right, hz, n / 2, n);
    const double leak = toneAmplitude(leftOnly ? d.right : d.left, hz, n / 2, n);
    EXPECT_NEAR(wanted, 0.2, 0.01);  // half the channel amplitude, like the mono matrix
    EXPECT_GE(db(wanted / leak), 20.0);
  }
}

TEST(FmStereoDecoder, TestKitCompositeSeparates) {
  selvane::testkit::CompositeSpec shape;
  shape.sampleRateHz = kRate;
  shape.stereo = true;
  shape.leftAmplitude = 0.4;
  shape.rightAmplitude = 0.3;
  shape.leftHz = 1000.0;
  shape.rightHz = 2500.0;
  const size_t n = static_cast<size_t>(kRate);
  FmStereoDecoder dec(kRate);
  const Decoded d = decode(dec, selvane::testkit::synthesizeComposite(shape, n));
  EXPECT_TRUE(dec.pilotLocked());
  // Both directions must reach 20 dB: left's 1 kHz tone leaks little into right, and right's 2.5
  // kHz tone leaks little into left.
  EXPECT_GE(db(toneAmplitude(d.left, 1000.0, n / 2, n) / toneAmplitude(d.right, 1000.0, n / 2, n)), 20.0);
  EXPECT_GE(db(toneAmplitude(d.right, 2500.0, n / 2, n) / toneAmplitude(d.left, 2500.0, n / 2, n)), 20.0);
}

TEST(FmStereoDecoder, QuadratureSubcarrierIsNotTakenForStereo) {
  // A difference signal 90 degrees off the broadcast phase must not be demodulated as L-R.
  Multiplex m;
  m.cosineSubcarrier = true;
  const size_t n = static_cast<size_t>(kRate);
  FmStereoDecoder dec(kRate);
  dec.setDeemphasisUs(0);
  const Decoded d = decode(dec, multiplex(m, n));
  EXPECT_TRUE(dec.pilotLocked());
  const double l = toneAmplitude(d.left, m.leftHz, n / 2, n), r = toneAmplitude(d.right, m.leftHz, n / 2, n);
  // Within 1 dB, both channels carry the tone alike, so the quadrature difference was not decoded
  // as L-R.
  EXPECT_LT(std::fabs(db(l / r)), 1.0);
}

TEST(FmStereoDecoder, MonoWithoutPilotIsHalfTheFilteredComposite) {
  Multiplex m;
  m.pilotAmp = 0.0;
  m.rightAmp = 0.3;
  const size_t n = 20000;
  const auto x = multiplex(m, n);
  FmStereoDecoder dec(kRate);
  dec.setDeemphasisUs(0);
  // An odd block size, 777, checks that block edges do not change the filtered output.
  const Decoded d = decode(dec, x, 777);
  EXPECT_FALSE(dec.pilotLocked());

  // The reference uses the same hammingLowpass design without decimation. The decoder's mono
  // output must equal half of it exactly, halved in double and then rounded to float.
  FirFilter ref(hammingLowpass(kRate, 17000.0, 4000.0), 1);
  std::vector<std::complex<float>> in(n), out(n);
  for (size_t i = 0; i < n; ++i) in[i] = {x[i], 0.0f};
  ref.process(in.data(), n, out.data());
  for (size_t i = 0; i < n; ++i) {
    ASSERT_EQ(d.left[i], d.right[i]) << i;
    ASSERT_EQ(d.left[i], static_cast<float>(static_cast<double>(out[i].real()) * 0.5)) << i;
  }
}

TEST(FmStereoDecoder, UnlocksWhenThePilotGoesAndFadesToMono) {
  Multiplex m;
  m.rightAmp = 0.25;
  const size_t half = static_cast<size_t>(0.5 * kRate);
  auto x = multiplex(m, half);
  Multiplex noPilot = m;
  noPilot.pilotAmp = 0.0;
  // The second half starts at sample half, so the tones stay continuous and only the pilot
  // disappears.
  const auto rest = multiplex(noPilot, half, kRate, half);
  x.insert(x.end(), rest.begin(), rest.end());

  FmStereoDecoder dec(kRate);
  dec.setDeemphasisUs(0);
  size_t unlockedAt = 0;
  bool wasLocked = false;
  // Blocks of 100 samples fix the moment of unlock to within 100 samples.
  const Decoded d = decode(dec, x, 100, [&](size_t done) {
    if (dec.pilotLocked()) wasLocked = true;
    if (wasLocked && !dec.pilotLocked() && unlockedAt == 0) {
      unlockedAt = done;
      EXPECT_LT(dec.pilotLevel(), 0.45f);
    }
  });
  ASSERT_TRUE(wasLocked);
  ASSERT_GT(unlockedAt, half);
  // Unlock must come within 50 ms (10000 samples) of the pilot stopping.
  EXPECT_LT(unlockedAt, half + static_cast<size_t>(0.05 * kRate));
  // 20 ms of fade plus the audio filter's length: from then on left and right are identical.
  const size_t equalFrom = unlockedAt + static_cast<size_t>(0.02 * kRate) + dec.audioTaps();
  for (size_t i = equalFrom; i < x.size(); ++i) ASSERT_EQ(d.left[i], d.right[i]) << i;
  // Just before unlock the channels still differ, so the equality above comes from the fade and
  // not from a mono signal.
  EXPECT_NE(d.left[unlockedAt - 1], d.right[unlockedAt - 1]);
}

TEST(FmStereoDecoder, ForcedMonoStillLocks) {
  Multiplex m;
  FmStereoDecoder dec(kRate);
  // forceMono keeps the output mono, but pilot tracking must still lock.
  dec.forceMono = true;
  dec.setDeemphasisUs(0);
  const Decoded d = decode(dec, multiplex(m, static_cast<size_t>(0.5 * kRate)));
  EXPECT_TRUE(dec.pilotLocked());
  EXPECT_EQ(d.left, d.right);
}

TEST(FmStereoDecoder, BelowStereoRateAlwaysMono) {
  const double rate = 100000.0;
  Multiplex m;
  FmStereoDecoder dec(rate);
  EXPECT_FALSE(dec.stereoPossible());
  const Decoded d = decode(dec, multiplex(m, 50000, rate));
  EXPECT_FALSE(dec.pilotLocked());
  // Below the stereo rate the pilot level stays exactly zero.
  EXPECT_EQ(dec.pilotLevel(), 0.0f);
  EXPECT_EQ(d.left, d.right);
}

TEST(FmStereoDecoder, DeemphasisSettings) {
  FmStereoDecoder dec(kRate);
  dec.setDeemphasisUs(75);
  EXPECT_NEAR(dec.deemphasisCoefficient(), std::exp(-1.0 / (75e-6 * kRate)), 1e-15);
  for (double off : {0.0, -50.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    dec.setDeemphasisUs(off);
    EXPECT_EQ(dec.deemphasisCoefficient(), 0.0) << off;
  }

  // 50 us: a 10 kHz tone comes out about 10.4 dB below a 1 kHz tone of the same level.
  auto level = [](double hz) {
    Multiplex m;
    m.pilotAmp = 0.0;
    // The same tone at the same level in both channels and no pilot gives plain mono, so only
    // de-emphasis shapes the level.
    m.leftHz = m.rightHz = hz;
    m.leftAmp = m.rightAmp = 0.3;
    const size_t n = 40000;
    FmStereoDecoder dec(kRate);
    dec.setDeemphasisUs(50);
    const Decoded d = decode(dec, multiplex(m, n));
    return toneAmplitude(d.left, hz, n / 2, n);
  };
  // Uses the one-pole magnitude 1/hypot(1, 2*pi*f*tau). 2*pi*f*tau is about 0.314 at 1 kHz and
  // 3.14 at 10 kHz.
  const double expected = 20 * std::log10(std::hypot(1.0, 2 * M_PI * 1000 * 50e-6) / std::hypot(1.0, 2 * M_PI * 10000 * 50e-6));
  EXPECT_NEAR(db(level(10000.0) / level(1000.0)), expected, 0.5);
}

TEST(FmStereoDecoder, LoopFrequencyStaysWithinLimit) {
  for (double offset : {-2000.0, -250.0, 250.0, 2000.0}) {
    Multiplex m;
    m.pilotOffsetHz = offset;
    m.pilotAmp = 0.3;
    FmStereoDecoder dec(kRate);
    // 2*pi*300/200e3 is about 0.0094 rad per sample. The 2 kHz pilot offsets lie well outside
    // this, and the 250 Hz ones inside it.
    const double limit = 2 * M_PI * 300.0 / kRate;
    // Checked after every 64-sample block, so the limit must hold at every point of the run.
    decode(dec, multiplex(m, 100000), 64, [&](size_t) { ASSERT_LE(std::fabs(dec.loopFrequency()), limit) << offset; });
  }
}

TEST(FmStereoDecoder, BlockSizeAndResetDoNotChangeTheOutput) {
  Multiplex m;
  m.rightAmp = 0.2;
  const auto x = multiplex(m, 30000);
  FmStereoDecoder a(kRate), b(kRate);
  // One block of the whole input must give output bit-identical to 333-sample blocks.
  const Decoded one = decode(a, x, x.size());
  const Decoded many = decode(b, x, 333);
  EXPECT_EQ(one.left, many.left);
  EXPECT_EQ(one.right, many.right);

  // After reset, a third run in 4096-sample blocks must match the first exactly.
  b.reset();
  const Decoded again = decode(b, x, 4096);
  EXPECT_EQ(one.left, again.left);
  EXPECT_EQ(one.right, again.right);
  float l, r;
  EXPECT_EQ(b.process(x.data(), 0, &l, &r), 0u);
}

TEST(FmStereoDecoder, SilenceDropsThePilot) {
  FmStereoDecoder dec(kRate);
  std::vector<float> zeros(20000, 0.0f);
  const Decoded d = decode(dec, zeros);
  // Silence must bring the pilot level back to exactly zero and unlock the decoder.
  EXPECT_EQ(dec.pilotLevel(), 0.0f);
  EXPECT_FALSE(dec.pilotLocked());
  for (float v : d.left) ASSERT_EQ(v, 0.0f);
}
