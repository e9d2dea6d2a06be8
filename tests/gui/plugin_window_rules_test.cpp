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

namespace {

bool inside(const ScreenRect& r, const ScreenRect& area) {
  return r.x >= area.x && r.y >= area.y && r.x + r.w <= area.x + area.w && r.y + r.h <= area.y + area.h;
}

bool overlap(const ScreenRect& a, const ScreenRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

// New plugin windows (map, target panel, picture, decoder output, ...) in the order they open:
// side by side while there is room, clear of the side column and the transport bar where the
// main window is wide and tall enough, then cascaded; never larger than the work area.
TEST(PluginWindowPlacement, NewWindowsTileThenCascade) {
  struct Want {
    const char* id;
    int w, h;
  };
  const std::vector<Want> wants = {{"map", 1088, 612}, {"panel_Test Track Source", 520, 300},
                                   {"image_Test Image Decoder", 720, 520}, {"decoderout", 720, 520},
                                   {"panel_second", 520, 300}, {"image_second", 720, 520}};
  struct Case {
    const char* name;
    PluginWindowArea area;
    size_t apart;  // how many windows open clear of all others
    bool clearOfSide;
  };
  const Case cases[] = {
      {"1280 x 720", {{0, 0, 1280, 720}, 276, 60}, 4, true},
      {"1920 x 1080 below a menu bar", {{0, 20, 1920, 1060}, 276, 80}, 4, true},
      {"main window at an offset", {{300, 200, 1280, 720}, 576, 260}, 4, true},
      {"too narrow for the side column", {{0, 0, 700, 600}, 276, 60}, 4, false},
      {"smaller than one window", {{0, 0, 400, 260}, 276, 60}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginWindowCascade cascade;
    std::vector<ScreenRect> placed;
    for (const Want& want : wants) {
      SCOPED_TRACE(want.id);
      const ScreenRect r = firstWindowPlacement(cascade, want.id, c.area, want.w, want.h);
      EXPECT_TRUE(inside(r, c.area.work)) << r.x << "," << r.y << " " << r.w << "x" << r.h;
      EXPECT_LE(r.w, want.w);
      EXPECT_LE(r.h, want.h);
      EXPECT_GT(r.w, 0);
      EXPECT_GT(r.h, 0);
      if (c.clearOfSide) {
        EXPECT_GE(r.x, c.area.sideColumnRight);
      }
      if (placed.size() < c.apart) {
        for (const ScreenRect& e : placed) EXPECT_FALSE(overlap(r, e)) << e.x << "," << e.y;
      }
      if (!placed.empty() && r.w < c.area.work.w) {
        // Offset from the previous one, so that no title bar hides another.
        EXPECT_TRUE(r.x != placed.back().x || r.y != placed.back().y);
      }
      placed.push_back(r);
    }
    // A window asks again every frame: the same place.
    const ScreenRect again = firstWindowPlacement(cascade, "decoderout", c.area, 720, 520);
    EXPECT_EQ(again.x, placed[3].x);
    EXPECT_EQ(again.y, placed[3].y);
    EXPECT_EQ(cascade.ids.size(), wants.size());
  }

  // Full: the next window cascades 34 pixels from the previous one.
  const PluginWindowArea area{{0, 0, 1280, 720}, 276, 60};
  const std::vector<ScreenRect> full = {{276, 60, 502, 330}, {778, 60, 502, 330}, {276, 390, 502, 330},
                                        {778, 390, 502, 330}};
  const ScreenRect fourth = cascadeWindowRect(area, 300, 200, {full[0], full[1], full[2]});
  EXPECT_EQ(fourth.x, 1280 - 300);  // in the free quarter, at the right
  EXPECT_EQ(fourth.y, 390);
  const ScreenRect next = cascadeWindowRect(area, 300, 200, full);
  EXPECT_EQ(next.x, 778 + 34);
  EXPECT_EQ(next.y, 390 + 34);
  // A cascade that would leave the work area starts over near the free area's corner.
  const ScreenRect over = cascadeWindowRect(area, 502, 330, full);
  EXPECT_TRUE(inside(over, area.work));
  EXPECT_GE(over.x, 276);
  EXPECT_GE(over.y, 60);
}

// A map rectangle saved in config.json keeps its place; windows opened after it keep clear.
TEST(PluginWindowPlacement, SavedMapPlaceIsKeptClearOf) {
  const PluginWindowArea area{{0, 0, 1280, 720}, 276, 60};
  PluginWindowCascade cascade;
  const ScreenRect saved{0, 362, 560, 358};
  notePlacedWindow(cascade, "map", saved);
  notePlacedWindow(cascade, "map", {5, 5, 5, 5});  // only the first counts
  ASSERT_EQ(cascade.rects.size(), 1u);
  // Right of it there is room for two more windows, one above the other.
  const ScreenRect a = firstWindowPlacement(cascade, "panel_a", area, 720, 520);
  const ScreenRect b = firstWindowPlacement(cascade, "image_b", area, 720, 520);
  EXPECT_FALSE(overlap(a, saved));
  EXPECT_FALSE(overlap(b, saved));
  EXPECT_FALSE(overlap(a, b));
  EXPECT_GE(a.y, 60);
  EXPECT_TRUE(inside(b, area.work));
}

// The free area is shared only among the windows the plugins can open: a window alone keeps its
// wanted size (the map its default, cut to the free area), several share the area in rows from
// its top right, and those that cannot get a usable place are left to cascade.
TEST(PluginWindowPlacement, PlanSharesTheFreeAreaAmongTheWindowsToOpen) {
  const PluginWindowArea area{{0, 0, 1280, 720}, 276, 60};  // free: x 276..1280, y 60..720
  const PluginWindowWant map{"map", 1088, 612}, panel{"panel_a", 520, 300}, picture{"image_a", 720, 520},
      output{"decoderout", 720, 520}, panel2{"panel_b", 520, 300}, picture2{"image_b", 720, 520};
  struct Case {
    const char* name;
    std::vector<PluginWindowWant> wants;
    std::vector<ScreenRect> plan;
  };
  const Case cases[] = {
      {"the map alone", {map}, {{276, 60, 1004, 612}}},
      {"a picture alone", {picture}, {{560, 60, 720, 520}}},
      // Side by side, widths in proportion to what each would like.
      {"map and panel", {map, panel}, {{601, 60, 679, 612}, {277, 60, 324, 300}}},
      {"four windows",
       {map, panel, picture, output},
       {{601, 60, 679, 356}, {277, 60, 324, 300}, {778, 416, 502, 303}, {276, 416, 502, 303}}},
      {"six windows: the last two cascade",
       {map, panel, picture, output, panel2, picture2},
       {{601, 60, 679, 356}, {277, 60, 324, 300}, {778, 416, 502, 303}, {276, 416, 502, 303}, {}, {}}},
  };
  const ScreenRect free{276, 60, 1004, 660};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ScreenRect> plan = planPluginWindows(area, c.wants);
    ASSERT_EQ(plan.size(), c.plan.size());
    for (size_t i = 0; i < plan.size(); ++i) {
      SCOPED_TRACE(c.wants[i].id);
      EXPECT_EQ(plan[i], c.plan[i]) << plan[i].x << "," << plan[i].y << " " << plan[i].w << "x" << plan[i].h;
      if (plan[i].w == 0) continue;
      EXPECT_TRUE(inside(plan[i], free));
      EXPECT_GE(plan[i].w, 320);
      EXPECT_GE(plan[i].h, 240);
      for (size_t j = 0; j < i; ++j) EXPECT_FALSE(overlap(plan[i], plan[j])) << c.wants[j].id;
    }
  }
  // A main window too narrow for the side column: the lone map may cover it, cut to the work area.
  const std::vector<ScreenRect> narrow = planPluginWindows({{0, 0, 700, 600}, 276, 60}, {map});
  EXPECT_EQ(narrow[0], (ScreenRect{0, 60, 700, 540}));
}

// Windows take their planned places in whatever order they open; one that an earlier window
// already covers, or one the plan did not foresee, keeps clear of the others as before.
TEST(PluginWindowPlacement, WindowsOpenAtTheirPlannedPlaces) {
  const PluginWindowArea area{{0, 0, 1280, 720}, 276, 60};
  const std::vector<PluginWindowWant> wants = {{"map", 1088, 612}, {"panel_a", 520, 300}, {"decoderout", 720, 520}};
  PluginWindowCascade cascade;
  planPluginWindowPlaces(cascade, area, wants, false);
  const std::vector<ScreenRect> plan = planPluginWindows(area, wants);
  EXPECT_EQ(firstWindowPlacement(cascade, "decoderout", area, 720, 520), plan[2]);
  EXPECT_EQ(firstWindowPlacement(cascade, "map", area, 1088, 612), plan[0]);
  // The same list again (the map has meanwhile noted a place): the plan stays.
  planPluginWindowPlaces(cascade, area, wants, true);
  EXPECT_EQ(firstWindowPlacement(cascade, "panel_a", area, 520, 300), plan[1]);
  const ScreenRect late = firstWindowPlacement(cascade, "image_late", area, 720, 520);
  EXPECT_TRUE(inside(late, area.work));

  // A map with a saved place is left out of the plan; a planned place that the saved map covers
  // is not taken.
  PluginWindowCascade saved;
  planPluginWindowPlaces(saved, area, wants, true);
  ASSERT_EQ(saved.planIds, (std::vector<std::string>{"panel_a", "decoderout"}));
  const ScreenRect mapPlace{276, 400, 500, 320};
  notePlacedWindow(saved, "map", mapPlace);
  const ScreenRect p = firstWindowPlacement(saved, "panel_a", area, 520, 300);
  EXPECT_EQ(p, saved.plan[0]);
  ASSERT_TRUE(overlap(saved.plan[1], mapPlace));
  const ScreenRect d = firstWindowPlacement(saved, "decoderout", area, 720, 520);
  EXPECT_FALSE(overlap(d, mapPlace));
  EXPECT_FALSE(overlap(d, p));
  EXPECT_TRUE(inside(d, area.work));
}

// Which windows the loaded plugins can open: the map for a track source, a window per panel, a
// picture per image decoder, the decoder output for anything that writes decoded text; plugins
// that were rejected or stopped open nothing.
TEST(PluginWindowPlacement, WindowsThePluginsCanOpen) {
  static const TrackSourceTable track{};
  static const PanelTable panel{};
  static const ImageDecoderTable image{};
  static const DecoderTable audio{};
  static const TrackInfoTable info{};
  auto plugin = [](const char* file, const char* name) {
    selvane::core::LoadedPlugin p;
    p.path = std::string("/plugins/") + file;
    p.name = name;
    p.loaded = true;
    return p;
  };
  selvane::core::LoadedPlugin tracks = plugin("tracks.so", "Tracks");
  tracks.trackSource = &track;
  selvane::core::LoadedPlugin targets = plugin("targets.so", "Targets");
  targets.trackSource = &track;
  targets.panel = &panel;
  selvane::core::LoadedPlugin pictures = plugin("pictures.so", "Pictures");
  pictures.imageDecoder = &image;
  selvane::core::LoadedPlugin sound = plugin("sound.so", "Sound");
  sound.decoder = &audio;
  selvane::core::LoadedPlugin details = plugin("details.so", "Details");
  details.trackInfo = &info;
  selvane::core::LoadedPlugin rejected = plugin("rejected.so", "");
  rejected.panel = &panel;
  rejected.loaded = false;

  auto ids = [](const std::vector<PluginWindowWant>& wants) {
    std::vector<std::string> out;
    for (const auto& w : wants) out.push_back(w.id);
    return out;
  };
  using Ids = std::vector<std::string>;
  const std::vector<PluginWindowWant> lone = pluginWindowsToPlan({tracks}, {}, 1088, 612);
  ASSERT_EQ(lone.size(), 1u);
  EXPECT_EQ(lone[0], (PluginWindowWant{"map", 1088, 612}));
  EXPECT_EQ(ids(pluginWindowsToPlan({sound, targets, pictures, tracks, rejected}, {}, 1088, 612)),
            (Ids{"map", "panel_Targets", "image_Pictures", "decoderout"}));
  EXPECT_EQ(ids(pluginWindowsToPlan({details}, {}, 1088, 612)), (Ids{"decoderout"}));
  EXPECT_EQ(ids(pluginWindowsToPlan({targets, sound}, {"sound.so", "targets.so"}, 1088, 612)), Ids{});
  EXPECT_EQ(ids(pluginWindowsToPlan({targets, sound}, {"sound.so"}, 1088, 612)), (Ids{"map", "panel_Targets"}));
}

// Pictures scale uniformly to the room left in their window, whatever their size.
TEST(PluginWindowRules, PicturesFitTheirWindow) {
  struct Case {
    float availW, availH;
    uint32_t w, h;
    float outW, outH;
  };
  const Case cases[] = {
      {704, 460, 64, 4, 704, 44},    // a picture of a few rows: as wide as the window
      {704, 460, 64, 47, 626.383f, 460},   // taller: as high as the window
      {704, 460, 64, 4000, 7.36f, 460},    // a very long strip stays inside
      {704, 460, 2048, 2048, 460, 460},    // larger than the window: scaled down
      {0, 460, 64, 4, 0, 0},
      {704, -5, 64, 4, 0, 0},
      {704, 460, 0, 4, 0, 0},
  };
  for (const Case& c : cases) {
    const PictureSize s = pictureFitSize(c.availW, c.availH, c.w, c.h);
    EXPECT_NEAR(s.w, c.outW, 1e-3) << c.w << "x" << c.h;
    EXPECT_NEAR(s.h, c.outH, 1e-3) << c.w << "x" << c.h;
    EXPECT_LE(s.w, std::max(c.availW, 0.0f) + 1e-3f);
    EXPECT_LE(s.h, std::max(c.availH, 0.0f) + 1e-3f);
  }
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
