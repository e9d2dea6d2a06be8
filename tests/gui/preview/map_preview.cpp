// Draws the plugin windows with the example plugins in a real GLFW/OpenGL window (under Xvfb in
// tests) and saves the last frame as a PNG, so that tests and people can look at the map, the
// target list, the tooltip and a picture window. The other modes draw the map canvas alone:
// dateline, with targets all round the world, centred on a target just west of the antimeridian
// and zoomed out to the whole world over the coastline; tileworld, world views over the example
// basemap at several centres and spans (one PNG each, named after the view), whose every column
// must show a tile; zoomcycles, the wheel turned out at the canvas's right edge and in at its left
// edge again and again, after which the world must still be drawn on both sides of the seam.
//
//   map_preview <plugins dir> <png path> basemap|coastline|dateline|tileworld|zoomcycles
//
// Prints result lines that the test checks; exits 0 when the frame was drawn and saved.
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "core/plugin_abi.h"
#include "core/plugin_runner.h"
#include "core/plugin_services.h"
#include "core/tile_cache.h"
#include "core/track_info_cache.h"
#include "gui/gl_textures.h"
#include "gui/map_canvas.h"
#include "gui/plugin_windows.h"
#include "core/plugin_host.h"

using namespace selvane;

namespace {

const core::LoadedPlugin* byName(const core::PluginHost& host, const std::string& name) {
  for (const core::LoadedPlugin& p : host.plugins())
    if (p.loaded && p.name == name) return &p;
  return nullptr;
}

// Counts texture calls once the teardown has begun: there must be none.
struct WatchedSink : core::TextureSink {
  gui::GlTextureSink gl;
  bool tearingDown = false;
  int callsAfterTeardown = 0;
  int created = 0, deleted = 0;
  uint32_t createRgbTexture(uint32_t w, uint32_t h, const uint8_t* rgb) override {
    callsAfterTeardown += tearingDown;
    ++created;
    return gl.createRgbTexture(w, h, rgb);
  }
  void deleteTexture(uint32_t t) override {
    callsAfterTeardown += tearingDown;
    ++deleted;
    gl.deleteTexture(t);
  }
};

bool savePng(const std::string& path, int width, int height, std::vector<unsigned char>& rgb) {
  rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  stbi_flip_vertically_on_write(1);
  return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

// Pixels within a few steps of a colour (thin lines are anti-aliased into the background); with
// a width, only those in the columns [x0, x1).
size_t countColour(const std::vector<unsigned char>& rgb, int r, int g, int b, int tolerance = 0, int width = 0,
                   int x0 = 0, int x1 = 0) {
  size_t n = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const int x = width > 0 ? static_cast<int>((i / 3) % width) : 0;
    n += (width == 0 || (x >= x0 && x < x1)) && std::abs(rgb[i] - r) <= tolerance &&
         std::abs(rgb[i + 1] - g) <= tolerance && std::abs(rgb[i + 2] - b) <= tolerance;
  }
  return n;
}

// Renders the frame built since NewFrame into the back buffer; width and height are the
// framebuffer's.
void renderFrame(GLFWwindow* window, int& width, int& height) {
  ImGui::Render();
  glfwGetFramebufferSize(window, &width, &height);
  glViewport(0, 0, width, height);
  glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

int failures = 0;
void check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  failures += !ok;
}

core::HostTarget worldTarget(const char* id, const char* label, double lat, double lon) {
  core::HostTarget t{};
  std::snprintf(t.target.id, sizeof t.target.id, "%s", id);
  std::snprintf(t.target.label, sizeof t.target.label, "%s", label);
  t.target.latDeg = lat;
  t.target.lonDeg = lon;
  t.target.altM = t.target.courseDeg = t.target.speedMps = NAN;
  t.target.kind = 3;
  t.source = "world";
  return t;
}

// The pixel at (x, y) from the top-left of a frame read back with savePng (whose rows run
// bottom-up).
const unsigned char* pixelAt(const std::vector<unsigned char>& rgb, int width, int height, int x, int y) {
  return &rgb[(static_cast<size_t>(height - 1 - y) * width + x) * 3];
}

bool isBackground(const unsigned char* p) { return p[0] == 16 && p[1] == 20 && p[2] == 26; }

// Targets of kind 3 every 30 degrees round the world, labelled "lat,lon".
void worldTargetGrid(std::vector<core::HostTarget>& targets) {
  char id[24], label[40];
  for (int lat = -30; lat <= 60; lat += 30)
    for (int lon = -150; lon <= 180; lon += 30) {
      std::snprintf(id, sizeof id, "T%d_%d", lat, lon);
      std::snprintf(label, sizeof label, "%d,%d", lat, lon);
      targets.push_back(worldTarget(id, label, lat, lon));
    }
}

// The target grid, and one track (kind 2) in each hemisphere.
void worldTargetsAndTracks(std::vector<core::HostTarget>& targets, std::vector<core::HostTrack>& tracks) {
  worldTargetGrid(targets);
  tracks.assign(2, core::HostTrack{});
  tracks[0].id = "EASTTRACK";
  tracks[0].points = {{-20, 40}, {-5, 60}, {10, 80}, {12, 120}};
  tracks[1].id = "WESTTRACK";
  tracks[1].points = {{10, -120}, {20, -100}, {30, -80}, {35, -50}};
  for (core::HostTrack& t : tracks) {
    t.source = "world";
    t.kind = 2;
  }
}

// One frame of the map canvas alone in the whole window, with the mouse and the wheel as given;
// saves it as `png` when that is not empty. Gives the canvas rectangle (x, y, width, height).
bool drawCanvasFrame(GLFWwindow* window, gui::MapView& view, const std::vector<core::HostTarget>& targets,
                     const std::vector<core::HostTrack>& tracks, core::TileCache* tiles, ImVec2 mouse, float wheel,
                     const std::string& png, std::vector<unsigned char>& pixels, int& width, int& height,
                     ImVec4& canvas) {
  glfwPollEvents();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = mouse;
  io.MouseWheel = wheel;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(1280, 800));
  ImGui::Begin("Map###canvasalone", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoScrollWithMouse);
  const ImVec2 origin = ImGui::GetCursorScreenPos(), avail = ImGui::GetContentRegionAvail();
  canvas = ImVec4(origin.x, origin.y, avail.x, avail.y);
  gui::drawMapCanvas(view, avail.x, avail.y, targets, tracks, tiles, nullptr);
  if (tiles) tiles->evict();
  ImGui::End();
  renderFrame(window, width, height);
  const bool saved = png.empty() || savePng(png, width, height, pixels);
  if (!saved) std::fprintf(stderr, "map_preview: cannot write %s\n", png.c_str());
  glfwSwapBuffers(window);
  return saved;
}

