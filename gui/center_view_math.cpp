/*
 * Holds the spectrum view's drawing-free rules: bandwidth limits for edge drags, what a press
 * does, tap versus pan, colour repacking for Dear ImGui, band-strip layout and axis-label
 * placement. layoutBandStrip maps each visible segment to clamped pixels. It then passes the names
 * that fit through bandNameBox and keptLabels, which drop names that crowd ones placed before
 * them.
 */
#include "gui/center_view_math.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace selvane::gui {

double edgeDragBandwidthHz(double mouseHz, double tunedHz, double channelRateHz) {
  // The passband stays centred on the tuned frequency, so the mouse 5 kHz above it gives 10 kHz
  // before the limits apply.
  return channelBandwidthWithinLimits(2.0 * std::fabs(mouseHz - tunedHz), channelRateHz);
}

double channelBandwidthWithinLimits(double bw, double channelRateHz) {
  // With a channel rate of 48000 the limit is 43200: 50000 becomes 43200 and 1000 becomes 3000. A
  // NaN fails the >= test and so becomes the minimum, and the minimum also wins when the limit
  // itself is below 3000.
  const double limit = channelRateHz * kMaxChannelShare;
  if (bw > limit) bw = limit;
  return bw >= kMinChannelBandwidthHz ? bw : kMinChannelBandwidthHz;
}

SpectrumPress spectrumPress(PassbandPart hit, bool doubleClick, bool lastClickTuned) {
  SpectrumPress press;
  // The second click resets the view when it lands outside the passband, or when the first click
  // tuned (which may have moved the passband under the mouse); it tunes only when outside.
  if (doubleClick && (hit == PassbandPart::kOutside || lastClickTuned)) {
    press.tune = hit == PassbandPart::kOutside;
    press.resetView = true;
  } else if (hit != PassbandPart::kOutside) {
    press.grab = hit;
  } else {
    press.tune = true;
    press.lastClickTuned = true;
  }
  return press;
}

// Squared distances avoid a square root; a move of exactly 4 pixels still counts as a tap.
bool movedBeyondTap(float pressX, float pressY, float x, float y) {
  const float dx = x - pressX, dy = y - pressY;
  return dx * dx + dy * dy > kWaterfallTapPixels * kWaterfallTapPixels;
}

uint32_t planColourToImGui(uint32_t c, float alphaScale) {
  // Example: 0x11223380 with alphaScale 0.5 gives r 0x11, g 0x22, b 0x33 and alpha 128 * 0.5 = 64,
  // packed as 0x40332211.
  const uint32_t r = (c >> 24) & 0xff, g = (c >> 16) & 0xff, b = (c >> 8) & 0xff;
  float a = static_cast<float>(c & 0xff) * alphaScale;
  a = std::clamp(a, 0.0f, 255.0f);
  const uint32_t alpha = static_cast<uint32_t>(a + 0.5f);
  return r | (g << 8) | (b << 16) | (alpha << 24);
}

std::vector<BandStripItem> layoutBandStrip(const app::BandPlan& plan, double visibleLow,
                                           double visibleHigh, float x, float w,
                                           const std::function<float(const std::string&)>& textWidth) {
  std::vector<BandStripItem> items;
  const double width = visibleHigh - visibleLow;
  // The negated comparisons also reject NaN widths.
  if (plan.segments.empty() || !(width > 0) || !(w > 0)) return items;
  struct NameToPlace {
    std::size_t item;
    double segmentHz;
    float textWidth;
  };
  std::vector<NameToPlace> names;
  for (const app::BandSegment* s : plan.visibleSegments(visibleLow, visibleHigh)) {
    BandStripItem item;
    item.x0 = std::clamp(static_cast<float>(x + (s->startHz - visibleLow) / width * w), x, x + w);
    item.x1 = std::clamp(static_cast<float>(x + (s->endHz - visibleLow) / width * w), x, x + w);
    // Segments clamped entirely to one edge, or with NaN positions, have no width and are skipped.
    if (!(item.x1 - item.x0 > 0)) continue;
    item.colour = s->colour;
    item.name = &s->name;
    const float segW = item.x1 - item.x0;
    // A name is offered only when the segment is at least 46 pixels wide, a measurer was given and
    // the text fits within the segment's width less 4.
    if (!s->name.empty() && segW >= 46.0f && textWidth) {
      const float nameW = textWidth(s->name);
      if (nameW <= segW - 4.0f) names.push_back({items.size(), s->endHz - s->startHz, nameW});
    }
    items.push_back(item);
  }

  // The narrower segment is the more specific one (ADS-B inside DME / SSR, ISM 27 MHz over CB
  // radio), so its name goes first. Widths in Hz, not on screen, keep the choice the same while
  // the view pans; equal widths keep the plan's order.
  std::stable_sort(names.begin(), names.end(),
                   [](const NameToPlace& a, const NameToPlace& b) { return a.segmentHz < b.segmentHz; });
  // Every name sits on the same row, so only the boxes' x matters here.
  std::vector<LabelBox> boxes;
  // Top, plot height and text height are 0 because all names share one row.
  for (const NameToPlace& n : names) boxes.push_back(bandNameBox(items[n.item], 0.0f, 0.0f, n.textWidth, 0.0f));
  const std::vector<bool> kept = keptLabels(boxes, {}, kBandNameGap);
  // kept follows the sorted names, so each flag is written back through the item index stored with
  // it.
  for (std::size_t i = 0; i < names.size(); ++i) items[names[i].item].showName = kept[i];
  return items;
}

// A 20-pixel plot gets a 5-pixel bar; any plot of 24 pixels or more gets 6.
float bandStripBarHeight(float plotHeight) { return std::min(plotHeight / 4.0f, 6.0f); }

LabelBox bandNameBox(const BandStripItem& item, float top, float plotHeight, float textWidth, float textHeight) {
  const float x = item.x0 + 3.0f, y = top + bandStripBarHeight(plotHeight) + 1.0f;
  return {x, y, x + textWidth, y + textHeight};
}

float axisLabelX(float tickX, float labelWidth, float left, float width) {
  float lx = tickX - labelWidth * 0.5f;
  // The right limit is applied before the left, so a label wider than the area starts at left + 2.
  // Example: left 0, width 100, label 60, tick 90 gives 60, then min(60, 38) = 38.
  lx = std::min(lx, left + width - 2.0f - labelWidth);
  lx = std::max(lx, left + 2.0f);
  return lx;
}

}  // namespace selvane::gui
