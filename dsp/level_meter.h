#pragma once
// Smoothed channel power for the signal-level display and the scanner.
#include <complex>
#include <cstddef>

namespace selvane::dsp {

struct LevelMeter {
  float alpha = 0.0005f;
  float value = 0.0f;  // mean power (linear)

  // value += (|x|^2 - value) * alpha per sample; a non-finite result falls back to 0.
  void process(const std::complex<float>* in, size_t n);

  // Level in dB of a mean power: -200 for silence (<= 1e-20).
  static float toDb(float power);
};

}  // namespace selvane::dsp
