// The only code of the program that calls SoapySDR. See soapy_bridge_api.h.
#include "source/soapy_bridge/soapy_bridge_api.h"

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Modules.hpp>
#include <SoapySDR/Types.hpp>
#include <SoapySDR/Version.hpp>

#include <exception>
#include <utility>

namespace {

using selvane::source::bridge::Api;
using selvane::source::bridge::CallError;
using selvane::source::bridge::Kwargs;

// Recovers the SoapySDR types behind the table's opaque Device and Stream handles.
SoapySDR::Device* dev(void* d) { return static_cast<SoapySDR::Device*>(d); }
SoapySDR::Stream* str(void* s) { return static_cast<SoapySDR::Stream*>(s); }

// Runs f, turning anything thrown into err; returns fallback then.
template <typename R, typename F>
R guarded(CallError& err, R fallback, F&& f) {
  // Resetting first means a call that succeeds reports kNone even when err still held an earlier
  // failure.
  err = CallError{};
  try {
    return f();
  } catch (const std::exception& e) {
    err.kind = CallError::kStd;
    // Copying what() can itself throw. That throw is swallowed so nothing leaves the table, and
    // what is left empty.
    try {
      err.what = e.what() ? e.what() : "";
    } catch (...) {
    }
  } catch (...) {
    // Anything thrown that is not a std::exception is reported as kOther with an empty what.
    err.kind = CallError::kOther;
  }
  return fallback;
}

// Lets void calls use guarded by wrapping them in a lambda that returns a discarded 0.
template <typename F>
void guardedVoid(CallError& err, F&& f) {
  guarded(err, 0, [&] {
    f();
    return 0;
  });
}

// Aggregate initialization is positional, so the entries must stay in the exact order of Api's
// members. version and size come first so the loader can reject a mismatched table.
const Api kApi = {
    selvane::source::bridge::kBridgeVersion,
    sizeof(Api),
    [](CallError& err) {
      return guarded(err, std::string(), [] { return SoapySDR::getABIVersion(); });
    },
    [](CallError& err) {
      return guarded(err, std::vector<std::string>(), [] { return SoapySDR::listModules(); });
    },
    [](CallError& err) {
      return guarded(err, std::vector<std::string>(), [] { return SoapySDR::listSearchPaths(); });
    },
    [](CallError& err) {
      return guarded(err, std::vector<Kwargs>(), [] {
        // Empty arguments ask every driver; the result is copied into the table's vector of
        // Kwargs.
        SoapySDR::KwargsList found = SoapySDR::Device::enumerate(SoapySDR::Kwargs());
        return std::vector<Kwargs>(found.begin(), found.end());
      });
    },
    [](const Kwargs& args, CallError& err) {
      return guarded(err, std::string(), [&] { return SoapySDR::KwargsToString(args); });
    },
    [](int code) -> std::string {
      const char* s = SoapySDR::errToStr(code);
      return s ? s : "";
    },
    [](const std::string& args, CallError& err) -> void* {
      // A throwing make yields a null device with err set.
      return guarded(err, static_cast<void*>(nullptr),
                     [&] { return static_cast<void*>(SoapySDR::Device::make(args)); });
    },
    [](void* d, CallError& err) { guardedVoid(err, [&] { SoapySDR::Device::unmake(dev(d)); }); },
    [](void* d, CallError& err) {
      return guarded(err, size_t{0}, [&] { return dev(d)->getNumChannels(SOAPY_SDR_RX); });
    },
    [](void* d, CallError& err) -> void* {
      return guarded(err, static_cast<void*>(nullptr), [&] {
        // CF32 samples match std::complex<float>, which readStream writes into directly.
        return static_cast<void*>(dev(d)->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CF32,
                                                      std::vector<size_t>{0}, SoapySDR::Kwargs()));
      });
    },
    [](void* d, void* s, CallError& err) { guardedVoid(err, [&] { dev(d)->closeStream(str(s)); }); },
    [](void* d, void* s, CallError& err) {
      // The fallback 0 equals the success code, so callers must check err to tell a throw from
      // success.
      return guarded(err, 0, [&] { return dev(d)->activateStream(str(s), 0, 0, 0); });
    },
    [](void* d, void* s, CallError& err) {
      return guarded(err, 0, [&] { return dev(d)->deactivateStream(str(s), 0, 0); });
    },
    [](void* d, void* s, std::complex<float>* out, size_t n, long timeoutUs, CallError& err) {
      // Returns the sample count or a negative SoapySDR error code. The single buffer serves
      // channel 0, and the flags and timestamp the driver fills in are dropped.
      return guarded(err, 0, [&] {
        void* buffs[1] = {out};
        int flags = 0;
        long long timeNs = 0;
        return dev(d)->readStream(str(s), buffs, n, flags, timeNs, timeoutUs);
      });
    },
    [](void* d, CallError& err) {
      // A throw yields 0.0 with err set.
      return guarded(err, 0.0, [&] { return dev(d)->getSampleRate(SOAPY_SDR_RX, 0); });
    },
    [](void* d, double hz, CallError& err) {
      guardedVoid(err, [&] { dev(d)->setSampleRate(SOAPY_SDR_RX, 0, hz); });
    },
    [](void* d, CallError& err) {
      return guarded(err, 0.0, [&] { return dev(d)->getFrequency(SOAPY_SDR_RX, 0); });
    },
    [](void* d, double hz, CallError& err) {
      guardedVoid(err, [&] { dev(d)->setFrequency(SOAPY_SDR_RX, 0, hz, SoapySDR::Kwargs()); });
    },
    [](void* d, CallError& err) {
      return guarded(err, std::string(), [&] { return dev(d)->getHardwareKey(); });
    },
    [](void* d, CallError& err) {
      return guarded(err, std::string(), [&] { return dev(d)->getDriverKey(); });
    },
    [](void* d, CallError& err) {
      return guarded(err, std::string(), [&] { return dev(d)->getAntenna(SOAPY_SDR_RX, 0); });
    },
    [](void* d, CallError& err) {
      return guarded(err, std::vector<std::string>(),
                     [&] { return dev(d)->listAntennas(SOAPY_SDR_RX, 0); });
    },
    [](void* d, const std::string& name, CallError& err) {
      guardedVoid(err, [&] { dev(d)->setAntenna(SOAPY_SDR_RX, 0, name); });
    },
    [](void* d, CallError& err) {
      // A throwing driver reports no gain mode.
      return guarded(err, false, [&] { return dev(d)->hasGainMode(SOAPY_SDR_RX, 0); });
    },
    [](void* d, bool automatic, CallError& err) {
      // Passing true asks for automatic gain control.
      guardedVoid(err, [&] { dev(d)->setGainMode(SOAPY_SDR_RX, 0, automatic); });
    },
    [](void* d, CallError& err) {
      return guarded(err, std::vector<std::string>(),
                     [&] { return dev(d)->listGains(SOAPY_SDR_RX, 0); });
    },
    [](void* d, const std::string& name, double dB, CallError& err) {
      // Sets one named gain element, in dB, rather than the overall gain.
      guardedVoid(err, [&] { dev(d)->setGain(SOAPY_SDR_RX, 0, name, dB); });
    },
};

}  // namespace

// C linkage keeps the name unmangled so it matches kBridgeEntryName. Default visibility keeps it
// exported even if the library is built with hidden symbols by default.
extern "C" __attribute__((visibility("default"))) const Api* selvane_soapy_bridge(
    unsigned version) {
  // Any other version gets null; the loader also compares the table's size before using it.
  return version == selvane::source::bridge::kBridgeVersion ? &kApi : nullptr;
}
