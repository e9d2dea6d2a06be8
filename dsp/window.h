#pragma once
#include <cstdint>
#include <vector>

namespace selvane::dsp {

// Window codes shared by the filter designer and the spectrum estimator; any other code is
// rectangular.
enum WindowCode : int { kRectangular = 0, kHann = 1, kHamming = 2, kBlackmanHarris = 3 };

// Window value for angle a = 2*pi*j/period, computed in double.
double windowValue(int code, double a);

// Windowed-sinc low-pass: n taps (odd in practice), cut-off in cycles per sample. The taps are
// normalised to unit gain at zero frequency. n = 0 yields no taps.
std::vector<float> designLowpass(uint64_t n, double cutoff, int windowCode);

}  // namespace selvane::dsp
