#pragma once
// Power squelch with hysteresis (closes 3 dB below where it opens), a 100 ms hang and a 5 ms gain
// fade instead of a hard switch.
#include <cmath>
#include <complex>
#include <cstdint>

namespace selvane::dsp {

struct Squelch {
  double rateHz;
  float alpha = 0.05f;  // detector smoothing per step, whatever the rate
  float power = 0.0f;
  float openThreshold = 0.0f;
  float closeThreshold = 0.0f;
  uint64_t hangSamples = 0;
  uint64_t hangCounter = 0;
  float fadeStep = 1.0f;
  float gain = 0.0f;  // 0 = closed
  bool open = false;

  // Threshold starts at -50 dB.
  explicit Squelch(double rateHz);

  // Linear thresholds from dB; a non-finite value leaves the old ones in place.
  void setThresholdDb(float dB);

  // Advances the detector with one channel sample and scales one audio sample by the gain.
  inline void step(std::complex<float> detectorSample, float& audioSample) {
    const float re = detectorSample.real(), im = detectorSample.imag();
    power += (re * re + im * im - power) * alpha;
    if (!std::isfinite(power)) power = 0.0f;
    float t;
    if (power > openThreshold) {
      open = true;
      hangCounter = hangSamples;
      t = 1.0f;
    } else if (power < closeThreshold) {
      if (open) {
        if (hangCounter == 0 || --hangCounter == 0) open = false;
      }
      t = open ? 1.0f : 0.0f;
    } else {
      if (open) hangCounter = hangSamples;
      t = open ? 1.0f : 0.0f;
    }
    if (t > gain)
      gain = std::fmin(gain + fadeStep, t);
    else if (t < gain)
      gain = std::fmax(gain - fadeStep, t);
    audioSample *= gain;
  }
};

}  // namespace selvane::dsp
