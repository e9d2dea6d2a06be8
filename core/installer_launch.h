#pragma once
// Starting the downloaded installer. It is checked once more right before it runs: it must
// still be our own regular file and still hash to the digest the update service published.
#include <functional>
#include <string>

namespace selvane::core {

// Starts the program at path; false with a reason when it could not be started.
using InstallerLauncher = std::function<bool(const std::string& path, std::string& error)>;

// Starts the file directly (posix_spawn, never a shell) and does not wait for it.
InstallerLauncher systemInstallerLauncher();

// Verifies the file at path against expectedSha256, makes it executable by us alone and hands
// it to the launcher. False with the reason when the file is missing, not ours, altered since
// the download, or the launcher refused it.
bool launchVerifiedInstaller(const std::string& path, const std::string& expectedSha256,
                             const InstallerLauncher& launcher, std::string& error);

}  // namespace selvane::core
