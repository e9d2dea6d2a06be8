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

TEST(PluginPanelRules, WindowsOpenInsideTheWorkArea) {
  const WindowRect viewport{0, 0, 1280, 720};
  const WindowRect work{0, 20, 1280, 700};
  // Window 9 would start 166 px right of the main window: pulled back inside.
  WindowRect r = pluginWindowPlacement(viewport, work, 9);
  EXPECT_EQ(r.w, 720.0f);
  EXPECT_EQ(r.h, 520.0f);
  EXPECT_EQ(r.x, 1280.0f - 720.0f);
  EXPECT_EQ(r.y, 366.0f - 166.0f);  // 60 + 306 would end below the work area
  // A work area smaller than the window: the window shrinks to it.
  WindowRect small = pluginWindowPlacement(viewport, WindowRect{0, 0, 600, 400}, 0);
  EXPECT_EQ(small.w, 600.0f);
  EXPECT_EQ(small.h, 400.0f);
  EXPECT_EQ(small.x, 0.0f);
  EXPECT_EQ(small.y, 0.0f);
}

TEST(PluginPanelPlacement, OpensAtTheRightEdgeClearOfTheSideColumn) {
  const WindowRect viewport{0, 0, 1280, 720};
  const WindowRect work{0, 20, 1280, 700};
  // ImGui's own first corner (60, 60) would cover the side column's section headers.
  const WindowRect first = pluginPanelPlacement(viewport, work, 0);
  EXPECT_EQ(first.w, 520.0f);
  EXPECT_EQ(first.h, 300.0f);
  EXPECT_EQ(first.x, 1280.0f - 520.0f);
  EXPECT_EQ(first.y, 60.0f);
  const WindowRect second = pluginPanelPlacement(viewport, work, 1);
  EXPECT_EQ(second.x, first.x);
  EXPECT_EQ(second.y, 94.0f);  // stepped down so both title bars show
  const WindowRect small = pluginPanelPlacement(viewport, WindowRect{0, 0, 400, 200}, 3);
  EXPECT_EQ(small.w, 400.0f);
  EXPECT_EQ(small.h, 200.0f);
  EXPECT_EQ(small.x, 0.0f);
  EXPECT_EQ(small.y, 0.0f);
}

}  // namespace
}  // namespace selvane::gui
