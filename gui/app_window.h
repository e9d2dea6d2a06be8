#pragma once
// The desktop application object: owns the receiver and all window state, runs the GLFW/ImGui
// frame loop and ties the panels, the configuration file and the neighbouring services together.
#include <cstdint>
#include <future>
#include <memory>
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
#include "core/plugin_catalogue.h"
#include "gui/plugin_windows_section.h"
#include "gui/plugins_section.h"
#include "dsp/receiver.h"
#include "gui/frequency_view.h"
#include "gui/gl_textures.h"
#include "gui/layout_probe.h"
#include "gui/plugin_store.h"
#include "gui/remote_bridge.h"
#include "gui/scanner.h"
#include "gui/source_jobs.h"
#include "gui/spectrum_plot.h"
#include "gui/waterfall.h"

struct GLFWwindow;
struct ImFont;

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

  // Remote control: one queued web or CAT request, applied field by field the way the window's
  // own controls apply them (uiClockMs: the UI clock, for a scan or take that starts).
  void applyRemoteRequest(const net::ControlRequest& request, double uiClockMs);
  // Takes every queued web request, then every CAT request, and applies them in that order.
  void applyRemoteCommandsAt(double uiClockMs);
  RemoteBridge& remote() { return remote_; }
  // The status and spectrum row the servers read, rebuilt from the live state.
  void publishStatus();

  // ===== plugin store: begin =====
  using CatalogFetchResult = gui::CatalogFetchResult;
  using PluginInstallResult = gui::PluginInstallResult;
  // Store jobs (each does nothing while a store job runs).
  void startCatalogFetch();
  void startInstall(core::PluginCatalogEntry entry);
  void startUpdate(const core::PluginUpdate& update);
  // Once per frame: collects finished store jobs without waiting.
  void pollPluginJobs();
  // Why catalogue entry `index` cannot be installed now; empty when it can.
  std::string pluginInstallBlocker(int index, bool noticeAccepted) const;
  bool isCatalogueEntryInstalled(const core::PluginCatalogEntry& entry) const;
  const PluginStore& pluginStore() const { return store_; }
  // ===== plugin store: end =====

  // ===== source control and scanner: begin =====
  using SoapyOpenResult = gui::SoapyOpenResult;

  // Source control (GUI thread; the remote control calls these too).
  // Starts a device scan job unless a scan or an open is in flight.
  void scanSoapy();
  // 0 the signal generator, 1 the IQ file choice, i + 2 starts opening soapyDevices_[i].
  void selectSource(int index);
  // The IQ file panel's "Open": installs the file as the source, or puts its error in the status.
  void openIqFile(const std::string& path);
  // Applies a finished device open (a stale one is only destroyed).
  void finishSourceOpen(SoapyOpenResult& result);
  // Opens the saved device synchronously at start-up; none when it is a sound card or fails.
  std::unique_ptr<source::IqSource> openSavedSoapySource(const std::string& args,
                                                         double sampleRateHz);
  // Start-up: the saved device of a configuration record becomes the active source.
  void applySavedSoapySource(const app::Config& cfg);
  // Collects finished jobs without waiting (once per frame).
  void pollSourceJobs();
  void reapOpenJob();
  void reapScanJob();

  // Scanner: one step of the state machine at the given UI time in milliseconds.
  void scannerTickAt(double nowMs);
  Scanner& scanner() { return scanner_; }
  ScannerSettings& scannerSettings() { return scannerSettings_; }

  // Read access for tests and the status dump.
  int sourceIndex() const { return sourceIndex_; }
  const std::string& sourceKind() const { return sourceKind_; }
  const std::string& soapyArgs() const { return soapyArgs_; }
  const std::string& soapyAntenna() const { return soapyAntenna_; }
  source::SoapySource* soapySource() const { return soapySource_; }
  const std::vector<source::SoapyDeviceInfo>& soapyDevices() const { return soapyDevices_; }
  bool sourceJobRunning() const { return soapyScanRunning_ || soapyOpenRunning_; }
  uint64_t sourceGeneration() const { return sourceGeneration_; }
  const std::vector<std::string>& soapyGainNames() const { return soapyGainNames_; }
  const std::vector<float>& soapyGainsDb() const { return soapyGainsDb_; }
  bool soapyHasAutoGain() const { return soapyHasAutoGain_; }
  int soapyRateIndex() const { return soapyRateIndex_; }
  // ===== source control and scanner: end =====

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

  // Per-frame work owned by the plugin subsystem, the remote control, source control and the
  // scanner.
  void pumpDecoderLog();
  void applyRemoteCommands();
  void setIqRecording(bool on, double nowSeconds);
  void setAudioRecording(bool on, double nowSeconds);
  void feedWebAudio();
  void publishImages();
  void pumpTileRequests();
  void updatePluginMute();
  void drawPluginWindows();
  void drawMutePopup();
  void scannerTick();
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
  uint64_t sourceGeneration_ = 0;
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
  // The Plugins section, the mute popup and the decoder log (the per-plugin choices saved in
  // config.json live in plugins_.choices()).
  PluginsSection pluginsUi_;
  PluginWindowsSection pluginWindows_;
  // Basemap tiles become textures here while the GL context lives (openPluginTextures to
  // closePluginTextures).
  GlTextureSink pluginTextures_;

  // plugin store
  PluginStore store_;
  // program update and usage reporting (mutable: the configuration snapshot credits the
  // session's seconds to the current mode)
  mutable core::OnlineServices online_;
  std::string catalogueUrl_;
  char catalogueUrlInput_[512] = {};
  bool pluginBrowserOpen_ = false;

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
  // The panel's copy, in MHz, MHz, kHz and milliseconds.
  ScannerSettings scannerSettings_{88.0, 108.0, 100.0, 50.0, 2000.0, 500.0};

  // tune requests from other threads, applied on the GUI thread
  std::thread::id guiThread_;
  std::mutex retuneMutex_;
  bool retunePending_ = false;
  double retuneTarget_ = 0.0;

  // ===== source control and scanner: begin =====
  void drawSource();
  void drawSourceDeviceHelp();
  void drawSourceDeviceControls();
  // Device set-up after an open: rate choice, automatic gain off, every gain 30 dB, antenna.
  void setUpOpenedDevice(source::SoapySource& device, double sampleRateHz);
  void drawScanner();
  void applyScannerSettings();

  // Device list and the two background jobs (at most one in flight).
  std::vector<source::SoapyDeviceInfo> soapyDevices_;
  bool soapyScanStarted_ = false;
  std::future<std::vector<source::SoapyDeviceInfo>> soapyScanJob_;
  std::future<SoapyOpenResult> soapyOpenJob_;
  bool soapyScanRunning_ = false;
  bool soapyOpenRunning_ = false;
  std::string soapyOpeningLabel_;
  // sourceGeneration_ when the running open started: a different value at the end means another
  // source was installed meanwhile.
  uint64_t soapyOpenGeneration_ = 0;
  // The open device; owned by the receiver, borrowed here; null unless a device is active.
  source::SoapySource* soapySource_ = nullptr;
  int soapyRateIndex_ = 1;  // 2 MS/s
  std::vector<std::string> soapyGainNames_;
  std::vector<float> soapyGainsDb_;
  bool soapyHasAutoGain_ = false;
  bool soapyAutoGain_ = false;
  std::vector<std::string> soapyAntennas_;

  // Tuned frequency (centre + VFO offset) the scanner set last; another value means someone
  // else retuned.
  double scanTunedHz_ = 0.0;
  bool scanHasTuned_ = false;
  // ===== source control and scanner: end =====

  // ===== plugin store: begin =====
  void drawPluginBrowserEntry(int index);
  void drawPluginStoreStatus();
  // Test runs with a catalogue address: the catalogue result as lines on standard output.
  void dumpCatalogue() const;
  // ===== plugin store: end =====

  GLFWwindow* window_ = nullptr;

  // ==== receiver panels, frequency editor, spectrum and waterfall views (begin) ====
 public:
  // Sets the VFO offset so that centre + offset becomes hz (snapped to the mode's grid when
  // snap is set), clamped so the passband stays inside the captured band.
  void setTunedFrequency(double hz, bool snap);
  // Writes the bookmark list (nothing without a configuration path); a failure is shown in red.
  void saveBookmarks();
  const FrequencyView& frequencyView() const { return view_; }

 private:
  // Run loop: the waterfall and the digit font once the back ends run; the texture goes before
  // the OpenGL context does.
  void openViews(bool testRun);
  void closeViews();
  // The plugin windows' textures: tiles start arriving after open; close deletes every one of
  // them before the GL context goes away.
  void openPluginTextures();
  void closePluginTextures();
  void drawBandPlanStrip(float x, float y, float w, float h);
  void drawFrequencyEditor();
  void drawRadio();
  void selectUiMode(int uiMode);
  void drawStereo();
  void drawSinks();
  void drawDisplay();
  void drawAudioFilters();
  void drawRecorder();
  void drawBookmarks();
  void selectBookmark(const app::Bookmark& b);
  // Sections and hooks of other subsystems that the menu column and the transport bar call
  // (no-ops until those are built in).
  void drawUpdateBanner();
  void notePanelUsed(const char* panel);
  void drawPluginBrowser();
  void drawPluginsPanel();
  void drawWebAccessPanel();
  void drawCatPanel();
  void drawUpdatesPanel();
  void drawUsagePanel();
  // Usage reporting: started once after config.json loaded; every configuration snapshot takes
  // the update and usage keys from it.
  void startUsageReporting(const app::Config& cfg);
  void fillUsageRecord(app::Config& cfg) const;
  void stopMutingPlugins();
  // Plugin lifecycle and its panel (app_window_plugins.cpp, plugins_panel.cpp).
  void reloadPlugins();
  void refreshPluginRunner();
  void setPluginTuneAllowed(const std::string& id, bool allowed);
  void applyPluginPreset(const core::LoadedPlugin& plugin, const PluginPreset& preset);
  void stopMutingPlugins(std::vector<std::string> ids);
  void deleteBlockedPlugin(const std::string& file);
  void removeInstalledPlugin(const std::string& file);
  void drawBlockedPluginEntry();
  void drawTuneGrants();
  void drawDecoderOutput();

  // views (the plot starts at -100..0 dB and takes dbMin..dbMax in the constructor)
  std::unique_ptr<SpectrumPlot> spectrumPlot_ = std::make_unique<SpectrumPlot>(-100.0f, 0.0f);
  std::unique_ptr<Waterfall> waterfall_ = std::make_unique<Waterfall>(1024, 512);
  FrequencyView view_;
  // centre-view mouse state: passband drag (0 none, 1 move, 2 low edge, 3 high edge)
  int dragMode_ = 0;
  double dragGrabHz_ = 0.0;
  bool lastClickTuned_ = false;
  float waterfallPressX_ = 0.0f;
  float waterfallPressY_ = 0.0f;
  bool waterfallMoved_ = false;
  bool waterfallPanning_ = false;
  // frequency editor
  bool freqEditing_ = false;
  bool freqEditFocus_ = false;
  bool freqEditWasActive_ = false;
  char freqEditText_[32] = {};
  ImFont* digitFont_ = nullptr;
  // recorder panel
  std::string recorderError_;
  double iqTakeStart_ = 0.0;
  double audioTakeStart_ = 0.0;
  double iqTakeRateHz_ = 0.0;
  // bookmarks panel
  char bookmarkName_[128] = {};
  // plugin store entry
  bool pluginBrowserShown_ = false;
  // test runs: control rectangles for black-box tests (SELVANE_LAYOUT_TEST)
  LayoutProbe layoutProbe_;
  // ==== receiver panels, frequency editor, spectrum and waterfall views (end) ====
};

}  // namespace selvane::gui
