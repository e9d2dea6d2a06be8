// Waterfall cost per frame at 60 rows/s: one 1024-bin row coloured and uploaded as a single-row
// texture update, then the ring drawn through Dear ImGui and OpenGL at the window's usual size.
// Needs a display (run under xvfb-run); without one the benchmark reports an error and skips.
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cmath>
#include <vector>

#include "gui/waterfall.h"

namespace {

// A hidden GL window with ImGui on it, for the length of one benchmark.
struct GlContext {
  GLFWwindow* window = nullptr;
  bool ok = false;
  GlContext() {
    if (!glfwInit()) return;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    window = glfwCreateWindow(1280, 720, "waterfall bench", nullptr, nullptr);
    if (!window) return;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ok = ImGui_ImplGlfw_InitForOpenGL(window, false) && ImGui_ImplOpenGL3_Init("#version 130");
  }
  ~GlContext() {
    if (window) {
      if (ok) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
      }
      if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
      glfwDestroyWindow(window);
    }
    glfwTerminate();
  }
};

std::vector<std::vector<float>> testRows() {
  std::vector<std::vector<float>> rows(64, std::vector<float>(1024));
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t i = 0; i < 1024; ++i)
      rows[r][i] = -120.0f + 10.0f * std::sin(0.05f * static_cast<float>(i + 7 * r)) + (i == 650 ? 90.0f : 0.0f);
  return rows;
}

// draw = false: colouring and the texture row upload only; true: also the ImGui frame with the
// waterfall image rendered and finished (glFinish, so a software renderer's work is counted).
// withWaterfall = false gives the cost of an empty cleared frame, for comparison.
void runFrames(benchmark::State& state, bool draw, bool withWaterfall = true) {
  GlContext gl;
  if (!gl.ok) {
    state.SkipWithError("no OpenGL display (run under xvfb-run)");
    return;
  }
  {
    selvane::gui::Waterfall fall(1024, 512);
    const auto rows = testRows();
    size_t r = 0;
    for (auto _ : state) {
      if (withWaterfall) fall.pushLine(rows[r % rows.size()].data(), 1024, -110.0f, 0.0f);
      ++r;
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplGlfw_NewFrame();
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(276, 331));
      ImGui::SetNextWindowSize(ImVec2(996, 389));
      ImGui::Begin("##fall", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
      // The upload happens here; at 996 x 381 pixels as in the 1280 x 720 window.
      if (withWaterfall) fall.render(996.0f, 381.0f, 0.5f / 1024.0f, 1023.5f / 1024.0f);
      ImGui::End();
      ImGui::Render();
      if (draw) {
        glViewport(0, 0, 1280, 720);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      }
      glFinish();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));  // rows per second
  }  // the texture goes while the context exists
}

void BM_WaterfallRowUpload(benchmark::State& state) { runFrames(state, false); }
void BM_WaterfallRowUploadAndDraw(benchmark::State& state) { runFrames(state, true); }
void BM_WaterfallEmptyFrameBaseline(benchmark::State& state) { runFrames(state, true, false); }

}  // namespace

// Process CPU time: a software OpenGL renderer works on threads of its own.
BENCHMARK(BM_WaterfallRowUpload)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_WaterfallRowUploadAndDraw)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_WaterfallEmptyFrameBaseline)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
