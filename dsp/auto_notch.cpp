/*
 * Buffers samples into fixed frames, notches them as they pass, and analyses each full frame. A
 * Hann-windowed FFT gives bin powers, and the strongest bin between DC and Nyquist is compared
 * with the median power. Its frequency is refined by interpolation. decide then runs a small state
 * machine of candidate, engaged and release counts that moves and enables the notch filter.
 */
#include "dsp/auto_notch.h"

#include <algorithm>
#include <cmath>

namespace selvane::dsp {

namespace {
constexpr float kEngageDb = 20.0f;  // a new tone must stand this far above the median
constexpr float kHoldDb = 16.0f;    // an engaged tone is kept while it stays this far above
constexpr int kConfirmFrames = 2;
constexpr int kReleaseFrames = 3;
}  // namespace

AutoNotch::AutoNotch(double rateHz, uint64_t frameLength, double q)
    : rate_(rateHz > 0.0 ? rateHz : 1.0), n_(frameLength), fft_(frameLength) {
  window_.resize(n_);
  if (n_ == 1) {
    window_[0] = 1.0f;
  } else {
    for (uint64_t i = 0; i < n_; ++i)
      window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n_)));
  }
  frame_.assign(n_, 0.0f);
  work_.assign(n_, {0.0f, 0.0f});
  spectrum_.assign(n_, {0.0f, 0.0f});
  power_.assign(n_ / 2 + 1, 0.0f);
  scratch_.assign(n_ / 2 + 1, 0.0f);
  notch_.sampleRateHz = rate_;
  // The filter gets valid coefficients at a quarter of the rate but stays off until a tone is
  // confirmed.
  notch_.frequencyHz = rate_ / 4.0;
  notch_.q = q;
  notch_.updateCoefficients();
  notch_.enabled = false;
}

void AutoNotch::reset() {
  std::fill(frame_.begin(), frame_.end(), 0.0f);
  fill_ = 0;
  engaged = false;
  engagedFrequencyHz = 0.0;
  candidateFrequencyHz_ = 0.0;
  candidateCount_ = 0;
  releaseCount_ = 0;
  ratioDb_ = 0.0f;
  notch_.z1 = notch_.z2 = 0.0;
  notch_.enabled = false;
}

void AutoNotch::setQ(double q) {
  notch_.q = q;
  notch_.updateCoefficients();
}

void AutoNotch::process(float* samples, size_t n) {
  if (!enabled || samples == nullptr) return;
  size_t done = 0;
  while (done < n) {
    // Each step takes what still fits in the frame. A frame that fills mid-buffer is analysed
    // before the rest of the buffer is filtered, so a new notch applies from there on.
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n_ - fill_, n - done));
    // The analysis sees the audio before the notch, so a notched tone stays visible to it.
    std::copy(samples + done, samples + done + k, frame_.begin() + static_cast<ptrdiff_t>(fill_));
    notch_.process(samples + done, k);
    fill_ += k;
    done += k;
    if (fill_ == n_) {
      analyse();
      fill_ = 0;
    }
  }
}

void AutoNotch::analyse() {
  const size_t half = static_cast<size_t>(n_ / 2);
  for (size_t i = 0; i < n_; ++i) work_[i] = {frame_[i] * window_[i], 0.0f};
  fft_.forward(work_.data(), spectrum_.data());
  for (size_t k = 0; k <= half; ++k) power_[k] = std::norm(spectrum_[k]);

  std::copy(power_.begin(), power_.end(), scratch_.begin());
  // With 512 samples, half is 256 and the 257 bins give rank 128, the middle element.
  const size_t rank = (half + 1) / 2;
  std::nth_element(scratch_.begin(), scratch_.begin() + static_cast<ptrdiff_t>(rank), scratch_.end());
  const float median = scratch_[rank];

  if (half < 2) return;  // no bin between DC and Nyquist
  size_t p = 1;
  for (size_t k = 2; k < half; ++k)
    if (power_[k] > power_[p]) p = k;
  const float peak = power_[p];
  ratioDb_ = 10.0f * std::log10((peak + 1e-30f) / (median + 1e-30f));

  // Parabolic interpolation of the log power around the peak.
  const double a = std::log(static_cast<double>(power_[p - 1]) + 1e-30);
  const double b = std::log(static_cast<double>(power_[p]) + 1e-30);
  const double c = std::log(static_cast<double>(power_[p + 1]) + 1e-30);
  const double d = a - 2.0 * b + c;
  // d < 0 means the three points bend down as at a peak, and the offset is clamped to half a bin.
  // At 48000 Hz and 512 samples, p = 10 and delta = 0.2 give 10.2 × 93.75 = 956.25 Hz.
  const double delta = d < 0.0 ? std::clamp((a - c) * 0.5 / d, -0.5, 0.5) : 0.0;
  decide((static_cast<double>(p) + delta) * rate_ / static_cast<double>(n_));
}

void AutoNotch::decide(double f) {
  const double binWidth = rate_ / static_cast<double>(n_);
  if (engaged) {
    if (ratioDb_ < kHoldDb) {
      candidateCount_ = 0;
      if (++releaseCount_ >= kReleaseFrames) {
        engaged = false;
        notch_.enabled = false;
      }
      return;
    }
    releaseCount_ = 0;
    // A tone within one bin width of the notch keeps it. A strong tone elsewhere falls through and
    // can retune the notch after confirmation.
    if (std::fabs(f - engagedFrequencyHz) <= binWidth) {
      candidateCount_ = 0;
      return;
    }
  } else {
    releaseCount_ = 0;
  }

  if (ratioDb_ < kEngageDb) {
    candidateCount_ = 0;
    return;
  }
  if (candidateCount_ == 0 || std::fabs(f - candidateFrequencyHz_) > binWidth) {
    candidateFrequencyHz_ = f;
    candidateCount_ = 1;
    return;
  }
  if (++candidateCount_ >= kConfirmFrames) {
    engagedFrequencyHz = candidateFrequencyHz_;
    notch_.frequencyHz = candidateFrequencyHz_;
    notch_.updateCoefficients();
    notch_.enabled = true;
    engaged = true;
    candidateCount_ = 0;
  }
}

}  // namespace selvane::dsp
