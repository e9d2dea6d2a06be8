#pragma once
// The desktop application object: owns the receiver and all window state, runs the GLFW/ImGui
// frame loop and ties the panels, the configuration file and the neighbouring services together.
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/online_services.h"
#include "core/plugin_bridge.h"
#include "gui/remote_bridge.h"

struct GLFWwindow;

namespace selvane::gui {

class AppWindow {
 public:
  // An empty configPath switches off every configuration and bookmarks file access.
  // reportConfig prints the "config applied" line of test runs.
  AppWindow(std::string configPath, bool reportConfig);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  // frames < 0: until the window closes; otherwise a test run of at most that many frames.
  // Returns the process exit code (1 when the window or the UI back ends failed to start).
  int run(int frames);

  // Moves the active source's centre, keeping the VFO offset. Safe from any thread: a call from
  // another thread (a plugin's tune request) is queued and applied at the start of the next frame.
  void retune(double centerHz);

  void loadBandPlans();
  void pollAudioOutput();
  std::string mutingPluginNames() const;

 private:
  void drawUi();
  void applyQueuedRetunes();
  void retuneNow(double centerHz);

  // Root window content.
  void drawStreamControls();
  void drawMenuColumn();
  void drawCenterView();

  // Per-frame work owned by the plugin subsystem, the remote control and the scanner.
  void pumpDecoderLog();
  void applyRemoteCommands();
  void publishStatus();
  void feedWebAudio();
  void publishImages();
  void pumpTileRequests();
  void updatePluginMute();
  void drawPluginWindows();
  void drawMutePopup();
  void scannerTick();
  void pollSourceJobs();
  void dumpStatus();

  // Frame capture of test runs (SELVANE_SCREENSHOT names a PNG written after the last frame).
  void captureFrame(int width, int height);

  // --- members, in construction order ---

  // panel values
  float dbMin_ = -110.0f;
  float dbMax_ = 0.0f;
  float volume_ = 0.5f;
  int uiMode_ = 1;
  float vfoKHz_ = 300.0f;
  int bandwidthIndex_ = 1;
  float squelchDb_ = -50.0f;

  // audio devices
  int audioDeviceIndex_ = -1;
  double audioCheckTime_ = 0.0;
  int audioRestarts_ = 0;
  std::string audioStatus_;

  // display values
  float splitRatio_ = 0.4f;
  int deemphasisIndex_ = 0;

  // source control
  int sourceGeneration_ = 0;
  int sourceIndex_ = 0;
  std::string sourceStatus_;

  // tuning
  double bandwidthHz_ = 150000.0;

  // configuration
  std::string configPath_;
  bool reportConfig_ = false;

  // source settings
  std::string sourceKind_ = "siggen";
  std::string soapyAntenna_;
  std::string soapyArgs_;
  std::string iqFilePath_;

  // recorders
  std::string recordingsFolder_;

  // audio filters
  bool stereoEnabled_ = true;
  bool nrEnabled_ = false;
  float nrStrength_ = 0.5f;
  bool notchEnabled_ = false;
  float notchFreqHz_ = 1000.0f;
  float notchQ_ = 30.0f;
  bool autoNotch_ = false;
  bool bandPlanOverlay_ = true;

  // plugins
  core::PluginBridge plugins_;

  // usage reporting
  bool shuttingDown_ = false;

  // plugin windows
  int mapWindowWidth_ = 0;
  int mapWindowHeight_ = 0;
  int mapWindowX_ = 0;
  int mapWindowY_ = 0;

  // plugin management
  int64_t pluginLastUpdateCheck_ = 0;
  std::vector<std::string> tuneAllowedIds_;
  std::vector<std::string> stoppedPluginIds_;
  std::vector<std::string> muteOverrideIds_;

  // plugin store and program update
  core::OnlineServices online_;
  std::string catalogueUrl_;
  bool pluginBrowserOpen_ = false;
  bool updateCheckEnabled_ = true;

  // test run
  std::string pluginTestUrl_;
  bool pluginTestFetchStarted_ = false;
  int frameIndex_ = 0;
  bool dumpStatusAtExit_ = false;
  std::string screenshotPath_;

  // remote control
  RemoteBridge remote_;
  uint64_t webAudioFed_ = 0;
  std::vector<float> webAudioScratch_;

  // tune requests from other threads, applied on the GUI thread
  std::thread::id guiThread_;
  std::mutex retuneMutex_;
  bool retunePending_ = false;
  double retuneTarget_ = 0.0;

  GLFWwindow* window_ = nullptr;
};

}  // namespace selvane::gui
