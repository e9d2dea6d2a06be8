/*
 * Wraps one SoapySDR device behind the IqSource interface. Every driver call goes through the
 * bridge's call table, and each CallError becomes lastError text instead of an exception. open
 * closes any previous device, makes the device, sets up the RX CF32 stream and caches rate, centre
 * and name; start and stop then activate and deactivate that stream. Control calls take the device
 * lock through ControlLock, which makes a pending read step aside, while read waits on deviceFree_
 * until no control call is announced. mutex_ guards only the error state, so that state can be
 * read without waiting for a driver call to return.
 */
#include "source/soapy_source.h"

#include <algorithm>
#include <cmath>

#include "source/soapy_runtime.h"

namespace selvane::source {

namespace {

constexpr const char* kNoDeviceName = "SoapySDR: (no device)";
constexpr int kSoapyTimeout = -1;      // SOAPY_SDR_TIMEOUT
constexpr int kSoapyCorruption = -3;   // SOAPY_SDR_CORRUPTION
constexpr int kSoapyOverflow = -4;     // SOAPY_SDR_OVERFLOW

// Builds "<prefix>: <reason>". A standard exception gives its text, or "unknown error" when that
// text is empty; any other kind gives a fixed phrase, so nothing after the prefix is ever blank.
std::string wrapped(const bridge::CallError& err, const char* prefix) {
  if (err.kind == bridge::CallError::kStd)
    return std::string(prefix) + ": " + (err.what.empty() ? "unknown error" : err.what);
  return std::string(prefix) + ": non-standard exception";
}

}  // namespace

// Holds the device lock for a control call, ahead of any read that is waiting for it.
class SoapySource::ControlLock {
 public:
  // Counts itself in controlWaiting_ before blocking on deviceMutex_, so a read about to take the
  // lock sees a nonzero count and waits on deviceFree_. The count drops once the lock is held,
  // because from then on the mutex itself keeps readers out.
  explicit ControlLock(SoapySource& s) : s_(s) {
    s_.controlWaiting_.fetch_add(1);
    lock_ = std::unique_lock<std::mutex>(s_.deviceMutex_);
    s_.controlWaiting_.fetch_sub(1);
  }
  // Unlocks before notifying so a woken reader can take deviceMutex_ at once. A reader that wakes
  // while another control call is still announced waits again, because its predicate is false.
  ~ControlLock() {
    lock_.unlock();
    s_.deviceFree_.notify_all();
  }
  ControlLock(const ControlLock&) = delete;
  ControlLock& operator=(const ControlLock&) = delete;

