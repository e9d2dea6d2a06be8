#include "gui/app_window.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "app/catalogue_url.h"
#include "app/product.h"
#include "gui/frame_pacing.h"
#include "gui/ui_modes.h"
#include "gui/window_helpers.h"
#include "gui/window_icon.h"
#include "platform/folders.h"
#include "platform/stop_request.h"

namespace selvane::gui {
namespace {

void copyToBuffer(char* buffer, size_t size, const std::string& text) {
  std::snprintf(buffer, size, "%s", text.c_str());
}

}  // namespace

AppWindow::AppWindow(std::string configPath, bool reportConfig)
    : receiver_(dsp::ReceiverConfig{}), guiThread_(std::this_thread::get_id()) {
  config_.path = std::move(configPath);
  config_.report = reportConfig;
  recorder_.setFolder(defaultRecordingsDir());

  // Two generator tones so the spectrum shows something recognisable out of the box.
  source::SigGenSynth& gen = receiver_.signalGenerator();
  gen.setTone(0, 300000.0, -30.0f);
  gen.setTone(1, -500000.0, -45.0f);
  gen.setNoiseDb(-90.0f);

  centre_.spectrumPlot->setRange(display_.dbMin, display_.dbMax);
  receiver_.setVfoOffsetHz(static_cast<double>(radio_.vfoKHz) * 1000.0);
  receiver_.audioOutput().setVolume(radio_.volume);
  receiver_.setStereoEnabled(radio_.stereoEnabled);
  receiver_.setNoiseReductionEnabled(radio_.nrEnabled);
  receiver_.setNoiseReductionStrength(radio_.nrStrength);
  receiver_.setNotchEnabled(radio_.notchEnabled);
  receiver_.setNotchFrequencyHz(radio_.notchFreqHz);
  receiver_.setNotchQ(radio_.notchQ);
  receiver_.setAutoNotchEnabled(radio_.autoNotch);

  loadBandPlans();
  // Plugins are loaded and their decoders started before any configuration is read.
  plugins_.bind(&receiver_, guiThread_, [this](double hz) { retune(hz); });
  reloadPlugins();

  store_.catalogueUrl = app::defaultCatalogueUrl();
  copyToBuffer(store_.catalogueUrlInput, sizeof store_.catalogueUrlInput, store_.catalogueUrl);

  sinks_.devices = receiver_.audioOutput().listDevices();
  sinks_.deviceIndex = -1;
  for (size_t i = 0; i < sinks_.devices.size(); ++i)
    if (sinks_.devices[i].isDefault) sinks_.deviceIndex = static_cast<int>(i);
  if (sinks_.deviceIndex < 0 && !sinks_.devices.empty()) sinks_.deviceIndex = 0;

  if (config_.path.empty()) return;

  app::Config cfg;
  std::string error;
  bool loaded = app::loadConfig(config_.path, cfg, error);
  if (loaded) {
    applyConfig(cfg);
    startUsageReporting(cfg);
  } else {
    // Defaults apply. The first save keeps a copy of the unreadable file beside it.
    std::fprintf(stderr, "selvane: %s\n", error.c_str());
  }
  if (config_.report) {
    if (loaded)
      std::printf("config applied: mode=%s center=%.0f\n", uiModeLabel(radio_.uiMode),
                  receiver_.activeSource()->centerFrequencyHz());
    else
      std::printf("config applied: defaults (%s)\n", error.c_str());
    std::fflush(stdout);
  }
  config_.saved = currentConfig();
  config_.pending = config_.saved;

  bookmarks_.path = app::bookmarksPath();
  if (!bookmarks_.list.load(bookmarks_.path, error)) bookmarks_.error = error;
}

AppWindow::~AppWindow() {
  remote_.stopServers();
  // Running transfers are asked to end first, so that waiting for their jobs below is short.
  store_.cancelTransfer();
  online_.cancelTransfers();
  reapSourceJobs();
  closeRecorders();
  online_.joinUsageSender();
  plugins_.unloadAll();
}

void AppWindow::closeRecorders() { recorder_.closeAll(receiver_); }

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
  openViews(testRun);
  openPluginTextures();
  // Mesa's software rasteriser runs every fragment of every ImGui draw through the atlas sampler
  // (solid fills read its white texel), and bilinear sampling there is a good share of the frame.
  // Glyphs are pixel-snapped at 1:1, so nearest sampling draws the same text; thin lines are
  // anti-aliased by geometry instead of by filtering the atlas's baked line texels.
  if (ImGui_ImplOpenGL3_CreateDeviceObjects()) {
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<intptr_t>(io.Fonts->TexID)));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  style.AntiAliasedLinesUseTex = false;

  if (!testRun || !platform::envValue("SELVANE_DECODE_TEST").empty()) receiver_.start();

  testRun_.pluginTestUrl.clear();
  testRun_.pluginTestFetchStarted = false;
  testRun_.dumpStatusAtExit = false;
  testRun_.screenshotPath.clear();
  if (testRun) {
    testRun_.pluginTestUrl = platform::envValue("SELVANE_PLUGIN_TEST");
    testRun_.dumpStatusAtExit = !platform::envValue("SELVANE_PLUGIN_STATUS").empty();
    testRun_.screenshotPath = platform::envValue("SELVANE_SCREENSHOT");
  } else {
    online_.startUpdateCheck();
  }

  // Frames are paced by the swap where the display honours the interval, else by a wait after
  // the frame that input cuts short.
  const GLFWvidmode* videoMode = glfwGetVideoMode(glfwGetPrimaryMonitor());
  const double refreshHz = videoMode ? videoMode->refreshRate : 0.0;
  double frameStart = glfwGetTime();

  int drawn = 0;
  testRun_.frameIndex = 0;
  while (!glfwWindowShouldClose(window_)) {
    if (online_.quitRequested() || (testRun && drawn >= frames)) break;
    // Ctrl+C or kill ends the run like closing the window (recorders closed, settings saved).
    if (platform::stopRequested()) break;
    glfwPollEvents();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    testRun_.frameIndex = drawn;
    if (!testRun_.pluginTestUrl.empty() && !testRun_.pluginTestFetchStarted) {
      // The test catalogue is fetched from the first frame on, once; the address and the open
      // browser become part of the live settings.
      testRun_.pluginTestFetchStarted = true;
      store_.catalogueUrl = testRun_.pluginTestUrl;
      copyToBuffer(store_.catalogueUrlInput, sizeof store_.catalogueUrlInput, store_.catalogueUrl);
      store_.browserOpen = true;
      startCatalogFetch();
    }
    drawUi();
    if (!config_.path.empty()) maybeAutosave(glfwGetTime());
    ImGui::Render();
    // The back end already asked the window system for the framebuffer size this frame.
    const ImVec2 fbSize(io.DisplaySize.x * io.DisplayFramebufferScale.x,
                        io.DisplaySize.y * io.DisplayFramebufferScale.y);
    int fbWidth = static_cast<int>(fbSize.x), fbHeight = static_cast<int>(fbSize.y);
    glViewport(0, 0, fbWidth, fbHeight);
    glClearColor(0.05f, 0.05f, 0.06f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (testRun && !testRun_.screenshotPath.empty() && drawn + 1 == frames) captureFrame(fbWidth, fbHeight);
    glfwSwapBuffers(window_);
    ++drawn;
    const bool iconified = glfwGetWindowAttrib(window_, GLFW_ICONIFIED) != 0;
    const double wait = frameWaitSeconds(glfwGetTime() - frameStart, minFrameSeconds(iconified, refreshHz));
    if (wait > 0.0) glfwWaitEventsTimeout(wait);
    frameStart = glfwGetTime();
  }

  closeRecorders();
  if (testRun_.dumpStatusAtExit) dumpStatus();
  shuttingDown_ = true;
  if (!config_.path.empty()) {
    // The final save writes whether or not anything changed (it records the clean exit).
    app::Config cfg = currentConfig();
    if (saveConfigNow(cfg)) config_.saved = cfg;
  }
  receiver_.stop();
  closePluginTextures();
  closeViews();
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
      ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoBackground;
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
  pollPluginJobs();
  online_.pollUpdateJobs();
  pollAudioOutput();
}

