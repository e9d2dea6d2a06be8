/*
 * Reads, checks and atomically writes the program's JSON settings files, and remembers during the
 * run which paths failed to load so that a later save keeps their old bytes first.
 * openSettingsDocument runs readSettingsJson and then the object-root and schemaVersion checks. It
 * records success or failure in a mutex-guarded set keyed by the absolute, lexically normalised
 * path. writeSettingsFile creates the parent folder, removes temporary files left by ended
 * processes, writes its own per-process temporary file, calls protectRefusedFile, and only then
 * renames the temporary over the target. So the old bytes are copied after the new text is
 * complete but before the old file can be replaced.
 */
#include "app/settings_file.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/file_io.h"
#include "platform/folders.h"

namespace selvane::app {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Paths (absolute, normalised) whose file a load refused during this run.
std::mutex g_failedMutex;
// A function-local static, built on first use; every caller must hold g_failedMutex while touching
// it.
std::set<std::string>& failedLoads() {
  static std::set<std::string> paths;
  return paths;
}

// Different spellings of one file share a key: run from /home/u, "cfg/./x.json" becomes
// "/home/u/cfg/x.json". When absolute() fails, the raw text is the key, which matches only that
// exact spelling.
std::string registryKey(const std::string& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(fs::path(path), ec);
  if (ec) return path;
  return abs.lexically_normal().string();
}

bool loadFailedEarlier(const std::string& key) {
  std::lock_guard<std::mutex> lock(g_failedMutex);
  return failedLoads().count(key) != 0;
}

void forgetFailedLoad(const std::string& key) {
  std::lock_guard<std::mutex> lock(g_failedMutex);
  failedLoads().erase(key);
}

// Before the first save over a file that failed to load, its bytes are kept under
// path + ".bak-N" with the first N whose name is free. False only when a copy was needed and
// could not be made; the save must then not go ahead.
bool protectRefusedFile(const std::string& path, const char* component, unsigned mode,
                        std::string& error) {
  const std::string key = registryKey(path);
  if (!loadFailedEarlier(key)) return true;
  std::error_code ec;
  fs::file_status st = fs::symlink_status(path, ec);
  // When the status cannot be read, the file is treated as gone too, and its mark is dropped.
  if (ec || st.type() == fs::file_type::not_found) {
    forgetFailedLoad(key);  // nothing left to lose
    return true;
  }
  // symlink_status does not follow links, so a link or any other non-regular entry is saved over
  // without a copy and stays marked.
  if (st.type() != fs::file_type::regular) return true;  // a save cannot replace its contents
  std::string sysError;
  // Takes the first free suffix: with x.json.bak-1 and x.json.bak-2 present, the copy becomes
  // x.json.bak-3. A taken name moves on, and any other failure stops the save.
  for (int n = 1; n <= 10000; ++n) {
    const std::string copy = path + ".bak-" + std::to_string(n);
    switch (platform::keepCopy(path, copy, mode, sysError)) {
      case platform::KeepResult::kept:
        // Dropping the mark after one copy keeps later saves in the same run from making more
        // backups.
        forgetFailedLoad(key);
        std::fprintf(stderr,
                     "selvane: %s: \"%s\" could not be loaded; its contents were kept as \"%s\" "
                     "before saving over it\n",
                     component, path.c_str(), copy.c_str());
        return true;
      case platform::KeepResult::nameTaken:
        continue;
      case platform::KeepResult::failed:
        error = std::string(component) + ": cannot keep a copy of \"" + path +
                "\", which could not be loaded: " + sysError;
        return false;
    }
  }
  error = std::string(component) + ": cannot keep a copy of \"" + path +
          "\", which could not be loaded: no free name for the copy";
  return false;
}

// Process id encoded in a temporary name of target (target + "." + id + ".tmp", the id in
// decimal without leading zeros as settingsTempPath writes it); 0 for any other name.
long tempNameProcessId(const std::string& name, const std::string& target) {
  static const std::string suffix = ".tmp";
  // Requires at least one character between target + "." and ".tmp", so digits is never empty.
  if (name.size() <= target.size() + 1 + suffix.size()) return 0;
  if (name.compare(0, target.size(), target) != 0 || name[target.size()] != '.') return 0;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return 0;
  const std::string digits =
      name.substr(target.size() + 1, name.size() - target.size() - 1 - suffix.size());
  // For target "config.json", "config.json.4213.tmp" gives 4213, while "config.json.04213.tmp" or
  // a name with eleven digits gives 0.
  if (digits.size() > 10 || digits[0] == '0') return 0;
  long pid = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return 0;
    pid = pid * 10 + (ch - '0');
  }
  return pid;
}

