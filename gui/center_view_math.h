#pragma once
// Mouse and overlay rules of the spectrum and waterfall views, apart from any drawing.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/band_plan.h"
#include "gui/label_placement.h"
#include "gui/spectrum_math.h"

namespace selvane::gui {

// Narrowest channel a drag or a bookmark sets, and the share of the channel rate a channel may use.
constexpr double kMinChannelBandwidthHz = 3000.0;
constexpr double kMaxChannelShare = 0.9;
// bandwidthHz within kMinChannelBandwidthHz .. kMaxChannelShare x channelRateHz (NaN gives the
// minimum).
double channelBandwidthWithinLimits(double bandwidthHz, double channelRateHz);

// Bandwidth while a passband edge is dragged: twice the distance of the mouse from the tuned
// frequency, at most 0.9 of the channel rate and at least 3000 Hz (3000 Hz for NaN input).
double edgeDragBandwidthHz(double mouseHz, double tunedHz, double channelRateHz);

// What a left press on the spectrum does, from the passband part under the mouse. The first
// click of a double-click outside the passband has already tuned there, so the passband may now
// lie under the mouse: the second click still resets the view.
struct SpectrumPress {
  bool tune = false;       // tune to the mouse
  bool resetView = false;  // back to the whole band
  PassbandPart grab = PassbandPart::kOutside;  // the part a drag now moves (kOutside: none)
  bool lastClickTuned = false;  // the new value of the "last click tuned" memory
};
SpectrumPress spectrumPress(PassbandPart hit, bool doubleClick, bool lastClickTuned);

// A press on the waterfall released within this distance (pixels) tunes; beyond it, it pans.
constexpr float kWaterfallTapPixels = 4.0f;
bool movedBeyondTap(float pressX, float pressY, float x, float y);

// 0xRRGGBBAA to Dear ImGui's packed colour (red in the lowest byte), alpha scaled by alphaScale.
uint32_t planColourToImGui(uint32_t rrggbbaa, float alphaScale = 1.0f);

// One band-plan segment placed over the spectrum area.
struct BandStripItem {
  float x0 = 0, x1 = 0;   // clamped to the area
  uint32_t colour = 0;    // 0xRRGGBBAA
  const std::string* name = nullptr;
  // At least 46 pixels wide, the name fits within width - 4, and it keeps clear of the names of
  // narrower segments.
  bool showName = false;
};

// Least room between two names in the strip. A name starts 3 pixels right of its segment's left
// edge, so a name kept this far from the next one ends before that segment's edge line: a line
// always parts two names, and the names of touching segments, which the fit leaves 4 pixels
// apart, both stay.
constexpr float kBandNameGap = 4.0f;

// Places the plan's segments that are visible in [visibleLow, visibleHigh] over an area of width w
// starting at x. Segments that end up 0 pixels wide are left out. textWidth measures a name.
// Overlapping segments share the strip: names are placed narrowest segment (in Hz) first, and a
// name that would come within kBandNameGap of one already placed is not shown; the segment's bar
// and edges still are.
std::vector<BandStripItem> layoutBandStrip(const app::BandPlan& plan, double visibleLow,
                                           double visibleHigh, float x, float w,
                                           const std::function<float(const std::string&)>& textWidth);

// Height of the coloured bar at the top of the band strip over a plot of the given height.
float bandStripBarHeight(float plotHeight);
// Where a segment's name is written: 3 pixels right of its left edge, 1 pixel below the bar.
LabelBox bandNameBox(const BandStripItem& item, float top, float plotHeight, float textWidth, float textHeight);

// Least room between two frequency-axis labels: wider than the space inside a label, so that
// two neighbours never read as one.
constexpr float kAxisLabelGap = 10.0f;

// Screen x of an axis label of the given width centred on tickX but kept 2 pixels inside
// [left, left + width].
float axisLabelX(float tickX, float labelWidth, float left, float width);

}  // namespace selvane::gui
