// Test driver module "selvanetest": a SoapySDR device that delivers a paced signal and can be
// told to misbehave (see driver_control.h).
#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Registry.hpp>
#include <SoapySDR/Version.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/soapy_driver/driver_control.h"
#include "tests/soapy_driver/driver_signal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Shared by every device of the module: the read script and the counters.
struct Control {
  // Guards the script. The counters are atomics that readStream and Call bump without taking the
  // lock.
  std::mutex mutex;
  std::deque<std::string> script;
  std::atomic<long> readCalls{0};
  std::atomic<long> overlaps{0};
};
// A function-local static built on first use, so every device and every extern "C" control below
// reach the same state.
Control& control() {
  static Control c;
  return c;
}

// Empty pieces are dropped: "a||b|" gives {"a", "b"}, and "" gives nothing. start may reach
// size()+1, which ends the loop.
std::vector<std::string> splitList(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// A key present with an empty value returns the empty string rather than the fallback; this is how
// hwkey= and drvkey= yield empty keys.
std::string arg(const SoapySDR::Kwargs& args, const char* key, const char* fallback) {
  auto it = args.find(key);
  return it == args.end() ? std::string(fallback) : it->second;
}

class TestDevice : public SoapySDR::Device {
 public:
  // Numbers go through atof and atoi, so an unparsable value becomes 0. Rate and center are kept
  // as given, unlike the later setSampleRate and setFrequency calls, which round them. An unknown
  // signal throws from here, so makeTestDevice fails.
  explicit TestDevice(const SoapySDR::Kwargs& args)
      : args_(args),
        rate_(std::atof(arg(args, "rate", "2e6").c_str())),
        maxRate_(std::atof(arg(args, "maxrate", "2e7").c_str())),
        center_(std::atof(arg(args, "center", "1e8").c_str())),
        antennas_(splitList(arg(args, "antennas", "RX"), '|')),
        gainNames_(splitList(arg(args, "gains", "LNA"), '|')),
        agc_(arg(args, "agc", "1") == "1"),
        channels_(static_cast<size_t>(std::atoi(arg(args, "channels", "1").c_str()))),
        throwing_(splitList(arg(args, "throw", ""), '|')),
        throwKind_(arg(args, "throwkind", "std")) {
    antenna_ = antennas_.empty() ? std::string() : antennas_.front();
    // One gain value per name, index-aligned with gainNames_, each starting at 0 dB.
    gains_.assign(gainNames_.size(), 0.0);
    signal_ = selvane::testdriver::makeDriverSignal(args, rate_, center_);
    if (!signal_) throw std::runtime_error("unknown test signal " + arg(args, "signal", ""));
  }

  // Neither key getter makes a Call, so they are never counted as overlaps and never throw from
  // the throw list; getGain below works the same way.
  std::string getDriverKey() const override { return arg(args_, "drvkey", "selvanetest"); }
  std::string getHardwareKey() const override { return arg(args_, "hwkey", "selvanetest-hw"); }

  size_t getNumChannels(const int dir) const override {
    // Call comes first in every counted method, so a listed method throws before any of its body
    // runs.
    Call c(*this, "getNumChannels");
    return dir == SOAPY_SDR_RX ? channels_ : 0;
  }

  SoapySDR::Stream* setupStream(const int dir, const std::string& format,
                                const std::vector<size_t>& channels,
                                const SoapySDR::Kwargs&) override {
    Call c(*this, "setupStream");
    // Anything other than RX, CF32 and exactly channel {0} is refused, even when channels= reports
    // more channels.
    if (dir != SOAPY_SDR_RX || format != SOAPY_SDR_CF32 || channels != std::vector<size_t>{0})
      throw std::runtime_error("test device streams RX CF32 on channel 0 only");
    if (arg(args_, "nostream", "0") == "1") return nullptr;
    // The device pointer itself serves as the stream handle; closeStream ignores it.
    return reinterpret_cast<SoapySDR::Stream*>(this);
  }
  void closeStream(SoapySDR::Stream*) override { Call c(*this, "closeStream"); }

  int activateStream(SoapySDR::Stream*, const int, const long long, const size_t) override {
    Call c(*this, "activateStream");
    active_ = true;
    // Pacing restarts from now: paced counts the samples due since started_, minus delivered_.
    started_ = Clock::now();
    delivered_ = 0;
    return 0;
  }
  int deactivateStream(SoapySDR::Stream*, const int, const long long) override {
    Call c(*this, "deactivateStream");
    active_ = false;
    return 0;
  }

  int readStream(SoapySDR::Stream*, void* const* buffs, const size_t numElems, int& flags,
                 long long& timeNs, const long timeoutUs) override {
    Call c(*this, "readStream");
    // Counted after Call, so a readStream listed under throw= never reaches readCalls.
    control().readCalls.fetch_add(1);
    flags = 0;
    timeNs = 0;
    std::string action = "ok";
    {
      // The lock covers only taking one action. Any script text that matches no case below, "ok"
      // included, delivers a normal block.
      std::lock_guard<std::mutex> g(control().mutex);
      if (!control().script.empty()) {
        action = control().script.front();
        control().script.pop_front();
      }
    }
    if (action == "zero") return 0;
    if (action == "timeout") return SOAPY_SDR_TIMEOUT;
    if (action == "overflow") return SOAPY_SDR_OVERFLOW;
    if (action == "corrupt") return SOAPY_SDR_CORRUPTION;
    if (action == "error") return SOAPY_SDR_STREAM_ERROR;
    if (action == "throw") throw std::runtime_error("test device read failure");
    if (action == "throwother") throw 42;
    if (action == "stall") {
      // Sleeps the full timeout, regardless of pacing or whether the stream is active.
      std::this_thread::sleep_for(std::chrono::microseconds(timeoutUs));
      return SOAPY_SDR_TIMEOUT;
    }

    auto* out = static_cast<std::complex<float>*>(buffs[0]);
    const size_t n = paced(numElems, timeoutUs);
    // If pacing yields nothing, the call times out, and a queued "nan" or "inf" is used up without
    // being injected.
    if (n == 0) return SOAPY_SDR_TIMEOUT;
    signal_->generate(out, n);
    // The middle sample gets the NaN: with n = 2000 it lands in out[1000]. "inf" hits the real
    // part of out[0].
    if (action == "nan") out[n / 2].imag(std::numeric_limits<float>::quiet_NaN());
    if (action == "inf") out[0].real(std::numeric_limits<float>::infinity());
    return static_cast<int>(n);
  }

  void setSampleRate(const int, const size_t, const double rate) override {
    Call c(*this, "setSampleRate");
    // A rate of 0, NaN or above maxRate_ throws before anything changes. Otherwise the rate is
    // rounded to whole kHz, so 2000400 becomes 2000000, which is what getSampleRate then returns.
    if (!(rate > 0) || rate > maxRate_) throw std::invalid_argument("unsupported sample rate");
    rate_ = std::round(rate / 1000.0) * 1000.0;  // the hardware steps in whole kHz
    signal_->setSampleRate(rate_);
    // A new rate restarts pacing, because the due count is elapsed time multiplied by rate_.
    started_ = Clock::now();
    delivered_ = 0;
  }
  double getSampleRate(const int, const size_t) const override {
    Call c(*this, "getSampleRate");
    return rate_;
  }
  void setFrequency(const int, const size_t, const double hz, const SoapySDR::Kwargs&) override {
    Call c(*this, "setFrequency");
    center_ = std::round(hz);  // whole hertz, so a read-back can differ from the request
    signal_->setCenterFrequency(center_);
  }
  double getFrequency(const int, const size_t) const override {
    Call c(*this, "getFrequency");
    return center_;
  }

  std::vector<std::string> listAntennas(const int, const size_t) const override {
    Call c(*this, "listAntennas");
    return antennas_;
  }
  void setAntenna(const int, const size_t, const std::string& name) override {
    Call c(*this, "setAntenna");
    antenna_ = name;
  }
  std::string getAntenna(const int, const size_t) const override {
    Call c(*this, "getAntenna");
    return antenna_;
  }

  bool hasGainMode(const int, const size_t) const override {
    Call c(*this, "hasGainMode");
    return agc_;
  }
  void setGainMode(const int, const size_t, const bool on) override {
    Call c(*this, "setGainMode");
    autoGain_ = on;
  }
  std::vector<std::string> listGains(const int, const size_t) const override {
    Call c(*this, "listGains");
    return gainNames_;
  }
  void setGain(const int, const size_t, const std::string& name, const double dB) override {
    Call c(*this, "setGain");
    // Linear search by name. An unknown element throws invalid_argument, whereas getGain just
    // returns 0 for it.
    for (size_t i = 0; i < gainNames_.size(); ++i)
      if (gainNames_[i] == name) {
        gains_[i] = dB;
        return;
      }
    throw std::invalid_argument("no gain element " + name);
  }
  double getGain(const int, const size_t, const std::string& name) const override {
    for (size_t i = 0; i < gainNames_.size(); ++i)
      if (gainNames_[i] == name) return gains_[i];
    return 0.0;
  }

 private:
  // Marks one device call: counts overlaps with another call in flight and throws when the
  // device was told to fail this call.
  class Call {
   public:
    // fetch_add returns the count from before this call, so non-zero means another call on the
    // same device is still inside; the overlap is counted even when this call then throws.
    Call(const TestDevice& d, const char* name) : d_(d) {
      if (d_.inFlight_.fetch_add(1) != 0) control().overlaps.fetch_add(1);
      for (const std::string& t : d_.throwing_) {
        if (t != name) continue;
        // The constructor undoes its own increment before throwing, because no destructor runs for
        // an object whose constructor threw.
        d_.inFlight_.fetch_sub(1);
        if (d_.throwKind_ == "other") throw 42;
        if (d_.throwKind_ == "empty") throw std::runtime_error("");
        throw std::runtime_error(std::string(name) + " refused by test device");
      }
    }
    ~Call() { d_.inFlight_.fetch_sub(1); }

   private:
    const TestDevice& d_;
  };

  // Samples that may be delivered now, waiting (up to the timeout) for at least a millisecond's
  // worth; 0 when none became due.
  size_t paced(size_t want, long timeoutUs) {
    // The deadline is fixed on entry, so the whole wait, polling included, stays within timeoutUs.
    const auto deadline = Clock::now() + std::chrono::microseconds(timeoutUs);
    // A stream that is not active never delivers: the call sleeps the full timeout and reports 0.
    if (!active_) {
      std::this_thread::sleep_until(deadline);
      return 0;
    }
    // One millisecond of samples, capped at want and at least 1: at 2e6 this is 2000, but a want
    // of 512 makes it 512.
    const size_t minimum = std::max<size_t>(1, std::min(want, static_cast<size_t>(rate_ / 1000.0)));
    while (true) {
      const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
      // Samples owed since activation or the last rate change: 10 ms at 2e6 is 20000, minus those
      // already delivered.
      const long long due = static_cast<long long>(elapsed * rate_) - delivered_;
      if (due >= static_cast<long long>(minimum)) {
        const size_t n = std::min(want, static_cast<size_t>(due));
        delivered_ += static_cast<long long>(n);
        return n;
      }
      if (Clock::now() >= deadline) return 0;
      // Polls every 200 µs until enough samples are due or the deadline passes.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  SoapySDR::Kwargs args_;
  double rate_;
  double maxRate_;
  double center_;
  std::vector<std::string> antennas_;
  std::string antenna_;
  std::vector<std::string> gainNames_;
  std::vector<double> gains_;
  bool agc_;
  bool autoGain_ = false;
  size_t channels_;
  std::vector<std::string> throwing_;
  std::string throwKind_;
  std::unique_ptr<selvane::testdriver::DriverSignal> signal_;
  bool active_ = false;
  Clock::time_point started_ = Clock::now();
  long long delivered_ = 0;
  // mutable because const getters also build a Call, which changes this count.
  mutable std::atomic<int> inFlight_{0};
};

// Keys that identify a device; the rest of a request only configures its behaviour.
bool matches(const SoapySDR::Kwargs& device, const SoapySDR::Kwargs& request) {
  // Only serial and label are compared, so a request with neither matches every device, and any
  // other keys in it are ignored.
  for (const char* key : {"serial", "label"}) {
    auto want = request.find(key);
    if (want == request.end()) continue;
    auto have = device.find(key);
    if (have == device.end() || have->second != want->second) return false;
  }
  return true;
}

SoapySDR::KwargsList findTestDevices(const SoapySDR::Kwargs& request) {
  // An unset variable and an empty one both give the single default device.
  const char* env = std::getenv("SELVANE_TEST_SOAPY_DEVICES");
  SoapySDR::KwargsList all;
  if (env && *env) {
    for (const std::string& entry : splitList(env, ';')) all.push_back(SoapySDR::KwargsFromString(entry));
  } else {
    all.push_back({{"label", "Selvane test device"}, {"serial", "0001"}});
  }
  SoapySDR::KwargsList found;
  for (const SoapySDR::Kwargs& d : all)
    if (matches(d, request)) found.push_back(d);
  return found;
}

SoapySDR::Device* makeTestDevice(const SoapySDR::Kwargs& args) {
  // makefails=1 fails the open before any device is built.
  if (arg(args, "makefails", "0") == "1") throw std::runtime_error("test device refused to open");
  return new TestDevice(args);
}

// A namespace-scope object, so the driver registers itself when the module is loaded.
SoapySDR::Registry registerTestDriver("selvanetest", &findTestDevices, &makeTestDevice,
                                      SOAPY_SDR_ABI_VERSION);

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void selvanetest_script_reads(const char* script) {
  std::lock_guard<std::mutex> g(control().mutex);
  control().script.clear();
  // A null script clears the queue; splitList drops empty pieces between commas.
  for (const std::string& a : splitList(script ? script : "", ',')) control().script.push_back(a);
}
__attribute__((visibility("default"))) long selvanetest_read_calls(void) {
  return control().readCalls.load();
}
__attribute__((visibility("default"))) long selvanetest_overlaps(void) {
  return control().overlaps.load();
}
__attribute__((visibility("default"))) void selvanetest_reset(void) {
  // Clears the script and both counters; per-device state such as pacing or gains is left
  // untouched.
  std::lock_guard<std::mutex> g(control().mutex);
  control().script.clear();
  control().readCalls = 0;
  control().overlaps = 0;
}
}
