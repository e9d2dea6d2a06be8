#pragma once
// Rules of the windows that plugins feed (map, target list, pictures), apart from the drawing:
// window placement, the texts of the target list and the map tooltip, picture file names.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "core/host_targets.h"
#include "core/plugin_host.h"
#include "core/track_info_cache.h"
#include "gui/map_view.h"

namespace selvane::gui {

struct ScreenRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const ScreenRect&) const = default;
};

// Index of the first work area that the window's title strip (its width by min(height, 30))
// reaches by at least 120 x 30 pixels; -1 for none or for an empty window.
int overlapsPlacedWindow(int x, int y, int width, int height, const std::vector<ScreenRect>& areas);

// A saved map window rectangle on a work area it still reaches: its position, with width and
// height shrunk to the area's right and bottom edges (at least 320 each). False when it cannot
// be used (never placed, or no monitor shows it).
bool fitSavedWindow(ScreenRect& rect, const std::vector<ScreenRect>& areas);

// The map window's first placement: work size W x H of the main monitor, the main viewport,
// the text line height and frame height (each with item spacing).
ScreenRect defaultMapWindowRect(double workW, double workH, const ScreenRect& viewport,
                                double lineHeight, double frameHeight,
                                const std::vector<ScreenRect>& areas);

// Where new plugin windows go: the main window's work area less the side column on its left
// (kept only while what remains is wide enough) and the transport bar on top.
struct PluginWindowArea {
  ScreenRect work;
  int sideColumnRight = 0;  // first x right of the side column
  int top = 0;              // first y below the transport bar
};

// The part of the work area that plugin windows share.
ScreenRect freePluginWindowArea(const PluginWindowArea& area);

// First-use sizes of the plugin windows other than the map.
inline constexpr int kPanelWindowW = 520, kPanelWindowH = 300;
inline constexpr int kPictureWindowW = 720, kPictureWindowH = 520;
inline constexpr int kDecoderOutputW = 720, kDecoderOutputH = 520;

// A plugin window by its identity ("map", "panel_<plugin>", "image_<plugin>", "decoderout") and
// the size it would like.
struct PluginWindowWant {
  std::string id;
  int w = 0, h = 0;
  bool operator==(const PluginWindowWant&) const = default;
};

// The windows that the loaded, running plugins can open, in the order they share the free area:
// the map (any track source; it would like mapW x mapH), one window per panel, one picture
// window per image decoder, and the decoder output (anything that writes decoded text: decoders
// of every kind and track details).
std::vector<PluginWindowWant> pluginWindowsToPlan(const std::vector<core::LoadedPlugin>& plugins,
                                                  const std::vector<std::string>& stoppedIds, int mapW,
                                                  int mapH);

// Shares the free area among the windows (rectangles index-parallel to wants). A window alone
// keeps its wanted size, cut to the area. Several are laid out in rows from the area's top
// right, each row's widths and the rows' heights shrunk in proportion to what the windows would
// like when they do not fit, with the number of rows that keeps the most of the worst-off window;
// none is made smaller than 320 x 240 (or its wanted size when that is less). Windows that cannot
// get such a place (the last ones first) get an empty rectangle.
std::vector<ScreenRect> planPluginWindows(const PluginWindowArea& area, const std::vector<PluginWindowWant>& wants);

// First placement of a new plugin window that would like wantW x wantH and has no planned place
// (or one that an earlier window took), given the first placements of the windows opened before
// it, in the order they opened. While there is room the windows tile the free area (each at most
// half of it either way) from its top right, each beside or below an earlier one and clear of all
// of them; when the area is full they cascade, each 34 pixels right of and below the previous
// one. Never larger than the work area, never outside it.
ScreenRect cascadeWindowRect(const PluginWindowArea& area, int wantW, int wantH,
                             const std::vector<ScreenRect>& earlier);

// First placements by window identity, in the order the windows first appeared, and the plan
// they take their places from.
struct PluginWindowCascade {
  std::vector<std::string> ids;
  std::vector<ScreenRect> rects;
  std::vector<std::string> plannedFor;  // identities the plan was made for
  std::vector<std::string> planIds;     // the windows that share the free area...
  std::vector<ScreenRect> plan;         // ...and their places
};
// Makes the plan for the windows the plugins can open, before the first of them opens; it is
// made again only when that list of windows changes. The map is left out of the shared area
// while it has a place of its own (mapHasPlace).
void planPluginWindowPlaces(PluginWindowCascade& cascade, const PluginWindowArea& area,
                            const std::vector<PluginWindowWant>& wants, bool mapHasPlace);
// The window's first placement: its planned place while no earlier window covers it, else
// cascadeWindowRect; computed when the window first asks, the same rect afterwards.
ScreenRect firstWindowPlacement(PluginWindowCascade& cascade, const std::string& id,
                                const PluginWindowArea& area, int wantW, int wantH);
// A window that has a place of its own (the map's saved rectangle): later windows keep clear.
void notePlacedWindow(PluginWindowCascade& cascade, const std::string& id, const ScreenRect& rect);

// The map opens by itself when fresh targets appear after a time without any; `hadFresh` keeps
// the previous frame's answer. True when the map should open now.
bool mapOpensOnFreshTargets(bool& hadFresh, bool freshNow);

// Colour of a plugin panel cell by its row flags: amber (bit 1) wins over green (bit 0), which
// wins over dimmed (bit 2).
enum class PanelCellColour { normal, amber, green, dimmed };
PanelCellColour panelCellColour(uint32_t flags);

// Picture slots kept index-parallel to the decoded pictures: surplus slots go (their textures
// handed to dropTexture), new ones start empty, and a slot whose picture now comes from another
// source is uploaded again. True when slot i must be uploaded this frame.
struct PictureSlots {
  std::vector<uint32_t>& textures;
  std::vector<uint64_t>& revisions;
  std::vector<std::string>& sources;
};
void resizePictureSlots(PictureSlots slots, size_t count, const std::function<void(uint32_t)>& dropTexture);
bool pictureNeedsUpload(PictureSlots slots, size_t i, const std::string& source, uint64_t revision);

// Drawn size of a picture scaled uniformly to fit inside availW x availH (aspect kept); 0 x 0
// when nothing fits.
struct PictureSize {
  float w = 0, h = 0;
};
PictureSize pictureFitSize(float availW, float availH, uint32_t width, uint32_t height);

// "%d target%s".
std::string targetCountText(size_t n);

// The dim detail line of a target in the list: registration and type, altitude in feet and
// distance from home; at most 127 characters. `info` may be null.
std::string targetDetailText(const core::TrackInfoEntry* info, const ::Target& t, const MapView& view);

struct TooltipLine {
  enum Kind { text, dim, separator } kind = text;
  std::string content;
};
// The map tooltip of one target. infoActive: a track-info provider is attached; info: its answer
// (null while pending).
std::vector<TooltipLine> targetTooltipLines(const core::HostTarget& t, bool infoActive,
                                            const core::TrackInfoEntry* info, const MapView& view);

// The picture's file name: the source with every character other than A-Z, a-z, 0-9, "-" and
// "_" made "_", then "-", the local time "%Y%m%d-%H%M%S" and ".bmp".
std::string imageFileName(const std::string& source, const std::tm& localTime);
// folder/name, or with "-2", "-3", ... before ".bmp" while `exists` says the name is taken.
std::string uniqueImagePath(const std::string& folder, const std::string& fileName,
                            const std::function<bool(const std::string&)>& exists);

}  // namespace selvane::gui