void AppWindow::feedWebAudio() {
  uint64_t produced = receiver_.audioFramesProduced();
  if (remote_.webRunning() && produced > webAudio_.framesFed) {
    // Only the newest 4096 frames are passed on; the browser stream stays gap-free only while
    // frames come at least about 12 times per second.
    size_t n = static_cast<size_t>(std::min<uint64_t>(produced - webAudio_.framesFed, 4096));
    webAudio_.scratch.resize(n);
    size_t got = receiver_.copyRecentAudio(webAudio_.scratch.data(), n);
    remote_.pushAudio(webAudio_.scratch.data(), got);
  }
  webAudio_.framesFed = produced;
}

void AppWindow::retune(double centerHz) {
  if (std::this_thread::get_id() != guiThread_) {
    retunes_.post(centerHz);
    return;
  }
  retuneNow(centerHz);
}

void AppWindow::applyQueuedRetunes() {
  if (const std::optional<double> target = retunes_.take()) retuneNow(*target);
}

void AppWindow::retuneNow(double centerHz) {
  source::IqSource* src = receiver_.activeSource();
  // NaN on either side compares unequal, so it counts as a change.
  if (src->centerFrequencyHz() == centerHz) return;
  src->setCenterFrequencyHz(centerHz);
  receiver_.resetDemodulator();
  // A device may settle on a nearby frequency: the decoders get the read-back value.
  plugins_.retuneAll(src->centerFrequencyHz());
}

