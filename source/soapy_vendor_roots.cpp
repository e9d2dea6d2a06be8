/*
 * Finds the SoapySDR installations on the machine and builds a SOAPY_SDR_PLUGIN_PATH value that
 * names their module folders. vendorRootCandidates lists the places to look, taken from the
 * environment and from fixed prefixes. probeVendorRoots keeps those whose module folder for the
 * ABI exists, and mergePathList appends the new folders to an existing list. The environment and
 * the folder test are passed in as functions, so these steps can run without the real machine;
 * getEnvString and IsDirectory are the defaults.
 */
#include "source/soapy_vendor_roots.h"

#include <filesystem>
#include <system_error>

#include "platform/folders.h"

namespace selvane::source {

namespace {

// Debian's multiarch library folder for this build's target.
#if defined(__x86_64__)
constexpr const char* kMultiarchLib = "lib/x86_64-linux-gnu";
#elif defined(__aarch64__)
constexpr const char* kMultiarchLib = "lib/aarch64-linux-gnu";
#elif defined(__i386__)
constexpr const char* kMultiarchLib = "lib/i386-linux-gnu";
#elif defined(__arm__)
constexpr const char* kMultiarchLib = "lib/arm-linux-gnueabihf";
#else
constexpr const char* kMultiarchLib = "lib";
#endif

// e.g. libDir "/usr/lib" and abiVersion "0.8" give "/usr/lib/SoapySDR/modules0.8".
std::string moduleFolderUnder(const std::string& libDir, const std::string& abiVersion) {
  return joinPath(joinPath(libDir, "SoapySDR"), "modules" + abiVersion);
}

}  // namespace

void addRootCandidate(std::vector<RootCandidate>& list, const std::string& label,
                      const std::string& path) {
  if (!path.empty()) list.push_back({label, path});
}

// The list order is the search order: an explicit SOAPY_SDR_ROOT, then /usr/local, /usr, the two
// home-folder installs (only when HOME is set) and the active conda environment. Unset variables
// add nothing.
std::vector<RootCandidate> vendorRootCandidates(
    const std::function<std::string(const char*)>& getEnv) {
  const std::string soapyRoot = getEnv("SOAPY_SDR_ROOT");
  const std::string home = getEnv("HOME");
  const std::string conda = getEnv("CONDA_PREFIX");

  std::vector<RootCandidate> list;
  addRootCandidate(list, "SOAPY_SDR_ROOT", soapyRoot);
  addRootCandidate(list, "local build", "/usr/local");
  addRootCandidate(list, "distribution", "/usr");
  if (!home.empty()) {
    addRootCandidate(list, "radioconda", joinPath(home, "radioconda"));
    addRootCandidate(list, "miniforge", joinPath(home, "miniforge3"));
  }
  addRootCandidate(list, "conda environment", conda);
  return list;
}

std::vector<VendorRoot> probeVendorRoots(const std::vector<RootCandidate>& candidates,
                                         const std::string& abiVersion,
                                         const std::function<bool(const std::string&)>& isDirectory) {
  std::vector<VendorRoot> roots;
  for (const RootCandidate& c : candidates) {
    // Distribution packages use the multiarch folder, self-built and conda installs plain lib.
    std::string moduleDir = moduleFolderUnder(joinPath(c.root, kMultiarchLib), abiVersion);
    // Falls back to root/lib when the multiarch folder is missing; a candidate with neither folder
    // is skipped.
    if (!isDirectory(moduleDir)) {
      moduleDir = moduleFolderUnder(joinPath(c.root, "lib"), abiVersion);
      if (!isDirectory(moduleDir)) continue;
    }
    // When two candidates share a module folder the first one is kept, e.g. CONDA_PREFIX equal to
    // SOAPY_SDR_ROOT yields a single root.
    bool known = false;
    for (const VendorRoot& r : roots) known = known || samePath(r.moduleDir, moduleDir);
    if (known) continue;
    // dllDir is always root/lib, even when the modules were found under the multiarch folder.
    roots.push_back({c.label, c.root, moduleDir, joinPath(c.root, "lib")});
  }
  return roots;
}

// Splits existing on the separator and drops empty pieces, so "a::b:" gives {a, b}. Letting start
// reach size() still reads the text after the last separator.
std::string mergePathList(const std::string& existing, const std::vector<VendorRoot>& roots,
                          char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= existing.size()) {
    size_t end = existing.find(separator, start);
    if (end == std::string::npos) end = existing.size();
    if (end > start) pieces.push_back(existing.substr(start, end - start));
    start = end + 1;
  }

  std::vector<std::string> added;
  for (const VendorRoot& r : roots) {
    bool present = false;
    for (const std::string& p : pieces) present = present || samePath(p, r.moduleDir);
    // Also checks the folders added in this call, so two roots with the same module folder add it
    // only once.
    for (const std::string& a : added) present = present || a == r.moduleDir;
    if (!present) added.push_back(r.moduleDir);
  }
  // An empty result tells the caller that nothing needs to change.
  if (added.empty()) return std::string();

  std::string merged = existing;
  for (const std::string& a : added) {
    // A separator goes in only between existing text and a new folder: "/a:" plus "/b" gives
    // "/a:/b", and "" plus "/b" gives "/b".
    if (!merged.empty() && merged.back() != separator) merged += separator;
    merged += a;
  }
  return merged;
}

std::string joinPath(const std::string& base, const std::string& leaf) {
  if (base.empty()) return leaf;
  if (base.back() == '/') return base + leaf;
  return base + '/' + leaf;
}

bool samePath(const std::string& a, const std::string& b) { return a == b; }

std::string getEnvString(const char* name) { return platform::envValue(name); }

// The error_code overload reports failures through ec; the catch turns anything else that is still
// thrown into false, so noexcept never terminates.
bool IsDirectory::operator()(const std::string& path) const noexcept {
  try {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec) && !ec;
  } catch (...) {
    return false;
  }
}

}  // namespace selvane::source