// The map centred on "West -179.5" as the target list does, then zoomed out with the wheel over
// the canvas centre until the whole world shows: the coastline and the targets on both sides of
// the antimeridian are drawn. Saves the last frame; fills `pixels` and the canvas rectangle.
bool drawDateline(GLFWwindow* window, const std::string& png, std::vector<unsigned char>& pixels,
                  int& width, int& height, ImVec4& canvas) {
  std::vector<core::HostTarget> targets;
  worldTargetGrid(targets);
  targets.push_back(worldTarget("E25", "East 25", 10, 25));
  targets.push_back(worldTarget("WEST", "West -179.5", -10, -179.5));
  targets.push_back(worldTarget("EAST", "East 179.5", -12, 179.5));
  std::vector<core::HostTrack> tracks(1);
  tracks[0].id = "E25";
  tracks[0].source = "world";
  tracks[0].kind = 3;
  tracks[0].points = {{-20, 10}, {-5, 18}, {10, 25}};

  gui::MapView view;
  const int frames = 30;
  for (int frame = 0; frame < frames; ++frame) {
    if (frame == 2) {
      view.centreOn(-10, -179.5, 2.0);
      view.selectedId = "WEST";
    }
    // Wheel out over the canvas centre, then take the mouse away for the picture.
    const bool wheeling = frame >= 4 && frame < 20 && canvas.z > 0;
    const ImVec2 mouse = wheeling ? ImVec2(canvas.x + canvas.z / 2, canvas.y + canvas.w / 2) : ImVec2(-1, -1);
    if (!drawCanvasFrame(window, view, targets, tracks, nullptr, mouse, wheeling ? -3.0f : 0.0f,
                         frame == frames - 1 ? png : std::string(), pixels, width, height, canvas))
      return false;
  }
  std::printf("view: centre %.2f, %.2f span %.1f\n", view.centreLat, view.centreLon, view.span);
  check(view.span == 360, "zoomed out to the whole world");
  check(std::fabs(view.centreLon + 179.5) < 1e-6, "still centred on the target west of the antimeridian");
  return true;
}

