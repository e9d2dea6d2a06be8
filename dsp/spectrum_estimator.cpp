/*
 * Multiplies each block by a periodic window, runs a forward FFT, scales the bin powers by 1/N²
 * and turns them into dB rows. An exponential average per bin carries across calls until
 * clearAverage.
 */
#include "dsp/spectrum_estimator.h"

#include <algorithm>
#include <cmath>

#include "dsp/window.h"

namespace selvane::dsp {

SpectrumEstimator::SpectrumEstimator(uint64_t n, int windowCode)
    : fft_(n), window_(n), windowed_(n), spectrum_(n), average_(n, 0.0f), n_(n) {
  if (n == 1) {
    window_[0] = 1.0f;
    return;
  }
  // Periodic form: the spectrum sees an endless sequence of blocks.
  for (uint64_t i = 0; i < n; ++i)
    window_[i] = static_cast<float>(windowValue(windowCode, 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n)));
}

void SpectrumEstimator::setAveraging(float factor) {
  if (factor >= 1.0f)
    alpha_ = 1.0f;
  else
    alpha_ = std::isnan(factor) ? 1e-4f : std::max(factor, 1e-4f);
}

void SpectrumEstimator::compute(const std::complex<float>* in, float* out) {
  for (uint64_t i = 0; i < n_; ++i) windowed_[i] = {in[i].real() * window_[i], in[i].imag() * window_[i]};
  fft_.forward(windowed_.data(), spectrum_.data());
  const float s = 1.0f / (static_cast<float>(n_) * static_cast<float>(n_));
  const uint64_t half = n_ / 2;
  for (uint64_t k = 0; k < n_; ++k) {
    // Rotating by N/2 puts the most negative frequency first; e.g. for N = 8, out[0] comes from
    // bin 4 and out[4] from bin 0, the DC bin.
    uint64_t j = k + half;
    if (j >= n_) j -= n_;
    const float re = spectrum_[j].real(), im = spectrum_[j].imag();
    float p = (re * re + im * im) * s;
    // The first row after construction or clearAverage is stored as it is. Later rows are blended
    // with weight alpha_, so alpha_ = 1 means no smoothing.
    if (hasAverage_) p = (1.0f - alpha_) * average_[k] + alpha_ * p;
    average_[k] = p;
    // NaN fails the comparison in max, so it lands on the floor too.
    out[k] = 10.0f * std::log10(p > 1e-20f ? p : 1e-20f);
  }
  hasAverage_ = true;
}

}  // namespace selvane::dsp
