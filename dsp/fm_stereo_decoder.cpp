#include "dsp/fm_stereo_decoder.h"

#include <algorithm>
#include <cmath>

#include "dsp/window.h"

namespace selvane::dsp {

namespace {
constexpr double kPilotHz = 19000.0;
constexpr double kStereoMinRateHz = 106000.0;
constexpr double kLockLevel = 0.65;
constexpr double kUnlockLevel = 0.45;
constexpr double kTwoPi = 2.0 * M_PI;

inline double wrapPi(double a) {
  // Into [-pi, pi); the loop only ever steps by a fraction of a turn.
  while (a >= M_PI) a -= kTwoPi;
  while (a < -M_PI) a += kTwoPi;
  return a;
}
}  // namespace

std::vector<float> hammingLowpass(double rateHz, double cutoffHz, double transitionHz) {
  double n = std::ceil(3.3 * rateHz / transitionHz);
  uint64_t taps = static_cast<uint64_t>(std::clamp(n, 31.0, 2047.0));
  if (taps % 2 == 0) ++taps;
  return designLowpass(taps, std::min(0.45, cutoffHz / rateHz), kHamming);
}

FmStereoDecoder::FmStereoDecoder(double rateHz)
    : rate_(rateHz),
      stereoPossible_(rateHz >= kStereoMinRateHz),
      pilotFilter_(hammingLowpass(rateHz, 1200.0, 3600.0), 1),
      pilotDelay_((static_cast<double>(pilotFilter_.taps().size()) - 1.0) / 2.0),
      audioFilter_(hammingLowpass(rateHz, 17000.0, 4000.0), 1) {
  pilotOsc_.setFrequency(-kPilotHz, rate_);
  const double wn = kTwoPi * 20.0 / rate_;
  k1_ = wn * std::sqrt(2.0);
  k2_ = wn * wn;
  omegaMax_ = kTwoPi * 300.0 / rate_;
  beta_ = 1.0 - std::exp(-1.0 / (0.01 * rate_));
  blendStep_ = 1.0 / (0.02 * rate_);
  deemphA_ = std::exp(-1.0 / (tau_ * rate_));
}

void FmStereoDecoder::setDeemphasisUs(double us) {
  if (std::isfinite(us) && us > 0.0) {
    tau_ = us * 1e-6;
    deemphA_ = std::exp(-1.0 / (tau_ * rate_));
  } else {
    tau_ = 0.0;
    deemphA_ = 0.0;
  }
  deemphL_ = deemphR_ = 0.0;
}

void FmStereoDecoder::reset() {
  pilotOsc_.reset();
  pilotFilter_.reset();
  audioFilter_.reset();
  theta_ = omega_ = 0.0;
  power_ = iAvg_ = qAvg_ = 0.0;
  pilotLevel_ = 0.0f;
  pilotLocked_ = false;
  blend_ = 0.0;
  deemphL_ = deemphR_ = 0.0;
}

size_t FmStereoDecoder::process(const float* composite, size_t n, float* left, float* right) {
  if (n == 0) return 0;
  if (pairs_.size() < n) {
    pairs_.resize(n);
    filtered_.resize(n);
    if (stereoPossible_) {
      osc_.resize(n);
      mixed_.resize(n);
      pilotBase_.resize(n);
    }
  }

  if (stereoPossible_) {
    pilotOsc_.generate(osc_.data(), n);
    for (size_t i = 0; i < n; ++i) mixed_[i] = composite[i] * osc_[i];
    pilotFilter_.process(mixed_.data(), n, pilotBase_.data());
  }

  for (size_t i = 0; i < n; ++i) {
    const double x = composite[i];
    power_ += (x * x - power_) * beta_;
    const double amplitude = std::sqrt(2.0 * power_);
    // A pilot at a tenth of the composite amplitude has this baseband magnitude.
    const double ref = 0.05 * amplitude;

    double target = 0.0;
    double carrier = 0.0;
    if (stereoPossible_) {
      const double zr = pilotBase_[i].real(), zi = pilotBase_[i].imag();
      const double ct = std::cos(theta_), st = std::sin(theta_);
      const double I = zr * ct + zi * st;
      const double Q = zi * ct - zr * st;
      iAvg_ += (I - iAvg_) * beta_;
      qAvg_ += (Q - qAvg_) * beta_;

      pilotLevel_ = amplitude > 1e-6
                        ? static_cast<float>(std::min(1.0, std::sqrt(iAvg_ * iAvg_ + qAvg_ * qAvg_) / ref))
                        : 0.0f;
      if (pilotLocked_) {
        if (pilotLevel_ < kUnlockLevel) pilotLocked_ = false;
      } else if (pilotLevel_ > kLockLevel) {
        pilotLocked_ = true;
      }

      const double err = wrapPi(std::atan2(Q, I));
      const double mag = std::sqrt(zr * zr + zi * zi);
      const double weight = ref > 0.0 ? std::min(1.0, mag / ref) : 0.0;
      const double e = err * weight;

      // Pilot phase at this sample: the oscillator's phase plus the loop phase advanced over the
      // pilot filter's delay. The broadcast subcarrier crosses zero upward together with the
      // pilot, which for a pilot cos(psi) is -sin(2 psi).
      const double w = theta_ + omega_ * pilotDelay_;
      const double cw = std::cos(w), sw = std::sin(w);
      const double c2w = cw * cw - sw * sw, s2w = 2.0 * cw * sw;
      const double C = osc_[i].real(), S = -osc_[i].imag();
      const double c2o = C * C - S * S, s2o = 2.0 * C * S;
      carrier = -(s2w * c2o + c2w * s2o);

      theta_ = wrapPi(theta_ + omega_ + k1_ * e);
      omega_ = std::clamp(omega_ + k2_ * e, -omegaMax_, omegaMax_);
      target = (pilotLocked_ && !forceMono) ? 1.0 : 0.0;
    }

    if (blend_ < target)
      blend_ = std::min(target, blend_ + blendStep_);
    else if (blend_ > target)
      blend_ = std::max(target, blend_ - blendStep_);

    pairs_[i] = {static_cast<float>(x), static_cast<float>(2.0 * carrier * x * blend_)};
  }

  audioFilter_.process(pairs_.data(), n, filtered_.data());

  const double a = deemphA_, b = 1.0 - deemphA_;
  for (size_t i = 0; i < n; ++i) {
    const double m = filtered_[i].real(), s = filtered_[i].imag();
    deemphL_ = (m + s) * 0.5 * b + deemphL_ * a;
    deemphR_ = (m - s) * 0.5 * b + deemphR_ * a;
    left[i] = static_cast<float>(deemphL_);
    right[i] = static_cast<float>(deemphR_);
  }
  return n;
}

}  // namespace selvane::dsp
