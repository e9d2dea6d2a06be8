#pragma once
// The desktop application object: owns the receiver and all window state, runs the GLFW/ImGui
// frame loop and ties the panels, the configuration file and the neighbouring services together.
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/band_plan.h"
#include "app/bookmarks.h"
#include "app/config.h"
#include "audio/audio_output.h"
#include "audio/wav_writer.h"
#include "core/online_services.h"
#include "core/plugin_bridge.h"
#include "dsp/receiver.h"
#include "gui/remote_bridge.h"
#include "gui/scanner.h"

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
  // another thread (a plugin's tune request) is queued and applied at the start of the next frame
  // on the GUI thread, which alone touches the active source.
  void retune(double centerHz);

  void loadBandPlans();
  void pollAudioOutput();
  std::string mutingPluginNames() const;

  // Configuration: pushed into the live state once at construction, snapshot of the live state,
  // and the after-frame autosave (clock in seconds, injectable).
  void applyConfig(const app::Config& cfg);
  app::Config currentConfig() const;
  void maybeAutosave(double nowSeconds);

  // Read access for tests and the status dump.
  dsp::Receiver& receiver() { return receiver_; }
  int uiMode() const { return uiMode_; }
  double bandwidthHz() const { return bandwidthHz_; }
  int bandwidthIndex() const { return bandwidthIndex_; }
  const std::string& sourceStatus() const { return sourceStatus_; }
  const std::string& audioStatus() const { return audioStatus_; }
  int audioRestarts() const { return audioRestarts_; }
  // Applies a queued cross-thread tune request now (the first step of every frame).
  void applyQueuedRetunes();

 private:
  void drawUi();
  void retuneNow(double centerHz);
  bool saveConfigNow(const app::Config& cfg);
  void closeRecorders();
  // Makes the chain follow the active source's sample rate.
  void followSourceRate();

  // Root window content.
  void drawStreamControls();
  void drawMenuColumn();
  void drawCenterView();
  void drawSpectrumLine(float x, float y, float width, float height);

  // Per-frame work owned by the plugin subsystem, the remote control, source control and the
  // scanner.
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
  void reapSourceJobs();
  void dumpStatus();

  // Frame capture of test runs (SELVANE_SCREENSHOT names a PNG written after the last frame).
  void captureFrame(int width, int height);

  // --- members, in construction order (destruction runs backwards: the receiver goes last) ---

  // engine
  // mutable: its getters take its own locks, and the snapshot reads them from a const method.
  mutable dsp::Receiver receiver_;

  // views: the newest spectrum row
  dsp::SpectrumFrame spectrumFrame_;
  std::vector<float> columnPeaks_;

  // panel values
  float dbMin_ = -110.0f;
  float dbMax_ = 0.0f;
  float volume_ = 0.5f;
  int uiMode_ = 1;  // WFM
  float vfoKHz_ = 300.0f;
  int bandwidthIndex_ = 1;
  float squelchDb_ = -50.0f;

  // audio devices and the output watchdog
  std::vector<audio::AudioDeviceInfo> audioDevices_;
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
  char iqPathInput_[512] = {};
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

  // saved settings
  app::Config savedConfig_;
  app::Config pendingConfig_;
  double configChangedAt_ = -1.0;

  // recorders
  audio::WavWriter iqRecorder_;
  audio::WavWriter audioRecorder_;
  std::string recordingsFolder_;

  // bookmarks
  app::BookmarkList bookmarks_;
  std::string bookmarksPath_;
  std::string bookmarksError_;

  // audio filters
  bool stereoEnabled_ = true;
  bool nrEnabled_ = false;
  float nrStrength_ = 0.5f;
  bool notchEnabled_ = false;
  float notchFreqHz_ = 1000.0f;
  float notchQ_ = 30.0f;
  bool autoNotch_ = false;
  bool bandPlanOverlay_ = true;

  // band plan
  app::BandPlan bandPlan_;
  std::string bandPlanError_;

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
  char catalogueUrlInput_[512] = {};
  bool pluginBrowserOpen_ = false;
  bool updateCheckEnabled_ = true;

  // test run
  std::string pluginTestUrl_;
  bool pluginTestFetchStarted_ = false;
  int frameIndex_ = 0;
  bool dumpStatusAtExit_ = false;
  std::string screenshotPath_;

  // remote control (CAT and web settings, web audio feed)
  RemoteBridge remote_;
  uint64_t webAudioFed_ = 0;
  std::vector<float> webAudioScratch_;

  // scanner (88 to 108 MHz in 100 kHz steps until the scanner panel changes it)
  Scanner scanner_;
  ScannerSettings scannerSettings_;

  // tune requests from other threads, applied on the GUI thread
  std::thread::id guiThread_;
  std::mutex retuneMutex_;
  bool retunePending_ = false;
  double retuneTarget_ = 0.0;

  GLFWwindow* window_ = nullptr;
};

}  // namespace selvane::gui
