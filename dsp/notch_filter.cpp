#include "dsp/notch_filter.h"

#include <algorithm>
#include <cmath>

namespace selvane::dsp {

void NotchFilter::updateCoefficients() {
  const double fs = sampleRateHz;
  // fmax/fmin pick the bound when the value is NaN, so the coefficients always stay finite.
  frequencyHz = std::fmax(frequencyHz, fs * 1e-4);
  frequencyHz = std::fmin(fs * 0.5 - fs * 1e-4, frequencyHz);
  q = std::fmin(std::fmax(q, 0.1), 1e4);
  const double w = 2.0 * M_PI * frequencyHz / fs;
  const double alpha = std::max(std::sin(w) / (2.0 * q), 1e-6);
  const double norm = 1.0 / (1.0 + alpha);
  b0 = b2 = norm;
  b1 = a1 = -2.0 * std::cos(w) * norm;
  a2 = (1.0 - alpha) * norm;
}

void NotchFilter::process(float* samples, size_t n) {
  if (!enabled) return;
  double s1 = z1, s2 = z2;
  for (size_t k = 0; k < n; ++k) {
    const double x = samples[k];
    const double y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    samples[k] = static_cast<float>(y);
  }
  // A non-finite sample would otherwise stay in the recursion and silence the output for good.
  if (!std::isfinite(s1) || !std::isfinite(s2)) s1 = s2 = 0.0;
  z1 = s1;
  z2 = s2;
}

}  // namespace selvane::dsp
