/*
 * Produces the samples the test device delivers. makeDriverSignal looks up the "signal" argument
 * and builds either a ToneSignal, a half-amplitude complex tone at the "tone" offset, or an
 * FmRdsSignal, an FM broadcast from the test kit's synthesiser; any other value gets null. The
 * device forwards each rate and centre change to the signal and then pulls blocks through
 * generate, so phase and synthesiser state carry over from one block to the next.
 */
#include "tests/soapy_driver/driver_signal.h"

#include <cmath>
#include <cstdlib>
#include <random>

#include "tests/support/fm_composite.h"

namespace selvane::testdriver {

namespace {

class ToneSignal : public DriverSignal {
 public:
  ToneSignal(double offsetHz, double rate) : offsetHz_(offsetHz) { setSampleRate(rate); }
  void generate(std::complex<float>* out, size_t n) override {
    for (size_t i = 0; i < n; ++i) {
      const double a = 2.0 * M_PI * phase_;
      out[i] = {static_cast<float>(0.5 * std::cos(a)), static_cast<float>(0.5 * std::sin(a))};
      phase_ += step_;
      // Keeps phase_ in [0, 1) cycles, also for a negative offset, where step_ is negative.
      phase_ -= std::floor(phase_);
    }
  }
  // step_ is cycles per sample: a 1e5 Hz offset at 2e6 samples/s gives 0.05, one turn every 20
  // samples. A rate of 0 or less freezes the phase.
  void setSampleRate(double hz) override { step_ = hz > 0 ? offsetHz_ / hz : 0.0; }
  void setCenterFrequency(double) override {}

 private:
  double offsetHz_;
  double step_ = 0.0;
  double phase_ = 0.0;
};

// A broadcast FM station with stereo tones and RDS at the "station" frequency (default: the
// device's first centre). Out of the captured band only weak noise is left.
class FmRdsSignal : public DriverSignal {
 public:
  FmRdsSignal(double stationHz, double rate, double centerHz) : stationHz_(stationHz), rate_(rate), center_(centerHz) {
    rebuild();
  }
  void generate(std::complex<float>* out, size_t n) override {
    if (synth_) {
      synth_->generate(out, n);
      return;
    }
    for (size_t i = 0; i < n; ++i) out[i] = {0.001f * normal_(rng_), 0.001f * normal_(rng_)};
  }
  void setSampleRate(double hz) override {
    rate_ = hz;
    rebuild();
  }
  void setCenterFrequency(double hz) override {
    center_ = hz;
    rebuild();
  }

 private:
  void rebuild() {
    const double offset = stationHz_ - center_;
    synth_.reset();
    // With the station more than 40 % of the rate from the centre (beyond ±800 kHz at 2e6), no
    // synthesiser is kept and generate emits only noise. Every rate or centre change starts a
    // fresh synthesiser.
    if (!(rate_ > 0) || std::fabs(offset) > 0.4 * rate_) return;
    testkit::CompositeSpec composite;
    composite.stereo = true;
    composite.leftAmplitude = 0.3;
    composite.rightAmplitude = 0.3;
    composite.station.radiotext = "Selvane test transmission";
    testkit::IqSpec iq;
    iq.sampleRateHz = rate_;
    iq.carrierOffsetHz = offset;
    synth_ = std::make_unique<testkit::FmIqSynth>(composite, iq);
  }

  double stationHz_;
  double rate_;
  double center_;
  std::unique_ptr<testkit::FmIqSynth> synth_;
  std::mt19937 rng_{7};
  std::normal_distribution<float> normal_{0.0f, 1.0f};
};

}  // namespace

std::unique_ptr<DriverSignal> makeDriverSignal(const std::map<std::string, std::string>& args,
                                               double sampleRateHz, double centerHz) {
  auto get = [&](const char* key, const char* fallback) {
    auto it = args.find(key);
    return it == args.end() ? std::string(fallback) : it->second;
  };
  const std::string kind = get("signal", "tone");
  std::unique_ptr<DriverSignal> signal;
  // The default station is the construction centre, passed through std::to_string and parsed back
  // by atof.
  if (kind == "tone") signal = std::make_unique<ToneSignal>(std::atof(get("tone", "1e5").c_str()), sampleRateHz);
  if (kind == "fmrds")
    signal = std::make_unique<FmRdsSignal>(std::atof(get("station", std::to_string(centerHz).c_str()).c_str()),
                                           sampleRateHz, centerHz);
  if (signal) signal->setCenterFrequency(centerHz);
  return signal;
}

}  // namespace selvane::testdriver
