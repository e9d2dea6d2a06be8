#pragma once
// The plugin repository: where plugin builds come from and how their files are named, fetched
// and verified. The window owns one; its progress and cancel flag are shared with the transfer
// that runs on a job thread.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace selvane::core {

// True when the name is longer than the plugin suffix and ends in it, ignoring ASCII case.
// The suffix alone is refused.
bool endsWithPluginSuffix(std::string_view name);

class PluginRepo {
 public:
  // Transfer progress (0..1) and cancel flag of the catalogue and install transfers.
  std::atomic<float> progress{0.0f};
  std::atomic<bool> cancel{false};

  // Longest plugin file name accepted.
  static constexpr std::size_t kMaxFileNameLength = 128;

  // The one test for a plugin file name taken from the catalogue or installed.json before it
  // is joined to the plugins folder: no separators, no way out of the folder, the plugin
  // suffix, no device name. Clears name and error first; on success name is a copy of file.
  static bool validateFileName(const std::string& file, std::string& name, std::string& error);

  // GETs a small text body (at most maxBytes). Clears body and error first; on failure the
  // body keeps what arrived before it.
  static bool fetchText(const std::string& url, std::uint64_t maxBytes, std::string& body,
                        std::string& error);

  // Downloads into destination + ".part", checks the SHA-256 digest and only then renames the
  // file into place. On failure no part file is left and the destination is untouched.
  static bool fetchVerifiedFile(const std::string& url, const std::string& expectedSha256,
                                const std::string& destination, std::uint64_t maxBytes,
                                std::string& error, std::atomic<float>* progress,
                                const std::atomic<bool>* cancel);
};

}  // namespace selvane::core
