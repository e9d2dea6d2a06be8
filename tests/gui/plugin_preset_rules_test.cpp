// Plugin presets on the receiver: which presets are offered, mode and bandwidth mapping, the
// centre frequency, the device-rate decision and the texts.
#include "gui/plugin_preset_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace selvane::gui {
namespace {

// Twenty presets: 1 has no frequency, 2 is not filled, 3 lies at 1e12, 4 has a full 48-byte
// label, the others are ordinary.
uint32_t twentyPresets() { return 20; }
// Answers the fill callback the way the preset rules expect: it refuses a record whose size field
// does not match this build's PluginPreset, so callers must set size before asking, and reports
// index 2 as unfilled by returning 0.
int fillPreset(uint32_t i, PluginPreset* out) {
  if (out->size != sizeof(PluginPreset)) return 0;
  if (i == 2) return 0;
  // Index 1 gets a zero frequency and index 3 gets 1e12. Every other index gets 100 MHz plus its
  // index, so each one is distinct and plainly usable.
  out->frequencyHz = i == 1 ? 0.0 : i == 3 ? 1e12 : 100e6 + i;
  // Fills all 48 label bytes with no terminating NUL, so the label must be read within its field
  // size.
  if (i == 4) std::memset(out->label, 'L', sizeof out->label);
  return 1;
}
const PresetTable kTwenty = {sizeof(PresetTable), 0, twentyPresets, fillPreset};

TEST(PluginPresets, OfferedAreTheFirstSixteenWithAUsableFrequency) {
  std::vector<core::OfferedPreset> offered = core::offeredPresets(&kTwenty);
  std::vector<uint32_t> indexes;
  for (const auto& p : offered) indexes.push_back(p.index);
  // Index 1 (zero frequency), 2 (unfilled) and 3 (1e12) drop out, and 16 to 19 fall past the cap
  // of sixteen. That leaves 0 and 4 through 15, thirteen presets.
  EXPECT_EQ(indexes, (std::vector<uint32_t>{0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_TRUE(core::offeredPresets(nullptr).empty());
  // The 48-byte label is taken in full and no further; the text after ## carries the preset index,
  // here 4.
  EXPECT_EQ(presetButtonLabel(offered[1].preset, "Plugin", 4), std::string(48, 'L') + "##preset4");
  // Preset 0 has an empty label, so the plugin's name stands in for it.
  EXPECT_EQ(presetButtonLabel(offered[0].preset, "Plugin", 0), "Plugin##preset0");
}

TEST(PluginPresets, ModeBandwidthAndCentre) {
  // Each wire mode from 1 to 8 maps to the UI mode one lower; 0 and 9 have no mapping.
  EXPECT_EQ(presetUiMode(1), 0);  // NFM
  EXPECT_EQ(presetUiMode(6), 5);  // CW
  EXPECT_EQ(presetUiMode(7), 6);  // LSB
  EXPECT_EQ(presetUiMode(8), 7);  // RAW
  EXPECT_FALSE(presetUiMode(0));
  EXPECT_FALSE(presetUiMode(9));

  // Bandwidths are clamped: 1000 Hz rises to a 3000 Hz floor, and 500000 Hz on a 240000 Hz rate
  // falls to 0.9 of the rate, 216000 Hz. Zero and NaN give no value.
  EXPECT_EQ(presetBandwidthHz(1000.0, 240000.0), 3000.0);
  EXPECT_EQ(presetBandwidthHz(12500.0, 240000.0), 12500.0);
  EXPECT_EQ(presetBandwidthHz(500000.0, 240000.0), 0.9 * 240000.0);
  EXPECT_FALSE(presetBandwidthHz(0.0, 240000.0));
  EXPECT_FALSE(presetBandwidthHz(std::nan(""), 240000.0));

  PluginPreset p{};
  p.frequencyHz = 100e6;
  // Without the centre flag, the tuning centre sits the given offset below the preset: 100e6 -
  // 300000 = 99.7e6. With the flag, it is the preset frequency itself.
  EXPECT_DOUBLE_EQ(presetCentreHz(p, 300000.0), 99.7e6);
  p.flags = SELVANE_PRESET_CENTRE;
  EXPECT_DOUBLE_EQ(presetCentreHz(p, 300000.0), 100e6);
}

TEST(PluginPresets, DeviceRateChangesOnlyOnADeviceThatDiffers) {
  // The rate changes only for a real device whose current rate differs; an unknown (NaN) current
  // rate counts as different. A preset rate of zero or NaN never asks for a change.
  EXPECT_TRUE(presetChangesDeviceRate(2.4e6, true, 2e6));
  EXPECT_TRUE(presetChangesDeviceRate(2.4e6, true, std::nan("")));
  EXPECT_FALSE(presetChangesDeviceRate(2.4e6, true, 2.4e6));
  EXPECT_FALSE(presetChangesDeviceRate(2.4e6, false, 2e6));  // generator or file
  EXPECT_FALSE(presetChangesDeviceRate(0.0, true, 2e6));
  EXPECT_FALSE(presetChangesDeviceRate(std::nan(""), true, 2e6));
}

TEST(PluginPresets, Texts) {
  PluginPreset p{};
  p.frequencyHz = 100e6;
  EXPECT_EQ(presetStatusText(100e6, "Test Audio Decoder"), "Tuned to 100.0000 MHz for Test Audio Decoder");
  // A 300-character plugin name is cut so that the whole status text is exactly 191 characters.
  EXPECT_EQ(presetStatusText(1e6, std::string(300, 'n')).size(), 191u);
  EXPECT_EQ(presetTooltip(p), "Tune to 100.0000 MHz and open this plugin's windows");
}

}  // namespace
}  // namespace selvane::gui