// A save that was killed between writing its temporary file and the rename leaves that file
// behind for good. Those of processes that have ended are removed; other names, links and
// the files of running processes are never touched.
void removeLeftoverTempFiles(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string target = slash == std::string::npos ? path : path.substr(slash + 1);
  if (target.empty()) return;
  // With no slash the folder is the current one; for "/x.json" parentFolder returns "", which
  // becomes the root.
  std::string folder = slash == std::string::npos ? "." : parentFolder(path);
  if (folder.empty()) folder = "/";
  const long self = platform::processId();
  std::error_code ec;
  fs::directory_iterator it{fs::path(folder), ec};
  // An error opening or stepping through the folder only ends the scan; the save goes on.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const long pid = tempNameProcessId(name, target);
    // Skips foreign names (pid 0), this process's own name (its temporary is about to be written)
    // and names of processes still alive.
    if (pid == 0 || pid == self || platform::processExists(pid)) continue;
    platform::removeRegularFileQuietly(it->path().string());
  }
}

}  // namespace

SettingsRead readSettingsJson(const std::string& path, json& root) {
  // Cleared first, so every result other than loaded leaves root null.
  root = json();
  // The kind is checked before any read, so an "other" entry such as a FIFO is reported as
  // cannotOpen without being opened.
  switch (platform::pathKind(path)) {
    case platform::PathKind::missing:
      return SettingsRead::missing;
    case platform::PathKind::directory:
      return SettingsRead::directory;
    case platform::PathKind::other:
      return SettingsRead::cannotOpen;
    case platform::PathKind::regular:
      break;
  }
  std::string text, sysError;
  switch (platform::readRegularFile(path, text, sysError)) {
    case platform::ReadResult::ok:
      break;
    // The read can still find a directory when the path changed after pathKind looked.
    case platform::ReadResult::directory:
      return SettingsRead::directory;
    default:
      return SettingsRead::cannotOpen;
  }
  // With exceptions off, bad text yields a discarded value rather than a throw.
  root = json::parse(text, nullptr, false);
  if (root.is_discarded()) {
    root = json();
    return SettingsRead::notJson;
  }
  return SettingsRead::loaded;
}

bool schemaVersionAccepted(const json& root) {
  auto it = root.find("schemaVersion");
  if (it == root.end()) return true;
  // A real number such as 1.0 or a string "1" falls through to false; only integer types are
  // compared.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>() == 1;
  if (it->is_number_integer()) return it->get<std::int64_t>() == 1;
  return false;
}

std::string serialiseSettings(const json& root) {
  std::string text = root.dump(4, ' ', false, json::error_handler_t::replace);
  text.push_back('\n');
  return text;
}

std::string parentFolder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // "a/b//c.json" gives "a/b"; both "c.json" and "/c.json" give "", which callers treat as no
  // folder to create.
  if (slash == std::string::npos) return std::string();
  std::string folder = path.substr(0, slash);
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string settingsTempPath(const std::string& path) {
  // The process id keeps two processes saving the same file from sharing a temporary;
  // tempNameProcessId parses this exact form back.
  return path + "." + std::to_string(platform::processId()) + ".tmp";
}

