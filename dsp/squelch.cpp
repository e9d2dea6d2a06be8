#include "dsp/squelch.h"

namespace selvane::dsp {

namespace {
// Integer part of x + 0.5 for counts derived from a rate; saturates rather than overflowing.
uint64_t roundCount(double x) {
  const double r = x + 0.5;
  if (!(r < 1.8e19)) return UINT64_MAX;
  return static_cast<uint64_t>(r);
}
}  // namespace

Squelch::Squelch(double rate) : rateHz(rate) {
  hangSamples = (rateHz * 0.1 > 0.0) ? roundCount(rateHz * 100.0 * 0.001) : 0;
  if (rateHz * 0.005 > 0.0) {
    const uint64_t fade = roundCount(rateHz * 5.0 * 0.001);
    fadeStep = 1.0f / static_cast<float>(fade < 1 ? 1 : fade);
  } else {
    fadeStep = 1.0f;
  }
  setThresholdDb(-50.0f);
}

void Squelch::setThresholdDb(float dB) {
  if (!std::isfinite(dB)) return;
  openThreshold = std::pow(10.0f, dB / 10.0f);
  closeThreshold = std::pow(10.0f, (dB - 3.0f) / 10.0f);
}

}  // namespace selvane::dsp
