#include "gui/plugin_panel_rules.h"

#include <algorithm>
#include <cstdio>

namespace selvane::gui {

std::vector<TuneGrantRow> tuneGrantRows(const std::vector<core::LoadedPlugin>& records,
                                        const std::vector<std::string>& tuneAllowed) {
  std::vector<TuneGrantRow> rows;
  for (const auto& r : records) {
    if (!r.loaded || !r.hostClient) continue;
    std::string id = core::pluginId(r);
    rows.push_back({id, r.name + " (" + id + ")", true});
  }
  for (const auto& id : tuneAllowed) {
    bool present = std::any_of(rows.begin(), rows.end(), [&](const TuneGrantRow& row) { return row.id == id; });
    if (!present) rows.push_back({id, id, false});
  }
  return rows;
}

const char* tuneGrantNote(bool installed, bool askedThisSession) {
  if (!installed) return "not currently installed \xE2\x80\x94 grant remembered";
  return askedThisSession ? "has asked to tune this session" : "has not asked to tune";
}

std::string refusedTuneText(const std::string& id) {
  return "\"" + id + "\" asked to tune the receiver and was refused.";
}

std::string pluginsHeaderLabel(size_t disabledCount) {
  if (disabledCount == 0) return "Plugins###plugins";
  char text[64];
  std::snprintf(text, sizeof text, "Plugins (%d disabled)###plugins", static_cast<int>(disabledCount));
  return text;
}

std::string lineCountText(size_t count, const char* tail) {
  char text[64];
  std::snprintf(text, sizeof text, "%d line%s%s", static_cast<int>(count), count == 1 ? "" : "s", tail);
  return text;
}

namespace {
void trim(std::deque<DecoderLogEntry>& log) {
  while (log.size() > kDecoderLogCap) log.pop_front();
}
}  // namespace

void appendDecoderLines(std::deque<DecoderLogEntry>& log,
                        const std::vector<std::pair<std::string, std::string>>& lines) {
  for (const auto& [source, text] : lines) log.push_back({source, text});
  trim(log);
}

void appendDecoderLines(std::deque<DecoderLogEntry>& log, const std::string& source,
                        const std::vector<std::string>& lines) {
  for (const auto& text : lines) log.push_back({source, text});
  trim(log);
}

namespace {

WindowRect steppedPlacement(const WindowRect& viewport, const WindowRect& work, int k, float w, float h) {
  WindowRect r;
  r.w = std::min(w, work.w);
  r.h = std::min(h, work.h);
  r.x = viewport.x + viewport.w - 140.0f + 34.0f * static_cast<float>(k);
  r.y = viewport.y + 60.0f + 34.0f * static_cast<float>(k);
  r.x = std::clamp(r.x, work.x, work.x + work.w - r.w);
  r.y = std::clamp(r.y, work.y, work.y + work.h - r.h);
  return r;
}

}  // namespace

WindowRect pluginWindowPlacement(const WindowRect& viewport, const WindowRect& work, int k) {
  return steppedPlacement(viewport, work, k, 720.0f, 520.0f);
}

WindowRect pluginPanelPlacement(const WindowRect& viewport, const WindowRect& work, int k) {
  return steppedPlacement(viewport, work, k, 520.0f, 300.0f);
}

}  // namespace selvane::gui
