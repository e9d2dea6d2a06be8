#include "gui/app_window.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <cstdio>
#include <utility>

#include "app/product.h"
#include "gui/window_helpers.h"
#include "gui/window_icon.h"
#include "platform/folders.h"

namespace selvane::gui {

AppWindow::AppWindow(std::string configPath, bool reportConfig)
    : guiThread_(std::this_thread::get_id()) {
  configPath_ = std::move(configPath);
  reportConfig_ = reportConfig;
  recordingsFolder_ = defaultRecordingsDir();
  loadBandPlans();
  plugins_.reload();
}

AppWindow::~AppWindow() {
  remote_.stopServers();
  online_.cancelTransfers();
  online_.joinUsageSender();
  plugins_.unloadAll();
}

int AppWindow::run(int frames) {
  const bool testRun = frames >= 0;
  glfwSetErrorCallback(glfwErrorCallback);
  if (!glfwInit()) {
    std::fprintf(stderr, "selvane: glfwInit failed\n");
    return 1;
  }
  std::string title = std::string(app::productName()) + " " + app::productVersion();
  window_ = glfwCreateWindow(1280, 720, title.c_str(), nullptr, nullptr);
  if (!window_) {
    std::fprintf(stderr, "selvane: glfwCreateWindow failed\n");
    glfwTerminate();
    return 1;
  }
  setWindowIcons(window_);
  glfwMakeContextCurrent(window_);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  ImGui::StyleColorsDark();
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 0.0f;
  style.Colors[ImGuiCol_WindowBg].w = 1.0f;

  if (!ImGui_ImplGlfw_InitForOpenGL(window_, true)) {
    std::fprintf(stderr, "selvane: ImGui GLFW backend init failed\n");
    ImGui::DestroyContext();
    glfwDestroyWindow(window_);
    window_ = nullptr;
    glfwTerminate();
    return 1;
  }
  if (!ImGui_ImplOpenGL3_Init("#version 130")) {
    std::fprintf(stderr, "selvane: ImGui OpenGL3 backend init failed\n");
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window_);
    window_ = nullptr;
    glfwTerminate();
    return 1;
  }

  pluginTestUrl_.clear();
  pluginTestFetchStarted_ = false;
  dumpStatusAtExit_ = false;
  screenshotPath_.clear();
  if (testRun) {
    pluginTestUrl_ = platform::envValue("SELVANE_PLUGIN_TEST");
    dumpStatusAtExit_ = !platform::envValue("SELVANE_PLUGIN_STATUS").empty();
    screenshotPath_ = platform::envValue("SELVANE_SCREENSHOT");
  } else {
    online_.startUpdateCheck();
  }

  int drawn = 0;
  frameIndex_ = 0;
  while (!glfwWindowShouldClose(window_)) {
    if (online_.quitRequested() || (testRun && drawn >= frames)) break;
    glfwPollEvents();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    frameIndex_ = drawn;
    if (!pluginTestUrl_.empty() && !pluginTestFetchStarted_) {
      // The test catalogue is fetched from the first frame on, once.
      pluginTestFetchStarted_ = true;
      catalogueUrl_ = pluginTestUrl_;
      pluginBrowserOpen_ = true;
    }
    drawUi();
    ImGui::Render();
    int fbWidth = 0, fbHeight = 0;
    glfwGetFramebufferSize(window_, &fbWidth, &fbHeight);
    glViewport(0, 0, fbWidth, fbHeight);
    glClearColor(0.05f, 0.05f, 0.06f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (testRun && !screenshotPath_.empty() && drawn + 1 == frames) captureFrame(fbWidth, fbHeight);
    glfwSwapBuffers(window_);
    ++drawn;
  }

  if (dumpStatusAtExit_) dumpStatus();
  shuttingDown_ = true;
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window_);
  window_ = nullptr;
  glfwTerminate();
  std::printf("selvane: rendered %d frames\n", drawn);
  std::fflush(stdout);
  return 0;
}

void AppWindow::drawUi() {
  applyQueuedRetunes();
  pumpDecoderLog();
  applyRemoteCommands();
  publishStatus();
  feedWebAudio();
  publishImages();
  pumpTileRequests();
  updatePluginMute();
  drawPluginWindows();

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  const ImGuiWindowFlags rootFlags =
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
      ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::Begin("##selvane_root", nullptr, rootFlags);
  drawStreamControls();
  ImGui::Separator();
  ImGui::BeginChild("##menu_column", ImVec2(260.0f, 0.0f), false);
  drawMenuColumn();
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::BeginChild("##center", ImVec2(0.0f, 0.0f), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  drawCenterView();
  ImGui::EndChild();
  ImGui::End();

  drawMutePopup();
  scannerTick();
  pollSourceJobs();
  online_.pollPluginJobs();
  online_.pollUpdateJobs();
  pollAudioOutput();
}

void AppWindow::retune(double centerHz) {
  if (std::this_thread::get_id() != guiThread_) {
    // Only the GUI thread touches the active source; a newer request replaces an older one.
    std::lock_guard<std::mutex> lock(retuneMutex_);
    retunePending_ = true;
    retuneTarget_ = centerHz;
    return;
  }
  retuneNow(centerHz);
}

void AppWindow::applyQueuedRetunes() {
  double target = 0.0;
  {
    std::lock_guard<std::mutex> lock(retuneMutex_);
    if (!retunePending_) return;
    retunePending_ = false;
    target = retuneTarget_;
  }
  retuneNow(target);
}

void AppWindow::retuneNow(double centerHz) { (void)centerHz; }

void AppWindow::loadBandPlans() {}

void AppWindow::pollAudioOutput() {}

std::string AppWindow::mutingPluginNames() const { return mutedByList(plugins_.muteOwnerNames()); }

}  // namespace selvane::gui
