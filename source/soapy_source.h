#pragma once
// A radio device reached through SoapySDR: receive channel 0, one CF32 stream. Every SoapySDR
// call is wrapped: a failure becomes "<call> failed: <reason>" in lastError and the operation
// reports it by its result; nothing is thrown.
//
// Threads: a job thread may open the source while nobody else sees it; afterwards the receiver's
// source thread calls read, hasFailed and lastError, and the GUI thread everything else. All
// driver calls are serialised by one device lock (a pending control call goes ahead of the next
// read), so stop, retune and close never reach the driver while a read is inside it; rate and
// centre are atomics that any thread may read.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "source/iq_source.h"
#include "source/soapy_bridge/soapy_bridge_api.h"

namespace selvane::source {

// One device found by enumeration.
struct SoapyDeviceInfo {
  std::string label;  // shown to the user
  std::string args;   // opens exactly this device
};

// All devices of all drivers, in the runtime's order; empty without a runtime or on any failure.
std::vector<SoapyDeviceInfo> enumerateSoapyDevices();

// Display label of an enumeration result: its "label", else its "driver", else "unknown device".
std::string soapyDeviceLabel(const std::map<std::string, std::string>& result);

class SoapySource final : public IqSource {
 public:
  SoapySource();
  ~SoapySource() override;
  SoapySource(const SoapySource&) = delete;
  SoapySource& operator=(const SoapySource&) = delete;

  bool start() override;
  void stop() override;
  bool isRunning() const override { return running_.load(); }
  bool pacesItself() const override { return true; }
  double sampleRateHz() const override { return sampleRateHz_.load(); }
  bool setSampleRateHz(double hz) override;
  double centerFrequencyHz() const override { return centerHz_.load(); }
  bool setCenterFrequencyHz(double hz) override;
  size_t read(std::complex<float>* out, size_t maxSamples) override;
  bool hasFailed() const override;
  const char* name() const override { return name_.c_str(); }
  // A copy owned by the calling thread, valid until that thread asks a device source again.
  const char* lastError() const override;

  // Opens the device named by a SoapySDR argument string (closing any device first).
  bool open(const std::string& args);
  std::string antenna();
  std::vector<std::string> antennas();
  std::vector<std::string> gains();
  bool setAntenna(const std::string& name);
  bool setAutoGain(bool on);
  bool setGainDb(const std::string& name, double dB);

  // Read errors in a row (other than overflow and corruption) that latch hasFailed.
  static constexpr int kErrorRunLimit = 10;
  // How long one read may wait in the driver, and so how soon a stop gets the device.
  static constexpr long kReadTimeoutUs = 100000;

 private:
  class ControlLock;

  void closeLocked();
  void clearErrorState();
  void setError(const std::string& text);
  // Sets the wrapped text for err and returns false; true when err holds nothing.
  bool checkCall(const bridge::CallError& err, const char* prefix);

  const bridge::Api* api_ = nullptr;
  bridge::Device* device_ = nullptr;
  bridge::Stream* stream_ = nullptr;
  std::atomic<bool> running_{false};
  std::atomic<double> sampleRateHz_{0.0};
  std::atomic<double> centerHz_{0.0};
  std::string name_;

  mutable std::mutex mutex_;  // guards the next three only; never held in a driver call
  std::string lastError_;
  bool failed_ = false;
  int errorRun_ = 0;

  // Serialises driver calls; control calls announce themselves so that a reader in a tight
  // loop lets them in between two reads.
  std::mutex deviceMutex_;
  std::condition_variable deviceFree_;
  std::atomic<int> controlWaiting_{0};
};

std::unique_ptr<SoapySource> makeSoapySource();

}  // namespace selvane::source
