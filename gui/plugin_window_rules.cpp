/*
 * Places the plugin windows on screen and builds the small texts and checks those windows draw.
 * Placement runs in stages: freePluginWindowArea trims the work area, pluginWindowsToPlan lists
 * the windows the running plugins need, and planPluginWindowPlaces lays them out once for each
 * distinct list. firstWindowPlacement then gives each window its planned rect, or a cascade spot
 * when that rect would cover a window already placed. notePlacedWindow records windows placed
 * elsewhere so later ones avoid them. The shared cascade state keeps each window's first place;
 * the rest covers saved map window fitting, panel cell colours, picture slots and target texts.
 */
#include "gui/plugin_window_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace selvane::gui {

// Only the window's top strip, at most 30 px, is tested: it must overlap an area by at least 120
// px across and 30 px down. A window under 30 px tall therefore never matches. For example, x=100,
// w=400 against an area spanning 0..300 overlaps 200 across.
int overlapsPlacedWindow(int x, int y, int width, int height, const std::vector<ScreenRect>& areas) {
  if (width <= 0 || height <= 0) return -1;
  const int strip = std::min(height, 30);
  for (size_t i = 0; i < areas.size(); ++i) {
    const ScreenRect& a = areas[i];
    const int horizontal = std::min(x + width, a.x + a.w) - std::max(x, a.x);
    const int vertical = std::min(y + strip, a.y + a.h) - std::max(y, a.y);
    if (horizontal >= 120 && vertical >= 30) return static_cast<int>(i);
  }
  return -1;
}

bool fitSavedWindow(ScreenRect& rect, const std::vector<ScreenRect>& areas) {
  if (rect.w < 1 || rect.h < 1) return false;
  const int index = overlapsPlacedWindow(rect.x, rect.y, rect.w, rect.h, areas);
  if (index < 0) return false;
  const ScreenRect& a = areas[index];
  // The saved rect is only ever shrunk to reach the area's far edges, never below 320; its
  // position is kept. For example, x starting 100 px from the right edge with w=800 becomes w=320,
  // and a smaller saved width stays as it is.
  rect.w = std::min(rect.w, std::max(320, a.x + a.w - rect.x));
  rect.h = std::min(rect.h, std::max(320, a.y + a.h - rect.y));
  return true;
}

ScreenRect defaultMapWindowRect(double workW, double workH, const ScreenRect& viewport,
                                double lineHeight, double frameHeight,
                                const std::vector<ScreenRect>& areas) {
  const double width = std::max(480.0, std::min(1120.0, 0.85 * workW));
  const double base = 2 * frameHeight + 2 * lineHeight;
  const double rows = std::max(1.0, std::floor((0.85 * workH - base) / (2 * lineHeight)));
  const double height = std::max(360.0, std::min(0.85 * workH, base + rows * 2 * lineHeight));
  // Starts 140 px in from the viewport's right edge and 60 px down. It is then fitted to the
  // overlapped area, or to the first area when none overlaps.
  ScreenRect r{viewport.x + viewport.w - 140, viewport.y + 60, static_cast<int>(width),
               static_cast<int>(height)};
  if (areas.empty()) return r;
  const int index = overlapsPlacedWindow(r.x, r.y, r.w, r.h, areas);
  const ScreenRect& a = areas[index < 0 ? 0 : index];
  r.w = std::min(r.w, a.w);
  r.h = std::min(r.h, a.h);
  // The size was already cut to the area, so these moves leave the rect wholly inside it.
  if (r.x + r.w > a.x + a.w) r.x = a.x + a.w - r.w;
  if (r.y + r.h > a.y + a.h) r.y = a.y + a.h - r.h;
  r.x = std::max(r.x, a.x);
  r.y = std::max(r.y, a.y);
  return r;
}

