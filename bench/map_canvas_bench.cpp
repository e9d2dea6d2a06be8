// CPU time to build the map canvas's draw lists for one frame with 1000 targets (with tracks)
// over 64 basemap tiles, without a rasteriser: an ImGui context of its own, no back end.
// Target: under 2 ms per frame. items_per_second counts targets.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/tile_cache.h"
#include "gui/map_canvas.h"

namespace {

using namespace selvane;

struct CountingSink : core::TextureSink {
  uint32_t next = 1;
  uint32_t createRgbTexture(uint32_t, uint32_t, const uint8_t*) override { return next++; }
  void deleteTexture(uint32_t) override {}
};

std::vector<uint8_t> tilePixels(256 * 256 * 3, 90);
int instanceTag;
void* create() { return &instanceTag; }
void destroy(void*) {}
void unused(void*) {}
int fetch(void*, uint32_t, uint32_t, uint32_t, TileImage* out) {
  out->width = out->height = 256;
  out->format = SELVANE_PIXELS_RGB8;
  out->stride = 768;
  out->pixels = tilePixels.data();
  return 1;
}
void release(void*, TileImage*) {}
const BasemapTable kBasemap = {sizeof(BasemapTable), 0, "bench", 0, 19, 256, 0, create, fetch, release, unused, destroy};

void BM_MapCanvasFrame(benchmark::State& state) {
  IMGUI_CHECKVERSION();
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  // As the OpenGL 3 back end declares: large draw lists are split by vertex offset.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  io.DisplaySize = ImVec2(2200, 1300);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);

  std::mt19937 rng(7);
  std::uniform_real_distribution<double> lat(-60, 60), lon(-170, 170), course(0, 360);
  std::vector<core::HostTarget> targets(1000);
  std::vector<core::HostTrack> tracks;
  for (size_t i = 0; i < targets.size(); ++i) {
    ::Target& t = targets[i].target;
    std::snprintf(t.id, sizeof t.id, "T%zu", i);
    std::snprintf(t.label, sizeof t.label, "CALL%zu", i);
    t.latDeg = lat(rng);
    t.lonDeg = lon(rng);
    t.altM = NAN;
    t.courseDeg = course(rng);
    t.speedMps = NAN;
    t.kind = 1 + i % 4;
    targets[i].source = "bench";
    if (i % 10 == 0) {
      core::HostTrack tr;
      tr.id = t.id;
      tr.source = "bench";
      tr.kind = static_cast<int32_t>(t.kind);
      for (int k = 0; k < 20; ++k) tr.points.push_back({t.latDeg - k * 0.1, t.lonDeg - k * 0.1});
      tracks.push_back(std::move(tr));
    }
  }

  CountingSink sink;
  core::TileCache tiles(&sink);
  tiles.setProvider(&kBasemap);
  gui::MapView view;
  view.fitRequested = false;
  view.centreLat = 0;
  view.centreLon = -22.5;  // 8 x 8 tiles at zoom 3 on a 2048-pixel canvas
  view.span = 315;
  const float canvasW = 1792, canvasH = 2048 * 0.86f;

  for (auto _ : state) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("map", nullptr, ImGuiWindowFlags_NoDecoration);
    gui::drawMapCanvas(view, canvasW, canvasH, targets, tracks, &tiles, nullptr);
    ImGui::End();
    ImGui::Render();
    tiles.evict();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * targets.size()));
  state.counters["tiles"] = static_cast<double>(tiles.size());
  tiles.clear();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_MapCanvasFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
