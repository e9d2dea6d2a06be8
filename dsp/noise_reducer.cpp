/*
 * Runs the noise reducer one sample at a time. Each sample goes into an input ring, and every half
 * frame processFrame windows the latest full frame, smooths the per-bin power and a median noise
 * floor, applies smoothed per-bin gains and overlap-adds the inverse transform into an output
 * ring. A separate delay line of one frame length supplies the dry signal. reset clears the
 * spectral state and preloads the output ring with half a frame of zeros, so reads start before
 * the first frame exists.
 */
#include "dsp/noise_reducer.h"

#include <algorithm>
#include <cmath>

namespace selvane::dsp {

NoiseReducer::NoiseReducer(double rateHz, uint64_t frameLength)
    : rate_(rateHz > 0.0 ? rateHz : 1.0), n_(frameLength), hop_(frameLength / 2), fft_(frameLength) {
  window_.resize(n_);
  for (uint64_t i = 0; i < n_; ++i) {
    // This is the square root of a periodic Hann window. Applied at both analysis and synthesis it
    // gives the Hann itself, whose half-overlapped copies sum to one, so frames left unchanged
    // rebuild the input.
    const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n_));
    window_[i] = static_cast<float>(std::sqrt(hann));
  }
  inRing_.assign(n_, 0.0f);
  accumulator_.assign(n_, 0.0f);
  delay_.assign(n_, 0.0f);
  outRing_.assign(n_, 0.0f);
  work_.assign(n_, {0.0f, 0.0f});
  spectrum_.assign(n_, {0.0f, 0.0f});
  const size_t bins = static_cast<size_t>(n_ / 2 + 1);
  power_.assign(bins, 0.0f);
  noise_.assign(bins, 0.0f);
  gain_.assign(bins, 1.0f);
  scratch_.assign(bins, 0.0f);
  reset();
}

void NoiseReducer::reset() {
  std::fill(inRing_.begin(), inRing_.end(), 0.0f);
  std::fill(accumulator_.begin(), accumulator_.end(), 0.0f);
  std::fill(outRing_.begin(), outRing_.end(), 0.0f);
  std::fill(power_.begin(), power_.end(), 0.0f);
  std::fill(noise_.begin(), noise_.end(), 0.0f);
  std::fill(gain_.begin(), gain_.end(), 1.0f);
  inPos_ = 0;
  sinceFrame_ = 0;
  outRead_ = 0;
  // The first frame is produced only after hop_ input samples; these hop_ zeros supply the reads
  // until then.
  outAvailable_ = hop_;
  floor_ = 0.0f;
  havePrevious_ = false;
}

void NoiseReducer::resetAll() {
  std::fill(delay_.begin(), delay_.end(), 0.0f);
  delayPos_ = 0;
  reset();
}

void NoiseReducer::setEnabled(bool on) {
  // Switching on from off clears the rings, so frames from before the pause are not mixed back in.
  if (on && !enabled_) reset();
  enabled_ = on;
}

void NoiseReducer::setStrength(float value) { strength_ = value > 0.0f ? std::min(1.0f, value) : 0.0f; }

size_t NoiseReducer::process(const float* in, size_t n, float* out) {
  if (in == nullptr || out == nullptr) return 0;
  for (size_t i = 0; i < n; ++i) {
    float s = in[i];
    if (!std::isfinite(s)) s = 0.0f;

    // The dry path reads the sample written n_ samples earlier before overwriting it. This gives
    // one frame of delay whether or not the spectral path runs.
    const float dry = delay_[delayPos_];
    delay_[delayPos_] = s;
    if (++delayPos_ == n_) delayPos_ = 0;

    float y = dry;
    if (enabled_) {
      inRing_[inPos_] = s;
      if (++inPos_ == n_) inPos_ = 0;
      // A frame is processed every hop_ samples, which is twice per frame length.
      if (++sinceFrame_ == hop_) {
        sinceFrame_ = 0;
        processFrame();
      }
      const float wet = outRing_[outRead_];
      if (++outRead_ == n_) outRead_ = 0;
      --outAvailable_;
      // With strength 0 the spectral path still runs and keeps its state current, but the delayed
      // dry sample is output.
      if (strength_ > 0.0f) y = wet;
    }
    out[i] = y;
  }
  return n;
}

