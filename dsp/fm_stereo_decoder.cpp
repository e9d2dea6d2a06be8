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

// cos and sin of a small angle by their series (exact to double rounding for |x| <= 0.05).
inline void smallSinCos(double x, double& c, double& s) {
  if (std::fabs(x) > 0.05) {
    c = std::cos(x);
    s = std::sin(x);
    return;
  }
  const double x2 = x * x;
  s = x * (1.0 - x2 * (1.0 / 6) * (1.0 - x2 * (1.0 / 20) * (1.0 - x2 * (1.0 / 42) * (1.0 - x2 * (1.0 / 72)))));
  c = 1.0 - x2 * 0.5 * (1.0 - x2 * (1.0 / 12) * (1.0 - x2 * (1.0 / 30) * (1.0 - x2 * (1.0 / 56))));
}

inline void rotate(double& c, double& s, double dc, double ds) {
  const double nc = c * dc - s * ds;
  s = s * dc + c * ds;
  c = nc;
}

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
  resync_ = 0;
  oscResync_ = 0;
  power_ = iAvg_ = qAvg_ = 0.0;
  pilotLevel_ = 0.0f;
  pilotLocked_ = false;
  blend_ = 0.0;
  deemphL_ = deemphR_ = 0.0;
}

size_t FmStereoDecoder::process(const float* composite, size_t n, float* left, float* right) {
  if (n == 0 || composite == nullptr || left == nullptr || right == nullptr) return 0;
  if (pairs_.size() < n) {
    pairs_.resize(n);
    filtered_.resize(n);
    cleanInput_.resize(n);
    if (stereoPossible_) {
      osc_.resize(n);
      mixed_.resize(n);
      pilotBase_.resize(n);
    }
  }
  // A non-finite sample counts as silence; the common clean block is used in place.
  for (size_t i = 0; i < n; ++i) {
    if (!std::isfinite(composite[i])) {
      std::copy(composite, composite + n, cleanInput_.begin());
      for (size_t j = i; j < n; ++j) {
        if (!std::isfinite(cleanInput_[j])) cleanInput_[j] = 0.0f;
      }
      composite = cleanInput_.data();
      break;
    }
  }

  if (stereoPossible_) {
    // The pilot oscillator's samples by rotation, recomputed exactly from its phase every 64
    // samples; the phase itself advances exactly as the oscillator's own generate would.
    const double stepC = std::cos(kTwoPi * pilotOsc_.step), stepS = std::sin(kTwoPi * pilotOsc_.step);
    double oc = oscCos_, os = oscSin_;
    for (size_t i = 0; i < n; ++i) {
      if (oscResync_ == 0) {
        oc = std::cos(kTwoPi * pilotOsc_.phase);
        os = std::sin(kTwoPi * pilotOsc_.phase);
        oscResync_ = 64;
      }
      --oscResync_;
      osc_[i] = {static_cast<float>(oc), static_cast<float>(os)};
      rotate(oc, os, stepC, stepS);
      pilotOsc_.phase += pilotOsc_.step;
      if (pilotOsc_.phase >= 0.5)
        pilotOsc_.phase -= 1.0;
      else if (pilotOsc_.phase < -0.5)
        pilotOsc_.phase += 1.0;
    }
    oscCos_ = oc;
    oscSin_ = os;
    for (size_t i = 0; i < n; ++i) mixed_[i] = composite[i] * osc_[i];
    pilotFilter_.process(mixed_.data(), n, pilotBase_.data());
  }

  // cos/sin of the loop phase and of the delay advance omega*D are carried along by small
  // rotations each sample and recomputed exactly every few hundred samples.
  double ct = cosTheta_, st = sinTheta_, cd = cosDelay_, sd = sinDelay_;
  uint32_t resync = resync_;
  double lastRef = 0.0;

  for (size_t i = 0; i < n; ++i) {
    const double x = composite[i];
    power_ += (x * x - power_) * beta_;
    const double amplitude = std::sqrt(2.0 * power_);
    // A pilot at a tenth of the composite amplitude has this baseband magnitude.
    const double ref = 0.05 * amplitude;

    double target = 0.0;
    double carrier = 0.0;
    if (stereoPossible_) {
      if (resync == 0) {
        ct = std::cos(theta_);
        st = std::sin(theta_);
        cd = std::cos(omega_ * pilotDelay_);
        sd = std::sin(omega_ * pilotDelay_);
        resync = 256;
      }
      --resync;
      const double zr = pilotBase_[i].real(), zi = pilotBase_[i].imag();
      const double I = zr * ct + zi * st;
      const double Q = zi * ct - zr * st;
      iAvg_ += (I - iAvg_) * beta_;
      qAvg_ += (Q - qAvg_) * beta_;

      // Level = |average| / ref, capped at 1; the hysteresis compares squares, which needs no
      // root or division per sample. The float level is formed once per block.
      const double avg2 = iAvg_ * iAvg_ + qAvg_ * qAvg_;
      if (amplitude <= 1e-6) {
        pilotLocked_ = false;
      } else if (pilotLocked_) {
        if (avg2 < kUnlockLevel * kUnlockLevel * ref * ref) pilotLocked_ = false;
      } else if (avg2 > kLockLevel * kLockLevel * ref * ref) {
        pilotLocked_ = true;
      }
      lastRef = ref;

      const double err = wrapPi(std::atan2(Q, I));
      const double mag2 = zr * zr + zi * zi;
      const double weight = ref <= 0.0 ? 0.0 : (mag2 >= ref * ref ? 1.0 : std::sqrt(mag2) / ref);
      const double e = err * weight;

      // Pilot phase at this sample: the oscillator's phase plus the loop phase advanced over the
      // pilot filter's delay (w = theta + omega*D). The broadcast subcarrier crosses zero upward
      // together with the pilot, which for a pilot cos(psi) is -sin(2 psi).
      const double cw = ct * cd - st * sd, sw = st * cd + ct * sd;
      const double c2w = cw * cw - sw * sw, s2w = 2.0 * cw * sw;
      const double C = osc_[i].real(), S = -osc_[i].imag();
      const double c2o = C * C - S * S, s2o = 2.0 * C * S;
      carrier = -(s2w * c2o + c2w * s2o);

      const double step = omega_ + k1_ * e;
      theta_ = wrapPi(theta_ + step);
      const double newOmega = std::clamp(omega_ + k2_ * e, -omegaMax_, omegaMax_);
      double dc, ds;
      smallSinCos(step, dc, ds);
      rotate(ct, st, dc, ds);
      smallSinCos((newOmega - omega_) * pilotDelay_, dc, ds);
      rotate(cd, sd, dc, ds);
      omega_ = newOmega;
      target = (pilotLocked_ && !forceMono) ? 1.0 : 0.0;
    }

    if (blend_ < target)
      blend_ = std::min(target, blend_ + blendStep_);
    else if (blend_ > target)
      blend_ = std::max(target, blend_ - blendStep_);

    pairs_[i] = {static_cast<float>(x), static_cast<float>(2.0 * carrier * x * blend_)};
  }
  cosTheta_ = ct;
  sinTheta_ = st;
  cosDelay_ = cd;
  sinDelay_ = sd;
  resync_ = resync;
  if (stereoPossible_) {
    pilotLevel_ = lastRef > 0.05e-6 ? static_cast<float>(std::min(1.0, std::sqrt(iAvg_ * iAvg_ + qAvg_ * qAvg_) / lastRef))
                                    : 0.0f;
  }

  audioFilter_.process(pairs_.data(), n, filtered_.data());

  const double a = deemphA_, b = 1.0 - deemphA_;
  for (size_t i = 0; i < n; ++i) {
    const double m = filtered_[i].real(), s = filtered_[i].imag();
    deemphL_ = (m + s) * 0.5 * b + deemphL_ * a;
    deemphR_ = (m - s) * 0.5 * b + deemphR_ * a;
    if (!std::isfinite(deemphL_)) deemphL_ = 0.0;
    if (!std::isfinite(deemphR_)) deemphR_ = 0.0;
    left[i] = static_cast<float>(deemphL_);
    right[i] = static_cast<float>(deemphR_);
  }
  repairState(n);
  return n;
}

void FmStereoDecoder::repairState(size_t n) {
  // The filters have no feedback: their last output of the block covers their whole history.
  auto finite = [](std::complex<float> z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); };
  if (stereoPossible_ && !finite(pilotBase_[n - 1])) pilotFilter_.reset();
  if (!finite(filtered_[n - 1])) audioFilter_.reset();
  if (!std::isfinite(theta_) || !std::isfinite(omega_) || !std::isfinite(iAvg_) || !std::isfinite(qAvg_) ||
      !std::isfinite(cosTheta_) || !std::isfinite(sinTheta_) || !std::isfinite(cosDelay_) ||
      !std::isfinite(sinDelay_)) {
    theta_ = omega_ = 0.0;
    iAvg_ = qAvg_ = 0.0;
    cosTheta_ = cosDelay_ = 1.0;
    sinTheta_ = sinDelay_ = 0.0;
    resync_ = 0;
    pilotLocked_ = false;
  }
  if (!std::isfinite(power_)) power_ = 0.0;
  if (!std::isfinite(blend_)) blend_ = 0.0;
  if (!std::isfinite(pilotLevel_)) pilotLevel_ = 0.0f;
}

}  // namespace selvane::dsp
