#pragma once
// Automatic notch: finds a steady tone (carrier whistle, heterodyne) in windowed FFT frames of the
// unfiltered audio and, once two frames agree on it, removes it with a notch biquad that follows
// the tone until three weak frames in a row release it.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/complex_fft.h"
#include "dsp/notch_filter.h"

namespace selvane::dsp {

class AutoNotch {
 public:
  // rate <= 0 is treated as 1. frameLength must be a valid ComplexFFT size (the receiver uses 512).
  AutoNotch(double rateHz, uint64_t frameLength, double q);

  // Filters n samples in place; does nothing while not enabled.
  void process(float* samples, size_t n);
  // One analysis of the full frame buffer; process() runs it whenever the buffer fills.
  void analyse();
  // Back to disengaged with an empty frame; keeps enabled, Q and the coefficients.
  void reset();
  // Stores Q (clamped to 0.1..1e4) and recomputes the coefficients at the current notch frequency.
  void setQ(double q);

  double q() const { return notch_.q; }
  double notchFrequencyHz() const { return notch_.frequencyHz; }
  bool notchActive() const { return notch_.enabled; }
  float lastRatioDb() const { return ratioDb_; }
  double rateHz() const { return rate_; }
  uint64_t frameLength() const { return n_; }

  bool enabled = true;
  bool engaged = false;
  double engagedFrequencyHz = 0.0;

 private:
  void decide(double frequencyHz);

  double rate_;
  uint64_t n_;
  ComplexFFT fft_;
  std::vector<float> window_;
  std::vector<float> frame_;
  std::vector<std::complex<float>> work_;
  std::vector<std::complex<float>> spectrum_;
  std::vector<float> power_;
  std::vector<float> scratch_;
  NotchFilter notch_;  // its enabled flag is the notch-active flag
  uint64_t fill_ = 0;
  double candidateFrequencyHz_ = 0.0;
  int candidateCount_ = 0;
  int releaseCount_ = 0;
  float ratioDb_ = 0.0f;
};

}  // namespace selvane::dsp
