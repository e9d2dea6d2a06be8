#pragma once
// Broadcast FM test signals: the multiplex (composite) with mono or stereo tones, the 19 kHz pilot
// and RDS, and the FM-modulated I/Q of it. Streaming classes for drivers that run forever, vector
// functions for tests, and writers for raw float32 composite files and two-channel float32 IQ WAV
// files. No test-framework dependency.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/rds_encoder.h"

namespace selvane::testkit {

// Composite units: 1.0 is full deviation (75 kHz). The stereo multiplex follows the broadcast
// phase rule: pilot sin(wp t), difference signal on sin(2 wp t), RDS on sin(3 wp t).
struct CompositeSpec {
  double sampleRateHz = 250000.0;
  // Audio tones: left and right sine waves (amplitude 0 = silent).
  double leftHz = 1000.0;
  double leftAmplitude = 0.0;
  double rightHz = 1500.0;
  double rightAmplitude = 0.0;
  // Stereo: sum (L+R)/2 plus difference (L-R)/2 on 38 kHz with the pilot. Mono: (L+R)/2 alone,
  // no subcarrier and no pilot.
  bool stereo = false;
  double pilotAmplitude = 0.09;
  // RDS on the 57 kHz subcarrier.
  bool rds = true;
  RdsStation station{};
  double rdsAmplitude = 0.04;
  double rdsSubcarrierOffsetHz = 0.0;  // added to 57000 Hz
  double rdsBitRateError = 0.0;        // relative: 0.01 sends 1 % fast
  // White Gaussian noise added to the composite (RMS, composite units).
  double noiseRms = 0.0;
  uint32_t seed = 1;
};

class CompositeSynth {
 public:
  explicit CompositeSynth(const CompositeSpec& shape);
  // Writes the next n composite samples.
  void generate(float* out, size_t n);
  const CompositeSpec& shape() const { return spec_; }

 private:
  CompositeSpec spec_;
  RdsModulator rds_;
  std::mt19937 rng_;
  std::normal_distribution<double> normal_{0.0, 1.0};
  double leftPhase_ = 0.0;  // cycles
  double rightPhase_ = 0.0;
  double pilotPhase_ = 0.0;
};

// FM modulator: composite (synthesised at the I/Q rate) to complex baseband.
struct IqSpec {
  double sampleRateHz = 2000000.0;
  double deviationHz = 75000.0;
  float amplitude = 0.5f;
  double carrierOffsetHz = 0.0;  // the station's offset from the I/Q centre
  double iqNoiseRms = 0.0;       // complex Gaussian noise, RMS per component
};

class FmIqSynth {
 public:
  // The composite is synthesised at iq.sampleRateHz (composite.sampleRateHz is ignored).
  FmIqSynth(const CompositeSpec& composite, const IqSpec& iq);
  void generate(std::complex<float>* out, size_t n);

 private:
  IqSpec iq_;
  CompositeSynth composite_;
  std::vector<float> buffer_;
  double phase_ = 0.0;  // cycles
  std::mt19937 rng_;
  std::normal_distribution<double> normal_{0.0, 1.0};
};

std::vector<float> synthesizeComposite(const CompositeSpec& shape, size_t samples);
std::vector<std::complex<float>> synthesizeFmIq(const CompositeSpec& composite, const IqSpec& iq, size_t samples);

// Headerless little-endian float32, one sample per value. Failure: false and a message.
bool writeCompositeF32(const std::string& path, const std::vector<float>& samples, std::string& error);
// RIFF/WAVE, format 3 (IEEE float), 2 channels (I, Q), 32 bits, 44-byte header.
bool writeIqWav(const std::string& path, const std::vector<std::complex<float>>& iq, double sampleRateHz,
                std::string& error);

// Convenience: synthesise and write seconds of signal.
bool writeCompositeFile(const std::string& path, const CompositeSpec& shape, double seconds, std::string& error);
bool writeIqWavFile(const std::string& path, const CompositeSpec& composite, const IqSpec& iq, double seconds,
                    std::string& error);

}  // namespace selvane::testkit
