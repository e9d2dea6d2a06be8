#pragma once
// Single-precision complex FFT of sizes 2^a * 3^b * 5^c with a >= 5.
#include <complex>
#include <cstdint>

namespace selvane::dsp {

class ComplexFFT {
 public:
  // Throws std::invalid_argument for a refused size, std::bad_alloc when buffers cannot be had.
  explicit ComplexFFT(uint64_t n);
  ~ComplexFFT();
  ComplexFFT(const ComplexFFT&) = delete;
  ComplexFFT& operator=(const ComplexFFT&) = delete;
  ComplexFFT(ComplexFFT&& other) noexcept;
  ComplexFFT& operator=(ComplexFFT&& other) noexcept;

  // Unscaled forward transform (e^-j), natural bin order; in and out may alias.
  void forward(const std::complex<float>* in, std::complex<float>* out);
  // Backward transform scaled by 1/n; in and out may alias.
  void inverse(const std::complex<float>* in, std::complex<float>* out);
  // Destroys plans and buffers and zeroes every member; harmless twice.
  void release();

  uint64_t size() const { return n_; }

  // True when n is an accepted transform size.
  static bool validSize(uint64_t n);

 private:
  void* forwardPlan_ = nullptr;
  void* inversePlan_ = nullptr;
  std::complex<float>* work_ = nullptr;
  std::complex<float>* scratch_ = nullptr;
  uint64_t n_ = 0;
};

}  // namespace selvane::dsp
