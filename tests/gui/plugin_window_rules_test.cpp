#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "gui/plugin_window_rules.h"

using namespace selvane::gui;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

selvane::core::HostTarget target(const char* id, const char* label) {
  selvane::core::HostTarget t{};
  std::strncpy(t.target.id, id, sizeof t.target.id);
  std::strncpy(t.target.label, label, sizeof t.target.label);
  t.target.latDeg = 51.5;
  t.target.lonDeg = -0.1;
  t.target.altM = kNaN;
  t.target.courseDeg = kNaN;
  t.target.speedMps = kNaN;
  t.target.ageMs = 2500;
  t.target.kind = 1;
  t.source = "ADS-B";
  return t;
}

}  // namespace

TEST(PluginWindowPlacement, TitleStripOverlap) {
  const std::vector<ScreenRect> areas = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  EXPECT_EQ(overlapsPlacedWindow(100, 100, 800, 600, areas), 0);
  EXPECT_EQ(overlapsPlacedWindow(2000, 100, 800, 600, areas), 1);
  EXPECT_EQ(overlapsPlacedWindow(1820, 100, 800, 600, areas), 1);  // 100 px on the first
  EXPECT_EQ(overlapsPlacedWindow(1820, 100, 200, 600, areas), -1);  // 100 px on each
  EXPECT_EQ(overlapsPlacedWindow(1800, 100, 240, 600, areas), 0);  // exactly 120 px
  EXPECT_EQ(overlapsPlacedWindow(100, 1060, 800, 600, areas), -1);  // 20 px of title strip
  EXPECT_EQ(overlapsPlacedWindow(100, -10, 800, 600, areas), -1);   // strip 30 high, 20 visible
  EXPECT_EQ(overlapsPlacedWindow(100, 100, 0, 600, areas), -1);
  EXPECT_EQ(overlapsPlacedWindow(100, 100, 800, 20, areas), -1);  // strip = height 20 < 30
}

TEST(PluginWindowPlacement, SavedRectangles) {
  const std::vector<ScreenRect> one = {{0, 0, 1920, 1080}};
  ScreenRect r{100, 100, 2000, 700};
  ASSERT_TRUE(fitSavedWindow(r, one));
  EXPECT_EQ(r.w, 1820);
  EXPECT_EQ(r.h, 700);
  r = {1700, 900, 2000, 700};
  ASSERT_TRUE(fitSavedWindow(r, one));
  EXPECT_EQ(r.w, 320);  // not 220
  EXPECT_EQ(r.h, 320);  // not 180
  r = {1920 + 3000, 100, 800, 600};
  EXPECT_FALSE(fitSavedWindow(r, one));
  r = {100, 100, 0, 600};
  EXPECT_FALSE(fitSavedWindow(r, one));
}

TEST(PluginWindowPlacement, DefaultRectangle) {
  const std::vector<ScreenRect> one = {{0, 0, 1920, 1080}};
  const ScreenRect viewport{0, 0, 1920, 1080};
  // Line 17 + 4, frame 19 + 4: base 88; rows floor((918 - 88) / 42) = 19: 88 + 798 = 886.
  ScreenRect r = defaultMapWindowRect(1920, 1080, viewport, 21, 23, one);
  EXPECT_EQ(r.w, 1120);
  EXPECT_EQ(r.h, 886);
  EXPECT_EQ(r.x, 1920 - 1120);  // pushed left to end inside the area
  EXPECT_EQ(r.y, 60);
  // A small screen: the minimum sizes, cut to the area.
  const std::vector<ScreenRect> tiny = {{0, 0, 400, 300}};
  r = defaultMapWindowRect(400, 300, {0, 0, 400, 300}, 21, 23, tiny);
  EXPECT_EQ(r.w, 400);
  EXPECT_EQ(r.h, 300);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
}

TEST(TargetList, CountAndDetailTexts) {
  EXPECT_EQ(targetCountText(1), "1 target");
  EXPECT_EQ(targetCountText(2), "2 targets");
  EXPECT_EQ(targetCountText(0), "0 targets");

  MapView view;
  auto t = target("4ca7b2", "");
  EXPECT_EQ(targetDetailText(nullptr, t.target, view), "");
  t.target.altM = 1000;
  EXPECT_EQ(targetDetailText(nullptr, t.target, view), "3281 ft");
  view.setHome(51.5, 0.9);
  selvane::core::TrackInfoEntry info;
  info.found = true;
  info.type = "A320";
  EXPECT_EQ(targetDetailText(&info, t.target, view), "A320  3281 ft  69 km");
  info.registration = "G-EZAB";
  t.target.altM = kNaN;
  EXPECT_EQ(targetDetailText(&info, t.target, view), "G-EZAB A320  69 km");
  info.found = false;
  EXPECT_EQ(targetDetailText(&info, t.target, view), "69 km");
  info.found = true;
  info.registration = std::string(128, 'r');  // bounded to 127 characters
  EXPECT_EQ(targetDetailText(&info, t.target, view).size(), 127u);
}

