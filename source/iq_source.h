#pragma once
// Abstract producer of complex baseband samples (the generator, an IQ file or a radio device).
#include <complex>
#include <cstddef>

namespace selvane::source {

class IqSource {
 public:
  virtual ~IqSource() = default;
  virtual bool start() = 0;
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;
  // True when read blocks until the hardware has produced samples (no timer needed).
  virtual bool pacesItself() const = 0;
  virtual double sampleRateHz() const = 0;
  virtual bool setSampleRateHz(double hz) = 0;
  virtual double centerFrequencyHz() const = 0;
  virtual bool setCenterFrequencyHz(double hz) = 0;
  // Writes up to maxSamples samples; 0 means none available now.
  virtual size_t read(std::complex<float>* out, size_t maxSamples) = 0;
  virtual bool hasFailed() const = 0;
  virtual const char* name() const = 0;
  virtual const char* lastError() const = 0;
};

}  // namespace selvane::source
