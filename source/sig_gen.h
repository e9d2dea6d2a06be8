#pragma once
// Built-in signal generator: Gaussian-like complex noise plus up to four complex tones.
#include <complex>
#include <cstddef>
#include <cstdint>

#include "dsp/nco.h"
#include "source/iq_source.h"

namespace selvane::source {

class SigGenSynth {
 public:
  explicit SigGenSynth(double sampleRateHz = 1.0) : sampleRateHz_(sampleRateHz) {}

  // Noise power per complex sample in dB (0 dB = unit power); <= -300 turns the noise off.
  // Returns the new per-part standard deviation.
  float setNoiseDb(float dB);
  // Enables tone index (0..3) at offsetHz from the centre with amplitude dB; other indexes ignored.
  void setTone(int index, double offsetHz, float dB);
  void generate(std::complex<float>* out, size_t n);

  float noiseAmplitude() const { return noiseAmplitude_; }

  static constexpr int kToneCount = 4;

 private:
  struct Tone {
    dsp::Nco nco;
    float amplitude = 0.0f;
    bool enabled = false;
  };
  float noiseDraw();

  double sampleRateHz_;
  Tone tones_[kToneCount];
  float noiseAmplitude_ = 0.0f;
  uint32_t lcgState_ = 0x12345678u;
};

class SigGenSource : public IqSource {
 public:
  explicit SigGenSource(double sampleRateHz);

  bool start() override {
    running_ = true;
    return true;
  }
  void stop() override { running_ = false; }
  bool isRunning() const override { return running_; }
  bool pacesItself() const override { return false; }
  double sampleRateHz() const override { return sampleRateHz_; }
  bool setSampleRateHz(double) override { return false; }
  double centerFrequencyHz() const override { return centerFrequencyHz_; }
  bool setCenterFrequencyHz(double hz) override {
    centerFrequencyHz_ = hz;
    return true;
  }
  size_t read(std::complex<float>* out, size_t maxSamples) override;
  bool hasFailed() const override { return false; }
  const char* name() const override { return "Signal generator"; }
  const char* lastError() const override { return ""; }

  SigGenSynth& synth() { return synth_; }

 private:
  SigGenSynth synth_;
  double sampleRateHz_;
  double centerFrequencyHz_ = 1e8;
  bool running_ = false;
};

}  // namespace selvane::source
