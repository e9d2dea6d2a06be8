/*
 * Builds the Plugins section's rows and texts, and keeps the decoder log and the reserved block
 * height. All of these are plain functions on values the drawing passes in.
 */
#include "gui/plugin_panel_rules.h"

#include <algorithm>
#include <cstdio>

namespace selvane::gui {

std::vector<TuneGrantRow> tuneGrantRows(const std::vector<core::LoadedPlugin>& records,
                                        const std::vector<std::string>& tuneAllowed) {
  std::vector<TuneGrantRow> rows;
  for (const auto& r : records) {
    // Only loaded host clients get an installed row; any other plugin shows up only through a
    // remembered grant.
    if (!r.loaded || !r.hostClient) continue;
    std::string id = core::pluginId(r);
    rows.push_back({id, r.name + " (" + id + ")", true});
  }
  for (const auto& id : tuneAllowed) {
    // A grant whose id already has a row adds nothing, which also drops repeated ids in
    // tuneAllowed.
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
  // The part after ### fixes the ImGui id as "plugins", so the header keeps its open state when
  // the count in its label changes.
  if (disabledCount == 0) return "Plugins###plugins";
  char text[64];
  std::snprintf(text, sizeof text, "Plugins (%d disabled)###plugins", static_cast<int>(disabledCount));
  return text;
}

std::string lineCountText(size_t count, const char* tail) {
  char text[64];
  // Only a count of 1 is singular: 0 gives "0 lines".
  std::snprintf(text, sizeof text, "%d line%s%s", static_cast<int>(count), count == 1 ? "" : "s", tail);
  return text;
}

namespace {
// Pops from the front, so the oldest lines go first and at most kDecoderLogCap remain.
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

float stableBlockHeight(StableBlockHeight& state, const std::string& key, float measured) {
  // A new key resets the height to the measured one, so the block can shrink when its plugins or
  // the width change. With the same key it only grows: 120 then 90 keeps 120, but a new key with
  // 90 gives 90.
  if (state.key != key) {
    state.key = key;
    state.height = measured;
  }
  state.height = std::max(state.height, measured);
  return state.height;
}

}  // namespace selvane::gui