namespace {

// The free area is halved only while each half keeps a usable window.
constexpr int kMinFreeWidth = 480;   // narrower: windows may cover the side column
constexpr int kMinFreeHeight = 300;  // lower: windows may cover the transport bar
constexpr int kMinHalfWidth = 320;
constexpr int kMinHalfHeight = 240;
constexpr int kCascadeStep = 34;

bool intersects(const ScreenRect& a, const ScreenRect& b) {
  // The comparisons are strict, so rects that only share an edge do not intersect and windows can
  // be tiled edge to edge.
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// a * num / den without overflow, rounded down.
int scaled(int a, int num, int den) {
  // For example, scaled(800, 1200, 1600) = 600; the long long product stays exact for large
  // screens.
  return static_cast<int>(static_cast<long long>(a) * num / den);
}

// The first k windows in `rows` rows (the first rows take one more when k does not divide),
// rows from the top of the free area and windows from its right edge. Empty when a window would
// be smaller than the least usable size.
std::vector<ScreenRect> rowLayout(const ScreenRect& free, const std::vector<PluginWindowWant>& wants, size_t k,
                                  size_t rows) {
  std::vector<std::pair<size_t, size_t>> spans;  // [first, end) of each row
  for (size_t r = 0, first = 0; r < rows; ++r) {
    // The first k % rows rows take one extra window: k=5 in 2 rows gives spans [0,3) and [3,5).
    const size_t count = k / rows + (r < k % rows ? 1 : 0);
    spans.push_back({first, first + count});
    first += count;
  }
  std::vector<int> rowWant;
  int sumH = 0;
  for (const auto& [first, end] : spans) {
    int h = 1;
    // A row is as tall as its tallest window, and at least 1.
    for (size_t i = first; i < end; ++i) h = std::max(h, wants[i].h);
    rowWant.push_back(h);
    sumH += h;
  }
  std::vector<ScreenRect> out(k);
  int y = free.y;
  for (size_t r = 0; r < rows; ++r) {
    // Rows shrink only when together they want more than the free height, each by free.h/sumH. Two
    // rows wanting 600 each in 900 px get 450 each.
    const int rowH = sumH <= free.h ? rowWant[r] : scaled(rowWant[r], free.h, sumH);
    int sumW = 0;
    for (size_t i = spans[r].first; i < spans[r].second; ++i) sumW += std::max(1, wants[i].w);
    int x = free.x + free.w;
    for (size_t i = spans[r].first; i < spans[r].second; ++i) {
      const int wantW = std::max(1, wants[i].w), wantH = std::max(1, wants[i].h);
      // Widths in a row are scaled down the same way only when the row overflows, never scaled up.
      const int w = std::min(wantW, sumW <= free.w ? wantW : scaled(wantW, free.w, sumW));
      const int h = std::min(wantH, rowH);
      // The layout fails if any window gets less than its want or 320x240, whichever is smaller. A
      // small window thus keeps its full size, and a large one keeps at least the usable minimum.
      if (w < std::min(wantW, kMinHalfWidth) || h < std::min(wantH, kMinHalfHeight)) return {};
      // Windows fill each row from the free area's right edge leftward.
      x -= w;
      out[i] = {x, y, w, h};
    }
    y += rowH;
  }
  return out;
}

// The share of its wanted area that the worst-off window keeps.
double worstKept(const std::vector<ScreenRect>& rects, const std::vector<PluginWindowWant>& wants) {
  double worst = 1.0;
  for (size_t i = 0; i < rects.size(); ++i)
    worst = std::min(worst, static_cast<double>(rects[i].w) / std::max(1, wants[i].w) *
                                static_cast<double>(rects[i].h) / std::max(1, wants[i].h));
  return worst;
}

}  // namespace

ScreenRect freePluginWindowArea(const PluginWindowArea& area) {
  const ScreenRect& work = area.work;
  ScreenRect free = work;
  const int right = work.x + work.w, bottom = work.y + work.h;
  // The side column and top bar are excluded only when what remains is at least 480 wide or 300
  // high; otherwise windows may cover them.
  if (area.sideColumnRight > free.x && right - area.sideColumnRight >= kMinFreeWidth) {
    free.x = area.sideColumnRight;
    free.w = right - free.x;
  }
  if (area.top > free.y && bottom - area.top >= kMinFreeHeight) {
    free.y = area.top;
    free.h = bottom - free.y;
  }
  return free;
}

std::vector<PluginWindowWant> pluginWindowsToPlan(const std::vector<core::LoadedPlugin>& plugins,
                                                  const std::vector<std::string>& stoppedIds, int mapW,
                                                  int mapH) {
  std::vector<const core::LoadedPlugin*> running;
  for (const core::LoadedPlugin& p : plugins)
    if (p.loaded && !contains(stoppedIds, core::pluginId(p))) running.push_back(&p);
  std::vector<PluginWindowWant> wants;
  // One map serves all track sources and is listed first, then panels, then pictures, then one
  // shared decoder output window. This order decides which windows are dropped when not all fit.
  if (std::any_of(running.begin(), running.end(), [](const auto* p) { return p->trackSource != nullptr; }))
    wants.push_back({"map", mapW, mapH});
  for (const core::LoadedPlugin* p : running)
    if (p->panel) wants.push_back({"panel_" + p->name, kPanelWindowW, kPanelWindowH});
  for (const core::LoadedPlugin* p : running)
    if (p->imageDecoder) wants.push_back({"image_" + p->name, kPictureWindowW, kPictureWindowH});
  if (std::any_of(running.begin(), running.end(), [](const auto* p) {
        return p->decoder || p->iqDecoder || p->imageDecoder || p->trackInfo;
      }))
    wants.push_back({"decoderout", kDecoderOutputW, kDecoderOutputH});
  return wants;
}

std::vector<ScreenRect> planPluginWindows(const PluginWindowArea& area, const std::vector<PluginWindowWant>& wants) {
  std::vector<ScreenRect> plan(wants.size());
  if (wants.empty()) return plan;
  const ScreenRect free = freePluginWindowArea(area);
  // A lone window takes up to its wanted size at the top right of the free area.
  if (wants.size() == 1) {
    const int w = std::max(1, std::min(wants[0].w, free.w)), h = std::max(1, std::min(wants[0].h, free.h));
    plan[0] = {free.x + free.w - w, free.y, w, h};
    return plan;
  }
  // As many windows as can have a usable place, in their order; each in the row count that keeps
  // the most for the worst-off window (the fewest rows on a tie).
  for (size_t k = wants.size(); k >= 1; --k) {
    std::vector<ScreenRect> best;
    double bestKept = -1.0;
    for (size_t rows = 1; rows <= k; ++rows) {
      std::vector<ScreenRect> layout = rowLayout(free, wants, k, rows);
      if (layout.empty()) continue;
      const double kept = worstKept(layout, wants);
      // Strict comparison keeps the lowest row count on a tie.
      if (kept > bestKept) {
        bestKept = kept;
        best = std::move(layout);
      }
    }
    if (!best.empty()) {
      std::copy(best.begin(), best.end(), plan.begin());
      return plan;
    }
  }
  return plan;
}

ScreenRect cascadeWindowRect(const PluginWindowArea& area, int wantW, int wantH,
                             const std::vector<ScreenRect>& earlier) {
  const ScreenRect& work = area.work;
  const ScreenRect free = freePluginWindowArea(area);
  const int right = work.x + work.w, bottom = work.y + work.h;
  ScreenRect r;
  // The size is capped at half the free area in each direction when that half still reaches
  // 320x240; otherwise the whole free side is the cap. For example, free.w=1000 caps the width at
  // 500.
  r.w = std::max(1, std::min(wantW, free.w >= 2 * kMinHalfWidth ? free.w / 2 : free.w));
  r.h = std::max(1, std::min(wantH, free.h >= 2 * kMinHalfHeight ? free.h / 2 : free.h));

  // Top-left corners to try, right to left and then top to bottom (the first windows take the
  // right of the spectrum, as a single one always did): the free area's edges and the edges of
  // every earlier window, on either side of it.
  std::vector<int> xs = {free.x + free.w - r.w, free.x}, ys = {free.y};
  for (const ScreenRect& e : earlier) {
    xs.insert(xs.end(), {e.x, e.x + e.w, e.x - r.w});
    ys.insert(ys.end(), {e.y, e.y + e.h, e.y - r.h});
  }
  std::vector<std::pair<int, int>> corners;
  for (int y : ys)
    for (int x : xs) corners.push_back({x, y});
  // Sorted rightmost first, then topmost; the stable sort keeps the insertion order among equal
  // corners.
  std::stable_sort(corners.begin(), corners.end(),
                   [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  for (const auto& [x, y] : corners) {
    const ScreenRect c{x, y, r.w, r.h};
    // A candidate must lie wholly inside the free area and touch no earlier window; the first that
    // passes is returned.
    if (x < free.x || y < free.y || x + r.w > free.x + free.w || y + r.h > free.y + free.h) continue;
    if (std::none_of(earlier.begin(), earlier.end(), [&](const ScreenRect& e) { return intersects(c, e); })) return c;
  }

  // No free room: cascade from the previous window, starting over near the area's corner.
  if (earlier.empty()) {
    r.x = free.x;
    r.y = free.y;
  } else {
    r.x = earlier.back().x + kCascadeStep;
    r.y = earlier.back().y + kCascadeStep;
    if (r.x + r.w > right || r.y + r.h > bottom) {
      // When stepping would run off the work area, the cascade restarts near the free corner,
      // offset by the earlier-window count mod 5. Seven earlier windows give 2 steps of 34 px.
      const int k = static_cast<int>(earlier.size() % 5);
      r.x = free.x + k * kCascadeStep;
      r.y = free.y + k * kCascadeStep;
    }
  }
  // The final clamp is to the work area, not the free area, so a cascade window may cover the side
  // column or top bar.
  r.x = std::max(work.x, std::min(r.x, right - r.w));
  r.y = std::max(work.y, std::min(r.y, bottom - r.h));
  return r;
}

void planPluginWindowPlaces(PluginWindowCascade& cascade, const PluginWindowArea& area,
                            const std::vector<PluginWindowWant>& wants, bool mapHasPlace) {
  std::vector<std::string> ids;
  for (const PluginWindowWant& w : wants) ids.push_back(w.id);
  // Replans only when the ordered id list changes; the same list keeps the existing plan and the
  // places already given.
  if (ids == cascade.plannedFor) return;
  cascade.plannedFor = std::move(ids);
  std::vector<PluginWindowWant> shared;
  for (const PluginWindowWant& w : wants)
    if (!(mapHasPlace && w.id == "map")) shared.push_back(w);
  cascade.plan = planPluginWindows(area, shared);
  cascade.planIds.clear();
  for (const PluginWindowWant& w : shared) cascade.planIds.push_back(w.id);
}

ScreenRect firstWindowPlacement(PluginWindowCascade& cascade, const std::string& id,
                                const PluginWindowArea& area, int wantW, int wantH) {
  // A window already placed gets the same rect again, so later calls keep its first place.
  for (size_t i = 0; i < cascade.ids.size(); ++i)
    if (cascade.ids[i] == id) return cascade.rects[i];
  ScreenRect r;
  const auto planned = std::find(cascade.planIds.begin(), cascade.planIds.end(), id);
  if (planned != cascade.planIds.end()) r = cascade.plan[planned - cascade.planIds.begin()];
  // The planned rect is used only if it has a size and touches no window placed so far; otherwise
  // a cascade spot is found around those windows.
  const bool clear = r.w > 0 && r.h > 0 &&
                     std::none_of(cascade.rects.begin(), cascade.rects.end(),
                                  [&](const ScreenRect& e) { return intersects(r, e); });
  if (!clear) r = cascadeWindowRect(area, wantW, wantH, cascade.rects);
  cascade.ids.push_back(id);
  cascade.rects.push_back(r);
  return r;
}

void notePlacedWindow(PluginWindowCascade& cascade, const std::string& id, const ScreenRect& rect) {
  // The first record for an id wins; later notes for the same id are ignored.
  for (size_t i = 0; i < cascade.ids.size(); ++i)
    if (cascade.ids[i] == id) return;
  cascade.ids.push_back(id);
  cascade.rects.push_back(rect);
}

bool mapOpensOnFreshTargets(bool& hadFresh, bool freshNow) {
  // True only on the frame when fresh targets appear after a frame without them, so the map opens
  // once per burst, not on every frame.
  const bool opens = freshNow && !hadFresh;
  hadFresh = freshNow;
  return opens;
}

PanelCellColour panelCellColour(uint32_t flags) {
  // When several flags are set, amber outranks green and green outranks dimmed.
  if (flags & SELVANE_ROW_AMBER) return PanelCellColour::amber;
  if (flags & SELVANE_ROW_GREEN) return PanelCellColour::green;
  if (flags & SELVANE_ROW_DIMMED) return PanelCellColour::dimmed;
  return PanelCellColour::normal;
}

void resizePictureSlots(PictureSlots slots, size_t count, const std::function<void(uint32_t)>& dropTexture) {
  // Textures in the slots being dropped go to the callback before the lists shrink; 0 means no
  // texture. New slots start with texture 0 and revision 0.
  for (size_t i = count; i < slots.textures.size(); ++i)
    if (slots.textures[i] != 0 && dropTexture) dropTexture(slots.textures[i]);
  slots.textures.resize(count, 0);
  slots.revisions.resize(count, 0);
  slots.sources.resize(count);
}

bool pictureNeedsUpload(PictureSlots slots, size_t i, const std::string& source, uint64_t revision) {
  // Requires i < the slot count. A slot given a new source has its revision reset to 0, so the new
  // source's first nonzero revision is uploaded.
  if (slots.sources[i] != source) {
    slots.sources[i] = source;
    slots.revisions[i] = 0;
  }
  return revision != slots.revisions[i];
}

PictureSize pictureFitSize(float availW, float availH, uint32_t width, uint32_t height) {
  // A zero picture side, or space that is not positive (the negated > also catches NaN), gives the
  // default size.
  if (width == 0 || height == 0 || !(availW > 0) || !(availH > 0)) return {};
  // One scale for both sides keeps the aspect ratio, and it can scale up. For example, 400x300 in
  // 200x200 gives scale 0.5 and 200x150.
  const float scale = std::min(availW / static_cast<float>(width), availH / static_cast<float>(height));
  return {static_cast<float>(width) * scale, static_cast<float>(height) * scale};
}

std::string targetCountText(size_t n) {
  return std::to_string(n) + (n == 1 ? " target" : " targets");
}

std::string targetDetailText(const core::TrackInfoEntry* info, const ::Target& t, const MapView& view) {
  char buf[128] = "";
  // Registration and type are joined by a space only when both are present.
  if (info && info->found && (!info->registration.empty() || !info->type.empty())) {
    std::snprintf(buf, sizeof buf, "%s%s%s", info->registration.c_str(),
                  !info->registration.empty() && !info->type.empty() ? " " : "", info->type.c_str());
  }
  auto append = [&buf](const char* fmt, double value) {
    const size_t used = std::char_traits<char>::length(buf);
    // Each appended field is preceded by two spaces unless the buffer is still empty, and snprintf
    // truncates at 128 bytes.
    std::snprintf(buf + used, sizeof buf - used, fmt, used > 0 ? "  " : "", value);
  };
  // Altitude is held in metres and shown in feet (x3.28084).
  if (!std::isnan(t.altM)) append("%s%.0f ft", t.altM * 3.28084);
  if (view.homeSet) append("%s%.0f km", greatCircleKm(view.homeLat, view.homeLon, t.latDeg, t.lonDeg));
  return buf;
}

namespace {

std::string format(const char* fmt, double a) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, a);
  return buf;
}

}  // namespace

std::vector<TooltipLine> targetTooltipLines(const core::HostTarget& ht, bool infoActive,
                                            const core::TrackInfoEntry* info, const MapView& view) {
  const ::Target& t = ht.target;
  std::vector<TooltipLine> lines;
  auto add = [&lines](TooltipLine::Kind kind, std::string s) { lines.push_back({kind, std::move(s)}); };
  // The tooltip shows the label, then the lookup info while the lookup is active, then fixed
  // fields; NaN values show as a dimmed unknown.
  add(TooltipLine::text, core::targetLabel(t));
  add(TooltipLine::separator, "");
  if (infoActive) {
    if (!info) {
      // With the lookup active but no entry yet, a dimmed looking-up line takes the place of the
      // details.
      add(TooltipLine::dim, "looking up...");
      add(TooltipLine::separator, "");
    } else if (info->found) {
      if (!info->registration.empty()) add(TooltipLine::text, "reg     " + info->registration);
      // typeDetail is shown in place of type when it is present.
      const std::string& type = info->typeDetail.empty() ? info->type : info->typeDetail;
      if (!type.empty()) add(TooltipLine::text, "type    " + type);
      if (!info->operatorName.empty()) add(TooltipLine::text, "oper    " + info->operatorName);
      if (!info->country.empty()) add(TooltipLine::text, "reg'd   " + info->country);
      add(TooltipLine::separator, "");
    }
  }
  add(TooltipLine::text, "id      " + core::targetId(t));
  add(TooltipLine::text, "from    " + ht.source);
  char pos[96];
  std::snprintf(pos, sizeof pos, "pos     %.5f, %.5f", t.latDeg, t.lonDeg);
  add(TooltipLine::text, pos);
  if (std::isnan(t.altM)) {
    add(TooltipLine::dim, "alt     unknown");
  } else {
    char alt[96];
    std::snprintf(alt, sizeof alt, "alt     %.0f m (%.0f ft)", t.altM, t.altM * 3.28084);
    add(TooltipLine::text, alt);
  }
  if (std::isnan(t.speedMps))
    add(TooltipLine::dim, "speed   unknown");
  else
    add(TooltipLine::text, format("speed   %.0f kt", t.speedMps * 1.94384));
  if (std::isnan(t.courseDeg))
    add(TooltipLine::dim, "course  unknown");
  else
    add(TooltipLine::text, format("course  %.0f deg", t.courseDeg));
  if (view.homeSet) {
    char range[96];
    std::snprintf(range, sizeof range, "range   %.1f km at %.0f deg",
                  greatCircleKm(view.homeLat, view.homeLon, t.latDeg, t.lonDeg),
                  initialBearingDeg(view.homeLat, view.homeLon, t.latDeg, t.lonDeg));
    add(TooltipLine::text, range);
  }
  add(TooltipLine::text, format("age     %.1f s", static_cast<double>(t.ageMs) / 1000.0));
  return lines;
}

std::string imageFileName(const std::string& source, const std::tm& localTime) {
  std::string name = source;
  // Each byte outside A-Z, a-z, 0-9, - and _ becomes _, so a multi-byte character turns into
  // several underscores.
  for (char& c : name) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    if (!keep) c = '_';
  }
  char stamp[32];
  // The stamp is in local time to the second, so two saves in the same second share a name;
  // uniqueImagePath then adds a number.
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &localTime);
  return name + "-" + stamp + ".bmp";
}

std::string uniqueImagePath(const std::string& folder, const std::string& fileName,
                            const std::function<bool(const std::string&)>& exists) {
  // A slash is added unless the folder is empty or already ends in one.
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::string path = base + fileName;
  // Assumes the name ends in .bmp, as imageFileName produces.
  const std::string stem = fileName.substr(0, fileName.size() - 4);  // without ".bmp"
  // Tries name-2, name-3 and so on up to 9999; after that the last path tried is returned even if
  // it exists.
  for (int i = 2; exists(path) && i < 10000; ++i) path = base + stem + "-" + std::to_string(i) + ".bmp";
  return path;
}

}  // namespace selvane::gui
