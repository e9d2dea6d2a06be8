/*
 * Carries out the two folder steps of a reload with std::filesystem, reporting failures through
 * error codes instead of exceptions. cleanupSupersededPlugins first collects the stem of every
 * regular file ending in kDisabledSuffix whose stem is a valid plugin file name, and only after
 * the listing deletes or renames, so the directory is not changed while it is iterated.
 * quarantineOutdatedPlugins renames each blocked, present file to its disabled name and gives up
 * at the first rename that fails.
 */
#include "core/plugin_folder_enforcement.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/plugin_repo.h"

namespace selvane::core {

namespace fs = std::filesystem;

namespace {

bool endsWith(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  // The name must be strictly longer than the suffix, so a file named exactly ".disabled" yields
  // no empty stem.
  return s.size() > n && s.compare(s.size() - n, n, suffix) == 0;
}

// The system's text for a failed file operation.
std::string systemText(const std::error_code& ec) { return ec.message(); }

}  // namespace

bool cleanupSupersededPlugins(const std::string& folder, std::string& error) {
  error.clear();
  std::error_code ec;
  // A missing folder counts as success.
  if (!fs::is_directory(folder, ec)) return true;
  std::vector<std::string> stems;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return true;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code statusError;
    if (!it->is_regular_file(statusError) || statusError) continue;
    std::string name = it->path().filename().string();
    if (!endsWith(name, kDisabledSuffix)) continue;
    std::string stem = name.substr(0, name.size() - std::strlen(kDisabledSuffix));
    std::string checked, why;
    if (PluginRepo::validateFileName(stem, checked, why)) stems.push_back(stem);
  }
  for (const std::string& stem : stems) {
    fs::path plain = fs::path(folder) / stem;
    fs::path disabled = fs::path(folder) / (stem + kDisabledSuffix);
    std::error_code opError;
    // symlink_status makes even a dangling link at the plain name count as present, so the
    // disabled copy is deleted rather than renamed over it.
    if (fs::exists(fs::symlink_status(plain, opError))) {
      if (!fs::remove(disabled, opError) || opError)
        error = "cannot delete the superseded \"" + disabled.string() + "\": " + systemText(opError);
    } else {
      fs::rename(disabled, plain, opError);
      if (opError) error = "cannot re-enable \"" + plain.string() + "\": " + systemText(opError);
    }
  }
  // Only the last failure's text survives.
  return error.empty();
}

bool quarantineOutdatedPlugins(const std::string& folder,
                               const std::vector<QuarantineEntry>& blocked, std::string& error) {
  error.clear();
  for (const QuarantineEntry& entry : blocked) {
    const std::string& file = entry.record.file;
    std::string checked, why;
    if (!PluginRepo::validateFileName(file, checked, why)) continue;
    fs::path plain = fs::path(folder) / file;
    std::error_code ec;
    // Only a regular file at that name is disabled; a link or a missing file is passed over.
    if (!fs::is_regular_file(fs::symlink_status(plain, ec))) continue;
    fs::path disabled = fs::path(folder) / (file + kDisabledSuffix);
    // An older disabled copy is removed first, ignoring any error, so the rename can take its
    // name.
    fs::remove(disabled, ec);
    ec.clear();
    fs::rename(plain, disabled, ec);
    if (ec) {
      error = "\"" + file + "\" is out of date but could not be disabled (" + systemText(ec) +
              "), so NO plugins were loaded this time.";
      return false;
    }
  }
  return true;
}

}  // namespace selvane::core
