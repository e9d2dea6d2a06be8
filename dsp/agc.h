#pragma once
// Automatic gain control: levels audio toward a fixed amplitude, falling ten times faster than
// it rises. One gain serves everything passed in, so interleaved channels share it.
#include <cstddef>

namespace selvane::dsp {

struct Agc {
  float target = 0.5f;
  float attack = 0.0025f;
  float release = 0.00025f;
  float maxGain = 100.0f;
  float gain = 1.0f;

  // May work in place (in == out). The gain stays in [0, maxGain], never NaN.
  void process(const float* in, float* out, size_t n);
};

}  // namespace selvane::dsp