bool writeSettingsFile(const std::string& path, const std::string& text, const char* component,
                       unsigned mode, std::string& error) {
  error.clear();
  const std::string prefix = std::string(component) + ": ";
  const std::string folder = parentFolder(path);
  if (!folder.empty()) {
    const std::string failure = prefix + "cannot create directory \"" + folder + "\": ";
    std::error_code ec;
    fs::create_directories(fs::path(folder), ec);
    if (ec) {
      std::error_code ec2;
      // Tells a blocking non-directory apart from other errors for a clearer message.
      bool blocked = fs::exists(fs::path(folder), ec2) && !fs::is_directory(fs::path(folder), ec2);
      error = failure + (blocked ? std::string("path exists and is not a directory") : ec.message());
      return false;
    }
    // Checks again that the folder is a directory before anything is written into it.
    fs::file_status st = fs::status(fs::path(folder), ec);
    if (ec) {
      error = failure + ec.message();
      return false;
    }
    if (!fs::is_directory(st)) {
      error = failure + "path exists and is not a directory";
      return false;
    }
  }

  removeLeftoverTempFiles(path);
  const std::string tmp = settingsTempPath(path);
  std::string sysError;
  switch (platform::writeNewFile(tmp, text, mode, sysError)) {
    case platform::WriteResult::ok:
      break;
    case platform::WriteResult::createFailed:
      error = prefix + "cannot create temp file \"" + tmp + "\"";
      return false;
    case platform::WriteResult::writeFailed:
      error = prefix + "write to temp file \"" + tmp + "\" failed";
      return false;
  }

  // Runs only after the temporary is complete; if no copy can be kept, the temporary goes and the
  // old file stays untouched.
  if (!protectRefusedFile(path, component, mode, error)) {
    platform::removeFileQuietly(tmp);
    return false;
  }

  // On failure the temporary is removed, so no stray file stays beside the target.
  if (!platform::replaceFile(tmp, path, sysError)) {
    platform::removeFileQuietly(tmp);
    error = prefix + "atomic replace of \"" + path + "\" failed: " + sysError;
    return false;
  }
  return true;
}

void noteSettingsLoadFailed(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_failedMutex);
  failedLoads().insert(registryKey(path));
}

void noteSettingsLoadSucceeded(const std::string& path) { forgetFailedLoad(registryKey(path)); }

std::string quotedPath(const std::string& path) { return "\"" + path + "\""; }

SettingsRead openSettingsDocument(const std::string& path, const char* component, bool directoryText,
                                  nlohmann::json& root, std::string& error) {
  const std::string prefix = std::string(component) + ": ";
  SettingsRead read = readSettingsJson(path, root);
  switch (read) {
    case SettingsRead::missing:
      // A missing file counts as a success: there is nothing to protect, and any earlier mark is
      // cleared.
      noteSettingsLoadSucceeded(path);
      return SettingsRead::missing;
    case SettingsRead::directory:
      // Without directoryText a folder reads as the ordinary cannot-open failure.
      error = directoryText ? prefix + quotedPath(path) + " is a directory, not a file"
                            : prefix + "cannot open " + quotedPath(path) + " for reading";
      break;
    case SettingsRead::cannotOpen:
      error = prefix + "cannot open " + quotedPath(path) + " for reading";
      break;
    case SettingsRead::notJson:
      error = prefix + quotedPath(path) + " is not valid JSON";
      break;
    case SettingsRead::loaded:
      if (!root.is_object()) {
        error = prefix + "root of " + quotedPath(path) + " is not a JSON object";
      } else if (!schemaVersionAccepted(root)) {
        error = prefix + quotedPath(path) + " has an unsupported schemaVersion (expected 1)";
      } else {
        return SettingsRead::loaded;
      }
      break;
  }
  // Every failure ends here and returns cannotOpen whatever the cause; the exact reason is only in
  // error.
  noteSettingsLoadFailed(path);
  return SettingsRead::cannotOpen;
}

}  // namespace selvane::app
