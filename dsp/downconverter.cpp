#include "dsp/downconverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/window.h"

namespace selvane::dsp {

namespace {
constexpr double kMinTaps = 11.0;
constexpr double kMaxTaps = 16383.0;
}  // namespace

Downconverter::Downconverter(double inputRateHz, uint32_t decimation, double bandwidthHz)
    : inputRateHz_(inputRateHz),
      decimation_(std::max<uint32_t>(1, decimation)),
      mixed_(kChunk),
      filtered_(kChunk / std::max<uint32_t>(1, decimation) + 1) {
  // There is no previous bandwidth to fall back on here: a NaN asks for the widest channel
  // (infinities clamp to their side like any other out-of-range value).
  bandwidthHz_ = clampBandwidth(std::isnan(bandwidthHz) ? HUGE_VAL : bandwidthHz);
  design();
}

double Downconverter::clampBandwidth(double hz) const {
  const double r = inputRateHz_ / decimation_;
  if (hz > 0.9 * r) hz = 0.9 * r;
  if (hz < 0.01 * r) hz = 0.01 * r;
  return hz;
}

size_t Downconverter::channelTapCount(double inputRateHz, uint32_t decimation, double bandwidthHz) {
  decimation = std::max<uint32_t>(1, decimation);
  // Transition band: from the passband edge to the output's Nyquist frequency, in cycles/sample.
  const double delta = (inputRateHz / decimation) * 0.5 / inputRateHz - bandwidthHz * 0.5 / inputRateHz;
  const double raw = std::trunc(92.0 / (22.0 * delta)) + 1.0;
  // Decide in double so a degenerate width can never turn into an undefined integer conversion.
  size_t n;
  if (!(raw >= kMinTaps))
    n = static_cast<size_t>(kMinTaps);
  else if (raw > kMaxTaps)
    n = static_cast<size_t>(kMaxTaps);
  else
    n = static_cast<size_t>(raw);
  return n | 1u;
}

void Downconverter::design() {
  const size_t n = channelTapCount(inputRateHz_, decimation_, bandwidthHz_);
  filter_ = FirFilter(designLowpass(n, bandwidthHz_ * 0.5 / inputRateHz_, kBlackmanHarris), decimation_);
}

void Downconverter::setBandwidthHz(double hz) {
  if (!std::isfinite(hz)) return;
  bandwidthHz_ = clampBandwidth(hz);
  design();
}

void Downconverter::setOffsetHz(double hz) {
  const double cycles = -hz / inputRateHz_;
  if (!std::isfinite(hz) || !std::isfinite(cycles)) return;
  offsetHz_ = hz;
  splitRound(nco_.step, cycles);
}

void Downconverter::reset() {
  nco_.reset();
  filter_.reset();
}

size_t Downconverter::process(const std::complex<float>* in, size_t n, std::complex<float>* out,
                              size_t capacity) {
  size_t written = 0;
  for (size_t pos = 0; pos < n;) {
    const size_t m = std::min(kChunk, n - pos);
    nco_.mix(in + pos, mixed_.data(), m);
    const size_t got = filter_.process(mixed_.data(), m, filtered_.data());
    const size_t take = std::min(got, capacity - written);
    if (take) std::memcpy(out + written, filtered_.data(), take * sizeof(std::complex<float>));
    written += take;
    pos += m;
  }
  return written;
}

}  // namespace selvane::dsp
