/*
 * Smooths per-sample power with a one-pole filter and converts a mean power to decibels.
 */
#include "dsp/level_meter.h"

#include <cmath>

namespace selvane::dsp {

void LevelMeter::process(const std::complex<float>* in, size_t n) {
  float v = value;
  const float a = alpha;
  for (size_t k = 0; k < n; ++k) {
    const float p = in[k].real() * in[k].real() + in[k].imag() * in[k].imag();
    v += (p - v) * a;
  }
  value = std::isfinite(v) ? v : 0.0f;
}

float LevelMeter::toDb(float power) {
  // Written negated so that a NaN power also reports -200.
  if (!(power > 1e-20f)) return -200.0f;
  return 10.0f * std::log10(power);
}

}  // namespace selvane::dsp