std::string withSuffix(const std::string& png, const std::string& suffix) {
  return png.substr(0, png.size() - 4) + "-" + suffix + ".png";
}

// World views over the example basemap: inside the world's rows, every pixel of every column of
// the drawn world shows a tile (none is left as background); a view wider than the world shows
// it once. The widest view is drawn again without tile textures (the Mercator coastline), where
// a latitude line must run across the whole drawn world and no further.
bool drawTileWorld(GLFWwindow* window, const ::BasemapTable* basemap, const std::string& png) {
  std::vector<core::HostTarget> targets;
  std::vector<core::HostTrack> tracks;
  worldTargetsAndTracks(targets, tracks);
  WatchedSink sink;
  core::TileCache tiles(&sink);
  tiles.setProvider(basemap);
  core::TileCache noTextures(nullptr);  // Mercator, yet no tile ever arrives
  noTextures.setProvider(basemap);

  struct Case {
    const char* name;
    double centreLon, span;  // span 0: the widest the canvas allows; centre NaN: a fit
    core::TileCache* tiles;
  };
  const Case cases[] = {
      {"west-179.5", -179.5, 360, &tiles},   {"east0.5-span309", 0.5, 309, &tiles},
      {"at180-span200", 180, 200, &tiles},   {"fit", NAN, 0, &tiles},
      {"widest", 0.5, 0, &tiles},            {"widest-grid", 0.5, 0, &noTextures},
  };
  std::vector<unsigned char> pixels;
  int width = 0, height = 0;
  ImVec4 canvas(0, 0, 0, 0);
  for (const Case& c : cases) {
    gui::MapView view;
    if (!std::isnan(c.centreLon)) {
      view.fitRequested = false;
      view.centreLat = 20;
      view.centreLon = c.centreLon;
      view.span = c.span > 0 ? c.span : 360;
    }
    const std::string shot = withSuffix(png, c.name);
    for (int frame = 0; frame < 4; ++frame) {
      // The widest span is set once the canvas size is known.
      if (frame == 1 && c.span == 0 && !std::isnan(c.centreLon))
        view.span = gui::maxMapSpan(canvas.z, canvas.w, true);
      if (!drawCanvasFrame(window, view, targets, tracks, c.tiles, ImVec2(-1, -1), 0, frame == 3 ? shot : "",
                           pixels, width, height, canvas))
        return false;
    }
    const gui::MapFrame& f = view.lastFrame;
    const gui::MapWorldColumns world = gui::mapDrawnWorld(f);
    const double worldTop = f.oy + f.h / 2 - f.centreM * f.worldPx, worldBottom = worldTop + f.worldPx;
    const int x0 = static_cast<int>(std::ceil(world.x0)) + 1, x1 = static_cast<int>(std::floor(world.x1)) - 1;
    const int y0 = static_cast<int>(std::ceil(std::max(f.oy, worldTop))) + 1;
    const int y1 = static_cast<int>(std::floor(std::min(f.oy + f.h, worldBottom))) - 1;
    std::printf("%s: centre %.2f, %.2f span %.1f; world columns %d..%d rows %d..%d\n", c.name, view.centreLat,
                view.centreLon, view.span, x0, x1, y0, y1);
    const int left = static_cast<int>(f.ox) + 1, right = static_cast<int>(f.ox + f.w) - 1;
    if (c.tiles == &tiles) {
      size_t bare = 0, outside = 0, outsideBare = 0;
      int firstX = -1, firstY = -1;
      for (int y = y0; y < y1; ++y)
        for (int x = left; x < right; ++x) {
          const bool background = isBackground(pixelAt(pixels, width, height, x, y));
          if (x >= x0 && x < x1) {
            if (background && firstX < 0) firstX = x, firstY = y;
            bare += background;
          } else if (x < x0 - 2 || x >= x1 + 2) {
            ++outside;
            outsideBare += background;
          }
        }
      std::printf("%s: background pixels inside the world %zu (first at %d,%d); beyond it %zu of %zu\n", c.name, bare,
                  firstX, firstY, outsideBare, outside);
      check(bare == 0, (std::string(c.name) + ": every column of the drawn world shows a tile").c_str());
      if (outside > 0)
        check(outsideBare > outside * 9 / 10, (std::string(c.name) + ": the world is drawn once").c_str());
      else
        check(x0 <= left + 1 && x1 >= right - 1, (std::string(c.name) + ": the world fills the canvas").c_str());
    } else {
      // The line of latitude 45 (no target near it, whose labels may reach past the world's
      // edge): some pixel of the rows about it is not background in every column of the world,
      // and none beyond the world.
      const int ly = static_cast<int>(std::floor(gui::mapLatLonToScreen(view, f, 45, view.centreLon).y));
      int missing = 0, beyond = 0;
      for (int x = left; x < right; ++x) {
        bool line = false;
        for (int y = ly - 1; y <= ly + 1; ++y) line = line || !isBackground(pixelAt(pixels, width, height, x, y));
        if (x >= x0 + 2 && x < x1 - 2) missing += !line;
        if (x < x0 - 2 || x >= x1 + 2) beyond += line;
      }
      std::printf("%s: line of latitude 45 at y %d: columns of the world without it %d, beyond it with it %d\n",
                  c.name, ly, missing, beyond);
      check(missing == 0 && beyond == 0, "a latitude line runs across the whole drawn world, and no further");
    }
  }
  tiles.setTextureSink(nullptr);
  tiles.clear();
  noTextures.clear();
  return true;
}

