/*
 * Draws, once per frame on the GUI thread, the windows that plugins feed: the map with its target
 * list and canvas, one picture window per decoded image, and one table window per plugin panel.
 * drawPluginWindows sets the order: poll the services, plan the shared places, open the map on a
 * rising edge of fresh targets, draw the map, pull images, draw pictures, decoder output, then
 * panels. Every window is placed through placePluginWindow, which takes the cascade's first
 * placement and hands it to ImGui as a first-use rectangle, so the user's later moves and sizes
 * win. Picture textures live in the section index-parallel to decodedImages, and
 * releasePictureTextures frees them before the GL context goes.
 */
#include "gui/plugin_windows.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bmp_encoder.h"
#include "core/text_lines.h"
#include "gui/gl_textures.h"
#include "gui/map_canvas.h"
#include "gui/plugin_panel_rules.h"
#include "gui/plugin_window_rules.h"

namespace selvane::gui {

namespace {

// Shared by amber panel cells and the "following" line of the target list.
const ImVec4 kAmber(1.0f, 0.8f, 0.35f, 1.0f);
const ImVec4 kGreen(0.55f, 0.9f, 0.55f, 1.0f);

// Takes a begin/end range so a cell is drawn by its length; the push and pop keep ImGui's colour
// stack balanced.
void textColoured(const ImVec4& colour, const char* begin, const char* end) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(begin, end);
  ImGui::PopStyleColor();
}

// Passed through "%s" so a percent sign in the text is printed, not read as a format.
void textDim(const std::string& s) { ImGui::TextDisabled("%s", s.c_str()); }

// Without docking every window lives inside the main window: its work rectangle is the one
// work area.
std::vector<ScreenRect> workAreas() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  return {ScreenRect{static_cast<int>(vp->WorkPos.x), static_cast<int>(vp->WorkPos.y),
                     static_cast<int>(vp->WorkSize.x), static_cast<int>(vp->WorkSize.y)}};
}

// sideColumnRight adds padding, item spacing and the column width to the work x; with x 0, padding
// 8 and spacing 8 that is 276.
PluginWindowArea pluginWindowArea() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImGuiStyle& style = ImGui::GetStyle();
  PluginWindowArea a;
  a.work = {static_cast<int>(vp->WorkPos.x), static_cast<int>(vp->WorkPos.y), static_cast<int>(vp->WorkSize.x),
            static_cast<int>(vp->WorkSize.y)};
  a.sideColumnRight = a.work.x + static_cast<int>(style.WindowPadding.x + style.ItemSpacing.x) + kSideColumnWidth;
  a.top = a.work.y + 60;  // below the transport bar
  return a;
}

// FirstUseEver applies only when ImGui has no stored state for the window, so calling this every
// frame does not pin the window.
void setFirstUseRect(const ScreenRect& r) {
  ImGui::SetNextWindowPos(ImVec2(static_cast<float>(r.x), static_cast<float>(r.y)), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(static_cast<float>(r.w), static_cast<float>(r.h)), ImGuiCond_FirstUseEver);
}

// The map's default rectangle on the main monitor.
ScreenRect defaultMapRect() {
  // The viewport's full rectangle and its work size both go in; the work size excludes the main
  // menu bar.
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ScreenRect viewport{static_cast<int>(vp->Pos.x), static_cast<int>(vp->Pos.y),
                            static_cast<int>(vp->Size.x), static_cast<int>(vp->Size.y)};
  return defaultMapWindowRect(vp->WorkSize.x, vp->WorkSize.y, viewport, ImGui::GetTextLineHeightWithSpacing(),
                              ImGui::GetFrameHeightWithSpacing(), workAreas());
}

// The fitted rectangle's size is written back into the saved settings, and notePlacedWindow makes
// later plugin windows keep clear of it; without a usable saved place the default map rectangle
// goes through the cascade like any other window.
void placeMapWindow(PluginWindowsSection& s, MapWindowPlace& place) {
  ScreenRect saved{place.x, place.y, place.width, place.height};
  if (fitSavedWindow(saved, workAreas())) {
    // A place saved in config.json wins; later windows keep clear of it.
    place.width = saved.w;
    place.height = saved.h;
    notePlacedWindow(s.cascade, "map", saved);
    setFirstUseRect(saved);
    return;
  }
  const ScreenRect wanted = defaultMapRect();
  placePluginWindow(s, "map", wanted.w, wanted.h);
}

