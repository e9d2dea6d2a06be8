#pragma once
// Where the program keeps and finds its files on this operating system.
#include <string>

namespace selvane::platform {

// Value of an environment variable; empty when unset.
std::string envValue(const char* name);

// Per-user settings root: APPDATA when set and not empty, else XDG_CONFIG_HOME, else
// $HOME/.config, else ".". The product folder ("orbalt") is added by the callers.
std::string appDataFolder();

// Per-user data root: LOCALAPPDATA when set and not empty, else XDG_DATA_HOME, else
// $HOME/.local/share; empty when none of them is known.
std::string localAppDataFolder();

// Temporary folder: TEMP, else TMPDIR, else /tmp.
std::string tempFolder();

// Creates (0700) or checks a private folder for files that will be run later: it must be a
// real directory (not a link) owned by us with no group or other access. False with a reason.
bool ensurePrivateFolder(const std::string& path, std::string& error);

// Full path of the running executable and its folder; empty when unknown.
std::string executablePath();
std::string executableFolder();

// Operating-system description: "sysname release machine".
std::string osVersion();

// Process id of this process.
long processId();

// False only when no process with this id exists (a process of another user still counts).
bool processExists(long pid);

}  // namespace selvane::platform
