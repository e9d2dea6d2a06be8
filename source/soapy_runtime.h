#pragma once
// Loading the SoapySDR runtime at run time, and the read-only queries that explain where the
// program looked for driver modules.
//
// The runtime is reached through our bridge library (soapy_bridge/), opened with the runtime
// itself on the first call of soapyRuntimeAvailable. That first successful call also extends
// SOAPY_SDR_PLUGIN_PATH with the module folders of the installations found on the machine.
// Writing the environment is only safe while no other thread runs, so the program makes that
// first call on its main thread at start-up, before any other thread exists.
//
// Test and packaging overrides (read once, at the first call):
//   SELVANE_SOAPY_RUNTIME  file name or path of the SoapySDR runtime (default libSoapySDR.so.0.8)
//   SELVANE_SOAPY_BRIDGE   path of the bridge library (default: beside the executable)
#include <string>
#include <vector>

#include "source/soapy_bridge/soapy_bridge_api.h"
#include "source/soapy_vendor_roots.h"

namespace selvane::source {

inline constexpr const char* kSoapyRuntimeFileName = "libSoapySDR.so.0.8";

// True when the SoapySDR runtime and the bridge could be loaded. The first call does the work
// (and the vendor-module discovery); later calls return the cached answer. Never throws.
bool soapyRuntimeAvailable();

// Why the runtime is unavailable: the user-facing text that a device open reports. Empty while
// the runtime is available or has not been checked yet.
std::string soapyRuntimeProblem();

// Runs the vendor-module discovery once per process (the first call's abiVersion counts) and
// returns the process-wide root list.
const std::vector<VendorRoot>& ensureVendorModulesVisible(const std::string& abiVersion);

// Empty when the runtime is not available; otherwise a copy of the discovered roots.
std::vector<VendorRoot> soapyVendorRoots();
// The module files the runtime reports; empty without a runtime or on any failure.
std::vector<std::string> soapyModules();
// The folders the runtime searches for modules; empty without a runtime or on any failure.
std::vector<std::string> soapySearchPaths();

// The bridge's call table once soapyRuntimeAvailable has answered true; null otherwise.
const bridge::Api* soapyBridge();

}  // namespace selvane::source
