/*
 * Checks for and downloads program updates. checkForUpdate fetches the service reply under a 256
 * KiB cap, and parseUpdateReplyFor then requires a well-formed version, a 64-digit hex SHA-256 and
 * an https URL on the service domain or a subdomain. It also derives newer, critical and the
 * notes. downloadUpdate repeats the version and host checks, then fetches the installer, capped at
 * 256 MiB and checked against the digest, into a private temp folder. isValidUpdateVersion is the
 * strict gate, while splitUpdateVersion is the lenient parser used for ordering.
 */
#include "core/update_check.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <system_error>

#include "core/plugin_repo.h"
#include "platform/folders.h"

namespace selvane::core {
namespace {

constexpr uint64_t kReplyCap = 262144;
constexpr uint64_t kInstallerCap = 268435456;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

std::string updateEndpoint() {
  // A non-empty override of at most 511 characters replaces the built-in endpoint; a longer one is
  // ignored.
  const std::string env = platform::envValue("ORBALT_UPDATE_URL");
  if (!env.empty() && env.size() <= 511) return env;
  const std::string domain = updateServiceDomain();
  if (domain.empty()) return std::string();
  return "https://" + domain + "/api/update";
}

bool isValidUpdateVersion(const std::string& t) {
  // Accepts 1 to 4 dot-separated runs of 1 to 9 digits, optionally followed by '-' and
  // dot-separated non-empty alphanumeric identifiers, at most 64 characters in all. Example:
  // "1.2.3-rc.1" passes, while "1..2", "1.2.3+b" and "1.2-" fail.
  if (t.empty() || t.size() > 64) return false;
  size_t i = 0;
  int components = 0;
  for (;;) {
    size_t start = i;
    while (i < t.size() && isDigit(t[i])) ++i;
    const size_t len = i - start;
    if (len < 1 || len > 9) return false;
    if (++components > 4) return false;
    if (i < t.size() && t[i] == '.') {
      ++i;
      continue;
    }
    break;
  }
  if (i == t.size()) return true;
  if (t[i] != '-') return false;
  ++i;
  for (;;) {
    size_t start = i;
    while (i < t.size() && isAlnum(t[i])) ++i;
    if (i == start) return false;
    if (i == t.size()) return true;
    if (t[i] != '.') return false;
    ++i;
  }
}

bool isUpdateHostAllowedFor(const std::string& url, const std::string& domain) {
  static const std::string scheme = "https://";
  // Only https is accepted, and the host is everything between the scheme and the next slash.
  if (domain.empty() || url.compare(0, scheme.size(), scheme) != 0) return false;
  const size_t slash = url.find('/', scheme.size());
  const std::string host = url.substr(scheme.size(), slash == std::string::npos ? std::string::npos : slash - scheme.size());
  if (host == domain) return true;
  // The leading dot keeps look-alike hosts out. With domain example.org, "dl.example.org" passes
  // and "badexample.org" fails.
  const std::string dotted = "." + domain;
  return host.size() > dotted.size() && host.compare(host.size() - dotted.size(), dotted.size(), dotted) == 0;
}

bool isUpdateHostAllowed(const std::string& url) { return isUpdateHostAllowedFor(url, updateServiceDomain()); }

std::vector<int> splitUpdateVersion(const std::string& text, std::string& suffix) {
  suffix.clear();
  // Everything after the first '-' or '+' is the suffix, and only the part before it is split.
  const size_t sep = text.find_first_of("-+");
  std::string numeric = text;
  if (sep != std::string::npos) {
    suffix = text.substr(sep + 1);
    numeric = text.substr(0, sep);
  }
  std::vector<int> parts;
  size_t i = 0;
  while (i <= numeric.size()) {
    size_t end = numeric.find('.', i);
    if (end == std::string::npos) end = numeric.size();
    if (end == i) break;  // empty component
    long value = 0;
    bool ok = true;
    for (size_t k = i; k < end; ++k) {
      // A component stops parsing at a non-digit or above 1000000, and the parts read so far are
      // returned. Example: "1.2.x" gives [1, 2].
      if (!isDigit(numeric[k]) || (value = value * 10 + (numeric[k] - '0')) > 1000000) {
        ok = false;
        break;
      }
    }
    if (!ok) break;
    parts.push_back(static_cast<int>(value));
    if (end == numeric.size()) break;
    i = end + 1;
  }
  return parts;
}

int compareUpdateVersions(const std::string& a, const std::string& b) {
  std::string sa, sb;
  const std::vector<int> va = splitUpdateVersion(a, sa), vb = splitUpdateVersion(b, sb);
  for (size_t i = 0; i < std::max(va.size(), vb.size()); ++i) {
    // Missing components count as 0, so "1.2" equals "1.2.0".
    const int x = i < va.size() ? va[i] : 0, y = i < vb.size() ? vb[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  const bool ha = a.find_first_of("-+") != std::string::npos, hb = b.find_first_of("-+") != std::string::npos;
  if (!ha && !hb) return 0;
  // At equal numbers, a version with a suffix ranks below one without. Example: "1.2.0-rc" is
  // below "1.2.0".
  if (!ha) return 1;
  if (!hb) return -1;
  // Byte order of unsigned bytes; a proper prefix orders below.
  const int c = sa.compare(sb);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool parseUpdateReply(const std::string& body, const std::string& running, UpdateInfo& info, std::string& error) {
  return parseUpdateReplyFor(body, running, updateServiceDomain(), info, error);
}

bool parseUpdateReplyFor(const std::string& body, const std::string& running, const std::string& domain,
                         UpdateInfo& info, std::string& error) {
  info = UpdateInfo();
  error.clear();
  // Parsed without exceptions and without comments, so a parse error yields a discarded value.
  const nlohmann::json j = nlohmann::json::parse(body, nullptr, false, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "the update service returned something that is not JSON";
    return false;
  }
  // A member of the wrong type is reported rather than read as empty.
  auto text = [&](const nlohmann::json& obj, const char* key, std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  // A missing member leaves its field empty; a member of another type clears info and fails.
  if (!text(j, "version", info.version) || !text(j, "url", info.url) || !text(j, "sha256", info.sha256)) {
    info = UpdateInfo();
    error = "the update service returned a malformed reply";
    return false;
  }
  if (info.version.empty()) {
    error = "the update service named no version";
    return false;
  }
  if (!isValidUpdateVersion(info.version)) {
    error = "refusing an update version that does not parse: " + inQuotes(info.version);
    return false;
  }
  // The digest must be exactly 64 hex characters, in either case.
  bool digestOk = info.sha256.size() == 64;
  for (char c : info.sha256) digestOk = digestOk && isHex(c);
  if (!digestOk) {
    error = "the update service gave no usable checksum for " + info.version;
    return false;
  }
  if (!isUpdateHostAllowedFor(info.url, domain)) {
    error = "refusing an update URL that is not on " + domain + ": " + inQuotes(info.url);
    return false;
  }
  auto size = j.find("size");
  // Size is read only from an unsigned JSON number; anything else leaves it at 0.
  if (size != j.end() && size->is_number_unsigned()) info.size = size->get<uint64_t>();
  info.newer = compareUpdateVersions(info.version, running) > 0;
  auto notes = j.find("notes");
  bool anyCritical = false;
  if (notes != j.end() && notes->is_array()) {
    for (const auto& n : *notes) {
      if (!n.is_object()) continue;
      UpdateNote note;
      // A note is skipped when it is not an object, has a non-string version or date, or ends up
      // with no version or no string lines.
      if (!text(n, "version", note.version) || !text(n, "date", note.date)) continue;
      auto crit = n.find("critical");
      if (crit != n.end() && crit->is_boolean()) note.critical = crit->get<bool>();
      auto lines = n.find("notes");
      if (lines != n.end() && lines->is_array())
        for (const auto& l : *lines)
          if (l.is_string()) note.lines.push_back(l.get<std::string>());
      if (note.version.empty() || note.lines.empty()) continue;
      anyCritical = anyCritical || note.critical;
      info.notes.push_back(std::move(note));
    }
  }
  // A critical note marks the update critical only when the offered version is newer than the
  // running one.
  info.critical = info.newer && anyCritical;
  return true;
}

bool checkForUpdate(const std::string& endpoint, const std::string& running, const std::string& channel,
                    UpdateInfo& info, std::string& error) {
  info = UpdateInfo();
  error.clear();
  if (endpoint.empty()) {
    error = "no update endpoint configured";
    return false;
  }
  // The running version and the optional channel go into the query as given.
  std::string url = endpoint + "?v=" + running;
  if (!channel.empty()) url += "&channel=" + channel;
  std::string body;
  if (!PluginRepo::fetchText(url, kReplyCap, body, error)) return false;
  return parseUpdateReply(body, running, info, error);
}

bool downloadUpdate(const UpdateInfo& info, std::string& path, std::string& error, std::atomic<float>* progress,
                    const std::atomic<bool>* cancel) {
  path.clear();
  error.clear();
  if (progress) progress->store(0.0f);
  if (!info.newer || info.url.empty()) {
    error = "there is no update to download";
    return false;
  }
  // These checks are repeated because info need not come from parseUpdateReply. The version check
  // also limits the installer file name to digits, letters, dots and '-'.
  if (!isValidUpdateVersion(info.version)) {
    error = "refusing an update version that does not parse: " + inQuotes(info.version);
    return false;
  }
  if (!isUpdateHostAllowed(info.url)) {
    error = "refusing an update URL that is not on " + updateServiceDomain();
    return false;
  }
  const std::string temp = platform::tempFolder();
  if (temp.empty()) {
    error = "no temporary directory available";
    return false;
  }
  // The installer is run later: keep it in a folder only we can write.
  const std::string folder = (std::filesystem::path(temp) / "orbalt-update").string();
  std::string folderError;
  if (!platform::ensurePrivateFolder(folder, folderError)) {
    error = "cannot prepare the download folder: " + folderError;
    return false;
  }
  // The file name carries the version, so each version downloads to its own file in that folder.
  const std::string file = (std::filesystem::path(folder) / ("orbalt-setup-" + info.version + ".exe")).string();
  if (!PluginRepo::fetchVerifiedFile(info.url, info.sha256, file, kInstallerCap, error, progress, cancel)) return false;
  // Progress reaches 1 only on success, and on any failure path stays empty.
  if (progress) progress->store(1.0f);
  path = file;
  return true;
}

}  // namespace selvane::core
