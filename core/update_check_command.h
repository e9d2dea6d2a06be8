#pragma once
// "--update-check [download]": asks the update service once and prints the answer as result
// lines on the given stream; with download, fetches and verifies a newer installer.
#include <cstdio>
#include <functional>
#include <string>

#include "core/update_check.h"

namespace selvane::core {

// The service calls the command makes; the real ones unless a test replaces them.
struct UpdateCheckCalls {
  std::function<std::string()> endpoint;
  std::function<bool(const std::string& endpoint, const std::string& runningVersion, const std::string& channel,
                     UpdateInfo& info, std::string& error)>
      check;
  std::function<bool(const UpdateInfo& info, std::string& path, std::string& error)> download;
};

UpdateCheckCalls defaultUpdateCheckCalls();

// Returns the process exit code: 1 when the check or the download failed, else 0.
int runUpdateCheckCommand(bool download, std::FILE* out, const UpdateCheckCalls& calls = defaultUpdateCheckCalls());

}  // namespace selvane::core
