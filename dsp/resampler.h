#pragma once
// Rational polyphase resampler of real samples (output rate / input rate = L / M).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace selvane::dsp {

class Resampler {
 public:
  Resampler() : Resampler(1, 1, 16) {}
  // Rates must be positive; a zero rate throws std::invalid_argument (it would never advance).
  Resampler(uint32_t outputRate, uint32_t inputRate, uint32_t tapsFactor);

  size_t maxOutput(size_t n) const { return n == 0 ? 0 : static_cast<size_t>((n * l_ + m_ - 1) / m_); }
  // Writes at most `room` outputs; outputs due beyond the room are skipped, the position advances.
  size_t process(const float* in, size_t n, float* out, size_t room);
  void reset();

  uint64_t interpolation() const { return l_; }
  uint64_t decimation() const { return m_; }
  uint64_t tapsPerPhase() const { return t_; }

 private:
  uint64_t l_ = 1;
  uint64_t m_ = 1;
  uint64_t t_ = 1;
  std::vector<float> bank_;
  std::vector<double> reversedBank_;  // each phase reversed, for forward dot products
  std::vector<float> history_;
  std::vector<float> work_;
  uint64_t phase_ = 0;
  uint64_t nextInput_ = 0;
};

}  // namespace selvane::dsp
