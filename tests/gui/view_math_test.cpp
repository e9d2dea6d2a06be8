/*
 * Tests the window's drawing math with worked numbers and with bad inputs such as NaN, zero or
 * negative sizes. Covered are the waterfall palette and its row ring, the frequency view's range,
 * zoom, pan and tick labels, and label placement that drops labels running into others. Also
 * covered are spectrum hit testing and value helpers, and what a press on the spectrum does. Each
 * test builds its own objects, so no state is shared between them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gui/center_view_math.h"
#include "gui/frequency_view.h"
#include "gui/label_placement.h"
#include "gui/spectrum_math.h"
#include "gui/waterfall.h"

using namespace selvane::gui;

namespace {
// Packs a colour with red in the low byte and alpha forced opaque in the top byte, the layout the
// palette entries are compared in; rgb(0, 0, 40) is 0xFF280000.
uint32_t rgb(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | 0xFF000000u; }
// Weighted brightness of a packed colour (0.299 red, 0.587 green, 0.114 blue), used to check that
// the palette never gets darker from one entry to the next.
float luma(uint32_t c) { return 0.299f * (c & 255) + 0.587f * ((c >> 8) & 255) + 0.114f * ((c >> 16) & 255); }
}  // namespace

TEST(WaterfallPalette, TellingRowsAndMonotoneBrightness) {
  const uint32_t* p = waterfallPalette();
  EXPECT_EQ(p[0], rgb(0, 0, 40));
  EXPECT_EQ(p[51], rgb(0, 40, 160));
  EXPECT_EQ(p[115], rgb(1, 128, 174));
  EXPECT_EQ(p[191], rgb(189, 102, 1));
  EXPECT_EQ(p[255], rgb(255, 100, 90));
  for (int i = 0; i < 255; ++i) EXPECT_LE(luma(p[i]), luma(p[i + 1])) << i;
  EXPECT_EQ(waterfallColor(NAN), p[0]);
  EXPECT_EQ(waterfallColor(-3), p[0]);
  EXPECT_EQ(waterfallColor(7), p[255]);
  EXPECT_EQ(waterfallColor(0.5f), p[128]);
}

// setRange(100e6, 2e6) gives a full range of 99 to 101 MHz. A zoom of 1.3 at the middle narrows
// the width to 2e6 / 1.3 and keeps the centre. Setting the same range again keeps that zoom, while
// a new centre resets the view to the full range.
TEST(FrequencyView, RangeZoomAndPan) {
  FrequencyView v;
  v.setRange(100e6, 2e6);
  EXPECT_EQ(v.fullLow, 99e6);
  EXPECT_EQ(v.fullHigh, 101e6);
  v.zoomAt(0.5, 1.3);
  EXPECT_NEAR(v.visibleWidth(), 2e6 / 1.3, 1e-3);
  EXPECT_NEAR((v.visibleLow + v.visibleHigh) / 2, 100e6, 1e-3);
  v.setRange(100e6, 2e6);  // same range keeps the zoom
  EXPECT_NEAR(v.visibleWidth(), 2e6 / 1.3, 1e-3);
  v.setRange(150e6, 2e6);  // moved away: reset
  EXPECT_EQ(v.visibleLow, 149e6);
  EXPECT_EQ(v.visibleHigh, 151e6);

  // A hundred zooms by 1.3 would shrink the width far below the floor, so it stops at 2000 Hz,
  // which is 0.1 % of the 2 MHz span. Repeated factors of 0.5 widen it back out but never past the
  // full range.
  for (int i = 0; i < 100; ++i) v.zoomAt(0.2, 1.3);
  EXPECT_NEAR(v.visibleWidth(), 2000.0, 1e-6);  // floor: 0.1 % of the span
  for (int i = 0; i < 100; ++i) v.zoomAt(0.9, 0.5);
  EXPECT_EQ(v.visibleLow, v.fullLow);
  EXPECT_EQ(v.visibleHigh, v.fullHigh);

  // A zoom at position 0.0 keeps the left edge on fullLow. Pans are clamped at both ends of the
  // full range. A NaN pan, a zero factor and a NaN position all leave the view as it was.
  v.zoomAt(0.0, 4.0);
  const double lo = v.visibleLow;
  EXPECT_EQ(lo, v.fullLow);
  v.panBy(-0.5);
  EXPECT_EQ(v.visibleLow, lo);
  v.panBy(100);
  EXPECT_EQ(v.visibleHigh, v.fullHigh);
  v.panBy(NAN);
  v.zoomAt(0.5, 0);
  v.zoomAt(NAN, 2);
  EXPECT_EQ(v.visibleHigh, v.fullHigh);

  // A NaN centre leaves span and visibleLow at 0. A zero span still records the centre as fullLow.
  // toPixels then maps to 0 .. width - 1, and to 0 .. 0 for width 0.
  FrequencyView bad;
  bad.setRange(NAN, 2e6);
  EXPECT_EQ(bad.span, 0);
  EXPECT_EQ(bad.visibleLow, 0);
  bad.setRange(5e6, 0);
  EXPECT_EQ(bad.fullLow, 5e6);
  EXPECT_EQ(bad.toPixels(1024), (std::pair<double, double>(0, 1023)));
  EXPECT_EQ(bad.toPixels(0), (std::pair<double, double>(0, 0)));
  v.setRange(100e6, 2e6);
  v.resetView();
  EXPECT_EQ(v.toPixels(1024), (std::pair<double, double>(0, 1023)));
}

// The tick step follows the pixel width. A 2 MHz span over 800 px gives 200 kHz steps and 11
// ticks; doubling the width halves the step to 100 kHz and gives 21 ticks. Label precision follows
// the step, so 2 kHz steps at 14.1 MHz show three decimals.
TEST(FrequencyView, TickLabels) {
  struct Case {
    double centre, span, width;
    int count;
    std::string first, last;
    double step;
  } cases[] = {
      {100e6, 2e6, 800, 11, "99.0 MHz", "101.0 MHz", 200e3},
      {100e6, 2e6, 1600, 21, "99.0 MHz", "101.0 MHz", 100e3},
      {14.1e6, 20e3, 800, 11, "14.090 MHz", "14.110 MHz", 2e3},
      {0, 4000, 400, 5, "-2 kHz", "2 kHz", 1e3},
      {1.5e9, 10e6, 400, 5, "1.496 GHz", "1.504 GHz", 2e6},
  };
  for (const Case& c : cases) {
    FrequencyView v;
    v.setRange(c.centre, c.span);
    double values[128];
    char labels[128][16];
    int n = v.ticks(c.width, values, labels, 128);
    ASSERT_EQ(n, c.count) << c.centre;
    EXPECT_EQ(labels[0], c.first);
    EXPECT_EQ(labels[n - 1], c.last);
    EXPECT_NEAR(values[1] - values[0], c.step, 1e-6);
  }
  // The capacity argument caps the count: a 4 kHz span at 400 px gives 5 ticks, but only 4 are
  // written here. A width of zero or NaN gives no ticks at all.
  FrequencyView v;
  v.setRange(0, 4000);
  double values[4];
  char labels[4][16];
  EXPECT_EQ(v.ticks(400, values, labels, 4), 4);
  EXPECT_EQ(std::string(labels[2]), "0 kHz");  // never "-0"
  EXPECT_EQ(v.ticks(0, values, labels, 4), 0);
  EXPECT_EQ(v.ticks(NAN, values, labels, 4), 0);
}

// keptLabels goes through the labels in order. It keeps one only if it stays at least gap pixels
// from every label already kept and overlaps no blocked box. A label that was left out does not
// count against later ones, so 0..60, 50..110 and 75..135 keep the first and third.
TEST(LabelPlacement, LabelsThatRunIntoAKeptLabelOrABlockedTextAreLeftOut) {
  using Boxes = std::vector<LabelBox>;
  // Builds one 13-pixel-high box at y 0 for each x span.
  auto row = [](std::initializer_list<std::pair<float, float>> spans) {
    Boxes b;
    for (auto [x0, x1] : spans) b.push_back({x0, 0, x1, 13});
    return b;
  };
  struct Case {
    const char* what;
    Boxes labels, blocked;
    float gap;
    std::vector<bool> kept;
  } cases[] = {
      {"spaced labels all stay", row({{0, 63}, {80, 143}, {160, 223}}), {}, 10, {true, true, true}},
      {"the last label pushed inside the end runs into its neighbour",
       row({{1146, 1209}, {1215, 1278}}), {}, 10, {true, false}},
      {"labels wider than their spacing: every other one", row({{0, 84}, {80, 164}, {160, 244}, {240, 324}}), {},
       10, {true, false, true, false}},
      {"exactly the gap apart stays, one pixel less does not", row({{0, 50}, {60, 110}, {119, 170}}), {}, 10,
       {true, true, false}},
      {"a label left out does not push out the next", row({{0, 60}, {50, 110}, {75, 135}}), {}, 10,
       {true, false, true}},
      {"a label under a blocked text goes, one beside it stays", row({{4, 11}, {300, 307}}),
       Boxes{{3, 7, 87, 20}}, 2, {false, true}},
      {"nothing to place", {}, Boxes{{0, 0, 10, 10}}, 2, {}},
      // Band names, given narrowest segment first; the first pair is "ADS-B / Mode S 1090 MHz" and
      // "DME / SSR", both at the view's left edge.
      {"a band name over one already written goes", row({{3, 164}, {3, 66}}), {}, kBandNameGap, {true, false}},
      {"a band name running into the start of another goes", row({{103, 173}, {3, 108}}), {}, kBandNameGap,
       {true, false}},
      {"names of touching segments, 4 pixels apart, both stay", row({{3, 87}, {91, 151}}), {}, kBandNameGap,
       {true, true}},
      {"3 pixels apart, with no segment edge between them, is too close", row({{3, 87}, {90, 150}}), {},
       kBandNameGap, {true, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(keptLabels(c.labels, c.blocked, c.gap), c.kept) << c.what;

  // The fault as seen: the "0" dB label (4 pixels right of the plot's left edge, 2 below its
  // top) under the name of a band that covers the whole view; the "-10" line 26 pixels down.
  BandStripItem band;
  // The band covers x 100 to 1100. The name box from bandNameBox covers the first dB label at x
  // 104..111, y 52..65, and misses the second label 26 pixels lower.
  band.x0 = 100;
  band.x1 = 1100;
  const LabelBox name = bandNameBox(band, 50, 260, 84, 13);
  EXPECT_EQ(keptLabels({{104, 52, 111, 65}, {104, 78, 125, 91}}, {name}, 2), (std::vector<bool>{false, true}));
}

// The 11 ticks are placed over 996 px starting at x 276, and each box is 7 pixels per character
// wide. axisLabelX shifts a label so that it stays inside the plot's ends.
TEST(LabelPlacement, AxisLabelsOfAWholeBandStayApart) {
  // 99 .. 101 MHz over the 996 pixels of the plot at 1280x720, 7 pixels a character.
  FrequencyView v;
  v.setRange(100e6, 2e6);
  const float left = 276, width = 996;
  double values[128];
  char labels[128][16];
  const int n = v.ticks(width, values, labels, 128);
  ASSERT_EQ(n, 11);
  std::vector<LabelBox> boxes;
  for (int i = 0; i < n; ++i) {
    // fractionOf gives the tick's position within the visible range, from 0 at the left to 1 at
    // the right.
    const float tick = left + static_cast<float>(v.fractionOf(values[i])) * width;
    const float w = 7.0f * static_cast<float>(std::strlen(labels[i]));
    const float x = axisLabelX(tick, w, left, width);
    boxes.push_back({x, 0, x + w, 13});
  }
  const std::vector<bool> kept = keptLabels(boxes, {}, kAxisLabelGap);
  // "99.0 MHz" pushed inside the left end still clears "99.2 MHz"; "101.0 MHz" at the right end
  // would touch "100.8 MHz".
  EXPECT_EQ(kept, (std::vector<bool>{true, true, true, true, true, true, true, true, true, true, false}));
}

// The 0.006 tolerance is 6 px on a 1000 px plot. 0.397 is 0.003 below the low edge, so it hits the
// edge; 0.393 is 0.007 below, so it misses. A point exactly on an edge counts as that edge, and
// swapped edges behave like ordered ones.
TEST(SpectrumMath, HitTestInterpolationAndY) {
  // 6 px tolerance on a 1000 px plot; passband 0.4..0.5.
  const double tol = 0.006;
  using P = PassbandPart;
  struct Case {
    double x;
    P hit;
  } cases[] = {{0.45, P::kInside},   {0.397, P::kLowEdge}, {0.393, P::kOutside}, {0.503, P::kHighEdge},
               {0.507, P::kOutside}, {0.2, P::kOutside},   {0.4, P::kLowEdge},   {0.5, P::kHighEdge}};
  for (const Case& c : cases) EXPECT_EQ(passbandHitTest(c.x, 0.4, 0.5, tol), c.hit) << c.x;
  EXPECT_EQ(passbandHitTest(0.45, 0.5, 0.4, tol), P::kInside);  // swapped edges
  // Narrow passband: both edges in reach; the nearer wins, ties above the low edge go high.
  EXPECT_EQ(passbandHitTest(0.401, 0.4, 0.404, tol), P::kLowEdge);
  EXPECT_EQ(passbandHitTest(0.403, 0.4, 0.404, tol), P::kHighEdge);
  EXPECT_EQ(passbandHitTest(0.402, 0.4, 0.404, tol), P::kHighEdge);
  EXPECT_EQ(passbandHitTest(0.45, 0.4, 0.5, -1), P::kInside);

  // binValueAt interpolates linearly between bins, so 1.5 gives 15. Any position at or past the
  // last bin gives the last value.
  const float bins[4] = {0, 10, 20, 30};
  EXPECT_FLOAT_EQ(binValueAt(bins, 4, 1.5), 15);
  EXPECT_FLOAT_EQ(binValueAt(bins, 4, 3), 30);
  EXPECT_FLOAT_EQ(binValueAt(bins, 4, 9), 30);
  EXPECT_FLOAT_EQ(binValueAt(bins, 4, 0), 0);

  // dbToY maps -100 .. 0 dB onto y 110 .. 10, so -50 gives 60. Values outside the range clamp to
  // the ends, and an empty dB range puts every value at the bottom.
  EXPECT_FLOAT_EQ(dbToY(0, -100, 0, 10, 110), 10);
  EXPECT_FLOAT_EQ(dbToY(-50, -100, 0, 10, 110), 60);
  EXPECT_FLOAT_EQ(dbToY(-500, -100, 0, 10, 110), 110);
  EXPECT_FLOAT_EQ(dbToY(20, -100, 0, 10, 110), 10);
  EXPECT_FLOAT_EQ(dbToY(-50, 0, 0, 10, 110), 110);
}

// In a 4-wide, 3-high waterfall the first line goes to row 2 and the next to row 1, each one row
// above the last; ringRow reports the row just written. The two input values stretch over four
// pixels. dirtyRows stops at the height, and a negative width becomes 0.
TEST(Waterfall, RingRowsAndColours) {
  Waterfall w(4, 3);
  EXPECT_EQ(w.ringRow(), 0);
  const float row[2] = {-100, 0};
  w.pushLine(row, 2, -100, 0);
  EXPECT_EQ(w.ringRow(), 2);
  EXPECT_EQ(w.dirtyRows(), 1);
  const uint32_t* p = w.pixels() + 2 * 4;
  EXPECT_EQ(p[0], waterfallColor(0));
  EXPECT_EQ(p[1], waterfallColor(0));
  EXPECT_EQ(p[2], waterfallColor(1));
  EXPECT_EQ(p[3], waterfallColor(1));
  w.pushLine(row, 2, 0, 0);  // empty range: colour 0
  for (int i = 0; i < 4; ++i) EXPECT_EQ(w.pixels()[4 + i], waterfallColor(0));
  for (int i = 0; i < 5; ++i) w.pushLine(nullptr, 0, -100, 0);
  EXPECT_EQ(w.dirtyRows(), 3);
  Waterfall none(-5, 10);
  none.pushLine(row, 2, -100, 0);
  EXPECT_EQ(none.width(), 0);
}

// Each row gives the hit part, whether this is a double-click and whether the previous click
// tuned. It then expects the tune and reset flags, the part grabbed and the tuned flag carried on
// to the next click.
TEST(CenterViewMath, SpectrumPressDecidesTuneResetOrGrab) {
  using P = PassbandPart;
  struct Case {
    P hit;
    bool doubleClick, lastClickTuned;
    bool tune, reset;
    P grab;
    bool tunedAfter;
  } cases[] = {
      {P::kOutside, false, false, true, false, P::kOutside, true},    // click tunes
      {P::kOutside, true, true, true, true, P::kOutside, false},      // double-click tunes and resets
      {P::kInside, false, false, false, false, P::kInside, false},    // press grabs the passband
      {P::kLowEdge, false, true, false, false, P::kLowEdge, false},   // or an edge
      {P::kHighEdge, true, false, false, false, P::kHighEdge, false}, // no earlier tune: still a grab
      // The second click of a double-click that first tuned here now hits the passband: reset only.
      {P::kInside, true, true, false, true, P::kOutside, false},
  };
  // lastClickTuned in the result feeds the next press, which is how the second click of a
  // double-click knows that its first click tuned.
  for (const Case& c : cases) {
    const SpectrumPress p = spectrumPress(c.hit, c.doubleClick, c.lastClickTuned);
    EXPECT_EQ(p.tune, c.tune);
    EXPECT_EQ(p.resetView, c.reset);
    EXPECT_EQ(p.grab, c.grab);
    EXPECT_EQ(p.lastClickTuned, c.tunedAfter);
  }
}
