#pragma once
// Numerically controlled oscillator: step and phase in cycles, both kept in [-0.5, 0.5).
#include <complex>
#include <cstddef>

namespace selvane::dsp {

// Stores x - floor(x + 0.5) into dst and returns floor(x + 0.5).
double splitRound(double& dst, double x);

struct Nco {
  double step = 0.0;
  double phase = 0.0;

  // Sets the step to hz / rateHz folded into [-0.5, 0.5); the phase is kept.
  void setFrequency(double hz, double rateHz) { splitRound(step, hz / rateHz); }
  void generate(std::complex<float>* out, size_t n);
  // Multiplies each input by the oscillator sample; in and out may be the same array. With AVX2
  // the oscillator samples come from a double-precision phasor recurrence re-anchored from the
  // exact phase every 1024 samples (error far below float rounding); the phase itself advances
  // sample by sample either way.
  void mix(const std::complex<float>* in, std::complex<float>* out, size_t n);
  void reset() { phase = 0.0; }
};

}  // namespace selvane::dsp
