/*
 * Runs the one-shot update check of the command line. It asks the service once with the running
 * version and prints a summary line. For a newer release it also prints the URL and digest,
 * optionally downloads, and prints the release notes. Every output line starts with "update-check"
 * so a caller can pick them out.
 */
#include "core/update_check_command.h"

#include "app/product.h"

namespace selvane::core {

UpdateCheckCalls defaultUpdateCheckCalls() {
  UpdateCheckCalls calls;
  calls.endpoint = updateEndpoint;
  calls.check = checkForUpdate;
  // Adapts the five-argument download to the three-argument call, so no progress is reported and
  // nothing can cancel it.
  calls.download = [](const UpdateInfo& info, std::string& path, std::string& error) {
    return downloadUpdate(info, path, error, nullptr, nullptr);
  };
  return calls;
}

int runUpdateCheckCommand(bool download, std::FILE* out, const UpdateCheckCalls& calls) {
  UpdateInfo info;
  std::string error;
  const char* running = app::productVersion();
  if (!calls.check(calls.endpoint(), running, std::string(), info, error)) {
    std::fprintf(out, "update-check FAIL %s\n", error.c_str());
    return 1;
  }
  std::fprintf(out, "update-check running=%s latest=%s newer=%d critical=%d\n", running, info.version.c_str(),
               info.newer ? 1 : 0, info.critical ? 1 : 0);
  // An up-to-date answer exits 0 without printing a URL, digest or notes.
  if (!info.newer) return 0;

  std::fprintf(out, "update-check url=%s\n", info.url.c_str());
  std::fprintf(out, "update-check sha256=%s\n", info.sha256.c_str());
  if (download) {
    std::string path;
    // A failed download returns 1 before any release note is printed.
    if (!calls.download(info, path, error)) {
      std::fprintf(out, "update-check DOWNLOAD FAIL %s\n", error.c_str());
      return 1;
    }
    std::fprintf(out, "update-check downloaded and verified: %s\n", path.c_str());
  }
  for (const UpdateNote& note : info.notes) {
    std::fprintf(out, "update-check note %s (%s)%s\n", note.version.c_str(), note.date.c_str(),
                 note.critical ? " CRITICAL" : "");
    for (const std::string& line : note.lines) std::fprintf(out, "    - %s\n", line.c_str());
  }
  return 0;
}

}  // namespace selvane::core
