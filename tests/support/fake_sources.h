#pragma once
// Scriptable I/Q sources for engine tests.
#include <atomic>
#include <chrono>
#include <complex>
#include <string>
#include <thread>

#include "source/iq_source.h"

namespace selvane::testkit {

// A self-pacing source that delivers a constant sample, fails on request, and checks that the
// receiver never stops it while its read is still running.
class ScriptedSource : public source::IqSource {
 public:
  explicit ScriptedSource(double rateHz = 2e6, bool pacesItself = true) : rate_(rateHz), paces_(pacesItself) {}

  bool start() override {
    running_ = true;
    failed_ = false;  // a restart clears a failure, as a device reopen would
    ++starts;
    return true;
  }
  void stop() override {
    if (inRead_.load()) {
      ++stopsDuringRead;
      if (violations) ++*violations;
    }
    running_ = false;
    ++stops;
  }
  bool isRunning() const override { return running_; }
  bool pacesItself() const override { return paces_; }
  double sampleRateHz() const override { return rate_; }
  bool setSampleRateHz(double hz) override {
    rate_ = hz;
    return true;
  }
  double centerFrequencyHz() const override { return 1e8; }
  bool setCenterFrequencyHz(double) override { return true; }
  size_t read(std::complex<float>* out, size_t n) override {
    inRead_ = true;
    ++reads;
    if (readDelayUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(readDelayUs.load()));
    size_t give = n;
    if (failAfterReads.load() > 0 && reads.load() >= failAfterReads.load()) {
      failed_ = true;
      give = 0;
    }
    for (size_t i = 0; i < give; ++i) out[i] = {0.01f, -0.01f};
    inRead_ = false;
    return give;
  }
  bool hasFailed() const override { return failed_; }
  const char* name() const override { return "Scripted source"; }
  const char* lastError() const override { return "device unplugged"; }

  std::atomic<int> failAfterReads{0};  // 0: never fail
  std::atomic<int> readDelayUs{0};
  std::atomic<int> reads{0};
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::atomic<int> stopsDuringRead{0};
  std::atomic<int>* violations = nullptr;  // also counts stops during a read, if set

 private:
  std::atomic<double> rate_;
  bool paces_;
  std::atomic<bool> running_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> inRead_{false};
};

}  // namespace selvane::testkit
