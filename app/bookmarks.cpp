/*
 * Keeps a list of bookmarks in ascending frequency order and moves it to and from a JSON file. add
 * and insertSorted keep the order on each insertion, while load reads entries in file order and
 * sorts once at the end. save writes the list as it stands.
 */
#include "app/bookmarks.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/json_fields.h"
#include "app/settings_file.h"
#include "platform/folders.h"

namespace selvane::app {

using nlohmann::json;

namespace {

// Permission bits for the written file: the owner can read and write, and everyone else can only
// read.
constexpr unsigned kBookmarksFileMode = 0644;

}  // namespace

std::string bookmarksPath() { return platform::appDataFolder() + "/orbalt/bookmarks.json"; }

bool BookmarkList::nameTaken(const std::string& name) const {
  return std::any_of(items_.begin(), items_.end(),
                     [&](const Bookmark& b) { return b.name == name; });
}

int BookmarkList::add(Bookmark b) {
  if (nameTaken(b.name)) {
    const std::string base = b.name;
    // Suffixes are built from the original name and never stacked, so with "Air" and "Air (2)"
    // taken the new entry becomes "Air (3)".
    for (unsigned long n = 2;; ++n) {
      std::string candidate = base + " (" + std::to_string(n) + ")";
      if (!nameTaken(candidate)) {
        b.name = std::move(candidate);
        break;
      }
    }
  }
  return static_cast<int>(insertSorted(std::move(b)));
}

size_t BookmarkList::insertSorted(Bookmark b) {
  // upper_bound places the new entry after any existing one of equal frequency, so equal
  // frequencies stay in insertion order.
  auto pos = std::upper_bound(items_.begin(), items_.end(), b.freqHz,
                              [](double f, const Bookmark& item) { return f < item.freqHz; });
  auto it = items_.insert(pos, std::move(b));
  return static_cast<size_t>(it - items_.begin());
}

bool BookmarkList::removeAt(size_t index) {
  if (index >= items_.size()) return false;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

bool BookmarkList::load(const std::string& path, std::string& error) {
  // Cleared first, so every failing return leaves the list empty.
  items_.clear();
  error.clear();
  json root;
  switch (openSettingsDocument(path, "bookmarks", false, root, error)) {
    case SettingsRead::missing:
      return true;
    case SettingsRead::loaded:
      break;
    default:
      return false;
  }
  auto list = root.find("bookmarks");
  if (list == root.end()) {
    noteSettingsLoadSucceeded(path);
    return true;
  }
  if (!list->is_array()) {
    error = "bookmarks: \"bookmarks\" in " + quotedPath(path) + " is not an array";
    noteSettingsLoadFailed(path);
    return false;
  }
  for (const json& item : *list) {
    if (!item.is_object()) continue;
    auto freq = item.find("freqHz");
    double hz = 0.0;
    // Entries without a finite, non-negative numeric freqHz are skipped; zero is accepted.
    if (freq == item.end() || !jsonNumber(*freq, hz) || !std::isfinite(hz) || hz < 0.0) continue;
    Bookmark b;
    b.freqHz = hz;
    b.mode = "WFM";
    b.bandwidthHz = 150000.0;
    jsonString(item, "name", b.name);
    jsonString(item, "mode", b.mode);
    jsonDouble(item, "bandwidthHz", b.bandwidthHz);
    // A non-positive or non-finite bandwidth falls back to the default instead of dropping the
    // entry. Names are not made unique here, so duplicates from the file are kept.
    if (!std::isfinite(b.bandwidthHz) || b.bandwidthHz <= 0.0) b.bandwidthHz = 150000.0;
    items_.push_back(std::move(b));
  }
  // Stable, so equal frequencies keep file order, the same order insertSorted would give if they
  // were added one by one.
  std::stable_sort(items_.begin(), items_.end(),
                   [](const Bookmark& a, const Bookmark& b) { return a.freqHz < b.freqHz; });
  noteSettingsLoadSucceeded(path);
  return true;
}

bool BookmarkList::save(const std::string& path, std::string& error) const {
  error.clear();
  json list = json::array();
  for (const Bookmark& b : items_) {
    list.push_back(json{{"bandwidthHz", b.bandwidthHz},
                        {"freqHz", b.freqHz},
                        {"mode", b.mode},
                        {"name", b.name}});
  }
  json root = json::object();
  root["schemaVersion"] = 1;
  root["bookmarks"] = std::move(list);
  return writeSettingsFile(path, serialiseSettings(root), "bookmarks", kBookmarksFileMode, error);
}

}  // namespace selvane::app
