/*
 * Turns a catalogue index.json into PluginCatalogEntry records with a strict reader. parseIndex
 * checks the root, schemaVersion 1 and the plugins array; readEntry then reads each entry and
 * readBuild each of its platform builds, and the first malformed value anywhere fails the whole
 * parse with an error naming its place. readStringField and readIntegerField share one rule
 * through presentMember, which treats an absent member and JSON null alike. The text comes either
 * from a local file through readCatalogueFile or from an https download through fetchIndex, and
 * findPlatformBuild later picks the build for this system.
 */
#include "core/plugin_catalogue.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "app/catalogue_url.h"
#include "core/digest.h"
#include "core/https_get.h"
#include "core/plugin_repo.h"

namespace selvane::core {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The member, or null when it is absent or JSON null.
const json* presentMember(const json& object, const char* name) {
  auto it = object.find(name);
  // Null counts as absent, so an optional field may be written as null.
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

bool readBuild(const json& item, const std::string& label, PluginBuild& build, std::string& error) {
  if (!item.is_object()) {
    error = label + " is not a JSON object";
    return false;
  }
  // Fields are read in this order, and the first one that fails is the one reported.
  if (!readStringField(item, "os", true, build.os, label, error) ||
      !readStringField(item, "arch", true, build.arch, label, error) ||
      !readStringField(item, "file", true, build.file, label, error) ||
      !readStringField(item, "url", true, build.url, label, error) ||
      !readStringField(item, "sha256", true, build.sha256, label, error)) {
    return false;
  }
  // The URL must be https, and the digest must be 64 hexadecimal digits.
  if (!isHttpsUrl(build.url)) {
    error = label + ": url is not https: \"" + build.url + "\"";
    return false;
  }
  if (!isSha256Hex(build.sha256)) {
    error = label + ": sha256 must be 64 hexadecimal digits, got \"" + build.sha256 + "\"";
    return false;
  }
  // The digest is kept in lower case, whatever case the catalogue used.
  build.sha256 = toLowerAscii(build.sha256);
  // sizeBytes is optional and stays 0 when absent.
  return readIntegerField(item, "sizeBytes", false, build.sizeBytes, label, error);
}

bool readEntry(const json& item, const std::string& label, PluginCatalogEntry& entry,
               std::string& error) {
  if (!item.is_object()) {
    error = label + " is not a JSON object";
    return false;
  }
  // These three must be present, non-empty strings; the optional ones may be absent but must be
  // strings when given.
  const std::pair<const char*, std::string*> required[] = {
      {"id", &entry.id}, {"name", &entry.name}, {"version", &entry.version}};
  for (const auto& [name, out] : required) {
    if (!readStringField(item, name, true, *out, label, error)) return false;
  }
  const std::pair<const char*, std::string*> optional[] = {
      {"author", &entry.author},
      {"licence", &entry.licence},
      {"summary", &entry.summary},
      {"description", &entry.description},
      {"homepage", &entry.homepage},
      {"legalNotice", &entry.legalNotice},
      {"minSupportedVersion", &entry.minSupportedVersion}};
  for (const auto& [name, out] : optional) {
    if (!readStringField(item, name, false, *out, label, error)) return false;
  }
  std::uint64_t abi = 0;
  if (!readIntegerField(item, "abiVersion", false, abi, label, error)) return false;
  // Range is checked before narrowing, so 4294967296 is refused instead of wrapping to 0.
  if (abi > std::numeric_limits<std::uint32_t>::max()) {
    error = label + ": abiVersion is out of range";
    return false;
  }
  entry.abiVersion = static_cast<std::uint32_t>(abi);
  // An entry with another ABI version is still returned, only marked incompatible.
  entry.abiCompatible = entry.abiVersion == kHostPluginAbiVersion;

  const json* platforms = presentMember(item, "platforms");
  // An entry without platforms is accepted with no builds.
  if (!platforms) return true;
  if (!platforms->is_array()) {
    error = label + ": \"platforms\" is not an array";
    return false;
  }
  entry.builds.reserve(platforms->size());
  std::size_t k = 0;
  for (const json& p : *platforms) {
    PluginBuild build;
    // Labels name the place, such as "plugin index: entry 2 platform 0".
    if (!readBuild(p, label + " platform " + std::to_string(k++), build, error)) return false;
    entry.builds.push_back(std::move(build));
  }
  return true;
}

}  // namespace

bool readStringField(const json& object, const char* name, bool required, std::string& out,
                     const std::string& label, std::string& error) {
  const json* value = presentMember(object, name);
  if (!value) {
    if (!required) return true;
    error = label + ": missing required string field \"" + name + "\"";
    return false;
  }
  if (!value->is_string()) {
    error = label + ": field \"" + name + "\" is not a string";
    return false;
  }
  out = value->get<std::string>();
  // An empty required string is refused, though out already holds it.
  if (required && out.empty()) {
    error = label + ": field \"" + name + "\" is empty";
    return false;
  }
  return true;
}

bool readIntegerField(const json& object, const char* name, bool required, std::uint64_t& out,
                      const std::string& label, std::string& error) {
  const json* value = presentMember(object, name);
  if (!value) {
    if (!required) return true;
    error = label + ": missing required integer field \"" + name + "\"";
    return false;
  }
  // Non-negative JSON integers are normally stored unsigned; the signed branch accepts a signed
  // zero or positive value. 5 passes, -3 and 2.0 fail.
  if (value->is_number_unsigned()) {
    out = value->get<std::uint64_t>();
    return true;
  }
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    out = static_cast<std::uint64_t>(value->get<std::int64_t>());
    return true;
  }
  error = label + ": field \"" + name + "\" is not a non-negative integer";
  return false;
}

