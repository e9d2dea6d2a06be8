/*
 * Synthesizes test IQ. generate first fills the output with scaled noise (or zeros) from a 32-bit
 * linear congruential generator, then adds each enabled tone's NCO output scaled by its amplitude.
 * SigGenSource passes every read straight to it.
 */
#include "source/sig_gen.h"

#include <algorithm>
#include <cmath>

namespace selvane::source {

float SigGenSynth::noiseDraw() {
  // Sum of twelve uniforms minus six: cheap, deterministic and close enough to a normal draw.
  float sum = 0.0f;
  for (int i = 0; i < 12; ++i) {
    lcgState_ = lcgState_ * 1664525u + 1013904223u;
    sum += static_cast<float>(lcgState_ >> 8) * (1.0f / 16777216.0f);
  }
  return sum - 6.0f;
}

float SigGenSynth::setNoiseDb(float dB) {
  if (dB <= -300.0f)
    noiseAmplitude_ = 0.0f;
  else
    noiseAmplitude_ = static_cast<float>(std::sqrt(std::pow(10.0, dB / 10.0) * 0.5));
  return noiseAmplitude_;
}

void SigGenSynth::setTone(int index, double offsetHz, float dB) {
  if (index < 0 || index >= kToneCount) return;
  Tone& t = tones_[index];
  dsp::splitRound(t.nco.step, offsetHz / sampleRateHz_);
  // Converts dB to amplitude, so -6 dB gives about 0.50.
  t.amplitude = static_cast<float>(std::pow(10.0, dB / 20.0));
  t.enabled = true;
}

void SigGenSynth::generate(std::complex<float>* out, size_t n) {
  if (noiseAmplitude_ > 0.0f) {
    for (size_t i = 0; i < n; ++i) {
      float im = noiseDraw() * noiseAmplitude_;
      float re = noiseDraw() * noiseAmplitude_;
      out[i] = {re, im};
    }
  } else {
    std::fill(out, out + n, std::complex<float>{0.0f, 0.0f});
  }
  std::complex<float> piece[256];
  for (Tone& t : tones_) {
    if (!t.enabled) continue;
    for (size_t done = 0; done < n;) {
      // Tones are mixed in 256-sample stack pieces, so n = 600 is handled as 256, 256 and 88.
      size_t m = std::min<size_t>(256, n - done);
      t.nco.generate(piece, m);
      for (size_t i = 0; i < m; ++i)
        out[done + i] = {out[done + i].real() + piece[i].real() * t.amplitude,
                         out[done + i].imag() + piece[i].imag() * t.amplitude};
      done += m;
    }
  }
}

// A non-positive rate becomes 1 Hz, so setTone never divides by zero.
SigGenSource::SigGenSource(double sampleRateHz)
    : synth_(sampleRateHz > 0.0 ? sampleRateHz : 1.0), sampleRateHz_(sampleRateHz > 0.0 ? sampleRateHz : 1.0) {}

size_t SigGenSource::read(std::complex<float>* out, size_t maxSamples) {
  if (!out || maxSamples == 0) return 0;
  synth_.generate(out, maxSamples);
  return maxSamples;
}

}  // namespace selvane::source
