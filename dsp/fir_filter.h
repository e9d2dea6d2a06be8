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
  std::vector<std::complex<float>> history_;
  std::vector<std::complex<float>> work_;
  std::vector<double> reversed_;  // taps, newest-sample first reversed for a forward dot product
};

// Dot product of `count` taps with complex samples: sum of taps[k] * x[k] in double.
std::complex<float> firDot(const double* taps, const std::complex<float>* x, size_t count);

}  // namespace selvane::dsp
