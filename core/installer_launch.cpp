/*
 * Re-checks a downloaded installer just before it runs: it must be the caller's own regular file,
 * hash to the expected SHA-256, and become owner-executable. Only then is it handed to the
 * launcher.
 */
#include "core/installer_launch.h"

#include "core/digest.h"
#include "platform/process_launch.h"

namespace selvane::core {

InstallerLauncher systemInstallerLauncher() {
  return [](const std::string& path, std::string& error) {
    long pid = -1;
    return platform::launchProgram(path, pid, error);
  };
}

bool launchVerifiedInstaller(const std::string& path, const std::string& expectedSha256,
                             const InstallerLauncher& launcher, std::string& error) {
  error.clear();
  if (path.empty() || !platform::isOwnRegularFile(path)) {
    error = "the installer \"" + path + "\" is missing";
    return false;
  }
  std::string digest;
  if (!sha256OfFile(path, digest, error)) return false;
  // An expected digest that is not valid hex fails with the same "changed" message.
  if (!isSha256Hex(expectedSha256) || !sameDigest(expectedSha256, digest)) {
    error = "the installer \"" + path + "\" changed after it was verified";
    return false;
  }
  if (!platform::makeOwnerExecutable(path, error)) {
    error = "cannot make the installer executable: " + error;
    return false;
  }
  // An empty launcher gives false with error left empty.
  return launcher && launcher(path, error);
}

}  // namespace selvane::core
