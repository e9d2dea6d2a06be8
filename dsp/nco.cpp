#include "dsp/nco.h"

#include <cmath>

namespace selvane::dsp {

double splitRound(double& dst, double x) {
  double r = std::floor(x + 0.5);
  dst = x - r;
  return r;
}

namespace {
inline void advance(double& phase, double step) {
  phase += step;
  if (phase >= 0.5)
    phase -= 1.0;
  else if (phase < -0.5)
    phase += 1.0;
}
}  // namespace

void Nco::generate(std::complex<float>* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    double a = 2.0 * M_PI * phase;
    out[i] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
    advance(phase, step);
  }
}

void Nco::mix(const std::complex<float>* in, std::complex<float>* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    double a = 2.0 * M_PI * phase;
    float c = static_cast<float>(std::cos(a));
    float s = static_cast<float>(std::sin(a));
    float x = in[i].real(), y = in[i].imag();
    out[i] = {x * c - y * s, x * s + y * c};
    advance(phase, step);
  }
}

}  // namespace selvane::dsp