const char* buildOs() { return "linux"; }
const char* buildArch() { return "x64"; }

const PluginBuild* findPlatformBuild(const PluginCatalogEntry& entry) {
  for (const PluginBuild& build : entry.builds) {
    // The first build that matches wins; "Linux" with "X64" matches.
    if (equalsIgnoreCase(build.os, buildOs()) && equalsIgnoreCase(build.arch, buildArch())) {
      return &build;
    }
  }
  return nullptr;
}

bool readCatalogueFile(const std::string& path, std::vector<PluginCatalogEntry>& entries,
                       std::string& error) {
  entries.clear();
  error.clear();
  const std::string quoted = "\"" + path + "\"";
  std::error_code ec;
  // The size is checked before anything is read, so an oversized file is refused without reading
  // it.
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    error = "cannot read the catalogue file " + quoted + ": " + ec.message();
    return false;
  }
  if (size > kCatalogueFileMaxBytes) {
    error = "the catalogue file " + quoted + " is larger than the " +
            std::to_string(kCatalogueFileMaxBytes) + "-byte limit";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open the catalogue file " + quoted;
    return false;
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(size));
  // Never more than the limit, even when the file grew after its size was taken.
  char block[65536];
  // The limit is checked before each read: a file of exactly kCatalogueFileMaxBytes fills 64 full
  // blocks, the next read returns nothing and the text is accepted, while one more byte pushes the
  // size past the limit and fails below.
  while (in && text.size() <= kCatalogueFileMaxBytes) {
    in.read(block, sizeof block);
    text.append(block, static_cast<std::size_t>(in.gcount()));
  }
  if (text.size() > kCatalogueFileMaxBytes) {
    error = "the catalogue file " + quoted + " is larger than the " +
            std::to_string(kCatalogueFileMaxBytes) + "-byte limit";
    return false;
  }
  // parseIndex clears entries again, so they stay empty on failure.
  return PluginRepo::parseIndex(text, entries, error);
}

std::string PluginRepo::defaultCatalogueUrl() { return app::defaultCatalogueUrl(); }

bool PluginRepo::parseIndex(const std::string& text, std::vector<PluginCatalogEntry>& out,
                            std::string& error) {
  out.clear();
  error.clear();
  // Parsed without exceptions and without comment support; invalid text comes back as a discarded
  // value.
  const json root = json::parse(text, nullptr, false, false);
  if (root.is_discarded()) {
    error = "plugin index: not valid JSON";
    return false;
  }
  if (!root.is_object()) {
    error = "plugin index: the root is not a JSON object";
    return false;
  }
  const json* schema = presentMember(root, "schemaVersion");
  if (!schema) {
    error = "plugin index: no schemaVersion";
    return false;
  }
  // Version 1 is accepted whether stored signed or unsigned; 1.0 is a float and is refused.
  const bool schemaIsOne = (schema->is_number_unsigned() && schema->get<std::uint64_t>() == 1) ||
                           (schema->is_number_integer() && schema->get<std::int64_t>() == 1);
  if (!schemaIsOne) {
    error = "plugin index: unsupported schemaVersion (expected 1)";
    return false;
  }
  const json* plugins = presentMember(root, "plugins");
  if (!plugins) {
    error = "plugin index: no \"plugins\" array";
    return false;
  }
  if (!plugins->is_array()) {
    error = "plugin index: \"plugins\" is not an array";
    return false;
  }
  // Entries build up in a local vector, so out stays empty unless every entry is read.
  std::vector<PluginCatalogEntry> entries;
  entries.reserve(plugins->size());
  std::size_t k = 0;
  for (const json& item : *plugins) {
    PluginCatalogEntry entry;
    if (!readEntry(item, "plugin index: entry " + std::to_string(k++), entry, error)) return false;
    entries.push_back(std::move(entry));
  }
  out = std::move(entries);
  return true;
}

bool PluginRepo::fetchIndex(const std::string& url, std::string& error) {
  // The member list and progress are reset before the URL is checked, so a refused URL leaves an
  // empty list.
  entries.clear();
  error.clear();
  progress.store(0.0f);
  // A non-https URL is refused before any network request.
  if (!isHttpsUrl(url)) {
    error = "refusing a non-https catalogue URL: \"" + url + "\"";
    return false;
  }
  std::string text;
  text.reserve(65536);
  // The sink appends each received chunk and returns true to keep receiving.
  const DownloadSink sink = [&text](const std::uint8_t* data, std::uint64_t count) {
    text.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
    return true;
  };
  if (!httpsGet(url, kCatalogueMaxBytes, sink, &progress, &cancel, error)) return false;
  // Progress reaches 1 when the download completes, even if the parse below fails.
  progress.store(1.0f);
  return parseIndex(text, entries, error);
}

}  // namespace selvane::core
