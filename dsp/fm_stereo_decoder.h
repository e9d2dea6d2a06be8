#pragma once
// FM stereo decoder: composite in, left and right audio out at the same rate. A 20 Hz PLL locks
// to the 19 kHz pilot, the 38 kHz subcarrier is regenerated from it, stereo fades in and out over
// 20 ms, and both channels get the 17 kHz low-pass and the FM de-emphasis. The subcarrier is
// regenerated in the broadcast phase relation (it rises through zero together with the pilot:
// pilot sin(wt), difference signal on sin(2wt)).
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/nco.h"
#include "dsp/fir_filter.h"

namespace selvane::dsp {

// Hamming-windowed low-pass sized for a transition width: ceil(3.3 * rate / transition) taps,
// clamped to 31..2047 and made odd; cut-off min(0.45, cutoffHz / rate).
std::vector<float> hammingLowpass(double rateHz, double cutoffHz, double transitionHz);

class FmStereoDecoder {
 public:
  explicit FmStereoDecoder(double rateHz);

  // Decodes n composite samples into left and right (n floats each); returns n.
  size_t process(const float* composite, size_t n, float* left, float* right);
  // A finite time constant > 0 µs enables de-emphasis; anything else switches it off.
  // Both de-emphasis states are cleared.
  void setDeemphasisUs(double us);
  void reset();

  bool pilotLocked() const { return pilotLocked_; }
  float pilotLevel() const { return pilotLevel_; }
  bool stereoPossible() const { return stereoPossible_; }
  double rateHz() const { return rate_; }
  double deemphasisCoefficient() const { return deemphA_; }
  // Loop frequency in radians per sample.
  double loopFrequency() const { return omega_; }
  double blend() const { return blend_; }
  size_t pilotTaps() const { return pilotFilter_.taps().size(); }
  size_t audioTaps() const { return audioFilter_.taps().size(); }

  // Set by the receiver to the opposite of its stereo setting.
  bool forceMono = false;

 private:
  // Brings back to their start values the loop, power, blend and filter states that an
  // overflowing input left non-finite, so one bad stretch never silences the decoder for good.
  // n: length of the block just decoded.
  void repairState(size_t n);

  double rate_;
  bool stereoPossible_;
  Nco pilotOsc_;
  FirFilter pilotFilter_;
  double pilotDelay_;
  FirFilter audioFilter_;
  double theta_ = 0.0;
  double omega_ = 0.0;
  double k1_;
  double k2_;
  double omegaMax_;
  double beta_;
  double power_ = 0.0;
  double iAvg_ = 0.0;
  double qAvg_ = 0.0;
  float pilotLevel_ = 0.0f;
  bool pilotLocked_ = false;
  double blend_ = 0.0;
  double blendStep_;
  double tau_ = 50e-6;
  double deemphA_;
  double deemphL_ = 0.0;
  double deemphR_ = 0.0;
  // cos/sin of theta and of omega*D, carried between exact recomputations every 256 samples.
  double cosTheta_ = 1.0, sinTheta_ = 0.0, cosDelay_ = 1.0, sinDelay_ = 0.0;
  uint32_t resync_ = 0;
  double oscCos_ = 1.0, oscSin_ = 0.0;
  uint32_t oscResync_ = 0;
  std::vector<float> cleanInput_;  // the block with non-finite samples replaced by 0
  std::vector<std::complex<float>> osc_;
  std::vector<std::complex<float>> mixed_;
  std::vector<std::complex<float>> pilotBase_;
  std::vector<std::complex<float>> pairs_;
  std::vector<std::complex<float>> filtered_;
};

}  // namespace selvane::dsp
