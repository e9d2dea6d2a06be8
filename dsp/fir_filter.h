#pragma once
// Decimating FIR filter with real taps over complex samples; sums are accumulated in double.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace selvane::dsp {

class FirFilter {
 public:
  FirFilter() : FirFilter(std::vector<float>{1.0f}, 1) {}
  FirFilter(std::vector<float> taps, uint64_t decimation);

  // Filters n inputs; returns the outputs written (room for n / decimation + 1 needed).
  size_t process(const std::complex<float>* in, size_t n, std::complex<float>* out);
  void reset();

  const std::vector<float>& taps() const { return taps_; }
  uint64_t decimation() const { return decimation_; }

 private:
  std::vector<float> taps_;
  uint64_t decimation_ = 1;
  uint64_t phase_ = 0;
  // Samples are widened to double once on the way in (exactly, so every product is the same as
  // widening it at the multiply) and kept interleaved re, im.
  std::vector<double> history_;  // the last taps - 1 inputs
  std::vector<double> work_;     // history followed by the current block; only grows
  std::vector<double> pairTaps_;  // taps oldest-sample first, each twice (one per re/im lane)
};

// Dot product of `count` taps with complex samples: sum of taps[k] * x[k] in double.
std::complex<float> firDot(const double* taps, const std::complex<float>* x, size_t count);

// The same over samples already widened to double and interleaved (re, im), with each tap given
// twice in a row (pairTaps[2k] = pairTaps[2k + 1] = tap k).
std::complex<float> firDotPairs(const double* pairTaps, const double* x, size_t count);

}  // namespace selvane::dsp
