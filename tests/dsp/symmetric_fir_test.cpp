/*
 * Checks SymmetricFir against FirFilter on random complex input, using the same lowpass taps and a
 * 1e-6 tolerance, for odd tap counts from 1 to 185. It then checks that feeding the input in
 * blocks, or processing again after reset, gives bit-identical output.
 */
#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <vector>

#include "dsp/fir_filter.h"
#include "dsp/symmetric_fir.h"
#include "dsp/window.h"

using namespace selvane::dsp;

TEST(SymmetricFir, MatchesFirFilterAndIgnoresBlockSplits) {
  // The fixed seed gives the same input on every run.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<std::complex<float>> x(3000);
  for (auto& v : x) v = {u(rng), u(rng)};
  for (size_t taps : {1, 3, 31, 165, 185}) {
    SCOPED_TRACE(taps);
    const auto h = designLowpass(taps, 0.1, kHamming);
    FirFilter ref(h, 1);
    std::vector<std::complex<float>> want(x.size());
    ref.process(x.data(), x.size(), want.data());

    SymmetricFir whole(h);
    std::vector<std::complex<float>> got(x.size());
    whole.process(x.data(), x.size(), got.data());
    for (size_t i = 0; i < x.size(); ++i) {
      ASSERT_NEAR(got[i].real(), want[i].real(), 1e-6f) << i;
      ASSERT_NEAR(got[i].imag(), want[i].imag(), 1e-6f) << i;
    }

    // Blocks of every length around the vector widths give bit-identical output.
    SymmetricFir pieces(h);
    std::vector<std::complex<float>> split(x.size());
    size_t pos = 0;
    // len runs 1, 2, ..., 37 and then back to 1, so block boundaries fall at many different
    // offsets.
    for (size_t len = 1; pos < x.size(); len = len % 37 + 1) {
      const size_t n = std::min(len, x.size() - pos);
      pieces.process(x.data() + pos, n, split.data() + pos);
      pos += n;
    }
    EXPECT_EQ(split, got);

    whole.reset();
    std::vector<std::complex<float>> again(x.size());
    whole.process(x.data(), x.size(), again.data());
    EXPECT_EQ(again, got);
  }
}
