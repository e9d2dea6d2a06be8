// Putting catalogue builds into the plugins folder, recording them, and deleting plugin files.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/digest.h"
#include "core/https_get.h"
#include "core/plugin_repo.h"
#include "platform/folders.h"

namespace selvane::core {

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The entry's build for this system and its checked file name; null with the reason when it
// has none or names no valid plugin file.
const PluginBuild* buildToInstall(const PluginCatalogEntry& entry, std::string& file, std::string& error) {
  const PluginBuild* build = findPlatformBuild(entry);
  if (!build) {
    error = quoted(entry.name) + " has no build for " + buildOs() + "/" + buildArch();
    return nullptr;
  }
  std::string fileError;
  if (!PluginRepo::validateFileName(build->file, file, fileError)) {
    error = quoted(entry.name) + ": " + fileError;
    return nullptr;
  }
  return build;
}

// Deletes a regular file that the caller has checked. An error that the system reports is its
// message; a delete that removed nothing without an error means something holds the file.
bool deleteCheckedFile(const std::string& path, std::string& error) {
  std::error_code ec;
  if (fs::remove(path, ec)) return true;
  error = "cannot delete " + quoted(path) + ": " + (ec ? ec.message() : "the file is probably in use");
  return false;
}

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Runs every check that needs no network first (ABI, build for this system, digest format, https
// URL, folder), then streams the download into a temporary file while hashing it, compares the
// digest, and only then renames the file into place. path stays empty on every failure, and
// progress reaches 1 only on success.
bool PluginRepo::install(const PluginCatalogEntry& entry, const std::string& folder, std::string& path,
                         std::string& error) {
  path.clear();
  error.clear();
  progress.store(0.0f);
  const std::string name = quoted(entry.name);
  // The match must be exact, so a newer ABI is refused just like an older one: an entry built for
  // 3 on a host built for 4 stops here before anything is fetched.
  if (entry.abiVersion != kHostPluginAbiVersion) {
    error = name + " is built for plugin ABI " + std::to_string(entry.abiVersion) +
            "; this build of selvane requires exactly " + std::to_string(kHostPluginAbiVersion);
    return false;
  }
  std::string file;
  const PluginBuild* build = buildToInstall(entry, file, error);
  if (!build) return false;
  // A malformed expected digest is caught before the download, so it never costs a transfer that
  // could not be verified.
  if (!isSha256Hex(build->sha256)) {
    error = name + ": sha256 must be 64 hexadecimal digits";
    return false;
  }
  if (!isHttpsUrl(build->url)) {
    error = name + ": refusing a non-https download URL: " + quoted(build->url);
    return false;
  }
  // Errors from create_directories are ignored on purpose; the is_directory test that follows
  // decides, and it also passes for a folder that already existed.
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  if (!fs::is_directory(folder, ignored)) {
    error = "cannot create the plugins directory " + quoted(folder);
    return false;
  }

  const std::string target = (fs::path(folder) / file).string();
  // The process id keeps two running copies from sharing a temporary file. For a target of "a.so"
  // in process 1234 the name is "a.so.1234.part". A leftover from an earlier run of the same id is
  // removed first, or the exclusive create below would fail.
  const std::string temp = target + "." + std::to_string(platform::processId()) + ".part";
  fs::remove(temp, ignored);
  // Lowercased here so the same text is compared by sameDigest and shown in the mismatch message.
  const std::string expected = toLowerAscii(build->sha256);

  Sha256Context hash;
  if (!hash.init(error)) return false;
  // Created afresh ("x"): nothing left in the way, a planted link included, is written through.
  std::FILE* out = std::fopen(temp.c_str(), "wbx");
  if (!out) {
    error = "cannot create the temporary file " + quoted(temp);
    return false;
  }
  std::string hashError;
  // Each chunk is hashed and written as it arrives, so the whole build is never held in memory. A
  // false return reports a hash or write failure to httpsGet; hashError keeps the hash's reason
  // apart from error.
  const DownloadSink sink = [&](const std::uint8_t* data, std::uint64_t count) {
    if (!hash.update(data, count, hashError)) return false;
    return std::fwrite(data, 1, static_cast<std::size_t>(count), out) == count && !std::ferror(out);
  };
  bool ok = httpsGet(build->url, kPluginBuildMaxBytes, sink, &progress, &cancel, error);
  // The file is flushed and closed whatever the download's outcome, so the handle is always
  // released. A write error that only shows at flush or close fails an otherwise good download,
  // while an earlier download error keeps its own message.
  const bool flushed = std::fflush(out) == 0 && !std::ferror(out);
  const bool closed = std::fclose(out) == 0;
  if (ok && (!flushed || !closed)) {
    error = "writing " + quoted(temp) + " failed";
    ok = false;
  }
  std::string actual;
  // finish only runs after a complete, written download; any failure so far removes the partial
  // file.
  if (ok && !hash.finish(actual, error)) ok = false;
  if (!ok) {
    fs::remove(temp, ignored);
    return false;
  }
  // A mismatch deletes the temporary file, so a build that fails verification never reaches the
  // target name.
  if (!sameDigest(expected, actual)) {
    fs::remove(temp, ignored);
    error = name + " failed its integrity check and was discarded (expected " + expected + ", got " +
            actual + ")";
    return false;
  }
  // rename(2) swaps the directory entry in one step: a library that is loaded keeps its old
  // file, and a failed rename leaves the old file where it was.
  std::error_code moved;
  fs::rename(temp, target, moved);
  if (moved) {
    fs::remove(temp, ignored);
    error = "cannot move the verified plugin into place at " + quoted(target) + ": " + moved.message();
    return false;
  }
  // Reached only after the rename, so a watcher seeing 1 can rely on the file being at target.
  progress.store(1.0f);
  path = target;
  return true;
}

// Writes the manifest record for entry.id from the same validated build that install used, then
// refreshes the policies for that entry and saves the manifest.
bool PluginRepo::recordInstall(const std::string& folder, const PluginCatalogEntry& entry,
                               std::string& error) {
  error.clear();
  if (entry.id.empty()) {
    error = "cannot record an install for a catalogue entry with no id";
    return false;
  }
  std::string file;
  const PluginBuild* build = buildToInstall(entry, file, error);
  if (!build) return false;
  // loadManifest also lists and hashes the folder's files; only the records and policies are
  // written back.
  PluginManifest manifest;
  // A manifest that is there but unreadable still holds records: saving over it would lose them.
  if (!loadManifest(folder, manifest, error)) return false;

  ManifestRecord record;
  record.id = entry.id;
  record.name = entry.name;
  record.version = entry.version;
  record.file = file;
  record.sha256 = toLowerAscii(build->sha256);
  record.abiVersion = entry.abiVersion;
  record.installedAt = nowSeconds();
  // Records are keyed by id: a reinstall overwrites the old record in its place instead of adding
  // a second one that readRecords would drop as a repeat.
  auto same = std::find_if(manifest.records.begin(), manifest.records.end(),
                           [&](const ManifestRecord& r) { return r.id == entry.id; });
  if (same != manifest.records.end()) {
    *same = record;
  } else {
    manifest.records.push_back(record);
  }
  updatePolicies(manifest.policies, {entry});
  return saveManifest(folder, manifest.records, manifest.policies, error);
}

// Installs, then records. When recording fails the new file is already in place, so the error says
// so; a rerun repeats both steps, and recordInstall replaces the record by id.
bool PluginRepo::applyUpdate(const PluginUpdate& update, const std::string& folder, std::string& path,
                             std::string& error) {
  path.clear();
  error.clear();
  if (!update.entry) {
    error = "update plan for " + quoted(update.id) + " has no catalogue entry";
    return false;
  }
  if (!install(*update.entry, folder, path, error)) return false;
  std::string recordError;
  if (recordInstall(folder, *update.entry, recordError)) return true;
  error = quoted(update.entry->name) + " was updated to " + update.catalogueVersion +
          ", but its record could not be written: " + recordError +
          ". Running the update again will repair it.";
  return false;
}

// validateFileName yields the name actually joined to folder. is_regular_file follows links, so a
// link to a regular file passes and fs::remove deletes the link itself.
bool PluginRepo::remove(const std::string& folder, const std::string& file, std::string& error) {
  error.clear();
  std::string name;
  if (!validateFileName(file, name, error)) return false;
  const std::string path = (fs::path(folder) / name).string();
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    error = quoted(path) + " is not an installed plugin file";
    return false;
  }
  return deleteCheckedFile(path, error);
}

bool PluginRepo::deleteDisabled(const std::string& folder, const std::string& file,
                                const std::string& suffix, std::string& error) {
  error.clear();
  std::string name;
  if (!validateFileName(file, name, error)) return false;
  // The suffix must start with '.', be at most 16 characters, use only letters, digits and dots,
  // and hold no "..": ".disabled" passes, while "./x" fails on '/' and "..x" fails on "..". Since
  // name is validated too, name + suffix can hold no path separator.
  if (suffix.empty() || suffix[0] != '.' || suffix.size() > 16) {
    error = "quarantine suffix must be a short extension beginning with '.'";
    return false;
  }
  const bool allowed = std::all_of(suffix.begin(), suffix.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
  });
  if (!allowed) {
    error = "quarantine suffix contains a character outside [A-Za-z0-9.]";
    return false;
  }
  if (suffix.size() > 1 && suffix.find("..") != std::string::npos) {
    error = "quarantine suffix contains \"..\"";
    return false;
  }
  // For name "a.so" and suffix ".off" this deletes "a.so.off" in folder.
  const std::string path = (fs::path(folder) / (name + suffix)).string();
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    error = quoted(path) + " is not a disabled plugin file";
    return false;
  }
  return deleteCheckedFile(path, error);
}

}  // namespace selvane::core
