/*
 * Samples window functions by code and designs windowed-sinc low-pass taps: an ideal sinc centred
 * on tap n/2 is weighted by a symmetric window from windowValue, then divided by the sum so the
 * taps add up to one.
 */
#include "dsp/window.h"

#include <cmath>

namespace selvane::dsp {

double windowValue(int code, double a) {
  switch (code) {
    case kHann:
      return 0.5 - 0.5 * std::cos(a);
    case kHamming:
      return 0.54 - 0.46 * std::cos(a);
    case kBlackmanHarris:
      return 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
    default:
      return 1.0;
  }
}

std::vector<float> designLowpass(uint64_t n, double cutoff, int windowCode) {
  std::vector<float> taps(n);
  if (n == 0) return taps;
  // Symmetric window: n - 1 computed points, the last equal to the first. One or two points stay 1.
  std::vector<float> window(n, 1.0f);
  if (n > 2) {
    for (uint64_t j = 0; j + 1 < n; ++j) {
      double a = 2.0 * M_PI * static_cast<double>(j) / static_cast<double>(n - 1);
      window[j] = static_cast<float>(windowValue(windowCode, a));
    }
    window[n - 1] = window[0];
  }
  std::vector<double> h(n);
  // With n = 5, m = 2 and t runs from -2 to 2, so the peak sits in the middle tap.
  const int64_t m = static_cast<int64_t>(n / 2);
  double sum = 0.0;
  for (uint64_t j = 0; j < n; ++j) {
    double t = static_cast<double>(static_cast<int64_t>(j) - m);
    // At t = 0 the sinc's limit 2*cutoff takes the place of the division by zero.
    double ideal = (t != 0.0) ? std::sin(2.0 * M_PI * cutoff * t) / (M_PI * t) : 2.0 * cutoff;
    h[j] = ideal * window[j];
    sum += h[j];
  }
  for (uint64_t j = 0; j < n; ++j) taps[j] = static_cast<float>(h[j] / sum);
  return taps;
}

}  // namespace selvane::dsp
