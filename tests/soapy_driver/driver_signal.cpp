#include "tests/soapy_driver/driver_signal.h"

#include <cmath>
#include <cstdlib>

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
      phase_ -= std::floor(phase_);
    }
  }
  void setSampleRate(double hz) override { step_ = hz > 0 ? offsetHz_ / hz : 0.0; }
  void setCenterFrequency(double) override {}

 private:
  double offsetHz_;
  double step_ = 0.0;
  double phase_ = 0.0;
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
  if (kind == "tone") signal = std::make_unique<ToneSignal>(std::atof(get("tone", "1e5").c_str()), sampleRateHz);
  // "fmrds": see driver_signal.h.
  if (signal) signal->setCenterFrequency(centerHz);
  return signal;
}

}  // namespace selvane::testdriver
