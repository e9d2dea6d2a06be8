#pragma once
// Starting another program that runs on by itself (the downloaded installer): the file is
// executed directly, never through a shell, with no arguments and this process's environment.
#include <string>

namespace selvane::platform {

// Starts the executable at path. True when it was started (its process id in pid); false with
// a reason when the system refused (missing file, not executable, ...). The caller does not
// wait for it.
bool launchProgram(const std::string& path, long& pid, std::string& error);

// Makes a file executable by its owner alone (0700). False with a reason.
bool makeOwnerExecutable(const std::string& path, std::string& error);

// True when path names a regular file itself (not a link), owned by this user.
bool isOwnRegularFile(const std::string& path);

}  // namespace selvane::platform
