#pragma once
// Synthetic signals and simple measurements for the channel-block tests.
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace selvane::dsp::sig {

using cf = std::complex<float>;

// Complex tone A * e^(j(2*pi*f*t + phase0)), phase computed in double.
inline std::vector<cf> complexTone(double freqHz, double rateHz, size_t n, double amplitude = 1.0,
                                   double phase0 = 0.0) {
  std::vector<cf> v(n);
  for (size_t k = 0; k < n; ++k) {
    const double a = 2.0 * M_PI * std::fmod(freqHz * static_cast<double>(k) / rateHz, 1.0) + phase0;
    v[k] = {static_cast<float>(amplitude * std::cos(a)), static_cast<float>(amplitude * std::sin(a))};
  }
  return v;
}

// Amplitude of the component at freqHz in x[from, to) (complex correlation, double sums). For a
// real signal the result is scaled so that a cosine of amplitude A reads A.
inline double toneAmplitude(const std::vector<float>& x, double freqHz, double rateHz, size_t from, size_t to) {
  std::complex<double> acc = 0;
  for (size_t k = from; k < to; ++k) {
    const double a = -2.0 * M_PI * freqHz * static_cast<double>(k) / rateHz;
    acc += static_cast<double>(x[k]) * std::complex<double>(std::cos(a), std::sin(a));
  }
  return 2.0 * std::abs(acc) / static_cast<double>(to - from);
}

inline double rmsAmplitude(const std::vector<float>& x, size_t from, size_t to) {
  double s = 0;
  for (size_t k = from; k < to; ++k) s += static_cast<double>(x[k]) * x[k];
  return std::sqrt(2.0 * s / static_cast<double>(to - from));  // amplitude of a sine with this RMS
}

inline double rmsMagnitude(const std::vector<cf>& x, size_t from, size_t to) {
  double s = 0;
  for (size_t k = from; k < to; ++k) s += std::norm(std::complex<double>(x[k]));
  return std::sqrt(s / static_cast<double>(to - from));
}

// Frequency of a real signal from its rising zero crossings (linearly interpolated) in [from, to).
inline double zeroCrossingFrequency(const std::vector<float>& x, double rateHz, size_t from, size_t to) {
  double first = -1, last = -1;
  int count = 0;
  for (size_t k = from + 1; k < to; ++k) {
    if (x[k - 1] < 0 && x[k] >= 0) {
      const double t = static_cast<double>(k - 1) + x[k - 1] / (x[k - 1] - x[k]);
      if (count == 0) first = t;
      last = t;
      ++count;
    }
  }
  if (count < 2) return 0;
  return (count - 1) * rateHz / (last - first);
}

inline double toDb(double ratio) { return 20.0 * std::log10(ratio); }

}  // namespace selvane::dsp::sig
