/*
 * Reads, checks and writes the installed.json manifest of the plugins folder. readManifest rejects
 * the whole text only for structural faults (bad JSON, wrong root, wrong schemaVersion, non-array
 * lists); a bad single record or policy is skipped with a note. loadManifest reads the file, then
 * matches each record against the folder's plugin files, marking missing or changed files and
 * listing files no record claims. saveManifest serialises through manifestToJson and puts the
 * result in place via a temporary file. Human-readable findings go to notes, and error holds only
 * the reason for a false return.
 */
#include "core/plugin_manifest.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/digest.h"
#include "core/plugin_repo.h"
#include "platform/file_io.h"
#include "platform/folders.h"

namespace selvane::core {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Appended to notes whenever the manifest cannot be used, because loadManifest then clears every
// record and policy.
constexpr const char* kUnmanagedNote = "; treating every installed plugin as unmanaged";

// A non-empty string member, or false.
bool nonEmptyString(const json& object, const char* name, std::string& out) {
  // A member that is present but empty is still copied into out before false is returned.
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return !out.empty();
}

std::string stringOrEmpty(const json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A non-negative integer that fits 32 bits; 0 for anything else.
std::uint32_t abiOrZero(const json& object) {
  auto it = object.find("abiVersion");
  if (it == object.end()) return 0;
  if (it->is_number_unsigned()) {
    const std::uint64_t v = it->get<std::uint64_t>();
    return v <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(v) : 0;
  }
  if (it->is_number_integer()) {
    const std::int64_t v = it->get<std::int64_t>();
    return v >= 0 && v <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(v) : 0;
  }
  return 0;
}

// A JSON integer of either sign; an unsigned value beyond the signed range saturates.
std::int64_t timeOrZero(const json& object) {
  auto it = object.find("installedAt");
  if (it == object.end()) return 0;
  if (it->is_number_unsigned()) {
    const std::uint64_t v = it->get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

// Accepts 1 stored as either integer kind; a float 1.0 is not an integer in nlohmann and is
// refused.
bool schemaIsOne(const json& value) {
  return (value.is_number_unsigned() && value.get<std::uint64_t>() == 1) ||
         (value.is_number_integer() && value.get<std::int64_t>() == 1);
}

// The label counts every array item, skipped ones included, so "manifest record 3" is the fourth
// element. The duplicate test runs after validation, so an invalid first record does not block a
// later valid one with the same id; among valid ones the first wins.
void readRecords(const json& plugins, std::vector<ManifestRecord>& records,
                 std::vector<std::string>& notes) {
  std::size_t k = 0;
  for (const json& item : plugins) {
    const std::string label = "manifest record " + std::to_string(k++);
    if (!item.is_object()) {
      notes.push_back(label + " is not an object; ignored");
      continue;
    }
    ManifestRecord record;
    if (!nonEmptyString(item, "id", record.id) || !nonEmptyString(item, "version", record.version) ||
        !nonEmptyString(item, "file", record.file)) {
      notes.push_back(label + " has no usable id/version/file; ignored");
      continue;
    }
    record.name = stringOrEmpty(item, "name");
    std::string validName, fileError;
    if (!PluginRepo::validateFileName(record.file, validName, fileError)) {
      notes.push_back(label + " (\"" + record.id + "\") names an unusable file: " + fileError +
                      "; ignored");
      continue;
    }
    record.sha256 = stringOrEmpty(item, "sha256");
    // An empty sha256 is allowed and makes loadManifest check only that the file is present; a
    // malformed one is cleared, but the record is kept.
    if (!record.sha256.empty() && !isSha256Hex(record.sha256)) {
      notes.push_back(label + " (\"" + record.id + "\") has a malformed sha256; discarded");
      record.sha256.clear();
    }
    record.sha256 = toLowerAscii(record.sha256);
    record.abiVersion = abiOrZero(item);
    record.installedAt = timeOrZero(item);
    const bool repeated = std::any_of(records.begin(), records.end(),
                                      [&](const ManifestRecord& r) { return r.id == record.id; });
    if (repeated) {
      notes.push_back(label + " repeats id \"" + record.id + "\"; the later record is ignored");
      continue;
    }
    records.push_back(std::move(record));
  }
}

// known marks a policy read from the file or set elsewhere; manifestToJson writes only known
// policies. As with records, the first policy for an id wins.
void readPolicies(const json& list, std::vector<ManifestPolicy>& policies,
                  std::vector<std::string>& notes) {
  std::size_t k = 0;
  for (const json& item : list) {
    const std::string label = "manifest policy " + std::to_string(k++);
    if (!item.is_object()) {
      notes.push_back(label + " is not an object; ignored");
      continue;
    }
    ManifestPolicy policy;
    if (!nonEmptyString(item, "id", policy.id)) {
      notes.push_back(label + " has no id; ignored");
      continue;
    }
    policy.known = true;
    policy.minSupportedVersion = stringOrEmpty(item, "minSupportedVersion");
    policy.catalogueVersion = stringOrEmpty(item, "catalogueVersion");
    policy.abiVersion = abiOrZero(item);
    const bool repeated = std::any_of(policies.begin(), policies.end(),
                                      [&](const ManifestPolicy& p) { return p.id == policy.id; });
    if (repeated) {
      notes.push_back(label + " repeats id \"" + policy.id + "\"; the later policy is ignored");
      continue;
    }
    policies.push_back(std::move(policy));
  }
}

// Names of the plugin files in the folder (regular files, links followed), sorted so that the
// result does not depend on the file system's order. Empty when the folder is missing.
std::vector<std::string> listPluginFiles(const std::string& folder) {
  // A failing directory iterator ends the listing silently, and an entry whose type cannot be read
  // is skipped. std::sort compares bytes, so "B.so" comes before "a.so".
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code kindError;
    if (!it->is_regular_file(kindError)) continue;
    std::string name = it->path().filename().string();
    if (endsWithPluginSuffix(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The listed name a record's file refers to: the exact name, else the one name equal to it
// ignoring ASCII case (names are case-sensitive here, so two such names leave it ambiguous).
std::ptrdiff_t matchListedFile(const std::vector<std::string>& names, const std::string& file) {
  // With names {"Foo.so"} and file "foo.so" the result is 0. With {"A.so", "a.so"} and file "a.SO"
  // both match ignoring case, so the result is -1 and the record counts as missing.
  auto exact = std::find(names.begin(), names.end(), file);
  if (exact != names.end()) return exact - names.begin();
  std::ptrdiff_t found = -1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!equalsIgnoreCase(names[i], file)) continue;
    if (found >= 0) return -1;
    found = static_cast<std::ptrdiff_t>(i);
  }
  return found;
}

}  // namespace

// Fields a record gains while loading, such as fileMissing, are not written. Invalid UTF-8 in a
// name is replaced instead of throwing, non-ASCII text is written as is, and the output ends in a
// newline.
std::string manifestToJson(const std::vector<ManifestRecord>& records,
                           const std::vector<ManifestPolicy>& policies) {
  json plugins = json::array();
  for (const ManifestRecord& r : records) {
    plugins.push_back(json{{"abiVersion", r.abiVersion},
                           {"file", r.file},
                           {"id", r.id},
                           {"installedAt", r.installedAt},
                           {"name", r.name},
                           {"sha256", r.sha256},
                           {"version", r.version}});
  }
  json policyList = json::array();
  for (const ManifestPolicy& p : policies) {
    if (!p.known) continue;
    policyList.push_back(json{{"abiVersion", p.abiVersion},
                              {"catalogueVersion", p.catalogueVersion},
                              {"id", p.id},
                              {"minSupportedVersion", p.minSupportedVersion}});
  }
  const json root{{"plugins", std::move(plugins)}, {"policies", std::move(policyList)},
                  {"schemaVersion", 1}};
  std::string text = root.dump(4, ' ', false, json::error_handler_t::replace);
  text.push_back('\n');
  return text;
}

std::string PluginRepo::manifestPath(const std::string& folder) {
  return (fs::path(folder) / "installed.json").string();
}

// The parse is told not to throw, so bad JSON gives a discarded value. A missing schemaVersion is
// taken as 1, and a missing or null list reads as empty. A non-array "policies" also clears the
// records already read, so a false return never leaves half a manifest; notes already added are
// kept.
bool PluginRepo::readManifest(const std::string& text, std::vector<ManifestRecord>& records,
                              std::vector<ManifestPolicy>& policies, std::vector<std::string>& notes,
                              std::string& error) {
  records.clear();
  policies.clear();
  error.clear();
  const json root = json::parse(text, nullptr, false, false);
  if (root.is_discarded()) {
    error = "plugin manifest: not valid JSON";
    return false;
  }
  if (!root.is_object()) {
    error = "plugin manifest: the root is not a JSON object";
    return false;
  }
  auto schema = root.find("schemaVersion");
  if (schema != root.end() && !schemaIsOne(*schema)) {
    error = "plugin manifest: unsupported schemaVersion (expected 1)";
    return false;
  }
  auto plugins = root.find("plugins");
  const bool havePlugins = plugins != root.end() && !plugins->is_null();
  if (havePlugins && !plugins->is_array()) {
    error = "plugin manifest: \"plugins\" is not an array";
    return false;
  }
  if (havePlugins) readRecords(*plugins, records, notes);

  auto list = root.find("policies");
  if (list == root.end() || list->is_null()) return true;
  if (!list->is_array()) {
    error = "plugin manifest: \"policies\" is not an array";
    records.clear();
    return false;
  }
  readPolicies(*list, policies, notes);
  return true;
}

// A missing manifest is not a failure and gives no records. An unreadable or invalid one returns
// false with everything cleared, yet the folder is still scanned, so then every plugin file
// appears in unrecordedFiles.
bool PluginRepo::loadManifest(const std::string& folder, PluginManifest& manifest,
                              std::string& error) {
  manifest = PluginManifest();
  error.clear();
  bool ok = true;

  const std::string path = manifestPath(folder);
  if (platform::pathKind(path) == platform::PathKind::missing) {
    manifest.notes.push_back("no plugin manifest yet; nothing is recorded as installed");
  } else {
    std::string text, sysError;
    if (platform::readRegularFile(path, text, sysError) != platform::ReadResult::ok) {
      error = "plugin manifest: cannot open \"" + path + "\" for reading";
      manifest.notes.push_back(error + kUnmanagedNote);
      ok = false;
    } else if (!readManifest(text, manifest.records, manifest.policies, manifest.notes, error)) {
      manifest.notes.push_back(error + kUnmanagedNote);
      manifest.records.clear();
      manifest.policies.clear();
      ok = false;
    }
  }

  std::vector<std::string> listed;
  if (platform::pathKind(folder) != platform::PathKind::directory) {
    manifest.notes.push_back("the plugins directory \"" + folder + "\" does not exist");
  } else {
    listed = listPluginFiles(folder);
  }
  // Marks the listed files some record claims; two records naming the same file both match it.
  std::vector<bool> recorded(listed.size(), false);

  for (ManifestRecord& record : manifest.records) {
    const std::ptrdiff_t match = matchListedFile(listed, record.file);
    if (match < 0) {
      record.fileMissing = true;
      manifest.notes.push_back("\"" + record.id + "\" is recorded as installed but its file \"" +
                               record.file + "\" is not there");
      continue;
    }
    recorded[static_cast<std::size_t>(match)] = true;
    if (record.sha256.empty()) continue;
    const std::string& onDisk = listed[static_cast<std::size_t>(match)];
    std::string digest, digestError;
    // The name listed on disk is hashed, which can differ in case from record.file.
    if (!sha256OfFile((fs::path(folder) / onDisk).string(), digest, digestError)) {
      manifest.notes.push_back("cannot verify \"" + record.file + "\": " + digestError);
      continue;
    }
    if (!sameDigest(record.sha256, digest)) {
      record.fileModified = true;
      manifest.notes.push_back("\"" + record.file + "\" is not the file that was installed for \"" +
                               record.id + "\" (recorded " + record.sha256 + ", found " + digest + ")");
    }
  }

  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (recorded[i]) continue;
    manifest.unrecordedFiles.push_back(listed[i]);
    manifest.notes.push_back("\"" + listed[i] + "\" is installed but not recorded; it is left alone");
  }
  return ok;
}

// The full text is written to a temporary file named with the process id and ".tmp", and only then
// moved over installed.json by replaceFile. If the move fails, the temporary file is removed.
bool PluginRepo::saveManifest(const std::string& folder, const std::vector<ManifestRecord>& records,
                              const std::vector<ManifestPolicy>& policies, std::string& error) {
  error.clear();
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  if (platform::pathKind(folder) != platform::PathKind::directory) {
    error = "plugin manifest: cannot create the plugins directory \"" + folder + "\"";
    return false;
  }
  const std::string text = manifestToJson(records, policies);
  const std::string path = manifestPath(folder);
  const std::string temp = path + "." + std::to_string(platform::processId()) + ".tmp";
  std::string sysError;
  switch (platform::writeNewFile(temp, text, 0644, sysError)) {
    case platform::WriteResult::ok:
      break;
    case platform::WriteResult::createFailed:
      error = "plugin manifest: cannot create temp file \"" + temp + "\"";
      return false;
    case platform::WriteResult::writeFailed:
      error = "plugin manifest: write to \"" + temp + "\" failed";
      return false;
  }
  if (!platform::replaceFile(temp, path, sysError)) {
    platform::removeFileQuietly(temp);
    error = "plugin manifest: atomic replace of \"" + path + "\" failed: " + sysError;
    return false;
  }
  return true;
}

}  // namespace selvane::core
