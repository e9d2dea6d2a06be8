/*
 * Checks SpectrumEstimator and Resampler against hand-worked numbers. The estimator returns a dB
 * row with DC in the middle bin and a -200 dB floor, and it can average rows; clearAverage makes
 * the next row stand alone. The resampler converts to 48000 by a reduced interpolation/decimation
 * ratio and keeps its state across process calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>
#include <vector>

#include "dsp/resampler.h"
#include "dsp/spectrum_estimator.h"
#include "dsp/window.h"

using namespace selvane::dsp;
using cf = std::complex<float>;

namespace {
// Unit-magnitude complex exponential. A cyclesPerSample of 0.25 completes one turn every four
// samples, a quarter of the spectrum above DC.
std::vector<cf> tone(size_t n, double cyclesPerSample, float amp = 1.0f) {
  std::vector<cf> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = std::polar(amp, static_cast<float>(2 * M_PI * cyclesPerSample * double(i)));
  return x;
}
// Index of the first largest value, so a tie goes to the lower bin.
size_t peak(const std::vector<float>& row) { return size_t(std::max_element(row.begin(), row.end()) - row.begin()); }
}  // namespace

TEST(SpectrumEstimator, BinPlacementAndLevels) {
  const size_t n = 1024;
  SpectrumEstimator est(n, kBlackmanHarris);
  std::vector<float> row(n);
  std::vector<cf> dc(n, cf{1.0f, 0.0f});
  est.compute(dc.data(), row.data());
  // DC lands in bin n/2 (512 of 1024), so the row runs from negative to positive frequency.
  EXPECT_EQ(peak(row), n / 2);
  // A unit tone on a bin: power (sum w / N)^2 = 0.35875^2 -> about -8.9 dB at the peak.
  est.clearAverage();
  est.compute(tone(n, 0.25).data(), row.data());
  // 0.25 cycles per sample is n/4 bins above DC, so 512 + 256 = 768.
  EXPECT_EQ(peak(row), 3 * n / 4);
  EXPECT_NEAR(row[3 * n / 4], 20 * std::log10(0.35875), 0.01);
  // Blackman-Harris sidelobes are below -92 dB; far bins sit near the numeric floor.
  EXPECT_LT(row[n / 4], -140.0f);

  est.clearAverage();
  std::vector<cf> zero(n);
  est.compute(zero.data(), row.data());
  // All-zero input gives the -200 dB floor in every bin instead of the log of zero.
  for (float v : row) EXPECT_EQ(v, -200.0f);

  std::vector<cf> nan(n, cf{NAN, 0.0f});
  est.clearAverage();
  est.compute(nan.data(), row.data());
  for (float v : row) EXPECT_EQ(v, -200.0f);
}

TEST(SpectrumEstimator, AveragingLaw) {
  const size_t n = 64;
  SpectrumEstimator est(n, kRectangular);
  std::vector<float> row(n);
  est.setAveraging(0.5f);
  std::vector<cf> one(n, cf{1.0f, 0.0f}), two(n, cf{2.0f, 0.0f});
  est.compute(one.data(), row.data());  // first row stands alone: power 1 at DC
  EXPECT_NEAR(row[n / 2], 0.0f, 1e-4);
  // Step to power 4: halves the distance each row: 2.5, 3.25, 3.625.
  for (double want : {2.5, 3.25, 3.625}) {
    est.compute(two.data(), row.data());
    EXPECT_NEAR(row[n / 2], 10 * std::log10(want), 1e-4);
  }
  est.clearAverage();
  est.compute(one.data(), row.data());
  EXPECT_NEAR(row[n / 2], 0.0f, 1e-4);

  struct Case {
    float in, stored;
  } cases[] = {{1.0f, 1.0f}, {5.0f, 1.0f}, {0.0f, 1e-4f}, {-1.0f, 1e-4f}, {NAN, 1e-4f}, {0.25f, 0.25f}};
  for (const Case& c : cases) {
    est.setAveraging(c.in);
    EXPECT_EQ(est.averaging(), c.stored) << c.in;
  }
}

TEST(Resampler, FactorsForChannelRates) {
  struct Case {
    uint32_t in;
    uint64_t l, m, t;
  } cases[] = {{200000, 6, 25, 17}, {250000, 24, 125, 17}, {48000, 1, 1, 1}, {96000, 1, 2, 17}};
  for (const Case& c : cases) {
    Resampler r(48000, c.in, 16);
    EXPECT_EQ(r.interpolation(), c.l) << c.in;
    EXPECT_EQ(r.decimation(), c.m) << c.in;
    EXPECT_EQ(r.tapsPerPhase(), c.t) << c.in;
  }
  Resampler r(48000, 200000, 16);
  EXPECT_EQ(r.maxOutput(0), 0u);
  for (size_t k = 1; k < 5; ++k) EXPECT_EQ(r.maxOutput(25 * k), 6 * k);
  std::vector<float> in(2500, 0.0f), out(1000);
  // 2500 inputs at 6/25 give 600 outputs, which fits the room of 1000.
  EXPECT_EQ(r.process(in.data(), 2500, out.data(), out.size()), 600u);
}

TEST(Resampler, RefusesZeroRates) {
  EXPECT_THROW(Resampler(48000, 0, 16), std::invalid_argument);
  EXPECT_THROW(Resampler(0, 48000, 16), std::invalid_argument);
}

TEST(Resampler, ConstantInConstantOutAtEveryPhase) {
  for (uint32_t in : {200000u, 250000u, 48000u}) {
    Resampler r(48000, in, 16);
    std::vector<float> x(5000, 1.0f), y(5000);
    size_t n = r.process(x.data(), x.size(), y.data(), y.size());
    // The first 40 outputs are skipped while the filter fills. After that, a constant must pass
    // with unit gain at every phase.
    for (size_t i = 40; i < n; ++i) ASSERT_NEAR(y[i], 1.0f, 1e-6) << in << " output " << i;
  }
}

TEST(Resampler, BlockSplitInvarianceAndLimitedRoom) {
  std::vector<float> x(1000);
  for (int i = 0; i < 1000; ++i) x[i] = std::sin(0.013f * i) + 0.3f * std::cos(0.21f * i);
  Resampler whole(48000, 200000, 16), parts(48000, 200000, 16);
  std::vector<float> a(400), b(400);
  size_t na = whole.process(x.data(), 1000, a.data(), a.size());
  size_t nb = 0, pos = 0;
  for (size_t len : {1u, 7u, 992u}) {
    nb += parts.process(x.data() + pos, len, b.data() + nb, b.size() - nb);
    pos += len;
  }
  ASSERT_EQ(na, nb);
  ASSERT_EQ(na, 240u);
  for (size_t i = 0; i < na; ++i) EXPECT_EQ(a[i], b[i]) << i;

  // Too little room: only that many are written, but the next call continues in step.
  Resampler tight(48000, 200000, 16);
  std::vector<float> c(400);
  size_t first = tight.process(x.data(), 500, c.data(), 10);
  EXPECT_EQ(first, 10u);
  size_t second = tight.process(x.data() + 500, 500, c.data(), c.size());
  // The second call matches outputs 120 to 239 of the whole run. Outputs that did not fit in the
  // first call are dropped, not held back.
  ASSERT_EQ(second, 120u);
  for (size_t i = 0; i < second; ++i) EXPECT_EQ(c[i], a[120 + i]) << i;
}