void AppWindow::loadBandPlans() {
  std::string folder = app::bandPlanFolder();
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return;
  std::string error;
  if (!display_.bandPlan.loadFolder(folder, error)) display_.bandPlanError = error;
}

void AppWindow::pollAudioOutput() {
  audio::AudioOutput& out = receiver_.audioOutput();
  if (!out.openedOnce()) return;
  double now = ImGui::GetTime();
  if (now - sinks_.checkTime < 1.0) return;
  sinks_.checkTime = now;
  if (out.isActive()) return;

  // The stream stopped (device unplugged or failed): find the same device again and reopen.
  sinks_.devices = out.listDevices();
  int idx = audio::findAudioDeviceIndex(out.deviceIndex(), out.deviceName(), sinks_.devices);
  if (!receiver_.reopenAudio(idx)) {
    sinks_.status = "audio output stopped and could not be reopened";
    sinks_.deviceIndex = audio::chooseOutputDevice(sinks_.deviceIndex, sinks_.devices);
    return;
  }
  ++sinks_.restarts;
  int position = sinks_.deviceIndex;
  if (idx < 0) {
    for (size_t i = 0; i < sinks_.devices.size(); ++i)
      if (sinks_.devices[i].isDefault) position = static_cast<int>(i);
  } else {
    for (size_t i = 0; i < sinks_.devices.size(); ++i) {
      if (sinks_.devices[i].index == idx) {
        position = static_cast<int>(i);
        break;
      }
    }
  }
  sinks_.deviceIndex = audio::chooseOutputDevice(position, sinks_.devices);
  char text[160];
  std::snprintf(text, sizeof text, "output device stopped and was restarted (%d time%s)",
                sinks_.restarts, sinks_.restarts == 1 ? "" : "s");
  sinks_.status = text;
}

std::string AppWindow::mutingPluginNames() const { return mutedByList(plugins_.muteOwnerNames()); }

}  // namespace selvane::gui
