#include "source/soapy_runtime.h"

#include <mutex>

#include "platform/dynamic_library.h"
#include "platform/environment.h"
#include "platform/folders.h"

namespace selvane::source {

namespace {

constexpr const char* kNoHardwareHint =
    ". Reinstall, or use the signal generator / IQ file sources, which need no hardware.";

struct RuntimeState {
  const bridge::Api* api = nullptr;
  std::string abiVersion;
  std::string problem;
};

std::string lastComponent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

RuntimeState loadRuntime() {
  RuntimeState state;
  std::string error;

  // The runtime first, on its own, so that a missing SoapySDR is told apart from a missing
  // bridge (which would otherwise fail with the same loader complaint about its dependency).
  std::string runtimeName = getEnvString("SELVANE_SOAPY_RUNTIME");
  if (runtimeName.empty()) runtimeName = kSoapyRuntimeFileName;
  platform::DynamicLibrary runtime;
  if (!runtime.open(runtimeName, error)) {
    state.problem = "SoapySDR runtime not found (" + lastComponent(runtimeName) + ")" +
                    kNoHardwareHint;
    return state;
  }

  std::string bridgePath = getEnvString("SELVANE_SOAPY_BRIDGE");
  if (bridgePath.empty()) bridgePath = joinPath(platform::executableFolder(), bridge::kBridgeFileName);
  platform::DynamicLibrary bridgeLib;
  if (!bridgeLib.open(bridgePath, error)) {
    state.problem = "SoapySDR bridge not loaded (" + error + ")" + kNoHardwareHint;
    return state;
  }
  auto entry = reinterpret_cast<bridge::EntryFunction>(
      bridgeLib.symbol(bridge::kBridgeEntryName, error));
  const bridge::Api* api = entry ? entry(bridge::kBridgeVersion) : nullptr;
  if (!api || api->size != sizeof(bridge::Api)) {
    state.problem = "SoapySDR bridge " + bridgePath + " belongs to another build" + kNoHardwareHint;
    return state;
  }

  bridge::CallError err;
  std::string abi = api->abiVersion(err);
  if (err) {
    state.problem = "SoapySDR runtime does not report its ABI version" + std::string(kNoHardwareHint);
    return state;
  }
  ensureVendorModulesVisible(abi);

  // Both stay loaded for the rest of the process: devices and modules refer into them.
  runtime.keepLoaded();
  bridgeLib.keepLoaded();
  state.api = api;
  state.abiVersion = std::move(abi);
  return state;
}

// Thread-safe, done once; an exception leaves it undone so that a later call tries again.
const RuntimeState& runtimeState() {
  static const RuntimeState state = loadRuntime();
  return state;
}

}  // namespace

bool soapyRuntimeAvailable() {
  try {
    return runtimeState().api != nullptr;
  } catch (...) {
    return false;
  }
}

std::string soapyRuntimeProblem() {
  try {
    return runtimeState().problem;
  } catch (...) {
    return "SoapySDR runtime could not be checked" + std::string(kNoHardwareHint);
  }
}

const bridge::Api* soapyBridge() { return soapyRuntimeAvailable() ? runtimeState().api : nullptr; }

const std::vector<VendorRoot>& ensureVendorModulesVisible(const std::string& abiVersion) {
  static std::once_flag once;
  static std::vector<VendorRoot> roots;
  std::call_once(once, [&] {
    std::vector<VendorRoot> found =
        probeVendorRoots(vendorRootCandidates(getEnvString), abiVersion, isDirectoryPredicate);
    if (!found.empty()) {
      // The runtime reads this variable when it first looks for modules, which is after this.
      std::string merged =
          mergePathList(getEnvString("SOAPY_SDR_PLUGIN_PATH"), found, kPathListSeparator);
      if (!merged.empty()) platform::setEnvValue("SOAPY_SDR_PLUGIN_PATH", merged);
      // The libraries in each root's lib folder are found by the modules' own run paths or the
      // system's library search; there is no per-process folder list to extend here.
    }
    roots = std::move(found);
  });
  return roots;
}

std::vector<VendorRoot> soapyVendorRoots() {
  if (!soapyRuntimeAvailable()) return {};
  try {
    return ensureVendorModulesVisible(runtimeState().abiVersion);
  } catch (...) {
    return {};
  }
}

std::vector<std::string> soapyModules() {
  const bridge::Api* api = soapyBridge();
  if (!api) return {};
  try {
    bridge::CallError err;
    std::vector<std::string> list = api->listModules(err);
    if (err) return {};
    return list;
  } catch (...) {
    return {};
  }
}

std::vector<std::string> soapySearchPaths() {
  const bridge::Api* api = soapyBridge();
  if (!api) return {};
  try {
    bridge::CallError err;
    std::vector<std::string> list = api->listSearchPaths(err);
    if (err) return {};
    return list;
  } catch (...) {
    return {};
  }
}

}  // namespace selvane::source
