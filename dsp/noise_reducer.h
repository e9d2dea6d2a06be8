#pragma once
// Spectral-subtraction noise reducer: half-overlapped frames with a square-root Hann window for
// analysis and synthesis, a median-based noise floor, per-bin noise tracking that falls fast and
// rises slowly, and an adjustable strength. Processed and dry output both lag the input by exactly
// one frame, so switching between them never shifts the audio.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/complex_fft.h"

namespace selvane::dsp {

class NoiseReducer {
 public:
  // rate <= 0 is treated as 1. frameLength must be an even valid ComplexFFT size (512 in use).
  NoiseReducer(double rateHz, uint64_t frameLength);

  // in and out may be the same array; returns n. Non-finite samples are taken as 0.
  size_t process(const float* in, size_t n, float* out);
  // Switching on from off starts the spectral path from a clean state.
  void setEnabled(bool on);
  // > 0 stores min(1, value); anything else (0, negative, NaN) stores 0.
  void setStrength(float value);
  // Clears the spectral path; the dry delay line runs on.
  void reset();
  // Clears the dry delay line too.
  void resetAll();

  bool enabled() const { return enabled_; }
  float strength() const { return strength_; }
  uint64_t frameLength() const { return n_; }
  // Per-bin gain of the last frame (N/2 + 1 values).
  const std::vector<float>& gains() const { return gain_; }
  float noiseFloor() const { return floor_; }

 private:
  void processFrame();

  double rate_;
  uint64_t n_;
  uint64_t hop_;
  ComplexFFT fft_;
  std::vector<float> window_;
  std::vector<float> inRing_;
  std::vector<float> accumulator_;
  std::vector<float> delay_;
  std::vector<float> outRing_;
  std::vector<std::complex<float>> work_;
  std::vector<std::complex<float>> spectrum_;
  std::vector<float> power_;
  std::vector<float> noise_;
  std::vector<float> gain_;
  std::vector<float> scratch_;
  uint64_t inPos_ = 0;
  uint64_t sinceFrame_ = 0;
  uint64_t delayPos_ = 0;
  uint64_t outRead_ = 0;
  uint64_t outAvailable_ = 0;
  float floor_ = 0.0f;
  bool havePrevious_ = false;
  float strength_ = 0.0f;
  bool enabled_ = true;
};

}  // namespace selvane::dsp
