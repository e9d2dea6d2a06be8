/*
 * Multiplies each sample by a running gain that moves after every sample by the level error times
 * attack or release.
 */
#include "dsp/agc.h"

#include <cmath>

namespace selvane::dsp {

void Agc::process(const float* in, float* out, size_t n) {
  float g = gain;
  for (size_t k = 0; k < n; ++k) {
    const float y = in[k] * g;
    out[k] = y;
    const float a = std::fabs(y);
    g += (target - a) * (a > target ? attack : release);
    if (g > maxGain) g = maxGain;
    if (!(g >= 0.0f)) g = 0.0f;  // negative or NaN
  }
  gain = g;
}

}  // namespace selvane::dsp
