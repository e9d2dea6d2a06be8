#pragma once
// Turns blocks of N complex samples into averaged power rows in dB, lowest frequency first.
#include <complex>
#include <cstdint>
#include <vector>

#include "dsp/complex_fft.h"

namespace selvane::dsp {

class SpectrumEstimator {
 public:
  SpectrumEstimator(uint64_t n, int windowCode);

  // >= 1 stores 1; smaller values store max(factor, 1e-4) (NaN stores 1e-4).
  void setAveraging(float factor);
  // in: N complex samples; out: N floats in dB, floor -200 dB.
  void compute(const std::complex<float>* in, float* out);
  // Forget the running average so the next row stands alone.
  void clearAverage() { hasAverage_ = false; }

  uint64_t size() const { return n_; }
  float averaging() const { return alpha_; }
  bool hasAverage() const { return hasAverage_; }

 private:
  ComplexFFT fft_;
  std::vector<float> window_;
  std::vector<std::complex<float>> windowed_;
  std::vector<std::complex<float>> spectrum_;
  std::vector<float> average_;
  float alpha_ = 1.0f;
  bool hasAverage_ = false;
  uint64_t n_;
};

}  // namespace selvane::dsp
