#include "gui/app_window.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "app/catalogue_url.h"
#include "app/product.h"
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
  configPath_ = std::move(configPath);
  reportConfig_ = reportConfig;
  recordingsFolder_ = defaultRecordingsDir();

  // Two generator tones so the spectrum shows something recognisable out of the box.
  source::SigGenSynth& gen = receiver_.signalGenerator();
  gen.setTone(0, 300000.0, -30.0f);
  gen.setTone(1, -500000.0, -45.0f);
  gen.setNoiseDb(-90.0f);

  spectrumPlot_->setRange(dbMin_, dbMax_);
  receiver_.setVfoOffsetHz(static_cast<double>(vfoKHz_) * 1000.0);
  receiver_.audioOutput().setVolume(volume_);
  receiver_.setStereoEnabled(stereoEnabled_);
  receiver_.setNoiseReductionEnabled(nrEnabled_);
  receiver_.setNoiseReductionStrength(nrStrength_);
  receiver_.setNotchEnabled(notchEnabled_);
  receiver_.setNotchFrequencyHz(notchFreqHz_);
  receiver_.setNotchQ(notchQ_);
  receiver_.setAutoNotchEnabled(autoNotch_);

  loadBandPlans();
  // Plugins are loaded and their decoders started before any configuration is read.
  plugins_.bind(&receiver_, guiThread_, [this](double hz) { retune(hz); });
  reloadPlugins();

  catalogueUrl_ = app::defaultCatalogueUrl();
  copyToBuffer(catalogueUrlInput_, sizeof catalogueUrlInput_, catalogueUrl_);

  audioDevices_ = receiver_.audioOutput().listDevices();
  audioDeviceIndex_ = -1;
  for (size_t i = 0; i < audioDevices_.size(); ++i)
    if (audioDevices_[i].isDefault) audioDeviceIndex_ = static_cast<int>(i);
  if (audioDeviceIndex_ < 0 && !audioDevices_.empty()) audioDeviceIndex_ = 0;

  if (configPath_.empty()) return;

  app::Config cfg;
  std::string error;
  bool loaded = app::loadConfig(configPath_, cfg, error);
  if (loaded) {
    applyConfig(cfg);
    startUsageReporting(cfg);
  } else {
    // Defaults apply. The first save keeps a copy of the unreadable file beside it.
    std::fprintf(stderr, "selvane: %s\n", error.c_str());
  }
  if (reportConfig_) {
    if (loaded)
      std::printf("config applied: mode=%s center=%.0f\n", uiModeLabel(uiMode_),
                  receiver_.activeSource()->centerFrequencyHz());
    else
      std::printf("config applied: defaults (%s)\n", error.c_str());
    std::fflush(stdout);
  }
  savedConfig_ = currentConfig();
  pendingConfig_ = savedConfig_;

  bookmarksPath_ = app::bookmarksPath();
  if (!bookmarks_.load(bookmarksPath_, error)) bookmarksError_ = error;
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

void AppWindow::closeRecorders() {
  receiver_.setIqRecorder(nullptr);
  iqRecorder_.close();
  receiver_.setAudioRecorder(nullptr);
  audioRecorder_.close();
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
    // Ctrl+C or kill ends the run like closing the window (recorders closed, settings saved).
    if (platform::stopRequested()) break;
    glfwPollEvents();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    frameIndex_ = drawn;
    if (!pluginTestUrl_.empty() && !pluginTestFetchStarted_) {
      // The test catalogue is fetched from the first frame on, once; the address and the open
      // browser become part of the live settings.
      pluginTestFetchStarted_ = true;
      catalogueUrl_ = pluginTestUrl_;
      copyToBuffer(catalogueUrlInput_, sizeof catalogueUrlInput_, catalogueUrl_);
      pluginBrowserOpen_ = true;
      startCatalogFetch();
    }
    drawUi();
    if (!configPath_.empty()) maybeAutosave(glfwGetTime());
    ImGui::Render();
    // The back end already asked the window system for the framebuffer size this frame.
    const ImVec2 fbSize(io.DisplaySize.x * io.DisplayFramebufferScale.x,
                        io.DisplaySize.y * io.DisplayFramebufferScale.y);
    int fbWidth = static_cast<int>(fbSize.x), fbHeight = static_cast<int>(fbSize.y);
    glViewport(0, 0, fbWidth, fbHeight);
    glClearColor(0.05f, 0.05f, 0.06f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (testRun && !screenshotPath_.empty() && drawn + 1 == frames) captureFrame(fbWidth, fbHeight);
    glfwSwapBuffers(window_);
    ++drawn;
  }

  closeRecorders();
  if (dumpStatusAtExit_) dumpStatus();
  shuttingDown_ = true;
  if (!configPath_.empty()) {
    // The final save writes whether or not anything changed (it records the clean exit).
    app::Config cfg = currentConfig();
    if (saveConfigNow(cfg)) savedConfig_ = cfg;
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
  if (remote_.webRunning() && produced > webAudioFed_) {
    // Only the newest 4096 frames are passed on; the browser stream stays gap-free only while
    // frames come at least about 12 times per second.
    size_t n = static_cast<size_t>(std::min<uint64_t>(produced - webAudioFed_, 4096));
    webAudioScratch_.resize(n);
    size_t got = receiver_.copyRecentAudio(webAudioScratch_.data(), n);
    remote_.pushAudio(webAudioScratch_.data(), got);
  }
  webAudioFed_ = produced;
}

void AppWindow::retune(double centerHz) {
  if (std::this_thread::get_id() != guiThread_) {
    // A newer request replaces an older one that has not been applied yet.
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
  if (!bandPlan_.loadFolder(folder, error)) bandPlanError_ = error;
}

void AppWindow::pollAudioOutput() {
  audio::AudioOutput& out = receiver_.audioOutput();
  if (!out.openedOnce()) return;
  double now = ImGui::GetTime();
  if (now - audioCheckTime_ < 1.0) return;
  audioCheckTime_ = now;
  if (out.isActive()) return;

  // The stream stopped (device unplugged or failed): find the same device again and reopen.
  audioDevices_ = out.listDevices();
  int idx = audio::findAudioDeviceIndex(out.deviceIndex(), out.deviceName(), audioDevices_);
  if (!receiver_.reopenAudio(idx)) {
    audioStatus_ = "audio output stopped and could not be reopened";
    audioDeviceIndex_ = audio::chooseOutputDevice(audioDeviceIndex_, audioDevices_);
    return;
  }
  ++audioRestarts_;
  int position = audioDeviceIndex_;
  if (idx < 0) {
    for (size_t i = 0; i < audioDevices_.size(); ++i)
      if (audioDevices_[i].isDefault) position = static_cast<int>(i);
  } else {
    for (size_t i = 0; i < audioDevices_.size(); ++i) {
      if (audioDevices_[i].index == idx) {
        position = static_cast<int>(i);
        break;
      }
    }
  }
  audioDeviceIndex_ = audio::chooseOutputDevice(position, audioDevices_);
  char text[160];
  std::snprintf(text, sizeof text, "output device stopped and was restarted (%d time%s)",
                audioRestarts_, audioRestarts_ == 1 ? "" : "s");
  audioStatus_ = text;
}

std::string AppWindow::mutingPluginNames() const { return mutedByList(plugins_.muteOwnerNames()); }

}  // namespace selvane::gui
