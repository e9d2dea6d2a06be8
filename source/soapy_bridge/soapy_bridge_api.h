#pragma once
// The table of SoapySDR calls that the bridge library (libselvane_soapy_bridge.so) exports.
// The program never links SoapySDR itself: it opens the bridge at run time, so it starts and
// explains itself on a machine without SoapySDR. The bridge is built together with the program
// by the same compiler, so the table may use standard C++ types; the version word keeps a stale
// bridge from being used with a newer program.
//
// Every entry catches whatever SoapySDR or a driver throws and reports it in a CallError instead;
// nothing is ever thrown across the table. Device calls use the receive direction, channel 0.
#include <complex>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace selvane::source::bridge {

inline constexpr unsigned kBridgeVersion = 1;
inline constexpr const char* kBridgeEntryName = "selvane_soapy_bridge";
inline constexpr const char* kBridgeFileName = "libselvane_soapy_bridge.so";

struct CallError {
  enum Kind { kNone = 0, kStd = 1, kOther = 2 };
  int kind = kNone;
  std::string what;  // what() of a std::exception (may be empty)
  explicit operator bool() const { return kind != kNone; }
};

using Kwargs = std::map<std::string, std::string>;
using Device = void;  // SoapySDR::Device behind the table
using Stream = void;  // SoapySDR::Stream behind the table

struct Api {
  unsigned version;
  size_t size;  // sizeof(Api) as the bridge was built

  std::string (*abiVersion)(CallError& err);
  std::vector<std::string> (*listModules)(CallError& err);
  std::vector<std::string> (*listSearchPaths)(CallError& err);
  std::vector<Kwargs> (*enumerate)(CallError& err);  // all drivers, empty arguments
  std::string (*kwargsToString)(const Kwargs& args, CallError& err);
  std::string (*errToStr)(int code);  // never fails

  Device* (*make)(const std::string& args, CallError& err);
  void (*unmake)(Device* device, CallError& err);
  size_t (*numRxChannels)(Device* device, CallError& err);
  Stream* (*setupRxStreamCf32)(Device* device, CallError& err);
  void (*closeStream)(Device* device, Stream* stream, CallError& err);
  int (*activateStream)(Device* device, Stream* stream, CallError& err);
  int (*deactivateStream)(Device* device, Stream* stream, CallError& err);
  int (*readStream)(Device* device, Stream* stream, std::complex<float>* out, size_t n,
                    long timeoutUs, CallError& err);

  double (*getSampleRate)(Device* device, CallError& err);
  void (*setSampleRate)(Device* device, double hz, CallError& err);
  double (*getFrequency)(Device* device, CallError& err);
  void (*setFrequency)(Device* device, double hz, CallError& err);
  std::string (*hardwareKey)(Device* device, CallError& err);
  std::string (*driverKey)(Device* device, CallError& err);
  std::string (*getAntenna)(Device* device, CallError& err);
  std::vector<std::string> (*listAntennas)(Device* device, CallError& err);
  void (*setAntenna)(Device* device, const std::string& name, CallError& err);
  bool (*hasGainMode)(Device* device, CallError& err);
  void (*setGainMode)(Device* device, bool automatic, CallError& err);
  std::vector<std::string> (*listGains)(Device* device, CallError& err);
  void (*setGain)(Device* device, const std::string& name, double dB, CallError& err);
};

// Exported by the bridge with C linkage: the table, or null when `version` is not the bridge's.
using EntryFunction = const Api* (*)(unsigned version);

}  // namespace selvane::source::bridge
