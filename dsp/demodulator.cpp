/*
 * Turns channel I/Q into one audio channel according to the current mode. FM modes take the phase
 * step between consecutive samples, and WFM adds a one-pole de-emphasis. AM takes the envelope
 * through a DC blocker. DSB and raw keep the real part. USB, LSB and CW shift the spectrum,
 * low-pass it and shift it back. Discriminator, filter and oscillator state carries across process
 * calls until reset, which setMode also calls.
 */
#include "dsp/demodulator.h"

#include <algorithm>
#include <cmath>

#include "dsp/window.h"

namespace selvane::dsp {

// Example: at 48000 Hz, 3.3 * 48 = 158.4 rounds up to 159 taps, already odd; at 60000 Hz, 198
// becomes 199; at 12000 Hz, 39.6 gives 40, which is raised to 63. A NaN rate fails the >= test and
// also gives 63.
size_t Demodulator::sidebandTapCount(double rateHz) {
  const double raw = std::ceil(rateHz * 3.3 / 1000.0);
  size_t n;
  if (!(raw >= 63.0))
    n = 63;
  else if (raw > 2047.0)
    n = 2047;
  else
    n = static_cast<size_t>(raw);
  if (n % 2 == 0) ++n;
  return n;
}

// With the default 50 us at 48000 Hz, deemphA_ = exp(-1 / 2.4), about 0.66. The 0.45 cap keeps the
// normalised cutoff below Nyquist at low rates; at 3000 Hz, 1500 / 3000 = 0.5 becomes 0.45.
Demodulator::Demodulator(double rateHz)
    : rateHz_(rateHz),
      deemphTau_(5e-5),
      deemphA_(std::exp(-1.0 / (rateHz * 5e-5))),
      dcCoef_(std::exp(-188.49555921538757 / rateHz)),  // pole at 30 Hz
      // The cut-off is half the 3 kHz audio band: the shifted sideband spans -1500..+1500 Hz and
      // the other one lies wholly beyond the cut-off.
      sideband_(designLowpass(sidebandTapCount(rateHz), std::min(0.45, kSidebandCutoffHz / rateHz), kHamming),
                1),
      work1_(kChunk),
      work2_(kChunk) {
  reset();
}

// The input step moves the wanted band onto -1500..+1500 Hz, inside the filter passband. USB is
// moved down by 1500 Hz, so 0..3000 lands there; LSB is moved up, so -3000..0 lands there. Modes
// that are not sideband modes leave both steps at 0.
void Demodulator::setMode(Mode mode) {
  mode_ = mode;
  const double s = kSidebandShiftHz / rateHz_;
  double in = 0.0, out = 0.0;
  switch (mode) {
    case Mode::kUsb:
      in = -s;
      out = s;
      break;
    case Mode::kLsb:
      in = s;
      out = -s;
      break;
    case Mode::kCw:
      // The carrier lands at -800 Hz in the filter and at the 700 Hz note after the shift back.
      in = (kCwNoteHz - kSidebandShiftHz) / rateHz_;
      out = s;
      break;
    default:
      break;
  }
  splitRound(shiftIn_.step, in);
  splitRound(shiftOut_.step, out);
  // Clears oscillator phases and filter history, so samples shifted for the previous mode cannot
  // leak into the new one.
  reset();
}

// With the time constant switched off, a is 0 and the WFM filter becomes y = x, a pass-through.
// For 75 us at 48000 Hz, a = exp(-1 / 3.6), about 0.76.
void Demodulator::setDeemphasisUs(double microseconds) {
  if (microseconds > 0.0 && std::isfinite(microseconds)) {
    deemphTau_ = microseconds * 1e-6;
    deemphA_ = std::exp(-1.0 / (deemphTau_ * rateHz_));
  } else {
    deemphTau_ = 0.0;
    deemphA_ = 0.0;
  }
  deemphY_ = 0.0;
}

void Demodulator::reset() {
  // A previous sample of 1 + 0j makes the first discriminator output just arg of the first input.
  prev_ = {1.0f, 0.0f};
  deemphY_ = 0.0;
  dcPrevIn_ = 0.0;
  dcPrevOut_ = 0.0;
  shiftIn_.reset();
  shiftOut_.reset();
  sideband_.reset();
}

namespace {

// Example: prev = 1 and x = j give re 0 and im 1, so atan2 returns pi/2, a quarter turn per
// sample; results lie within -pi..pi.
inline float discriminate(std::complex<float> x, std::complex<float> prev) {
  // arg(x * conj(prev)), written out so it stays in float.
  const float re = x.real() * prev.real() + x.imag() * prev.imag();
  const float im = x.imag() * prev.real() - x.real() * prev.imag();
  return std::atan2(im, re);
}

}  // namespace

size_t Demodulator::process(const std::complex<float>* in, size_t n, float* out) {
  // Returns before any state is read or written, so an empty block changes nothing.
  if (n == 0) return 0;
  switch (mode_) {
    case Mode::kNfm:
    case Mode::kWfm: {
      std::complex<float> prev = prev_;
      for (size_t k = 0; k < n; ++k) {
        out[k] = fmGain_ * discriminate(in[k], prev);
        prev = in[k];
      }
      prev_ = prev;
      if (mode_ == Mode::kWfm) {
        // One-pole low-pass y = b * x + a * y with b = 1 - a, giving unity gain at DC.
        const double a = deemphA_, b = 1.0 - deemphA_;
        double y = deemphY_;
        for (size_t k = 0; k < n; ++k) {
          y = out[k] * b + y * a;
          out[k] = static_cast<float>(y);
        }
        // One corrupt input sample must not silence the audio until the next reset.
        deemphY_ = std::isfinite(y) ? y : 0.0;
      }
      break;
    }
    case Mode::kAm: {
      const double c = dcCoef_;
      double e1 = dcPrevIn_, y = dcPrevOut_;
      for (size_t k = 0; k < n; ++k) {
        const double e = std::hypot(in[k].real(), in[k].imag());
        // y[k] = e[k] - e[k-1] + c * y[k-1]: a constant envelope adds nothing new each sample, so
        // its output decays by c per sample towards 0.
        y = e - e1 + y * c;
        e1 = e;
        out[k] = static_cast<float>(y);
      }
      // The last envelope and output seed the next call, so a non-finite value is cleared rather
      // than carried forward.
      if (!std::isfinite(e1) || !std::isfinite(y)) e1 = y = 0.0;
      dcPrevIn_ = e1;
      dcPrevOut_ = y;
      break;
    }
    case Mode::kDsb:
    case Mode::kRaw:
      for (size_t k = 0; k < n; ++k) out[k] = in[k].real();
      break;
    case Mode::kUsb:
    case Mode::kLsb:
    case Mode::kCw:
      processSideband(in, n, out);
      break;
    // Any other mode value writes nothing, but n is still returned.
    default:
      break;
  }
  return n;
}

// Works in pieces of at most kChunk because both work vectors hold exactly kChunk samples; 10000
// inputs run as 4096, 4096 and 1808. The filter does not decimate, so each piece yields m outputs.
// The second shift runs in place on work2_.
void Demodulator::processSideband(const std::complex<float>* in, size_t n, float* out) {
  for (size_t pos = 0; pos < n;) {
    const size_t m = std::min(kChunk, n - pos);
    shiftIn_.mix(in + pos, work1_.data(), m);
    sideband_.process(work1_.data(), m, work2_.data());
    shiftOut_.mix(work2_.data(), work2_.data(), m);
    for (size_t k = 0; k < m; ++k) out[pos + k] = work2_[k].real();
    pos += m;
  }
}

}  // namespace selvane::dsp