// The wheel one notch out with the mouse at the canvas's right edge and one notch in at its left
// edge, twelve times over a world view of the coastline: each time the centre moves west. After
// it the centre is on the world and the coastline, the targets and the tracks are drawn in both
// hemispheres, whichever side of the seam they fall on.
bool drawZoomCycles(GLFWwindow* window, const std::string& png) {
  std::vector<core::HostTarget> targets;
  std::vector<core::HostTrack> tracks;
  worldTargetsAndTracks(targets, tracks);
  gui::MapView view;
  std::vector<unsigned char> pixels;
  int width = 0, height = 0;
  ImVec4 canvas(0, 0, 0, 0);
  for (int frame = 0; frame < 2; ++frame)
    if (!drawCanvasFrame(window, view, targets, tracks, nullptr, ImVec2(-1, -1), 0, "", pixels, width, height, canvas))
      return false;
  std::printf("fitted: centre %.2f, %.2f span %.1f\n", view.centreLat, view.centreLon, view.span);
  const float midY = canvas.y + canvas.w / 2;
  double westward = 0;
  for (int cycle = 0; cycle < 12; ++cycle) {
    const double before = view.centreLon;
    if (!drawCanvasFrame(window, view, targets, tracks, nullptr, ImVec2(canvas.x + canvas.z - 2, midY), -1, "", pixels,
                         width, height, canvas) ||
        !drawCanvasFrame(window, view, targets, tracks, nullptr, ImVec2(canvas.x + 2, midY), 1, "", pixels, width,
                         height, canvas))
      return false;
    westward -= gui::wrapLongitude(view.centreLon - before);
  }
  for (int frame = 0; frame < 3; ++frame)
    if (!drawCanvasFrame(window, view, targets, tracks, nullptr, ImVec2(-1, -1), 0, frame == 2 ? png : "", pixels,
                         width, height, canvas))
      return false;
  std::printf("after the cycles: centre %.2f, %.2f span %.1f, moved %.1f degrees west\n", view.centreLat,
              view.centreLon, view.span, westward);
  check(westward > 360, "the cycles moved the centre more than a world west");
  check(std::fabs(view.centreLon) <= 180, "the centre stays within -180 .. 180");

  // Columns by the hemisphere of their (wrapped) longitude; counted there: coastline, target and
  // track pixels (the track's colour is kind 2 at alpha 120 over the background).
  const gui::MapFrame& f = view.lastFrame;
  size_t coast[2] = {0, 0}, target[2] = {0, 0}, track[2] = {0, 0};
  for (int x = static_cast<int>(f.ox); x < static_cast<int>(f.ox + f.w); ++x) {
    const double lon = gui::wrapLongitude(gui::mapScreenToLatLon(view, f, x + 0.5, f.oy).lon);
    const int side = lon >= 20 && lon <= 160 ? 0 : lon >= -160 && lon <= -20 ? 1 : -1;
    if (side < 0) continue;
    for (int y = static_cast<int>(f.oy); y < static_cast<int>(f.oy + f.h); ++y) {
      const unsigned char* p = pixelAt(pixels, width, height, x, y);
      auto near = [p](int r, int g, int b, int tol) {
        return std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol;
      };
      coast[side] += near(96, 116, 136, 6);
      target[side] += near(255, 210, 120, 0);
      track[side] += near(65, 131, 94, 12);
    }
  }
  std::printf("east hemisphere: coastline %zu, targets %zu, tracks %zu; west hemisphere: %zu, %zu, %zu\n", coast[0],
              target[0], track[0], coast[1], target[1], track[1]);
  check(coast[0] > 200 && coast[1] > 200, "the coastline is drawn in both hemispheres");
  check(target[0] > 50 && target[1] > 50, "targets are drawn in both hemispheres");
  check(track[0] > 10 && track[1] > 10, "tracks are drawn in both hemispheres");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: map_preview <plugins dir> <png path> basemap|coastline|dateline|tileworld|zoomcycles\n");
    return 2;
  }
  const std::string dir = argv[1], png = argv[2], mode = argv[3];
  const bool withBasemap = mode == "basemap";

  core::PluginHost host;
  host.rescan(dir);
  const core::LoadedPlugin* tracks = byName(host, "Test Track Source");
  const core::LoadedPlugin* image = byName(host, "Test Image Decoder");
  const core::LoadedPlugin* basemap = byName(host, "Test Basemap");
  if (!tracks || !image || !basemap) {
    std::fprintf(stderr, "map_preview: the example plugins are missing from %s\n", dir.c_str());
    return 1;
  }

  if (!glfwInit()) return 1;
  glfwWindowHint(GLFW_VISIBLE, GLFW_TRUE);
  GLFWwindow* window = glfwCreateWindow(1280, 800, "map preview", nullptr, nullptr);
  if (!window) return 1;
  glfwMakeContextCurrent(window);
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  ImGui::StyleColorsDark();
  ImGui_ImplGlfw_InitForOpenGL(window, false);
  ImGui_ImplOpenGL3_Init("#version 130");
  std::printf("vtx offset: %d\n", (io.BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset) ? 1 : 0);

  if (mode == "tileworld" || mode == "zoomcycles") {
    const bool drawn = mode == "tileworld" ? drawTileWorld(window, basemap->basemap, png) : drawZoomCycles(window, png);
    if (!drawn) return 1;
  } else if (mode == "dateline") {
    std::vector<unsigned char> pixels;
    int width = 0, height = 0;
    ImVec4 canvas(0, 0, 0, 0);
    if (!drawDateline(window, png, pixels, width, height, canvas)) return 1;
    // West of the centre lie Europe, Africa, Asia and Australia; east of it the Americas.
    const int mid = static_cast<int>(canvas.x + canvas.z / 2);
    const int left = static_cast<int>(canvas.x), right = static_cast<int>(canvas.x + canvas.z);
    const size_t coastWest = countColour(pixels, 96, 116, 136, 6, width, left, mid);
    const size_t coastEast = countColour(pixels, 96, 116, 136, 6, width, mid, right);
    const size_t targetsWest = countColour(pixels, 255, 210, 120, 0, width, left, mid);
    std::printf("coastline pixels: west half %zu, east half %zu; target pixels west %zu\n", coastWest, coastEast,
                targetsWest);
    check(coastWest > 1000, "the coastline of the eastern hemisphere is drawn west of the centre");
    check(coastEast > 1000, "the coastline of the Americas is drawn east of the centre");
    check(targetsWest > 100, "targets east of Greenwich are drawn west of the centre");
  } else {
    // The track source and the image decoder only: the other examples would add windows.
    std::vector<core::PluginTables> chosen;
    for (const core::PluginTables& t : core::pluginTables(host))
      if (t.name == tracks->name || t.name == image->name) chosen.push_back(t);

    WatchedSink sink;
    core::PluginServices services;
    core::PluginRunner runner;
    core::TrackInfoCache trackInfo;
    core::TileCache tiles(&sink);
    services.rebuild(chosen);
    runner.start(chosen, 48000, 2e6, 100e6);
    if (withBasemap) {
      tiles.setProvider(basemap->basemap);
      trackInfo.setProvider(basemap->trackInfo);
    }

    gui::PluginWindowsSection s;
    s.mapView.setHome(53.35, -6.26);
    int mapX = 10, mapY = 250, mapW = 900, mapH = 540;
    // The map's place is given, so no shared plan of the free area is needed.
    const std::vector<core::LoadedPlugin> noPlan;
    const std::vector<std::string> noneStopped;
    gui::PluginWindowSources in{services, runner, tiles, trackInfo, {mapW, mapH, mapX, mapY}, "", nullptr, nullptr,
                                nullptr, noPlan, noneStopped};

    std::vector<float> tone(4800);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(i * 0.3f);
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    const int frames = 40;
    for (int frame = 0; frame < frames; ++frame) {
      glfwPollEvents();
      runner.feedAudio(tone.data(), tone.size());
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplGlfw_NewFrame();
      // Hover the aircraft from frame 20 on, so the last frame shows its tooltip.
      io.MousePos = ImVec2(-1, -1);
      if (frame >= 20 && !services.targets().empty()) {
        const gui::MapFrame& f = s.mapView.lastFrame;
        const auto& t = services.targets().front().target;
        if (f.w > 0) {
          const gui::ScreenPoint p = gui::mapLatLonToScreen(s.mapView, f, t.latDeg, t.lonDeg);
          io.MousePos = ImVec2(p.x + 2, p.y + 1);
        }
      }
      ImGui::NewFrame();
      // Keep the panel and the picture clear of the map for the screenshot.
      ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_FirstUseEver);
      ImGui::Begin("Test Targets###panel_Test Track Source");
      ImGui::End();
      ImGui::SetNextWindowPos(ImVec2(920, 10), ImGuiCond_FirstUseEver);
      ImGui::SetNextWindowSize(ImVec2(350, 300), ImGuiCond_FirstUseEver);
      ImGui::Begin("Test Image Decoder image###image_Test Image Decoder");
      ImGui::End();
      if (frame == 10) s.mapView.centreOn(53.1, -4.8, 5.0);
      gui::drawPluginWindows(s, in);
      renderFrame(window, width, height);
      const std::string plain = png.substr(0, png.size() - 4) + "-plain.png";
      if (frame == 19 && !savePng(plain, width, height, pixels)) {
        std::fprintf(stderr, "map_preview: cannot write %s\n", plain.c_str());
        return 1;
      }
      if (frame == frames - 1 && !savePng(png, width, height, pixels)) {
        std::fprintf(stderr, "map_preview: cannot write %s\n", png.c_str());
        return 1;
      }
      glfwSwapBuffers(window);
    }

    std::printf("map open: %d\n", s.mapWindowOpen ? 1 : 0);
    std::printf("targets: %zu\n", core::countFreshTargets(services.targets()));
    std::printf("hovered: %s\n", s.mapView.hoveredId.c_str());
    std::printf("tiles cached: %zu\n", tiles.size());
    std::printf("pictures: %zu revision %llu\n", s.decodedImages.size(),
                s.decodedImages.empty() ? 0ull : static_cast<unsigned long long>(s.decodedImages[0].revision));
    for (const std::string& line : trackInfo.takeLines()) std::printf("info line: %s\n", line.c_str());

    const size_t freshTargets = core::countFreshTargets(services.targets());

    // Teardown: every texture goes while the context is still there, then nothing more.
    gui::releasePictureTextures(s);
    tiles.setTextureSink(nullptr);
    sink.tearingDown = true;
    tiles.clear();
    trackInfo.closeProvider();
    runner.clear();
    services.clear();
    std::printf("textures made %d deleted %d, sink calls after teardown %d\n", sink.created, sink.deleted,
                sink.callsAfterTeardown);

    check(s.mapWindowOpen, "the map opened by itself");
    check(freshTargets == 4, "four targets on the map");
    check(s.mapView.hoveredId == "4CA2D1", "the aircraft is picked under the mouse");
    check(countColour(pixels, 235, 40, 40) > 10, "the aircraft glyph is drawn in its colour");
    check(!s.decodedImages.empty() && s.decodedImages[0].revision > 0, "a picture arrived");
    check(sink.created == sink.deleted && sink.callsAfterTeardown == 0, "every texture released before teardown");
    const size_t coast = countColour(pixels, 96, 116, 136, withBasemap ? 0 : 6);
    if (withBasemap) {
      check(sink.created > 0, "tiles became textures");
      check(coast == 0, "no coastline over the tiles");
    } else {
      check(coast > 100, "the coastline is drawn without a basemap");
    }
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return failures == 0 ? 0 : 1;
}
