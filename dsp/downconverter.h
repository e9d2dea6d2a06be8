#pragma once
// Channel selection: shifts the wanted signal (at an offset inside the captured band) to 0 Hz,
// low-pass filters it to the channel bandwidth and decimates it to the channel rate.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/fir_filter.h"
#include "dsp/nco.h"

namespace selvane::dsp {

class Downconverter {
 public:
  // Inputs are processed in pieces of at most this many samples, which bounds the work buffers.
  static constexpr size_t kChunk = 8192;

  // Decimation 0 is taken as 1. The bandwidth is clamped to [0.01, 0.9] of the output rate.
  Downconverter(double inputRateHz, uint32_t decimation, double bandwidthHz);

  // Writes at most `capacity` channel samples to `out` and returns how many; outputs beyond the
  // capacity are dropped, but the oscillator and filter run on, so the stream stays continuous.
  size_t process(const std::complex<float>* in, size_t n, std::complex<float>* out, size_t capacity);

  // A non-finite offset (or one whose step is not finite) is refused; the previous one stays.
  void setOffsetHz(double hz);
  double offsetHz() const { return offsetHz_; }

  // Clamps, stores and redesigns the channel filter (its history starts empty). A non-finite
  // bandwidth is refused and the previous one stays.
  void setBandwidthHz(double hz);
  double bandwidthHz() const { return bandwidthHz_; }

  double outputRate() const { return inputRateHz_ / decimation_; }
  double inputRateHz() const { return inputRateHz_; }
  uint32_t decimation() const { return decimation_; }
  size_t tapCount() const { return filter_.taps().size(); }

  // Oscillator phase back to 0 and filter history cleared; offset and bandwidth stay.
  void reset();

  // Tap count the channel filter gets for bandwidth B (already clamped) at rate R / decimation.
  static size_t channelTapCount(double inputRateHz, uint32_t decimation, double bandwidthHz);

 private:
  double clampBandwidth(double hz) const;
  void design();

  double inputRateHz_;
  uint32_t decimation_;
  double bandwidthHz_ = 0.0;
  double offsetHz_ = 0.0;
  Nco nco_;
  FirFilter filter_;
  std::vector<std::complex<float>> mixed_;
  std::vector<std::complex<float>> filtered_;
};

}  // namespace selvane::dsp
