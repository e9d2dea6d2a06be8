/*
 * Checks that the vector kernels match the portable ones for FIR dot products, FIR filtering and
 * NCO mixing. bothPaths caps the process-wide SIMD level, runs a computation at the portable level
 * and again at a vector level, then resets the cap to kAvx512. The first test shows that this cap
 * leaves the CPU's own level in effect. The fixture skips when no vector kernels are active and
 * resets the cap after each test, so a failed assertion cannot leave later tests limited. Inputs
 * are seeded Gaussian noise, so every run sees the same data.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/fir_filter.h"
#include "dsp/nco.h"
#include "dsp/simd.h"

namespace selvane::dsp {
namespace {

using cf = std::complex<float>;

// Runs f once with the portable kernels and once at `level`; restores the default afterwards.
template <class F>
auto bothPaths(F f, SimdLevel level = SimdLevel::kAvx512) {
  limitSimdLevel(SimdLevel::kPortable);
  auto portable = f();
  limitSimdLevel(level);
  auto vector = f();
  limitSimdLevel(SimdLevel::kAvx512);
  return std::make_pair(portable, vector);
}

// Every vector level this CPU offers.
std::vector<SimdLevel> vectorLevels() {
  std::vector<SimdLevel> v;
  for (SimdLevel l : {SimdLevel::kAvx2, SimdLevel::kAvx512})
    if (cpuSimdLevel() >= l) v.push_back(l);
  return v;
}

class SimdKernels : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!simdKernelsActive()) GTEST_SKIP() << "no AVX2/FMA on this CPU";
  }
  void TearDown() override { limitSimdLevel(SimdLevel::kAvx512); }
};

TEST(SimdLevel, LimitCapsTheCpuLevel) {
  limitSimdLevel(SimdLevel::kPortable);
  EXPECT_EQ(simdLevel(), SimdLevel::kPortable);
  EXPECT_FALSE(simdKernelsActive());
  limitSimdLevel(SimdLevel::kAvx512);
  EXPECT_EQ(simdLevel(), cpuSimdLevel());
}

std::vector<cf> noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.0f, 1.0f);
  std::vector<cf> v(n);
  for (auto& x : v) x = {g(rng), g(rng)};
  return v;
}

TEST_F(SimdKernels, FirDotMatchesPortableForEveryLength) {
  const auto x = noise(2100, 1);
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> taps(2100);
  for (double& t : taps) t = u(rng);
  // Lengths straddle vector widths and remainders; offsets 1 and 3 start x away from its natural
  // alignment.
  for (size_t count : {0, 1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 63, 335, 661, 2047}) {
    for (size_t offset : {0, 1, 3}) {
      auto [a, b] = bothPaths([&] { return firDot(taps.data(), x.data() + offset, count); });
      // Both sum in double; only the order and the fused multiply-adds differ.
      const float tol = 1e-5f * std::sqrt(static_cast<float>(count) + 1);
      EXPECT_NEAR(a.real(), b.real(), tol) << count << "+" << offset;
      EXPECT_NEAR(a.imag(), b.imag(), tol) << count << "+" << offset;
    }
  }
}

TEST_F(SimdKernels, FirFilterMatchesPortable) {
  const auto x = noise(10000, 3);
  // Tap counts around the vector widths and block sizes; decimation 1 takes the multi-output path.
  for (size_t ntaps : {1, 2, 3, 5, 8, 9, 17, 63, 335, 661}) {
    std::vector<float> taps(ntaps);
    for (size_t k = 0; k < ntaps; ++k) taps[k] = std::sin(0.01f * k + 0.3f) / (1.0f + k);
    for (uint64_t dec : {1, 3, 10}) {
      auto run = [&] {
        FirFilter f(taps, dec);
        std::vector<cf> y;
        std::vector<cf> buf(x.size() + 2);
        size_t pos = 0;
        // Uneven chunk sizes force the filter to carry its history and decimation phase across
        // calls.
        for (size_t len : {3333ul, 15ul, 16ul, 17ul, 1ul, 100ul}) {
          // Restoring the size before each call gives process room to write; the resize afterwards
          // shrinks to the count it returns.
          buf.resize(x.size() + 2);
          buf.resize(f.process(x.data() + pos, len, buf.data()));
          y.insert(y.end(), buf.begin(), buf.end());
          pos += len;
        }
        return y;
      };
      for (SimdLevel level : vectorLevels()) {
        auto [a, b] = bothPaths(run, level);
        ASSERT_EQ(a.size(), b.size());
        // The chunks total 3482 inputs, and outputs are 3482 / dec rounded up: 3482, 1161 and 349
        // for decimation 1, 3 and 10.
        ASSERT_EQ(a.size(), (3482 + dec - 1) / dec);
        for (size_t k = 0; k < a.size(); ++k)
          ASSERT_LT(std::abs(a[k] - b[k]), 1e-5f) << ntaps << " taps, decimation " << dec << ", output " << k;
      }
    }
  }
}

TEST_F(SimdKernels, FirDotPairsMatchesFirDot) {
  const auto x = noise(700, 6);
  std::vector<double> taps(700), pairs;
  for (size_t k = 0; k < taps.size(); ++k) taps[k] = std::cos(0.02 * k);
  // Each tap is doubled and each sample is split into real and imaginary doubles, the layout
  // firDotPairs takes; it must match firDot on the plain data.
  for (double t : taps) pairs.insert(pairs.end(), {t, t});
  std::vector<double> wide;
  for (cf v : x) wide.insert(wide.end(), {v.real(), v.imag()});
  for (SimdLevel level : vectorLevels()) {
    limitSimdLevel(level);
    for (size_t count : {0, 1, 3, 4, 7, 16, 31, 661}) {
      const cf a = firDot(taps.data(), x.data(), count);
      const cf b = firDotPairs(pairs.data(), wide.data(), count);
      EXPECT_NEAR(a.real(), b.real(), 1e-4f) << count;
      EXPECT_NEAR(a.imag(), b.imag(), 1e-4f) << count;
    }
  }
}

TEST_F(SimdKernels, NcoMixMatchesExactOscillator) {
  const auto x = noise(50000, 4);
  // Steps near 0, at the fold and at awkward fractions; block sizes cross the anchor segments.
  for (double step : {0.0, 1e-7, -0.05, 0.25, 0.4999999, -0.5, 0.123456789, -0.3333333333}) {
    auto run = [&] {
      Nco nco{step, -0.2};
      std::vector<cf> y(x.size());
      size_t pos = 0;
      // These chunks cover 26028 samples; the call after the loop mixes the remaining 23972.
      for (size_t len : {3ul, 1024ul, 1ul, 5000ul, 20000ul}) {
        nco.mix(x.data() + pos, y.data() + pos, len);
        pos += len;
      }
      nco.mix(x.data() + pos, y.data() + pos, x.size() - pos);
      return std::make_pair(y, nco.phase);
    };
    auto [a, b] = bothPaths(run);
    // The phase advances sample by sample in both paths, so it ends identical.
    EXPECT_EQ(a.second, b.second) << step;
    EXPECT_GE(b.second, -0.5);
    EXPECT_LT(b.second, 0.5);
    float worst = 0;
    for (size_t k = 0; k < x.size(); ++k)
      worst = std::max(worst, std::abs(a.first[k] - b.first[k]) / (std::abs(x[k]) + 1e-30f));
    EXPECT_LT(worst, 4e-7f) << step;  // a few float ulps
  }
}

TEST_F(SimdKernels, NcoMixInPlace) {
  auto x = noise(3001, 5);
  Nco a{0.1, 0.0}, b{0.1, 0.0};
  std::vector<cf> y(x.size());
  a.mix(x.data(), y.data(), x.size());
  // Writing the output over the input must give results bit-identical to a separate output buffer.
  b.mix(x.data(), x.data(), x.size());
  for (size_t k = 0; k < x.size(); ++k) ASSERT_EQ(x[k], y[k]);
}

}  // namespace
}  // namespace selvane::dsp