TEST(TargetList, TooltipLines) {
  MapView view;
  auto t = target("4ca7b2", "EZY12");
  auto texts = [](const std::vector<TooltipLine>& lines) {
    std::vector<std::string> out;
    for (auto& l : lines)
      out.push_back(l.kind == TooltipLine::separator ? "--" : (l.kind == TooltipLine::dim ? "~" : "") + l.content);
    return out;
  };
  EXPECT_EQ(texts(targetTooltipLines(t, false, nullptr, view)),
            (std::vector<std::string>{"EZY12", "--", "id      4ca7b2", "from    ADS-B", "pos     51.50000, -0.10000",
                                      "~alt     unknown", "~speed   unknown", "~course  unknown", "age     2.5 s"}));
  auto pending = texts(targetTooltipLines(t, true, nullptr, view));
  EXPECT_EQ(pending[2], "~looking up...");
  EXPECT_EQ(pending[3], "--");

  selvane::core::TrackInfoEntry info;
  info.found = true;
  info.registration = "G-EZAB";
  info.type = "A320";
  info.typeDetail = "Airbus A320-214";
  info.country = "United Kingdom";
  t.target.altM = 10000;
  t.target.speedMps = 200;
  t.target.courseDeg = 271.4;
  view.setHome(51.5, -1.1);
  auto lines = texts(targetTooltipLines(t, true, &info, view));
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 6),
            (std::vector<std::string>{"reg     G-EZAB", "type    Airbus A320-214", "reg'd   United Kingdom", "--"}));
  EXPECT_EQ(lines[9], "alt     10000 m (32808 ft)");
  EXPECT_EQ(lines[10], "speed   389 kt");
  EXPECT_EQ(lines[11], "course  271 deg");
  EXPECT_EQ(lines[12], "range   69.2 km at 90 deg");
  info.found = false;  // an answer without a record adds nothing
  EXPECT_EQ(texts(targetTooltipLines(t, true, &info, view))[2], "id      4ca7b2");
}

TEST(PictureFiles, SanitisedUniqueNames) {
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 14;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 7;
  EXPECT_EQ(imageFileName("NOAA/APT decoder", when), "NOAA_APT_decoder-20261214-090507.bmp");
  EXPECT_EQ(imageFileName("a-b_c.d%s", when), "a-b_c_d_s-20261214-090507.bmp");
  EXPECT_EQ(imageFileName("../x", when), "___x-20261214-090507.bmp");

  std::set<std::string> taken;
  auto exists = [&](const std::string& p) { return taken.count(p) > 0; };
  EXPECT_EQ(uniqueImagePath("/r", "p-1.bmp", exists), "/r/p-1.bmp");
  taken = {"/r/p-1.bmp", "/r/p-1-2.bmp"};
  EXPECT_EQ(uniqueImagePath("/r/", "p-1.bmp", exists), "/r/p-1-3.bmp");
  EXPECT_EQ(uniqueImagePath("", "p-1.bmp", exists), "p-1.bmp");
}

TEST(PluginWindowRules, MapOpensOnTheRisingEdgeOfFreshTargets) {
  bool had = false;
  EXPECT_FALSE(mapOpensOnFreshTargets(had, false));
  EXPECT_TRUE(mapOpensOnFreshTargets(had, true));   // first fresh target
  EXPECT_FALSE(mapOpensOnFreshTargets(had, true));  // closed by the user: stays closed
  EXPECT_FALSE(mapOpensOnFreshTargets(had, false)); // all went stale
  EXPECT_TRUE(mapOpensOnFreshTargets(had, true));   // a fresh one again
}

TEST(PluginWindowRules, PanelCellColours) {
  EXPECT_EQ(panelCellColour(0), PanelCellColour::normal);
  EXPECT_EQ(panelCellColour(1), PanelCellColour::green);
  EXPECT_EQ(panelCellColour(3), PanelCellColour::amber);  // bit 1 wins over bit 0
  EXPECT_EQ(panelCellColour(4), PanelCellColour::dimmed);
  EXPECT_EQ(panelCellColour(5), PanelCellColour::green);
}

TEST(PluginWindowRules, PictureSlotsFollowThePictures) {
  std::vector<uint32_t> textures = {7, 8, 9};
  std::vector<uint64_t> revisions = {1, 2, 3};
  std::vector<std::string> sources = {"a", "b", "c"};
  const PictureSlots slots{textures, revisions, sources};
  std::vector<uint32_t> dropped;
  resizePictureSlots(slots, 1, [&](uint32_t t) { dropped.push_back(t); });
  EXPECT_EQ(dropped, (std::vector<uint32_t>{8, 9}));
  resizePictureSlots(slots, 2, nullptr);
  EXPECT_EQ(textures, (std::vector<uint32_t>{7, 0}));
  EXPECT_FALSE(pictureNeedsUpload(slots, 0, "a", 1));
  EXPECT_TRUE(pictureNeedsUpload(slots, 0, "a", 2));
  // Another source with the same revision number is uploaded again.
  EXPECT_TRUE(pictureNeedsUpload(slots, 0, "z", 1));
  EXPECT_EQ(sources[0], "z");
  EXPECT_FALSE(pictureNeedsUpload(slots, 1, "", 0));  // a new slot without a picture yet
}
