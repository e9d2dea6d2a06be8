// Decisions of the Plugins section: grant rows, labels and counts, the log cap, window placement.
#include "gui/plugin_panel_rules.h"

#include <gtest/gtest.h>

namespace selvane::gui {
namespace {

TEST(PluginPanelRules, GrantRowsListHostClientsThenRememberedGrants) {
  static const HostClientTable client = {16, 0, [](const HostApi*) {}};
  core::LoadedPlugin tracker;
  tracker.path = "/p/tracker.so";
  tracker.name = "Tracker";
  tracker.loaded = true;
  tracker.hostClient = &client;
  core::LoadedPlugin decoder = tracker;  // no host client
  decoder.path = "/p/decoder.so";
  decoder.hostClient = nullptr;
  core::LoadedPlugin rejected = tracker;  // not loaded
  rejected.path = "/p/rejected.so";
  rejected.loaded = false;

  auto rows = tuneGrantRows({tracker, decoder, rejected}, {"gone.so", "tracker.so"});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "tracker.so");
  EXPECT_EQ(rows[0].label, "Tracker (tracker.so)");
  EXPECT_TRUE(rows[0].installed);
  EXPECT_EQ(rows[1].id, "gone.so");
  EXPECT_EQ(rows[1].label, "gone.so");
  EXPECT_FALSE(rows[1].installed);
  EXPECT_TRUE(tuneGrantRows({decoder}, {}).empty());

  EXPECT_STREQ(tuneGrantNote(false, true), "not currently installed \xE2\x80\x94 grant remembered");
  EXPECT_STREQ(tuneGrantNote(true, true), "has asked to tune this session");
  EXPECT_STREQ(tuneGrantNote(true, false), "has not asked to tune");
  EXPECT_EQ(refusedTuneText("a.so"), "\"a.so\" asked to tune the receiver and was refused.");
}

TEST(PluginPanelRules, LabelsAndCounts) {
  EXPECT_EQ(pluginsHeaderLabel(0), "Plugins###plugins");
  EXPECT_EQ(pluginsHeaderLabel(2), "Plugins (2 disabled)###plugins");
  EXPECT_EQ(lineCountText(1), "1 line");
  EXPECT_EQ(lineCountText(0), "0 lines");
  EXPECT_EQ(lineCountText(3, " decoded"), "3 lines decoded");
}

TEST(PluginPanelRules, LogKeepsTheNewest500) {
  std::deque<DecoderLogEntry> log;
  std::vector<std::pair<std::string, std::string>> lines;
  for (int i = 0; i < 500; ++i) lines.emplace_back("Dec", std::to_string(i));
  appendDecoderLines(log, lines);
  ASSERT_EQ(log.size(), 500u);
  appendDecoderLines(log, "Aircraft info", {"501st"});
  ASSERT_EQ(log.size(), 500u);
  EXPECT_EQ(log.front().text, "1");
  EXPECT_EQ(log.back().source, "Aircraft info");
  EXPECT_EQ(log.back().text, "501st");
}

// The "Decoders" block never gets lower while its plugins stay: lines that vanish for a few frames
// after a click leave their room, so the controls below stay under the pointer.
TEST(PluginPanelRules, DecodersBlockKeepsItsHeightWhileItsPluginsStay) {
  StableBlockHeight block;
  EXPECT_EQ(stableBlockHeight(block, "244\na.so\nb.so", 60), 60);
  EXPECT_EQ(stableBlockHeight(block, "244\na.so\nb.so", 95), 95);  // a warning appeared
  EXPECT_EQ(stableBlockHeight(block, "244\na.so\nb.so", 60), 95);  // and went: room kept
  EXPECT_EQ(stableBlockHeight(block, "244\na.so\nb.so", 95), 95);
  EXPECT_EQ(stableBlockHeight(block, "244\na.so", 40), 40);  // another set of plugins: measured anew
  EXPECT_EQ(stableBlockHeight(block, "230\na.so", 57), 57);  // another width (a scroll bar came)
}

}  // namespace
}  // namespace selvane::gui