 private:
  SoapySource& s_;
  std::unique_lock<std::mutex> lock_;
};

// Prefers a non-empty "label", then a non-empty "driver", e.g. {driver: "rtlsdr", label: ""} gives
// "rtlsdr".
std::string soapyDeviceLabel(const std::map<std::string, std::string>& result) {
  auto label = result.find("label");
  if (label != result.end() && !label->second.empty()) return label->second;
  auto driver = result.find("driver");
  if (driver != result.end() && !driver->second.empty()) return driver->second;
  return "unknown device";
}

// Gives an empty list when the bridge is missing, when enumeration reports an error, when any
// single result fails to become an argument string, or when anything throws. A partial list is
// never returned.
std::vector<SoapyDeviceInfo> enumerateSoapyDevices() {
  const bridge::Api* api = soapyBridge();
  if (!api) return {};
  try {
    bridge::CallError err;
    std::vector<bridge::Kwargs> found = api->enumerate(err);
    if (err) return {};
    std::vector<SoapyDeviceInfo> devices;
    devices.reserve(found.size());
    for (const bridge::Kwargs& result : found) {
      std::string args = api->kwargsToString(result, err);
      if (err) return {};
      devices.push_back({soapyDeviceLabel(result), std::move(args)});
    }
    return devices;
  } catch (...) {
    return {};
  }
}

std::unique_ptr<SoapySource> makeSoapySource() { return std::make_unique<SoapySource>(); }

SoapySource::SoapySource() : name_(kNoDeviceName) {}

// stop clears running_ and deactivates the stream under its own lock, which it releases, so the
// close needs a fresh ControlLock. Exceptions are swallowed so destruction never throws.
SoapySource::~SoapySource() {
  try {
    stop();
    ControlLock lock(*this);
    closeLocked();
  } catch (...) {
  }
}

// Takes only mutex_, so the reader thread can record errors while a control call holds the device
// lock.
void SoapySource::setError(const std::string& text) {
  std::lock_guard<std::mutex> g(mutex_);
  lastError_ = text;
}

// Runs after a successful open or start, so an earlier read failure no longer latches hasFailed.
void SoapySource::clearErrorState() {
  std::lock_guard<std::mutex> g(mutex_);
  lastError_.clear();
  failed_ = false;
  errorRun_ = 0;
}

bool SoapySource::checkCall(const bridge::CallError& err, const char* prefix) {
  if (!err) return true;
  setError(wrapped(err, prefix));
  return false;
}

// Must run with the device lock held. Errors from closing are ignored because the object is reset
// either way, and the stream is closed before the device it belongs to. lastError_ is kept, so a
// failed open can still report its reason.
void SoapySource::closeLocked() {
  if (device_) {
    bridge::CallError ignored;
    if (stream_) api_->closeStream(device_, stream_, ignored);
    api_->unmake(device_, ignored);
  }
  device_ = nullptr;
  stream_ = nullptr;
  running_ = false;
  sampleRateHz_ = 0.0;
  centerHz_ = 0.0;
  name_ = kNoDeviceName;
  std::lock_guard<std::mutex> g(mutex_);
  failed_ = false;
  errorRun_ = 0;
}

// stop runs before the ControlLock is taken because stop takes that lock itself, and std::mutex is
// not recursive. A failure at any later step closes the device again, so false never leaves a
// half-open device.
bool SoapySource::open(const std::string& args) {
  stop();
  ControlLock lock(*this);
  closeLocked();

  if (!soapyRuntimeAvailable()) {
    setError(soapyRuntimeProblem());
    return false;
  }
  api_ = soapyBridge();

  bridge::CallError err;
  // Records the text first and then closes; closeLocked clears failed_ and errorRun_ but never
  // lastError_.
  auto failWith = [&](const std::string& text) {
    setError(text);
    closeLocked();
    return false;
  };
  // Only a non-standard exception gets the args appended, e.g. "open failed: non-standard
  // exception (args: driver=rtlsdr)".
  auto failCall = [&] {
    std::string text = wrapped(err, "open failed");
    if (err.kind == bridge::CallError::kOther) text += " (args: " + args + ")";
    return failWith(text);
  };

  device_ = api_->make(args, err);
  if (err) return failCall();
  if (!device_) {
    setError("SoapySDR::Device::make returned no device for args: " + args);
    return false;
  }
  size_t channels = api_->numRxChannels(device_, err);
  if (err) return failCall();
  // A device with zero RX channels is refused before any stream is set up.
  if (channels < 1) return failWith("device has no RX channels (args: " + args + ")");

  stream_ = api_->setupRxStreamCf32(device_, err);
  if (err) return failCall();
  if (!stream_) return failWith("setupStream(RX, CF32) returned no stream (args: " + args + ")");

  double rate = api_->getSampleRate(device_, err);
  if (err) return failCall();
  double center = api_->getFrequency(device_, err);
  if (err) return failCall();

  // The name prefers the hardware key, then the driver key, and falls back to "device" when both
  // are empty, e.g. "SoapySDR: device".
  std::string key = api_->hardwareKey(device_, err);
  if (err) return failCall();
  if (key.empty()) {
    key = api_->driverKey(device_, err);
    if (err) return failCall();
  }
  if (key.empty()) key = "device";

  // The cached values are stored only after every call has succeeded.
  sampleRateHz_ = rate;
  centerHz_ = center;
  name_ = "SoapySDR: " + key;
  clearErrorState();
  return true;
}

// Starting a source that is already running returns true without touching the driver. A nonzero
// code from activateStream is turned into text by errToStr.
bool SoapySource::start() {
  ControlLock lock(*this);
  if (!device_ || !stream_) {
    setError("start() called with no device open");
    return false;
  }
  if (running_) return true;
  bridge::CallError err;
  int r = api_->activateStream(device_, stream_, err);
  if (!checkCall(err, "activateStream failed")) return false;
  if (r != 0) {
    setError("activateStream failed: " + api_->errToStr(r));
    return false;
  }
  // Set only after activation has succeeded, so read never reads a stream that is not active.
  running_ = true;
  clearErrorState();
  return true;
}

void SoapySource::stop() {
  // Cleared first: a read that is waiting for the device returns at once instead of reading.
  if (!running_.exchange(false)) return;
  // running_ is already false here even if deactivateStream then fails, so reads stop either way.
  // A second stop returns at once without taking the lock.
  ControlLock lock(*this);
  if (!device_ || !stream_) return;
  bridge::CallError err;
  int r = api_->deactivateStream(device_, stream_, err);
  if (!checkCall(err, "deactivateStream failed")) return;
  if (r != 0) setError("deactivateStream failed: " + api_->errToStr(r));
}

// !(hz > 0.0) also rejects NaN. The cached rate is read back from the device, not taken from hz.
bool SoapySource::setSampleRateHz(double hz) {
  ControlLock lock(*this);
  if (!device_) {
    setError("setSampleRateHz() called with no device open");
    return false;
  }
  if (!(hz > 0.0)) {
    setError("setSampleRateHz() requires a positive rate");
    return false;
  }
  bridge::CallError err;
  api_->setSampleRate(device_, hz, err);
  if (!checkCall(err, "setSampleRate failed")) return false;
  double readBack = api_->getSampleRate(device_, err);
  if (!checkCall(err, "setSampleRate failed")) return false;
  sampleRateHz_ = readBack;
  return true;
}

// Unlike the rate, the frequency is not checked here; the value goes to the driver as given, and
// the cache holds the read-back.
bool SoapySource::setCenterFrequencyHz(double hz) {
  ControlLock lock(*this);
  if (!device_) {
    setError("setCenterFrequencyHz() called with no device open");
    return false;
  }
  bridge::CallError err;
  api_->setFrequency(device_, hz, err);
  if (!checkCall(err, "setFrequency failed")) return false;
  double readBack = api_->getFrequency(device_, err);
  if (!checkCall(err, "setFrequency failed")) return false;
  centerHz_ = readBack;
  return true;
}

// Only the readStream call runs under deviceMutex_; all error bookkeeping happens after that lock
// is released, under mutex_.
size_t SoapySource::read(std::complex<float>* out, size_t n) {
  if (!out || n == 0) return 0;

  bridge::CallError err;
  int r = 0;
  {
    std::unique_lock<std::mutex> lock(deviceMutex_);
    // The predicate is checked with deviceMutex_ held. While a control call is announced, the wait
    // releases the lock and lets that call in between two reads.
    deviceFree_.wait(lock, [&] { return controlWaiting_.load() == 0; });
    // A stopped stream is not read: the driver may already be deactivating or closing it.
    if (!device_ || !stream_ || !running_) return 0;
    {
      std::lock_guard<std::mutex> g(mutex_);
      // A latched failure keeps read away from the driver until open or start clears it.
      if (failed_) return 0;
    }
    // Blocks for at most kReadTimeoutUs, which bounds how long a control call waits for the lock.
    r = api_->readStream(device_, stream_, out, n, kReadTimeoutUs, err);
  }

  // A bridge error latches the failure at once, unlike the error codes handled below.
  if (err) {
    std::string text = wrapped(err, "readStream failed");
    std::lock_guard<std::mutex> g(mutex_);
    lastError_ = std::move(text);
    failed_ = true;
    return 0;
  }

  // got is capped at n. Summing all 2*got floats makes the sum non-finite if any single value is
  // NaN or infinite, and then the whole block is zeroed. A sum that overflows from large finite
  // values zeroes the block as well.
  if (r > 0) {
    size_t got = std::min(static_cast<size_t>(r), n);
    float* f = reinterpret_cast<float*>(out);
    float sum = 0.0f;
    for (size_t i = 0; i < 2 * got; ++i) sum += f[i];
    bool repaired = !std::isfinite(sum);
    if (repaired) std::fill(f, f + 2 * got, 0.0f);
    std::lock_guard<std::mutex> g(mutex_);
    // Any delivered block resets the run of consecutive errors.
    errorRun_ = 0;
    if (repaired) lastError_ = "device delivered non-finite samples; that block was replaced with silence";
    return got;
  }
  // Zero and a timeout mean no samples arrived in time; they leave the error state as it was.
  if (r == 0 || r == kSoapyTimeout) return 0;

  std::string text = "readStream failed: " + api_->errToStr(r);
  std::lock_guard<std::mutex> g(mutex_);
  lastError_ = std::move(text);
  // Overflow and corruption are recorded as text but reset the run. Any other code counts toward
  // kErrorRunLimit, so with a limit of 10 the tenth such error in a row latches failed_.
  if (r == kSoapyOverflow || r == kSoapyCorruption) {
    errorRun_ = 0;
  } else if (++errorRun_ >= kErrorRunLimit) {
    failed_ = true;
  }
  return 0;
}

bool SoapySource::hasFailed() const {
  std::lock_guard<std::mutex> g(mutex_);
  return failed_;
}

// Copies the text under mutex_ into a thread_local string, so the pointer stays valid after the
// lock is released and while other threads set new errors. The next call on the same thread
// overwrites it, whichever SoapySource that call is made on.
const char* SoapySource::lastError() const {
  thread_local std::string copy;
  {
    std::lock_guard<std::mutex> g(mutex_);
    copy = lastError_;
  }
  return copy.c_str();
}

std::string SoapySource::antenna() {
  ControlLock lock(*this);
  if (!device_) return std::string();
  bridge::CallError err;
  // An error sets lastError and gives an empty name, the same result as having no device.
  std::string a = api_->getAntenna(device_, err);
  return checkCall(err, "getAntenna failed") ? a : std::string();
}

std::vector<std::string> SoapySource::antennas() {
  ControlLock lock(*this);
  if (!device_) return {};
  bridge::CallError err;
  std::vector<std::string> list = api_->listAntennas(device_, err);
  if (!checkCall(err, "listAntennas failed")) return {};
  return list;
}

// Unlike antennas, a failure here is silent: lastError is not set.
std::vector<std::string> SoapySource::gains() {
  ControlLock lock(*this);
  if (!device_) return {};
  bridge::CallError err;
  std::vector<std::string> list = api_->listGains(device_, err);
  if (err) return {};
  return list;
}

bool SoapySource::setAntenna(const std::string& name) {
  ControlLock lock(*this);
  if (!device_) {
    setError("setAntenna() called with no device open");
    return false;
  }
  bridge::CallError err;
  // The name is checked by exact match against the device's list, so an unknown antenna gets a
  // clear message before the driver is asked.
  std::vector<std::string> list = api_->listAntennas(device_, err);
  if (!checkCall(err, "setAntenna failed")) return false;
  if (std::find(list.begin(), list.end(), name) == list.end()) {
    setError("device has no RX antenna called \"" + name + "\"");
    return false;
  }
  api_->setAntenna(device_, name, err);
  return checkCall(err, "setAntenna failed");
}

// Refuses when the device has no automatic gain mode, whether turning it off or on.
bool SoapySource::setAutoGain(bool on) {
  ControlLock lock(*this);
  if (!device_) {
    setError("setAutoGain() called with no device open");
    return false;
  }
  bridge::CallError err;
  bool has = api_->hasGainMode(device_, err);
  if (!checkCall(err, "setGainMode failed")) return false;
  if (!has) {
    setError("device has no automatic gain mode");
    return false;
  }
  api_->setGainMode(device_, on, err);
  return checkCall(err, "setGainMode failed");
}

// The gain element name and the value go to the driver unchecked.
bool SoapySource::setGainDb(const std::string& name, double dB) {
  ControlLock lock(*this);
  if (!device_) {
    setError("setGainDb() called with no device open");
    return false;
  }
  bridge::CallError err;
  api_->setGain(device_, name, dB, err);
  return checkCall(err, "setGain failed");
}

}  // namespace selvane::source