// Shares the free area among the windows the plugins can open before the first one opens, so
// that a window alone keeps its full size.
void planWindows(PluginWindowsSection& s, PluginWindowSources& in) {
  // Runs every frame; planPluginWindowPlaces remakes the plan only when the list of windows
  // changes. mapHasPlace uses the same fitSavedWindow test as placeMapWindow, so both agree on
  // whether the map shares the area.
  const ScreenRect map = defaultMapRect();
  ScreenRect saved{in.mapPlace.x, in.mapPlace.y, in.mapPlace.width, in.mapPlace.height};
  const bool mapHasPlace = fitSavedWindow(saved, workAreas());
  planPluginWindowPlaces(s.cascade, pluginWindowArea(),
                         pluginWindowsToPlan(in.plugins, in.stoppedIds, map.w, map.h), mapHasPlace);
}

void drawMapWindow(PluginWindowsSection& s, PluginWindowSources& in) {
  placeMapWindow(s, in.mapPlace);
  // Placement must come before Begin, and End must be called whether or not Begin reports the
  // window visible.
  const bool visible = ImGui::Begin("Map", &s.mapWindowOpen);
  // Noted before the visibility test, so a collapsed map is reported too.
  if (in.noteWindow) in.noteWindow("window:map");
  if (in.notePanelUsed) in.notePanelUsed("map");
  if (!visible) {
    ImGui::End();
    return;
  }
  // Copied back each visible frame so the saved settings follow the user's moves and resizes.
  const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  in.mapPlace.x = static_cast<int>(pos.x);
  in.mapPlace.y = static_cast<int>(pos.y);
  in.mapPlace.width = static_cast<int>(size.x);
  in.mapPlace.height = static_cast<int>(size.y);

  if (ImGui::Button("Fit")) s.mapView.fitRequested = true;
  ImGui::SameLine();
  ImGui::SetNextItemWidth(90);
  ImGui::InputFloat("##homelat", &s.homeLatInput, 0, 0, "%.4f");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(90);
  ImGui::InputFloat("##homelon", &s.homeLonInput, 0, 0, "%.4f");
  ImGui::SameLine();
  if (ImGui::Button("Set RX here")) s.mapView.setHome(s.homeLatInput, s.homeLonInput);
  ImGui::SameLine();
  // Counts fresh targets only, the same count that the list beside the map shows.
  textDim(targetCountText(core::countFreshTargets(in.services.targets())));

  // Fixed 190-pixel width; height 0 lets the child take the rest of the window's height.
  ImGui::BeginChild("##tracklist", ImVec2(190, 0), true);
  drawTargetList(s, in);
  ImGui::EndChild();
  ImGui::SameLine();

  // The attribution line is drawn below the canvas, so its height is taken off first; the clamp
  // keeps at least 32 pixels, e.g. an available 20 becomes 32.
  const bool attribution = in.tiles.active() && !in.tiles.attribution().empty();
  ImVec2 avail = ImGui::GetContentRegionAvail();
  if (attribution) avail.y -= ImGui::GetTextLineHeightWithSpacing();
  avail.y = std::max(avail.y, 32.0f);
  ImGui::BeginGroup();
  drawMapCanvas(s.mapView, avail.x, avail.y, in.services.targets(), in.services.tracks(), &in.tiles,
                &in.trackInfo);
  if (attribution) textDim(in.tiles.attribution());
  ImGui::EndGroup();
  // Runs once per frame, after the canvas has drawn its tiles.
  in.tiles.evict();
  ImGui::End();
}

