#pragma once
// Where SoapySDR installations may lie on this machine, and how their driver-module folders are
// made visible to the runtime (through SOAPY_SDR_PLUGIN_PATH).
#include <functional>
#include <string>
#include <vector>

namespace selvane::source {

// One SoapySDR installation found on the machine.
struct VendorRoot {
  std::string label;      // kind of installation ("SOAPY_SDR_ROOT", "radioconda", ...)
  std::string root;       // installation root
  std::string moduleDir;  // its driver-module folder for the runtime's ABI
  std::string dllDir;     // where the libraries the modules depend on live (root/lib)
  bool operator==(const VendorRoot&) const = default;
};

// A place that may hold an installation.
struct RootCandidate {
  std::string label;
  std::string root;
  bool operator==(const RootCandidate&) const = default;
};

// Separator of path lists in the environment.
inline constexpr char kPathListSeparator = ':';

// Candidates in search order; the environment is read only through getEnv ("" when unset).
// Throws std::bad_function_call for an empty getEnv.
std::vector<RootCandidate> vendorRootCandidates(
    const std::function<std::string(const char*)>& getEnv);

// Appends {label, path} when path is not empty.
void addRootCandidate(std::vector<RootCandidate>& list, const std::string& label,
                      const std::string& path);

// Keeps the candidates whose module folder for abiVersion exists (per isDirectory), first one
// winning when two share a module folder.
std::vector<VendorRoot> probeVendorRoots(const std::vector<RootCandidate>& candidates,
                                         const std::string& abiVersion,
                                         const std::function<bool(const std::string&)>& isDirectory);

// New value of a module path list that must name every root's module folder, or "" when it
// already does. The existing text is kept byte for byte.
std::string mergePathList(const std::string& existing, const std::vector<VendorRoot>& roots,
                          char separator);

// leaf when base is empty; else base + '/' + leaf (no extra '/' when base ends in one).
std::string joinPath(const std::string& base, const std::string& leaf);

// Path equality as the discovery uses it: exact bytes (file names are case-sensitive here and
// a backslash is an ordinary character). No other normalisation.
bool samePath(const std::string& a, const std::string& b);

// The environment variable's value, "" when unset.
std::string getEnvString(const char* name);

// The default folder test: true when the path names an existing directory (links followed);
// any error (missing path, no access) is false, never an exception.
struct IsDirectory {
  bool operator()(const std::string& path) const noexcept;
};
inline constexpr IsDirectory isDirectoryPredicate{};

}  // namespace selvane::source
