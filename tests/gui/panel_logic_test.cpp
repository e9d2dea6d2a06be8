// Rules of the centre view and the receiver panels that need no window: drag and tap limits,
// the band-plan strip placement, the trace points, bookmark selection, the level range the
// display panel allows, footer texts, and click-to-tune on a window object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/config.h"
#include "gui/app_window.h"
#include "gui/center_view_math.h"
#include "gui/panel_rules.h"
#include "gui/spectrum_plot.h"
#include "gui/ui_modes.h"

namespace selvane::gui {
namespace {

TEST(CenterViewRules, EdgeDragBandwidthStaysWithinThreeKilohertzAndNinetyPercentOfTheChannel) {
  struct Case {
    double mouseHz, tunedHz, channelHz, expected;
  } cases[] = {
      {100.05e6, 100e6, 250e3, 100e3},      // twice the distance, either side
      {99.95e6, 100e6, 250e3, 100e3},
      {100.0005e6, 100e6, 250e3, 3000},     // never narrower than 3 kHz
      {100e6, 100e6, 250e3, 3000},
      {101e6, 100e6, 250e3, 225e3},         // never wider than 0.9 x channel rate
      {100.5e6, 100e6, 2000, 3000},         // a tiny channel: the 3 kHz floor wins
      {NAN, 100e6, 250e3, 3000},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(edgeDragBandwidthHz(c.mouseHz, c.tunedHz, c.channelHz), c.expected)
        << c.mouseHz << " " << c.channelHz;
}

TEST(CenterViewRules, WaterfallTapVersusPan) {
  EXPECT_FALSE(movedBeyondTap(100, 100, 103, 100));  // 3 pixels: a tap that tunes
  EXPECT_FALSE(movedBeyondTap(100, 100, 100, 96));   // exactly 4 pixels still taps
  EXPECT_TRUE(movedBeyondTap(100, 100, 110, 100));   // 10 pixels pans
  EXPECT_TRUE(movedBeyondTap(100, 100, 97, 97));     // 4.2 pixels diagonally pans
}

TEST(CenterViewRules, PlanColourAndAxisLabels) {
  EXPECT_EQ(planColourToImGui(0x11223360u), 0x60332211u);
  EXPECT_EQ(planColourToImGui(0x11223360u, 0.55f) >> 24, 53u);  // 96 x 0.55 = 52.8
  // Labels centre on their tick but stay 2 pixels inside the axis.
  EXPECT_FLOAT_EQ(axisLabelX(500, 40, 100, 1000), 480);
  EXPECT_FLOAT_EQ(axisLabelX(105, 40, 100, 1000), 102);
  EXPECT_FLOAT_EQ(axisLabelX(1099, 40, 100, 1000), 1058);
}

TEST(CenterViewRules, BandStripPlacesVisibleSegmentsAndNamesThatFit) {
  app::BandPlan plan;
  auto seg = [](double lo, double hi, const char* name, uint32_t colour) {
    app::BandSegment s;
    s.startHz = lo;
    s.endHz = hi;
    s.name = name;
    s.colour = colour;
    return s;
  };
  plan.segments = {seg(87.5e6, 108e6, "FM broadcast", 0xff000060u),  // wider than the view
                   seg(99.5e6, 99.6e6, "narrow band", 0x00ff0060u),  // 50 pixels, name too wide
                   seg(100.2e6, 100.4e6, "wide", 0x0000ff60u),       // 100 pixels, name fits
                   seg(100.5e6, 100.501e6, "tick", 0x12345660u),     // half a pixel: no name
                   seg(120e6, 121e6, "away", 0xffffff60u)};          // outside the view
  const auto textWidth = [](const std::string& s) { return 7.0f * static_cast<float>(s.size()); };
  std::vector<BandStripItem> items = layoutBandStrip(plan, 99e6, 101e6, 100.0f, 1000.0f, textWidth);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_FLOAT_EQ(items[0].x0, 100.0f);  // clamped to the area
  EXPECT_FLOAT_EQ(items[0].x1, 1100.0f);
  EXPECT_TRUE(items[0].showName);
  EXPECT_EQ(*items[0].name, "FM broadcast");
  EXPECT_FLOAT_EQ(items[1].x0, 350.0f);
  EXPECT_FLOAT_EQ(items[1].x1, 400.0f);
  EXPECT_FALSE(items[1].showName);
  EXPECT_TRUE(items[2].showName);
  EXPECT_EQ(items[2].colour, 0x0000ff60u);
  EXPECT_FALSE(items[3].showName);
  EXPECT_GT(items[3].x1, items[3].x0);

  // Too short for its name: 50 pixels hold 46 of text, not 49.
  plan.segments = {seg(99.5e6, 99.6e6, "sevenxx", 0x00ff0060u)};
  items = layoutBandStrip(plan, 99e6, 101e6, 100.0f, 1000.0f, textWidth);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_FALSE(items[0].showName);
  plan.segments = {seg(99.5e6, 99.6e6, "sixxxx", 0x00ff0060u)};  // 42 pixels fit
  items = layoutBandStrip(plan, 99e6, 101e6, 100.0f, 1000.0f, textWidth);
  EXPECT_TRUE(items[0].showName);

  EXPECT_TRUE(layoutBandStrip(plan, 101e6, 101e6, 100.0f, 1000.0f, textWidth).empty());
}

TEST(CenterViewRules, BandStripWritesOneNameWhereSegmentsOverlapTheNarrowestFirst) {
  // Segments of the shipped plans where they overlap most, sorted as the plan sorts them.
  app::BandPlan plan;
  auto add = [&](double lo, double hi, const char* name) {
    app::BandSegment s;
    s.startHz = lo;
    s.endHz = hi;
    s.name = name;
    plan.segments.push_back(s);
  };
  add(526.5e3, 1606.5e3, "MW broadcast");
  add(1606.5e3, 2850e3, "MF maritime");
  add(1606.5e3, 1705e3, "MW broadcast (Region 2)");
  add(1800e3, 2000e3, "160 m");
  add(2173.5e3, 2190.5e3, "2182 kHz distress");
  add(2300e3, 2495e3, "120 m broadcast");
  add(26.1e6, 26.175e6, "HF maritime 26 MHz");
  add(26.957e6, 27.283e6, "ISM 27 MHz");
  add(26.965e6, 27.405e6, "CB radio");
  add(28e6, 29.7e6, "10 m");
  add(87.5e6, 108e6, "FM broadcast");
  add(146e6, 174e6, "VHF land mobile");
  add(156e6, 162.05e6, "VHF marine");
  add(156.7875e6, 156.8125e6, "Channel 16 (distress)");
  add(161.9625e6, 161.9875e6, "AIS 1");
  add(162.0125e6, 162.0375e6, "AIS 2");
  add(960e6, 1215e6, "DME / SSR");
  add(1089e6, 1091e6, "ADS-B / Mode S 1090 MHz");
  const auto textWidth = [](const std::string& s) { return 7.0f * static_cast<float>(s.size()); };

  struct Case {
    const char* what;
    double low, high;  // the visible range over 1000 pixels
    std::size_t segments;
    std::vector<std::string> names;  // the names written, in the plan's order
  } cases[] = {
      {"1090 MHz at 2 MS/s: both names at the left edge", 1089e6, 1091e6, 2, {"ADS-B / Mode S 1090 MHz"}},
      {"panned so that ADS-B starts 250 pixels in: both names", 1088.5e6, 1090.5e6, 2,
       {"DME / SSR", "ADS-B / Mode S 1090 MHz"}},
      {"panned past ADS-B: the wider segment's name comes back", 1091.5e6, 1093.5e6, 1, {"DME / SSR"}},
      {"161.7 MHz", 160.7e6, 162.7e6, 4, {"VHF marine"}},
      {"156.8 MHz: land mobile at the left edge runs into VHF marine", 155.8e6, 157.8e6, 3, {"VHF marine"}},
      {"27.1 MHz: ISM and CB radio start 4 pixels apart", 26.1e6, 28.1e6, 4, {"ISM 27 MHz", "10 m"}},
      {"100 MHz", 99e6, 101e6, 1, {"FM broadcast"}},
      // MW broadcast's name fills its 88.5 pixels but 4.5; MF maritime's starts 3 pixels after
      // the edge line between them.
      {"touching segments keep both names", 1.4295e6, 3.4295e6, 6, {"MW broadcast", "MF maritime", "160 m"}},
  };
  for (const Case& c : cases) {
    const std::vector<BandStripItem> items = layoutBandStrip(plan, c.low, c.high, 0.0f, 1000.0f, textWidth);
    EXPECT_EQ(items.size(), c.segments) << c.what << ": every segment keeps its bar and edges";
    std::vector<std::string> names;
    for (const BandStripItem& item : items)
      if (item.showName) names.push_back(*item.name);
    EXPECT_EQ(names, c.names) << c.what;
  }
}

TEST(SpectrumTrace, InterpolatedEndsAndWholeBinsBetween) {
  const float bins[10] = {-100, -90, -80, -70, -60, -50, -40, -30, -20, -10};
  std::vector<ImVec2> pts;
  // Visible bin positions 2.5 .. 6.5 over 400 pixels from x = 10; dB -100..0 over y 0..100.
  buildTrace(bins, 10, 2.5, 6.5, 10.0f, 0.0f, 400.0f, 100.0f, -100.0f, 0.0f, pts);
  ASSERT_EQ(pts.size(), 6u);
  EXPECT_FLOAT_EQ(pts[0].x, 10.0f);
  EXPECT_FLOAT_EQ(pts[0].y, 75.0f);  // -75 dB between bins 2 and 3
  EXPECT_FLOAT_EQ(pts[1].x, 60.0f);  // bin 3
  EXPECT_FLOAT_EQ(pts[1].y, 70.0f);
  EXPECT_FLOAT_EQ(pts[5].x, 410.0f);
  EXPECT_FLOAT_EQ(pts[5].y, 35.0f);

  // A window that starts before the first bin starts the line at bin 0, further right.
  buildTrace(bins, 10, -2.0, 8.0, 0.0f, 0.0f, 100.0f, 100.0f, -100.0f, 0.0f, pts);
  ASSERT_EQ(pts.size(), 9u);
  EXPECT_FLOAT_EQ(pts.front().x, 20.0f);
  EXPECT_FLOAT_EQ(pts.back().x, 100.0f);

  buildTrace(bins, 10, 4.0, 4.0, 0.0f, 0.0f, 100.0f, 100.0f, -100.0f, 0.0f, pts);
  EXPECT_TRUE(pts.empty());  // one position: a flat line, drawn by the plot itself
  buildTrace(nullptr, 0, 0.0, 9.0, 0.0f, 0.0f, 100.0f, 100.0f, -100.0f, 0.0f, pts);
  EXPECT_TRUE(pts.empty());
}

TEST(BookmarkSelection, ModeOnlyFromAnExactLabelAndBandwidthWithinTheChannel) {
  app::Bookmark b;
  b.freqHz = 145.5e6;
  b.mode = "nfm";  // a UI label in lower case leaves the mode
  b.bandwidthHz = 12500;
  BookmarkTuning t = bookmarkTuning(b, 300e3, 200e3);
  EXPECT_DOUBLE_EQ(t.centerHz, 145.2e6);  // the VFO offset is kept
  EXPECT_EQ(t.uiMode, -1);
  EXPECT_DOUBLE_EQ(t.bandwidthHz, 12500);
  EXPECT_EQ(t.bandwidthIndex, 2);

  b.mode = "CW";
  EXPECT_EQ(bookmarkTuning(b, 0, 200e3).uiMode, 5);

  // 200 kHz at a 200 kHz channel rate: 180 kHz, shown as the nearest entry "200k".
  b.bandwidthHz = 200000;
  t = bookmarkTuning(b, 0, 200e3);
  EXPECT_DOUBLE_EQ(t.bandwidthHz, 180000);
  EXPECT_STREQ(kBandwidthLabels[t.bandwidthIndex], "200k");

  b.bandwidthHz = 500;
  EXPECT_DOUBLE_EQ(bookmarkTuning(b, 0, 200e3).bandwidthHz, 3000);
  b.bandwidthHz = NAN;
  EXPECT_DOUBLE_EQ(bookmarkTuning(b, 0, 200e3).bandwidthHz, 3000);
  EXPECT_EQ(defaultBookmarkName(96.4e6), "96.4000 MHz");
}

TEST(DisplayRange, EveryRangeTheSlidersLeaveSurvivesTheNextStart) {
  auto shown = [](float v) {
    char text[16];
    std::snprintf(text, sizeof text, "%.0f", v);
    return std::string(text);
  };
  // Max -105 against min -110 is raised to (just above) -100.
  float lo = -110, hi = -105;
  limitAfterMaxChange(lo, hi);
  EXPECT_EQ(shown(hi), "-100");
  EXPECT_TRUE(app::dbRangeValid(lo, hi));
  EXPECT_EQ(lo, -110);

  // Min raised into the maximum is lowered below it.
  lo = -95, hi = -100;
  limitAfterMinChange(lo, hi);
  EXPECT_EQ(shown(lo), "-110");
  EXPECT_TRUE(app::dbRangeValid(lo, hi));

  // Exactly 10 dB apart is not kept by the settings file, so it is widened.
  lo = -30, hi = -20;
  limitAfterMinChange(lo, hi);
  EXPECT_TRUE(app::dbRangeValid(lo, hi));
  EXPECT_LT(lo, -30);

  // Lowering the minimum is never blocked; a valid pair is left alone.
  lo = -160, hi = 0;
  limitAfterMinChange(lo, hi);
  limitAfterMaxChange(lo, hi);
  EXPECT_EQ(lo, -160);
  EXPECT_EQ(hi, 0);
}

TEST(PanelTexts, FooterRecorderAndLevel) {
  app::BandPlan plan;
  EXPECT_EQ(footerSourceLine("Signal generator", plan, 100e6), "Signal generator");
  app::BandSegment fm;
  fm.startHz = 87.5e6;
  fm.endHz = 108e6;
  fm.name = "FM broadcast";
  plan.segments = {fm};
  EXPECT_EQ(footerSourceLine("Signal generator", plan, 100.3e6), "Signal generator | FM broadcast");
  EXPECT_EQ(footerSourceLine("Signal generator", plan, 145e6), "Signal generator");
  EXPECT_EQ(footerRateLine(2e6, 200e3, 3), "2 MS/s | ch 200 kHz | underruns 3");
  EXPECT_EQ(footerRateLine(2.048e6, 256e3, 0), "2.048 MS/s | ch 256 kHz | underruns 0");
  EXPECT_EQ(takeLine("IQ", 12.34, 24680000, 197440044), "IQ 12.3 s | 24680000 samples | 197.4 MB");
  EXPECT_FLOAT_EQ(levelBarFraction(-60), 0.5f);
  EXPECT_FLOAT_EQ(levelBarFraction(-200), 0.0f);
  EXPECT_FLOAT_EQ(levelBarFraction(10), 1.0f);
  EXPECT_FLOAT_EQ(levelBarFraction(NAN), 0.0f);
}

// Click-to-tune on a window object (no screen needed): snapping per mode and the offset clamp.
TEST(SetTunedFrequency, SnapsToTheModeGridAndKeepsThePassbandInsideTheBand) {
  AppWindow w("", false);
  dsp::Receiver& rx = w.receiver();
  app::Config cfg;
  cfg.centerHz = 145e6;
  cfg.mode = "NFM";
  cfg.bandwidthHz = 12500;
  cfg.vfoOffsetHz = 0;
  w.applyConfig(cfg);
  ASSERT_EQ(w.uiMode(), 0);
  w.setTunedFrequency(145.006e6, true);
  EXPECT_DOUBLE_EQ(rx.vfoOffsetHz(), 0.0);  // 12.5 kHz grid
  w.setTunedFrequency(145.0070e6, true);
  EXPECT_DOUBLE_EQ(rx.vfoOffsetHz(), 12500.0);
  w.setTunedFrequency(145.0061e6, false);  // Shift: exactly there
  EXPECT_NEAR(rx.vfoOffsetHz(), 6100.0, 1e-6);

  cfg.centerHz = 96e6;
  cfg.mode = "WFM";
  cfg.bandwidthHz = 150000;
  w.applyConfig(cfg);
  w.setTunedFrequency(96.44e6, true);
  EXPECT_NEAR(rx.vfoOffsetHz(), 400e3, 1e-6);
  // 2 MS/s and 150 kHz: at most 925 kHz either way.
  w.setTunedFrequency(99e6, true);
  EXPECT_DOUBLE_EQ(rx.vfoOffsetHz(), 925e3);
  w.setTunedFrequency(90e6, true);
  EXPECT_DOUBLE_EQ(rx.vfoOffsetHz(), -925e3);
}

}  // namespace
}  // namespace selvane::gui
