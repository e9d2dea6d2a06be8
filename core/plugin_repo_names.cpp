/*
 * Decides whether a name taken from the catalogue or installed.json may be joined to the plugins
 * folder. validateFileName applies its checks in a fixed order and reports only the first that
 * fails, quoting the name. endsWithPluginSuffix is the shared suffix test it ends with.
 */
#include <algorithm>
#include <array>

#include "core/digest.h"
#include "core/plugin_repo.h"
#include "platform/plugin_suffix.h"

namespace selvane::core {

namespace {

bool isAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Names the file system of some systems treats as devices; refused everywhere so that a
// catalogue stays usable on every platform it serves.
constexpr std::array<std::string_view, 22> kDeviceNames = {
    "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};

}  // namespace

bool endsWithPluginSuffix(std::string_view name) {
  const std::string_view suffix = platform::kPluginSuffix;
  // The strict greater-than refuses a name that is only the suffix; the comparison ignores ASCII
  // case.
  return name.size() > suffix.size() &&
         equalsIgnoreCase(name.substr(name.size() - suffix.size()), suffix);
}

bool PluginRepo::validateFileName(const std::string& file, std::string& name, std::string& error) {
  name.clear();
  error.clear();
  const std::string quoted = "\"" + file + "\"";
  if (file.empty()) {
    error = "the catalogue entry has an empty file name";
    return false;
  }
  if (file.size() > kMaxFileNameLength) {
    error = "file name is longer than " + std::to_string(kMaxFileNameLength) + " characters";
    return false;
  }
  if (!std::all_of(file.begin(), file.end(),
                   [](char c) { return isAsciiLetterOrDigit(c) || c == '.' || c == '_' || c == '-'; })) {
    error = "file name contains a character outside [A-Za-z0-9._-]: " + quoted;
    return false;
  }
  // A one-character name cannot hold "..", so the search is skipped for it. Embedded runs such as
  // "a..b" are refused as well, not only path steps.
  if (file.size() > 1 && file.find("..") != std::string::npos) {
    error = "file name contains \"..\": " + quoted;
    return false;
  }
  // Together with the character set, this rules out a leading dot or dash, so hidden names and
  // option-like names never pass.
  if (!isAsciiLetterOrDigit(file[0])) {
    error = "file name must start with a letter or a digit: " + quoted;
    return false;
  }
  if (!endsWithPluginSuffix(file)) {
    error = "file name does not end in \"" + std::string(platform::kPluginSuffix) + "\": " + quoted;
    return false;
  }
  // Only the part before the suffix is compared, in lower case. With the suffix added, "COM1" is
  // refused but "com1.x" is not.
  const std::string stem = toLowerAscii(file.substr(0, file.size() - platform::kPluginSuffix.size()));
  if (std::find(kDeviceNames.begin(), kDeviceNames.end(), stem) != kDeviceNames.end()) {
    error = "file name is a reserved device name: " + quoted;
    return false;
  }
  name = file;
  return true;
}

}  // namespace selvane::core
