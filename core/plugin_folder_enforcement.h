#pragma once
// The two steps a reload takes on the plugins folder before it loads anything: give disabled
// plugin files their names back (or delete them when a newer file took the name), then disable
// the installed builds the version policies block, by appending ".disabled" to their names.
#include <string>
#include <vector>

#include "core/plugin_policy.h"

namespace selvane::core {

inline constexpr const char* kDisabledSuffix = ".disabled";

// Every "<plugin file>.disabled" in folder: deleted when "<plugin file>" exists, else renamed
// back. Failures do not stop the others; error holds the last one. True when none failed (also
// when folder is not a directory).
bool cleanupSupersededPlugins(const std::string& folder, std::string& error);

// Disables the files of the blocked entries that are present; an entry whose file name is not a
// valid plugin file name, or whose file is not there, is passed over. False at the first rename
// that fails, with the text that says no plugins were loaded.
bool quarantineOutdatedPlugins(const std::string& folder,
                               const std::vector<QuarantineEntry>& blocked, std::string& error);

}  // namespace selvane::core
