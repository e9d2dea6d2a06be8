#pragma once
// What the test device delivers. "signal=tone" (the default) is one complex tone at the "tone"
// offset. Further signals plug in here: makeDriverSignal picks one by the "signal" argument.
//
// Hook for an FM broadcast with RDS ("signal=fmrds"): implement DriverSignal with the RDS test
// kit of tests/support (composite with pilot and RDS, frequency-modulated at the device rate),
// add its case to makeDriverSignal, and link the kit into the module in CMakeLists.txt.
#include <complex>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace selvane::testdriver {

class DriverSignal {
 public:
  virtual ~DriverSignal() = default;
  // Fills out[0..n) with the next samples at the current rate.
  virtual void generate(std::complex<float>* out, size_t n) = 0;
  // The device's rate or centre changed.
  virtual void setSampleRate(double hz) = 0;
  virtual void setCenterFrequency(double hz) = 0;
};

// Null for an unknown "signal" value.
std::unique_ptr<DriverSignal> makeDriverSignal(const std::map<std::string, std::string>& args,
                                               double sampleRateHz, double centerHz);

}  // namespace selvane::testdriver