void drawPictureWindows(PluginWindowsSection& s, PluginWindowSources& in) {
  const size_t n = s.decodedImages.size();
  const PictureSlots slots{s.imageTextures, s.imageRevisions, s.imageSources};
  // Slots are resized before the loop so index i is valid in all three slot vectors.
  resizePictureSlots(slots, n, deleteGlTexture);
  for (size_t i = 0; i < n; ++i) {
    const core::DecodedImage& img = s.decodedImages[i];
    // Asked for every slot, even one whose picture is still 0 x 0 and is skipped below.
    const bool upload = pictureNeedsUpload(slots, i, img.source, img.revision);
    if (img.width == 0 || img.height == 0) continue;
    if (in.notePanelUsed) in.notePanelUsed("image");
    // The identity matches the picture windows that the plan was made for.
    placePluginWindow(s, "image_" + img.source, kPictureWindowW, kPictureWindowH);
    // Text after "###" is the ImGui ID, so the window keeps its identity and place whatever the
    // visible title says.
    const std::string title = img.source + " image###image_" + img.source;
    // The picture is scaled to the window, so the window never needs to scroll.
    const bool shown = ImGui::Begin(title.c_str(), nullptr, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // Named by index, not by source.
    if (in.noteWindow) in.noteWindow("window:image" + std::to_string(i));
    if (shown) {
      // Upload happens only while the window shows; the revision is stored only here, after an
      // upload.
      if (upload) {
        uploadPictureTexture(s.imageTextures[i], img, s.uploadScratch);
        s.imageRevisions[i] = img.revision;
      }
      ImGui::Text("%ux%u  %s  frame %llu", img.width, img.height, img.complete ? "complete" : "receiving...",
                  static_cast<unsigned long long>(img.sequence));
      ImGui::SameLine();
      if (ImGui::Button("Save as BMP")) {
        const std::string folder = in.recordingsFolder.empty() ? "." : in.recordingsFolder;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);  // a failure shows in the save below
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        // Thread-safe POSIX variant filling the caller's struct.
        localtime_r(&now, &local);
        // symlink_status makes a dangling link count as taken; with the error-code overload a
        // failing lookup answers false rather than throwing.
        const std::string path = uniqueImagePath(folder, imageFileName(img.source, local), [](const std::string& p) {
          std::error_code e;
          return std::filesystem::exists(std::filesystem::symlink_status(p, e));
        });
        std::string error;
        // One status string is shared by every picture window.
        s.imageSaveStatus = core::saveBmp(img, path, error) ? "Saved " + path : "Save failed: " + error;
      }
      ImVec2 avail = ImGui::GetContentRegionAvail();
      if (!s.imageSaveStatus.empty()) avail.y -= ImGui::GetTextLineHeightWithSpacing();
      const PictureSize fit = pictureFitSize(avail.x, avail.y, img.width, img.height);
      // A slot's texture is 0 until its first upload, so nothing is drawn before then.
      if (fit.w > 0 && s.imageTextures[i] != 0)
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(s.imageTextures[i])), ImVec2(fit.w, fit.h));
      if (!s.imageSaveStatus.empty()) textDim(s.imageSaveStatus);
    }
    ImGui::End();
  }
}

void drawPanelWindows(PluginWindowsSection& s, PluginWindowSources& in) {
  // Counts panels in the order the services list them, for the test-run names.
  int k = 0;
  for (const core::PanelState& panel : in.services.panels()) {
    placePluginWindow(s, "panel_" + panel.name, kPanelWindowW, kPanelWindowH);
    const std::string title = panel.title + "###panel_" + panel.name;
    const bool shown = ImGui::Begin(title.c_str());
    if (in.noteWindow) in.noteWindow("window:panel" + std::to_string(k++));
    if (shown) {
      const int columns = static_cast<int>(panel.columns.size());
      const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders |
                                    ImGuiTableFlags_ScrollY;
      // BeginTable is only called with at least one column, and EndTable only when BeginTable
      // returned true.
      if (columns > 0 && ImGui::BeginTable("##rows", columns, flags)) {
        for (const std::string& name : panel.columns) ImGui::TableSetupColumn(name.c_str());
        ImGui::TableHeadersRow();
        for (const PanelRow& row : panel.rows) {
          ImGui::TableNextRow();
          // Separator and note rows use the first column only.
          ImGui::TableSetColumnIndex(0);
          if (row.kind == SELVANE_ROW_SEPARATOR) {
            ImGui::Separator();
            continue;
          }
          if (row.kind == SELVANE_ROW_NOTE) {
            textDim(core::fixedTextOf(row.text[0]));
            continue;
          }
          for (int c = 0; c < columns; ++c) {
            ImGui::TableSetColumnIndex(c);
            const std::string cell = core::fixedTextOf(row.text[c]);
            const char* b = cell.data();
            const char* e = b + cell.size();
            // The colour comes from the row's flags, so every cell of a row shares it.
            switch (panelCellColour(row.flags)) {
              case PanelCellColour::amber: textColoured(kAmber, b, e); break;
              case PanelCellColour::green: textColoured(kGreen, b, e); break;
              case PanelCellColour::dimmed:
                textColoured(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), b, e);
                break;
              case PanelCellColour::normal: ImGui::TextUnformatted(b, e); break;
            }
          }
        }
        ImGui::EndTable();
      }
      if (panel.rows.empty()) textDim("Nothing to show yet.");
    }
    ImGui::End();
  }
}

}  // namespace

