/*
 * Converts real samples by the reduced ratio L/M through a polyphase bank. The constructor designs
 * one low-pass prototype and splits it into L phases of t_ taps each. process walks the input with
 * a phase counter and carries the last t_ - 1 inputs, the phase and the overshoot past the block
 * end (nextInput_), so consecutive blocks join without a seam. reset clears that carried state.
 */
#include "dsp/resampler.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "dsp/window.h"

namespace selvane::dsp {

Resampler::Resampler(uint32_t outputRate, uint32_t inputRate, uint32_t tapsFactor) {
  if (outputRate == 0 || inputRate == 0) throw std::invalid_argument("Resampler: rates must be positive");
  // Reducing by the gcd keeps the bank small; e.g. 48000 out from 240000 in gives L = 1, M = 5.
  const uint64_t g = std::gcd(outputRate, inputRate);
  l_ = outputRate / g;
  m_ = inputRate / g;
  if (l_ == 1 && m_ == 1) {
    t_ = 1;
    bank_.assign(1, 1.0f);
  } else {
    uint64_t k = static_cast<uint64_t>(tapsFactor) * l_;
    if (k % 2 == 0) k += 1;
    std::vector<float> h = designLowpass(k, 0.5 / static_cast<double>(std::max(l_, m_)), kBlackmanHarris);
    t_ = (k + l_ - 1) / l_;
    bank_.assign(l_ * t_, 0.0f);
    for (uint64_t p = 0; p < l_ && p < k; ++p) {
      double sum = 0.0;
      for (uint64_t i = p; i < k; i += l_) sum += h[i];
      // Each phase is scaled to sum to 1, so a constant input comes out at the same level whatever
      // phase produces it.
      for (uint64_t j = 0, i = p; i < k; i += l_, ++j) bank_[p * t_ + j] = static_cast<float>(h[i] / sum);
    }
  }
  reversedBank_.resize(bank_.size());
  for (uint64_t p = 0; p < l_; ++p)
    for (uint64_t j = 0; j < t_; ++j) reversedBank_[p * t_ + j] = bank_[p * t_ + (t_ - 1 - j)];
  history_.assign(t_ - 1, 0.0f);
}

void Resampler::reset() {
  std::fill(history_.begin(), history_.end(), 0.0f);
  phase_ = 0;
  nextInput_ = 0;
}

size_t Resampler::process(const float* in, size_t n, float* out, size_t room) {
  const size_t h = history_.size();
  if (work_.size() < h + n) work_.resize(h + n);
  std::copy(history_.begin(), history_.end(), work_.begin());
  if (n) std::copy(in, in + n, work_.begin() + static_cast<ptrdiff_t>(h));
  size_t written = 0;
  uint64_t a = nextInput_;
  while (a < n) {
    if (written < room) {
      // y = sum_j bank[phase][j] * work[h + a - j]; the oldest sample used is work[a].
      const double* taps = reversedBank_.data() + phase_ * t_;
      const float* x = work_.data() + a;
      double acc = 0.0;
      for (uint64_t j = 0; j < t_; ++j) acc += taps[j] * static_cast<double>(x[j]);
      out[written++] = static_cast<float>(acc);
    }
    // The position moves M/L inputs per output; e.g. L = 3, M = 2 takes phase 0, 2, 1, 0 while a
    // advances 0, 1, 1, which gives three outputs per two inputs.
    const uint64_t d = phase_ + m_;
    phase_ = d % l_;
    a += d / l_;
  }
  // Outputs whose position lies beyond this block carry over as an offset into the next one.
  nextInput_ = a - n;
  if (h) std::copy(work_.begin() + static_cast<ptrdiff_t>(n), work_.begin() + static_cast<ptrdiff_t>(n + h), history_.begin());
  return written;
}

}  // namespace selvane::dsp
