/*
 * Tests for the DSP building blocks: which FFT sizes are accepted, the transform's sign and
 * scaling, lowpass FIR design, streaming FIR filtering with decimation, oscillator stepping and
 * mixing, and splitRound. Each test builds its own objects, so they share no state. The FIR tests
 * check that the output does not depend on how the input is split across calls, which means filter
 * history and decimation phase must carry over between process calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <stdexcept>
#include <vector>

#include "dsp/complex_fft.h"
#include "dsp/fir_filter.h"
#include "dsp/nco.h"
#include "dsp/window.h"

using namespace selvane::dsp;
using cf = std::complex<float>;

TEST(ComplexFFT, AcceptsAndRefusesSizes) {
  // Every accepted size has at least five factors of 2 and no prime above 5: 96 = 2^5·3, 160 =
  // 2^5·5, 2880 = 2^6·3^2·5.
  for (uint64_t n : {32u, 96u, 160u, 512u, 1024u, 2880u}) {
    EXPECT_NO_THROW(ComplexFFT f(n)) << n;
  }
  // Refused sizes: 16 and 48 have only four factors of 2, 224 = 7·32 has a factor of 7, and 33 =
  // 3·11.
  for (uint64_t n : {0u, 16u, 48u, 7u * 32u, 1u, 33u}) {
    try {
      ComplexFFT f(n);
      FAIL() << "size " << n << " accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "ComplexFFT: size must be 2^a * 3^b * 5^c with a >= 5 (min 32)");
    }
  }
}

TEST(ComplexFFT, ImpulseAndRoundTrip) {
  ComplexFFT fft(96);
  std::vector<cf> x(96), y(96);
  x[0] = {1.0f, 0.0f};
  // An impulse at index 0 must give every bin exactly 1+0j.
  fft.forward(x.data(), y.data());
  for (const cf& v : y) {
    EXPECT_NEAR(v.real(), 1.0f, 1e-6);
    EXPECT_NEAR(v.imag(), 0.0f, 1e-6);
  }
  // Forward is e^-j: a tone at +1 cycle per block lands in bin 1.
  for (int i = 0; i < 96; ++i) x[i] = std::polar(1.0f, static_cast<float>(2 * M_PI * i / 96.0));
  fft.forward(x.data(), y.data());
  // Bin 1 holds 96, which is N, so forward does not scale. Because the round trip below restores x
  // exactly, inverse must divide by N.
  EXPECT_NEAR(std::abs(y[1]), 96.0f, 1e-3);
  EXPECT_NEAR(std::abs(y[95]), 0.0f, 1e-3);
  // Round trip, in place.
  for (int i = 0; i < 96; ++i) x[i] = {std::sin(0.3f * i), std::cos(1.7f * i) + 0.25f};
  std::vector<cf> z = x;
  fft.forward(z.data(), z.data());
  fft.inverse(z.data(), z.data());
  for (int i = 0; i < 96; ++i) EXPECT_NEAR(std::abs(z[i] - x[i]), 0.0f, 1e-5);
}

TEST(ComplexFFT, ReleaseTwiceAndMove) {
  ComplexFFT a(32);
  ComplexFFT b(std::move(a));
  EXPECT_EQ(b.size(), 32u);
  // The moved-from object must report size 0.
  EXPECT_EQ(a.size(), 0u);
  // A second release must be harmless.
  b.release();
  b.release();
  EXPECT_EQ(b.size(), 0u);
}

TEST(DesignLowpass, ShapeAndGain) {
  // Zero taps gives an empty design, and one tap gives the single coefficient 1.
  EXPECT_TRUE(designLowpass(0, 0.1, kHann).empty());
  ASSERT_EQ(designLowpass(1, 0.1, kHann), std::vector<float>{1.0f});
  // Two-point Hann or Hamming windows stay all ones rather than zeroing the filter.
  for (int code : {kHann, kHamming}) {
    auto t = designLowpass(2, 0.25, code);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_GT(t[0], 0.0f);
    EXPECT_GT(t[1], 0.0f);
  }
  // Code 17 is none of the named windows, yet it must still give taps that sum to 1 (unit gain at
  // DC) and are mirror-symmetric.
  for (int code : {int(kRectangular), int(kHann), int(kHamming), int(kBlackmanHarris), 17}) {
    for (uint64_t n : {3u, 31u, 97u, 385u}) {
      auto t = designLowpass(n, 0.1, code);
      double sum = 0;
      for (float v : t) sum += v;
      EXPECT_NEAR(sum, 1.0, 1e-5) << code << " " << n;
      for (uint64_t i = 0; i < n; ++i) EXPECT_FLOAT_EQ(t[i], t[n - 1 - i]);
    }
  }
}

TEST(FirFilter, PassThroughAndDecimationAcrossCalls) {
  FirFilter pass({1.0f}, 1);
  std::vector<cf> in(10), out(11);
  for (int i = 0; i < 10; ++i) in[i] = {float(i), float(-i)};
  ASSERT_EQ(pass.process(in.data(), 10, out.data()), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], in[i]);

  FirFilter dec({1.0f}, 4);
  // With a single tap and decimation 4, the outputs are inputs 0 and 4. The second call starts at
  // input 3 and still picks input 4, so the decimation phase persists across calls.
  size_t a = dec.process(in.data(), 3, out.data());
  size_t b = dec.process(in.data() + 3, 5, out.data() + a);
  ASSERT_EQ(a + b, 2u);
  EXPECT_EQ(out[0], in[0]);
  EXPECT_EQ(out[1], in[4]);
  EXPECT_EQ(dec.process(in.data(), 0, out.data()), 0u);
}

TEST(FirFilter, BlockSplitMatchesOneCall) {
  auto taps = designLowpass(63, 0.07, kBlackmanHarris);
  std::vector<cf> in(1000);
  for (int i = 0; i < 1000; ++i) in[i] = {std::sin(0.05f * i * i), std::cos(0.11f * i)};
  FirFilter one(taps, 3), split(taps, 3);
  std::vector<cf> a(400), b(400);
  size_t na = one.process(in.data(), 1000, a.data());
  size_t nb = 0;
  size_t pos = 0;
  // The split sizes add up to 1000, the same input as the single call. About 334 outputs at
  // decimation 3 fit in the 400-slot buffers.
  for (size_t len : {1u, 7u, 40u, 952u}) {
    nb += split.process(in.data() + pos, len, b.data() + nb);
    pos += len;
  }
  ASSERT_EQ(na, nb);
  for (size_t i = 0; i < na; ++i) EXPECT_EQ(a[i], b[i]) << i;
  // Reset returns to the constructed state.
  one.reset();
  std::vector<cf> c(400);
  ASSERT_EQ(one.process(in.data(), 1000, c.data()), na);
  for (size_t i = 0; i < na; ++i) EXPECT_EQ(a[i], c[i]);
}

TEST(FirFilter, MatchesDirectDoubleSum) {
  auto taps = designLowpass(31, 0.2, kHamming);
  std::vector<cf> in(200);
  for (int i = 0; i < 200; ++i) in[i] = {std::cos(0.9f * i), std::sin(0.4f * i)};
  FirFilter f(taps, 1);
  std::vector<cf> out(201);
  f.process(in.data(), 200, out.data());
  for (int i = 0; i < 200; ++i) {
    double re = 0, im = 0;
    for (int j = 0; j < 31; ++j) {
      // Inputs before the start count as zero, so a new filter begins with empty history.
      if (i - j < 0) continue;
      re += double(taps[j]) * in[i - j].real();
      im += double(taps[j]) * in[i - j].imag();
    }
    EXPECT_NEAR(out[i].real(), re, 1e-6);
    EXPECT_NEAR(out[i].imag(), im, 1e-6);
  }
}

TEST(Nco, QuarterStepCycleAndPhaseRange) {
  Nco nco;
  // A step of 0.25 cycles per sample turns a quarter each sample, giving 1, j, -1, -j.
  nco.step = 0.25;
  cf out[8];
  nco.generate(out, 8);
  const cf want[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(out[i].real(), want[i % 4].real(), 1e-6);
    EXPECT_NEAR(out[i].imag(), want[i % 4].imag(), 1e-6);
  }
  Nco odd;
  // A step just under half a cycle wraps the phase almost every sample, yet the phase must stay in
  // [-0.5, 0.5).
  odd.step = 0.4999;
  std::vector<cf> buf(10000);
  for (int k = 0; k < 5; ++k) {
    odd.generate(buf.data(), buf.size());
    EXPECT_GE(odd.phase, -0.5);
    EXPECT_LT(odd.phase, 0.5);
  }
  // mix with step -f moves +f to DC; in and out may alias.
  Nco down;
  down.step = -0.1;
  std::vector<cf> x(64);
  for (int i = 0; i < 64; ++i) x[i] = std::polar(1.0f, float(2 * M_PI * 0.1 * i));
  // A +0.1 cycles-per-sample tone mixed with step -0.1 becomes constant 1+0j. Input and output may
  // be the same buffer.
  down.mix(x.data(), x.data(), 64);
  for (const cf& v : x) {
    EXPECT_NEAR(v.real(), 1.0f, 1e-4);
    EXPECT_NEAR(v.imag(), 0.0f, 1e-4);
  }
}

TEST(SplitRound, Table) {
  struct Case {
    double x, whole, frac;
  } cases[] = {{1.3, 1, 0.3}, {-0.75, -1, 0.25}, {0.5, 1, -0.5}, {0.0, 0, 0.0}, {-0.5, 0, -0.5}};
  for (const Case& c : cases) {
    // The preset value 99 proves that frac is always written.
    double frac = 99;
    EXPECT_EQ(splitRound(frac, c.x), c.whole) << c.x;
    EXPECT_NEAR(frac, c.frac, 1e-12) << c.x;
  }
}
