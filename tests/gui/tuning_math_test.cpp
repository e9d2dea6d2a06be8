/*
 * Table tests for the GUI tuning helpers: parsing typed frequencies, snapping to a mode's step,
 * keeping the VFO offset inside the captured band, stepping one digit by scrolling, and mapping UI
 * mode rows to DSP modes, default bandwidths and snap steps.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gui/tuning_math.h"
#include "gui/ui_modes.h"

using namespace selvane::gui;

// A bare number up to 7500 is read as MHz and a larger one as Hz (7500 gives 7.5 GHz, 7501 gives
// 7501 Hz). Comma, space, underscore and apostrophe separators are ignored and unit letters match
// in either case. Negative, non-finite and overflowing input fails, and so does "10G" while
// 9999999999 Hz passes.
TEST(FrequencyEntry, Table) {
  struct Case {
    const char* text;
    bool ok;
    double hz;
  } cases[] = {
      {"145.5", true, 145.5e6},       {"7501", true, 7501},          {"7500", true, 7.5e9},
      {"1,000,000", true, 1e6},       {"96.4M", true, 96.4e6},       {"96400k", true, 96.4e6},
      {"96 400 000 Hz", true, 96.4e6}, {"96.4 MHz", true, 96.4e6},    {"96.4mhz", true, 96.4e6},
      {"1_000'000", true, 1e6},       {"0", true, 0},                {"9999999999h", true, 9999999999.0},
      {"2.4GHz", true, 2.4e9},        {"96.4x", false, 0},           {"-5", false, 0},
      {"10G", false, 0},              {"", false, 0},                {"abc", false, 0},
      {"inf", false, 0},              {"nan", false, 0},             {"1e400", false, 0},
      {"96.4zzM", true, 96.4e6},
  };
  for (const Case& c : cases) {
    double hz = -1;
    EXPECT_EQ(parseFrequencyEntry(c.text, hz), c.ok) << c.text;
    if (c.ok) {
      EXPECT_NEAR(hz, c.hz, 1e-3) << c.text;
    }
  }
  EXPECT_EQ(frequencyEntryError("96.4x"), "could not read frequency \"96.4x\"");
}

TEST(TuningRules, SnapClampAndDigits) {
  // Snapping rounds to the nearest multiple of the step, with halves going away from zero: -6250
  // on a 12500 step becomes -12500.
  EXPECT_DOUBLE_EQ(snapToStep(145.006e6, modeSnapStepHz(0)), 145.0e6);
  EXPECT_DOUBLE_EQ(snapToStep(96.44e6, modeSnapStepHz(1)), 96.4e6);
  EXPECT_DOUBLE_EQ(snapToStep(-6250, 12500), -12500);  // halves away from zero

  // The offset from centre is limited to half the sample rate minus half the bandwidth: 1e6 - 75e3
  // = 925e3 either side. When the bandwidth equals the rate, the limit is 0.
  EXPECT_DOUBLE_EQ(clampedVfoOffset(110e6, 100e6, 2e6, 150e3), 925e3);
  EXPECT_DOUBLE_EQ(clampedVfoOffset(90e6, 100e6, 2e6, 150e3), -925e3);
  EXPECT_DOUBLE_EQ(clampedVfoOffset(100.1e6, 100e6, 2e6, 150e3), 100e3);
  EXPECT_DOUBLE_EQ(clampedVfoOffset(100.1e6, 100e6, 2e6, 2e6), 0);

  // After a change of the captured band.
  EXPECT_DOUBLE_EQ(vfoOffsetInBand(300e3, 2e6, 150e3), 300e3);
  // For a 250 kHz band and 150 kHz bandwidth the limit is 125e3 - 75e3 = 50e3, so ±300e3 is pulled
  // to ±50e3; a NaN offset becomes 0.
  EXPECT_DOUBLE_EQ(vfoOffsetInBand(300e3, 250e3, 150e3), 50e3);
  EXPECT_DOUBLE_EQ(vfoOffsetInBand(-300e3, 250e3, 150e3), -50e3);
  EXPECT_DOUBLE_EQ(vfoOffsetInBand(300e3, 250e3, 250e3), 0);
  EXPECT_DOUBLE_EQ(vfoOffsetInBand(std::nan(""), 2e6, 150e3), 0);

  // Digit 1 is the 100 MHz place, digit 6 the 1 kHz place and digit 9 the 1 Hz place. A scroll of
  // 0.3 moves one step and -2.7 moves two, and a result below zero stops at 0 (50e6 - 100e6 gives
  // 0).
  EXPECT_DOUBLE_EQ(digitScrollTarget(95e6, 1, 1.0f), 195e6);
  EXPECT_DOUBLE_EQ(digitScrollTarget(50e6, 1, -1.0f), 0);
  EXPECT_DOUBLE_EQ(digitScrollTarget(100e6, 9, 0.3f), 100e6 + 1);
  EXPECT_DOUBLE_EQ(digitScrollTarget(100e6, 6, -2.7f), 100e6 - 2000);
}

TEST(UiModes, TableMapping) {
  struct Row {
    const char* label;
    int dsp, bw;
    double snap;
  } rows[] = {{"NFM", 0, 2, 12500}, {"WFM", 1, 1, 100000}, {"AM", 2, 3, 9000}, {"DSB", 3, 3, 1000},
              {"USB", 4, 5, 1000},  {"CW", 6, 5, 1000},    {"LSB", 5, 5, 1000}, {"RAW", 7, 0, 1000}};
  // The UI order differs from the DSP order at CW and LSB: UI row 5 (CW) is DSP mode 6 and row 6
  // (LSB) is DSP mode 5, so both directions of the mapping are checked.
  for (int i = 0; i < kUiModeCount; ++i) {
    EXPECT_STREQ(uiModeLabel(i), rows[i].label);
    EXPECT_EQ(selvane::dsp::modeIndex(uiModeToDsp(i)), rows[i].dsp);
    EXPECT_EQ(dspModeToUi(static_cast<selvane::dsp::Mode>(rows[i].dsp)), i);
    EXPECT_EQ(modeDefaultBandwidth(i), rows[i].bw);
    EXPECT_EQ(modeSnapStepHz(i), rows[i].snap);
    EXPECT_EQ(uiModeFromLabel(rows[i].label), i);
  }
  // Label lookup is case-sensitive; an unknown label gives -1.
  EXPECT_EQ(uiModeFromLabel("usb"), -1);
  EXPECT_EQ(kBandwidthValuesHz[modeDefaultBandwidth(5)], 3000);
  EXPECT_EQ(nearestIndex(kBandwidthValuesHz, kBandwidthChoiceCount, 180000), 0);
  EXPECT_EQ(nearestIndex(kBandwidthValuesHz, kBandwidthChoiceCount, 175000), 0);  // tie: first
  // 4000 Hz is nearest to the 3000 Hz choice at index 5, the default bandwidth of UI row 5.
  EXPECT_EQ(nearestIndex(kBandwidthValuesHz, kBandwidthChoiceCount, 4000), 5);
}
