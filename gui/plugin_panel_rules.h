#pragma once
// Decisions and texts of the Plugins section, the decoder log and its window, kept apart from
// the drawing: the tune-grant rows, the section label, the log's cap and the count lines.
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "core/plugin_host.h"

namespace selvane::gui {

struct TuneGrantRow {
  std::string id;
  std::string label;
  bool installed = false;  // a loaded host client; false: a remembered grant of an absent plugin
};

// Loaded host clients in host order ("name (id)"), then remembered grants no row has yet.
std::vector<TuneGrantRow> tuneGrantRows(const std::vector<core::LoadedPlugin>& records,
                                        const std::vector<std::string>& tuneAllowed);
// The grey line under a grant's tick box.
const char* tuneGrantNote(bool installed, bool askedThisSession);
// "\"<id>\" asked to tune the receiver and was refused."
std::string refusedTuneText(const std::string& id);

// "Plugins###plugins", or "Plugins (N disabled)###plugins".
std::string pluginsHeaderLabel(size_t disabledCount);
// "N line" / "N lines", with an optional tail ("N lines decoded").
std::string lineCountText(size_t count, const char* tail = "");

struct DecoderLogEntry {
  std::string source;  // a decoder's plugin name, or "Aircraft info"
  std::string text;
};
inline constexpr size_t kDecoderLogCap = 500;

// Appends (source, text) lines and drops the oldest beyond the cap.
void appendDecoderLines(std::deque<DecoderLogEntry>& log,
                        const std::vector<std::pair<std::string, std::string>>& lines);
void appendDecoderLines(std::deque<DecoderLogEntry>& log, const std::string& source,
                        const std::vector<std::string>& lines);

// Height kept for the "Decoders" block: a block whose lines come and go for a few frames after a
// preset or Stop click would move every control below it under the pointer. While the key (its
// plugins and the column width) stays the same, the block never gets lower than it has been.
struct StableBlockHeight {
  std::string key;
  float height = 0.0f;
};
// The height to reserve for a block that measures `measured` now.
float stableBlockHeight(StableBlockHeight& state, const std::string& key, float measured);

}  // namespace selvane::gui
