/*
 * Reads band plans from a folder of JSON files into one sorted list of frequency segments, and
 * answers which segments cover a view or a frequency. loadFolder lists the folder and passes each
 * file to parseFile, which appends that file's valid bands to a scratch plan. It then sorts once
 * with sortSegments and moves the result in. visibleSegments and at only read segments and return
 * pointers into that vector.
 */
#include "app/band_plan.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/json_fields.h"
#include "app/settings_file.h"
#include "platform/folders.h"

namespace selvane::app {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool hasJsonExtension(const fs::path& p) {
  std::string ext = p.extension().string();
  // Lower-cases ASCII letters only, so ".JSON" and ".Json" match while other bytes pass through
  // unchanged.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) {
    return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  });
  return ext == ".json";
}

}  // namespace

std::uint32_t bandColor(const std::string& service) {
  auto rgb = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    // Packs the channels as 0xRRGGBBAA with a fixed alpha, so rgb(0x56, 0xB4, 0xE9) gives
    // 0x56B4E960.
    return (r << 24) | (g << 16) | (b << 8) | 0x60u;
  };
  if (service == "broadcast") return rgb(0xE6, 0x9F, 0x00);
  if (service == "amateur") return rgb(0x56, 0xB4, 0xE9);
  if (service == "aviation") return rgb(0x00, 0x9E, 0x73);
  if (service == "marine") return rgb(0x00, 0x72, 0xB2);
  if (service == "mobile") return rgb(0xD5, 0x5E, 0x00);
  if (service == "satellite") return rgb(0xCC, 0x79, 0xA7);
  if (service == "ism") return rgb(0xF0, 0xE4, 0x42);
  // An empty or unlisted service, or one that differs only in letter case, gets this shared
  // fallback colour.
  return rgb(0x9E, 0x9E, 0x9E);
}

std::string bandPlanFolder() {
  const std::string exeFolder = platform::executableFolder();
  if (exeFolder.empty()) return "resources/bandplans";
  return exeFolder + "/resources/bandplans";
}

bool BandPlan::loadFolder(const std::string& folder, std::string& error) {
  error.clear();
  std::error_code ec;
  if (!fs::is_directory(fs::path(folder), ec)) {
    error = "band plan: " + quotedPath(folder) + " is not a directory";
    return false;
  }
  fs::directory_iterator it(fs::path(folder), ec);
  if (ec) {
    error = "band plan: cannot list " + quotedPath(folder) + ": " + ec.message();
    return false;
  }
  std::vector<std::string> paths;
  // An error while advancing ends the loop and is reported below, so a partly listed folder never
  // becomes a partial plan.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code statEc;
    const fs::path& p = it->path();
    if (!fs::is_regular_file(p, statEc) || statEc) continue;  // links followed
    if (!hasJsonExtension(p)) continue;
    paths.push_back(p.string());
  }
  if (ec) {
    error = "band plan: cannot list " + quotedPath(folder) + ": " + ec.message();
    return false;
  }
  // Directory iteration order is unspecified, so sorting the paths makes the merge order
  // repeatable, and with it the tie order of segments and the joined name.
  std::sort(paths.begin(), paths.end());

  // Files are parsed into this scratch plan and moved into *this only after every file has
  // succeeded, so any early return leaves segments and name untouched. A folder with no JSON file
  // still succeeds and leaves both empty.
  BandPlan fresh;
  for (const std::string& path : paths) {
    std::string fileName;
    if (!parseFile(path, fresh, fileName, error)) return false;
    if (!fresh.name.empty()) fresh.name += " + ";
    fresh.name += fileName;
  }
  fresh.sortSegments();
  segments = std::move(fresh.segments);
  name = std::move(fresh.name);
  return true;
}

bool BandPlan::parseFile(const std::string& path, BandPlan& into, std::string& name,
                         std::string& error) {
  error.clear();
  json root;
  switch (readSettingsJson(path, root)) {
    case SettingsRead::loaded:
      break;
    case SettingsRead::notJson:
      error = "band plan: " + quotedPath(path) + " is not valid JSON";
      return false;
    // Any other read result, a missing file included, is reported as a failure to open.
    default:
      error = "band plan: cannot open " + quotedPath(path) + " for reading";
      return false;
  }
  if (!root.is_object()) {
    error = "band plan: root of " + quotedPath(path) + " is not a JSON object";
    return false;
  }
  name = fs::path(path).stem().string();
  jsonOptionalString(root, "name", name);

  auto bands = root.find("bands");
  if (bands == root.end()) return true;
  if (!bands->is_array()) {
    error = "band plan: \"bands\" in " + quotedPath(path) + " is not an array";
    return false;
  }
  for (const json& band : *bands) {
    // Entries are skipped without error when they are not objects, lack either edge, hold a
    // non-number edge, or are empty or reversed (lo >= hi).
    if (!band.is_object()) continue;
    auto start = band.find("start");
    auto end = band.find("end");
    double lo = 0.0, hi = 0.0;
    if (start == band.end() || end == band.end()) continue;
    if (!jsonNumber(*start, lo) || !jsonNumber(*end, hi)) continue;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) continue;
    BandSegment seg;
    seg.startHz = lo;
    seg.endHz = hi;
    jsonOptionalString(band, "name", seg.name);
    jsonOptionalString(band, "service", seg.service);
    seg.colour = bandColor(seg.service);
    into.segments.push_back(std::move(seg));
  }
  return true;
}

void BandPlan::sortSegments() {
  std::stable_sort(segments.begin(), segments.end(),
                   [](const BandSegment& a, const BandSegment& b) {
                     if (a.startHz != b.startHz) return a.startHz < b.startHz;
                     // At equal start the wider segment sorts first, so [100, 300] comes before
                     // [100, 200]; stable_sort keeps loaded order for identical edges.
                     return a.endHz > b.endHz;
                   });
}

std::vector<const BandSegment*> BandPlan::visibleSegments(double lo, double hi) const {
  std::vector<const BandSegment*> out;
  if (!(lo < hi)) return out;
  for (const BandSegment& s : segments) {
    // The overlap test has open ends: a segment ending exactly at lo or starting exactly at hi is
    // not visible, while at() treats its edges as inclusive.
    if (s.startHz < hi && s.endHz > lo) out.push_back(&s);
  }
  return out;
}

const BandSegment* BandPlan::at(double hz) const {
  if (!std::isfinite(hz)) return nullptr;
  const BandSegment* best = nullptr;
  for (const BandSegment& s : segments) {
    // Strict < keeps the earlier segment when widths tie. For hz = 150, both [100, 300] (width
    // 200) and [120, 180] (width 60) hold it, and the second is returned.
    if (s.startHz <= hz && hz <= s.endHz &&
        (!best || s.endHz - s.startHz < best->endHz - best->startHz)) {
      best = &s;
    }
  }
  return best;
}

}  // namespace selvane::app
