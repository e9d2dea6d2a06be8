/*
 * Computes receiver-panel values and texts without a window: what a bookmark tunes, the display
 * level limits (delegated to app config), the level bar fill, and the footer and recorder lines,
 * which are formatted into fixed buffers.
 */
#include "gui/panel_rules.h"

#include <cmath>
#include <cstdio>

#include "app/config.h"
#include "gui/center_view_math.h"
#include "gui/ui_modes.h"

namespace selvane::gui {

BookmarkTuning bookmarkTuning(const app::Bookmark& b, double vfoOffsetHz, double channelRateHz) {
  BookmarkTuning t;
  // Keeps the VFO at its offset: a 145.5 MHz bookmark with a 0.1 MHz offset gives a centre of
  // 145.4 MHz.
  t.centerHz = b.freqHz - vfoOffsetHz;
  t.uiMode = uiModeFromLabel(b.mode.c_str());
  t.bandwidthHz = channelBandwidthWithinLimits(b.bandwidthHz, channelRateHz);
  // The index is taken from the already limited bandwidth, not from the bookmark's own value.
  t.bandwidthIndex = nearestIndex(kBandwidthValuesHz, kBandwidthChoiceCount, t.bandwidthHz);
  return t;
}

std::string defaultBookmarkName(double tunedHz) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f MHz", tunedHz / 1e6);
  return text;
}

void limitAfterMinChange(float& dbMin, float dbMax) { dbMin = app::limitDbMin(dbMin, dbMax); }
void limitAfterMaxChange(float dbMin, float& dbMax) { dbMax = app::limitDbMax(dbMin, dbMax); }

float levelBarFraction(float db) {
  // For example, -60 dB gives 0.5, -130 dB goes negative and gives 0, +10 dB gives 1; NaN fails f
  // > 0 and gives 0.
  const float f = (db + 120.0f) / 120.0f;
  if (!(f > 0)) return 0.0f;
  return f > 1 ? 1.0f : f;
}

std::string footerSourceLine(const std::string& sourceName, const app::BandPlan& plan, double tunedHz) {
  // An empty plan skips the lookup; a null segment also gives the plain source name.
  const app::BandSegment* seg = plan.segments.empty() ? nullptr : plan.at(tunedHz);
  if (!seg) return sourceName;
  return sourceName + " | " + seg->name;
}

std::string footerRateLine(double sampleRateHz, double channelRateHz, uint64_t underruns) {
  char text[128];
  std::snprintf(text, sizeof text, "%.4g MS/s | ch %.4g kHz | underruns %llu", sampleRateHz / 1e6,
                channelRateHz / 1e3, static_cast<unsigned long long>(underruns));
  return text;
}

std::string takeLine(const char* kind, double seconds, uint64_t frames, uint64_t bytes) {
  char text[128];
  std::snprintf(text, sizeof text, "%s %.1f s | %llu samples | %.1f MB", kind, seconds,
                static_cast<unsigned long long>(frames), static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace selvane::gui