// Safe to call every frame: firstWindowPlacement returns the same rectangle after the first ask.
void placePluginWindow(PluginWindowsSection& s, const std::string& id, int wantW, int wantH) {
  setFirstUseRect(firstWindowPlacement(s.cascade, id, pluginWindowArea(), wantW, wantH));
}

// Lists only targets that are fresh enough to show, faded by their freshness alpha. The loop index
// into all targets is the ImGui ID, so repeated labels do not clash. A click selects and centres
// the target and opens the map; a double click follows it. A target with an empty id is never
// shown selected.
void drawTargetList(PluginWindowsSection& s, PluginWindowSources& in) {
  const auto& targets = in.services.targets();
  const size_t n = core::countFreshTargets(targets);
  if (n == 0) {
    textDim("No targets.");
    textDim("Decoded aircraft, ships and stations appear here.");
    return;
  }
  ImGui::TextUnformatted(targetCountText(n).c_str());
  if (!s.mapView.followedId.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, kAmber);
    ImGui::TextWrapped("following %s", s.mapView.followedId.c_str());
    ImGui::PopStyleColor();
    if (ImGui::Button("Stop following")) s.mapView.followedId.clear();
  }
  ImGui::Separator();
  const bool infoActive = in.trackInfo.isActive();
  for (size_t i = 0; i < targets.size(); ++i) {
    const ::Target& t = targets[i].target;
    const core::Freshness fresh = core::isTargetFresh(t.ageMs, static_cast<int>(t.kind));
    if (!fresh.visible) continue;
    ImGui::PushID(static_cast<int>(i));
    // Multiplies the current style alpha; popped together with the ID below.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * fresh.alpha);
    const std::string id = core::targetId(t);
    const std::string label = core::targetLabel(t);
    if (ImGui::Selectable(label.c_str(), !id.empty() && id == s.mapView.selectedId)) {
      s.mapView.selectedId = id;
      s.mapView.centreOn(t.latDeg, t.lonDeg, 2.0);
      s.mapWindowOpen = true;
    }
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) s.mapView.followedId = id;
    // Looked up only while a provider is attached; targetDetailText accepts null.
    const core::TrackInfoEntry* info = infoActive ? in.trackInfo.lookup(id, t.kind) : nullptr;
    const std::string detail = targetDetailText(info, t, s.mapView);
    if (!detail.empty()) textDim("  " + detail);
    ImGui::PopStyleVar();
    ImGui::PopID();
  }
}

void drawPluginWindows(PluginWindowsSection& s, PluginWindowSources& in) {
  // Polled first so every window below sees this frame's data.
  in.services.poll();
  // Planned before any window is placed, so the first window to open already finds its place.
  planWindows(s, in);
  // Only sets the flag; the user can close the map again until the next rising edge.
  if (mapOpensOnFreshTargets(s.hadFreshTargets,
                             core::hasFreshTargets(in.services.targets(), in.services.tracks())))
    s.mapWindowOpen = true;
  if (s.mapWindowOpen) drawMapWindow(s, in);
  // Pulled before drawPictureWindows so slots and windows follow this frame's pictures.
  in.runner.pullImages(s.decodedImages);
  drawPictureWindows(s, in);
  if (in.drawDecoderOutput) in.drawDecoderOutput();
  drawPanelWindows(s, in);
}

void releasePictureTextures(PluginWindowsSection& s) {
  // Each name is zeroed after deletion so no slot keeps a deleted texture; revisions are cleared
  // with them.
  for (uint32_t& t : s.imageTextures) {
    deleteGlTexture(t);
    t = 0;
  }
  std::fill(s.imageRevisions.begin(), s.imageRevisions.end(), 0);
}

}  // namespace selvane::gui
