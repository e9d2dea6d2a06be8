#pragma once
// Turns channel I/Q into one real audio-band signal in one of the eight modes (dsp/mode.h).
#include <complex>
#include <cstddef>
#include <vector>

#include "dsp/fir_filter.h"
#include "dsp/mode.h"
#include "dsp/nco.h"

namespace selvane::dsp {

// Scale that the chain applies to NFM/WFM discriminator output (radians per sample) so that a
// deviation of 75 kHz gives amplitude 0.5 at any channel rate.
inline float fmAudioGain(double channelRateHz) {
  return static_cast<float>(channelRateHz * 0.5 / 471238.89803846896);  // 2*pi*75000
}

class Demodulator {
 public:
  // Sideband-mode audio is shifted this far before the sideband filter, and back after it.
  static constexpr double kSidebandShiftHz = 1500.0;
  // Half-width of the sideband filter's passband around the shifted sideband.
  static constexpr double kSidebandCutoffHz = 1500.0;
  static constexpr double kCwNoteHz = 700.0;

  explicit Demodulator(double rateHz);

  // Stores the mode (unchecked), sets the sideband oscillators for it and resets the state.
  void setMode(Mode mode);
  Mode mode() const { return mode_; }

  // WFM de-emphasis time constant; zero, negative or non-finite switches it off.
  void setDeemphasisUs(double microseconds);
  double deemphasisSeconds() const { return deemphTau_; }

  // Writes n audio samples and returns n. A mode outside 0..7 leaves `out` untouched.
  size_t process(const std::complex<float>* in, size_t n, float* out);

  // Clears discriminator, de-emphasis, DC-blocker and oscillator states and the sideband filter
  // history; mode, constants and the de-emphasis setting stay.
  void reset();

  double rateHz() const { return rateHz_; }
  size_t sidebandTapCount() const { return sideband_.taps().size(); }

  // Sideband filter length for channel rate R: ceil(3.3 R / 1000) within 63..2047, made odd.
  static size_t sidebandTapCount(double rateHz);

 private:
  static constexpr size_t kChunk = 4096;

  void processSideband(const std::complex<float>* in, size_t n, float* out);

  double rateHz_;
  Mode mode_ = Mode::kNfm;
  // Discriminator.
  float fmGain_ = 1.0f;
  std::complex<float> prev_{1.0f, 0.0f};
  // WFM de-emphasis (one pole).
  double deemphTau_ = 0.0;
  double deemphA_ = 0.0;
  double deemphY_ = 0.0;
  // AM DC blocker.
  double dcCoef_ = 0.0;
  double dcPrevIn_ = 0.0;
  double dcPrevOut_ = 0.0;
  // Sideband modes: shift into the filter, filter, shift back.
  Nco shiftIn_;
  Nco shiftOut_;
  FirFilter sideband_;
  std::vector<std::complex<float>> work1_;
  std::vector<std::complex<float>> work2_;
};

}  // namespace selvane::dsp
