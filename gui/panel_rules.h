#pragma once
// Rules of the receiver panels that do not need a window: what a bookmark sets, the level range
// the display panel allows, and the footer and recorder texts.
#include <cstdint>
#include <string>

#include "app/band_plan.h"
#include "app/bookmarks.h"

namespace selvane::gui {

// What selecting a bookmark tunes.
struct BookmarkTuning {
  double centerHz = 0;   // new centre: the bookmark's frequency less the kept VFO offset
  int uiMode = -1;       // UI position when the mode text is a UI label exactly; -1 keeps the mode
  double bandwidthHz = 0;  // the bookmark's bandwidth within 3000 Hz .. 0.9 x channel rate
  int bandwidthIndex = 0;  // nearest entry of the bandwidth choices
};
BookmarkTuning bookmarkTuning(const app::Bookmark& b, double vfoOffsetHz, double channelRateHz);

// Name of a bookmark added without a typed name: the tuned frequency as "%.4f MHz".
std::string defaultBookmarkName(double tunedHz);

// Display panel level range. After the minimum changed, it is lowered just enough below the
// maximum; after the maximum changed, it is raised just enough above the minimum; either way the
// pair is one that the settings file keeps at the next start.
void limitAfterMinChange(float& dbMin, float dbMax);
void limitAfterMaxChange(float dbMin, float& dbMax);

// Level bar fill for a channel level in dB: (db + 120) / 120 within 0..1 (0 for NaN).
float levelBarFraction(float db);

// Footer line 1: "source | band" when the plan has a segment at tunedHz, else the source name.
std::string footerSourceLine(const std::string& sourceName, const app::BandPlan& plan, double tunedHz);
// Footer line 2: "%.4g MS/s | ch %.4g kHz | underruns %llu".
std::string footerRateLine(double sampleRateHz, double channelRateHz, uint64_t underruns);

// Recorder line of a running take: "<kind> %.1f s | %llu samples | %.1f MB".
std::string takeLine(const char* kind, double seconds, uint64_t frames, uint64_t bytes);

}  // namespace selvane::gui
