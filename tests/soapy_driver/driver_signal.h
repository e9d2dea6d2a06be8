#pragma once
// What the test device delivers; makeDriverSignal picks it by the "signal" argument:
//   "tone" (the default)  one complex tone at the "tone" offset
//   "fmrds"               a stereo FM broadcast with RDS (the RDS kit's station of tests/support:
//                         PI C201, PS "SELVTEST") at "station" Hz, default the first centre
// Further signals plug in here.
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
