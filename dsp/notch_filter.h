#pragma once
// Second-order notch (audio-EQ cookbook biquad) that removes one audio frequency.
#include <cstddef>

namespace selvane::dsp {

struct NotchFilter {
  double sampleRateHz = 48000.0;
  double frequencyHz = 1000.0;
  double q = 30.0;
  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
  double z1 = 0.0, z2 = 0.0;
  bool enabled = true;

  NotchFilter() { updateCoefficients(); }

  // Clamps frequencyHz to [fs*1e-4, fs/2 - fs*1e-4] and q to [0.1, 1e4] in place (a NaN goes to
  // the lower bound) and recomputes the coefficients.
  void updateCoefficients();

  // In place; does nothing while disabled.
  void process(float* samples, size_t n);
};

}  // namespace selvane::dsp