void NoiseReducer::processFrame() {
  const size_t bins = static_cast<size_t>(n_ / 2 + 1);
  // inPos_ points at the oldest sample, so k = 0 takes the oldest and k = n_-1 the newest, keeping
  // the frame in time order.
  for (uint64_t k = 0; k < n_; ++k) {
    uint64_t j = inPos_ + k;
    if (j >= n_) j -= n_;
    work_[k] = {inRing_[j] * window_[k], 0.0f};
  }
  fft_.forward(work_.data(), spectrum_.data());

  for (size_t k = 0; k < bins; ++k) {
    float p = std::norm(spectrum_[k]);
    // Power is smoothed across frames with weight 0.2 on the new value; the first frame after a
    // reset takes the raw value.
    if (havePrevious_) p = power_[k] + 0.2f * (p - power_[k]);
    power_[k] = p;
  }

  std::copy(power_.begin(), power_.end(), scratch_.begin());
  // The median bin power serves as a broadband floor. For example, with n_ = 512 there are 257
  // bins and rank 128 is the middle one.
  const size_t rank = bins / 2;
  std::nth_element(scratch_.begin(), scratch_.begin() + static_cast<ptrdiff_t>(rank), scratch_.end());
  const float median = scratch_[rank];
  floor_ = havePrevious_ ? floor_ + 0.1f * (median - floor_) : median;

  const float s = strength_;
  // Per-bin noise estimates are capped at ten times that floor, so a strong steady tone cannot
  // drive its own estimate arbitrarily high.
  const float cap = 10.0f * floor_;
  // Worked numbers: strength 1 gives over-subtraction 3 and a gain floor of 0.05, while strength 0
  // gives 1 and 1, so every gain is 1.
  const float over = 2.0f * s + 1.0f;
  const float gainFloor = 1.0f - 0.95f * s;
  const size_t half = static_cast<size_t>(n_ / 2);
  for (size_t k = 0; k < bins; ++k) {
    float noise = power_[k];
    if (havePrevious_) {
      const float rate = noise_[k] > power_[k] ? 0.05f : 0.004f;  // falls fast, rises slowly
      noise = noise_[k] + (power_[k] - noise_[k]) * rate;
    }
    noise_[k] = std::min(cap, noise);
    // For example, strength 0.5, noise 0.1 and power 1 give 1 - 0.1*2/1 = 0.8. The 1e-20 keeps an
    // empty bin from dividing by zero.
    const float g = std::clamp(1.0f - noise_[k] * over / (power_[k] + 1e-20f), gainFloor, 1.0f);
    // Averaging with the previous gain halves each frame-to-frame change in gain.
    gain_[k] = (g + gain_[k]) * 0.5f;
    spectrum_[k] *= gain_[k];
    // The input is real, so bin n_-k mirrors bin k and takes the same gain, which keeps the
    // inverse real. Bins 0 and n_/2 have no mirror.
    if (k > 0 && k < half) spectrum_[n_ - k] *= gain_[k];
  }
  havePrevious_ = true;

  fft_.inverse(spectrum_.data(), work_.data());
  for (uint64_t k = 0; k < n_; ++k) accumulator_[k] += window_[k] * work_[k].real();

  // Appends the now complete first hop_ accumulator samples after those still waiting to be read.
  uint64_t w = outRead_ + outAvailable_;
  for (uint64_t k = 0; k < hop_; ++k) {
    if (w >= n_) w -= n_;
    outRing_[w++] = accumulator_[k];
  }
  outAvailable_ += hop_;
  // Shifts the accumulator by one hop: the second half, which still needs the next frame's
  // overlap, becomes the first half.
  std::copy(accumulator_.begin() + static_cast<ptrdiff_t>(hop_), accumulator_.end(), accumulator_.begin());
  std::fill(accumulator_.end() - static_cast<ptrdiff_t>(hop_), accumulator_.end(), 0.0f);
}

}  // namespace selvane::dsp
