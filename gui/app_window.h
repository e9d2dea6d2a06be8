#pragma once
// The desktop application object: owns the receiver and the window's sections, runs the
// GLFW/ImGui frame loop and ties the panels, the configuration file and the neighbouring services
// together. Each section's state lives in its own struct (gui/*_section.h); new window state goes
// into a section of its own, not into this class.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/bookmarks.h"
#include "app/config.h"
#include "core/online_services.h"
#include "core/plugin_bridge.h"
#include "core/plugin_catalogue.h"
#include "dsp/receiver.h"
#include "gui/audio_sink_section.h"
#include "gui/bookmarks_section.h"
#include "gui/center_view_section.h"
#include "gui/config_file_section.h"
#include "gui/display_section.h"
#include "gui/freq_editor_section.h"
#include "gui/gl_textures.h"
#include "gui/plugin_settings_section.h"
#include "gui/plugin_store.h"
#include "gui/plugin_windows_section.h"
#include "gui/plugins_section.h"
#include "gui/radio_change.h"
#include "gui/radio_section.h"
#include "gui/recorder_section.h"
#include "gui/remote_bridge.h"
#include "gui/retune_queue.h"
#include "gui/scanner_section.h"
#include "gui/source_section.h"
#include "gui/test_run_section.h"
#include "gui/web_audio_feed.h"

struct GLFWwindow;

namespace selvane::gui {

class AppWindow {
 public:
  using SoapyOpenResult = gui::SoapyOpenResult;

  // An empty configPath switches off every configuration and bookmarks file access.
  // reportConfig prints the "config applied" line of test runs.
  AppWindow(std::string configPath, bool reportConfig);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  // frames < 0: until the window closes; otherwise a test run of at most that many frames.
  // Returns the process exit code (1 when the window or the UI back ends failed to start).
  int run(int frames);

  // --- tuning and radio settings ---
  // Moves the active source's centre, keeping the VFO offset. Safe from any thread: a call from
  // another thread (a plugin's tune request) is queued and applied at the start of the next frame
  // on the GUI thread, which alone touches the active source.
  void retune(double centerHz);
  // Applies a queued cross-thread tune request now (the first step of every frame).
  void applyQueuedRetunes();
  // The one way radio settings from elsewhere reach the receiver and the panels (GUI thread).
  void applyRadioChange(const RadioChange& change);

  // Remote control: one queued web or CAT request, applied field by field the way the window's
  // own controls apply them (uiClockMs: the UI clock, for a scan or take that starts); bookmarks
  // it changed are saved afterwards.
  void applyRemoteRequest(const net::ControlRequest& request, double uiClockMs);
  // Takes every queued web request, then every CAT request, applies them in that order and then
  // saves the bookmarks once when any of them changed the list.
  void applyRemoteCommandsAt(double uiClockMs);
  RemoteBridge& remote() { return remote_; }
  // The status and spectrum row the servers read, rebuilt from the live state.
  void publishStatus();
  // Sets the VFO offset so that centre + offset becomes hz (snapped to the mode's grid when
  // snap is set), clamped so the passband stays inside the captured band.
  void setTunedFrequency(double hz, bool snap);

  // --- plugin store (the remote control starts its jobs and applies its install rule too) ---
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
  // The entry's build names a file the plugin host holds or a present manifest record names.
  bool isCatalogueEntryInstalled(const core::PluginCatalogEntry& entry) const;
  const PluginStore& pluginStore() const { return store_; }

  // --- configuration: pushed into the live state once at construction, snapshot of the live
  // state, and the after-frame autosave (clock in seconds, injectable) ---
  void applyConfig(const app::Config& cfg);
  app::Config currentConfig() const;
  void maybeAutosave(double nowSeconds);

  // --- source control (GUI thread; the remote control calls these too) ---
  // Starts a device scan job unless a scan or an open is in flight.
  void scanSoapy();
  // 0 the signal generator, 1 the IQ file choice, i + 2 starts opening soapyDevices()[i].
  void selectSource(int index);
  // The IQ file panel's "Open": installs the file as the source, or puts its error in the status.
  void openIqFile(const std::string& path);
  // Applies a finished device open (a stale one is only destroyed).
  void finishSourceOpen(SoapyOpenResult& result);
  // Opens the saved device synchronously at start-up; none when it is a sound card or fails.
  std::unique_ptr<source::IqSource> openSavedSoapySource(const std::string& args, double sampleRateHz);
  // Start-up: the saved device of a configuration record becomes the active source.
  void applySavedSoapySource(const app::Config& cfg);
  // Collects finished jobs without waiting (once per frame).
  void pollSourceJobs();
  void reapOpenJob();
  void reapScanJob();

  // --- other sections ---
  void loadBandPlans();
  void pollAudioOutput();
  std::string mutingPluginNames() const;
  // Scanner: one step of the state machine at the given UI time in milliseconds.
  void scannerTickAt(double nowMs);
  // Writes the bookmark list (nothing without a configuration path); a failure is shown in red.
  void saveBookmarks();

  // --- read access for tests and the status dump ---
  dsp::Receiver& receiver() { return receiver_; }
  int uiMode() const { return radio_.uiMode; }
  double bandwidthHz() const { return radio_.bandwidthHz; }
  int bandwidthIndex() const { return radio_.bandwidthIndex; }
  const std::string& audioStatus() const { return sinks_.status; }
  int audioRestarts() const { return sinks_.restarts; }
  const FrequencyView& frequencyView() const { return centre_.view; }
  Scanner& scanner() { return scan_.scanner; }
  ScannerSettings& scannerSettings() { return scan_.settings; }
  const std::string& sourceStatus() const { return source_.status; }
  int sourceIndex() const { return source_.index; }
  const std::string& sourceKind() const { return source_.kind; }
  const std::string& soapyArgs() const { return source_.soapyArgs; }
  const std::string& soapyAntenna() const { return source_.soapyAntenna; }
  source::SoapySource* soapySource() const { return source_.device; }
  const std::vector<source::SoapyDeviceInfo>& soapyDevices() const { return source_.devices; }
  bool sourceJobRunning() const { return source_.jobRunning(); }
  uint64_t sourceGeneration() const { return source_.generation; }
  const std::vector<std::string>& soapyGainNames() const { return source_.gainNames; }
  const std::vector<float>& soapyGainsDb() const { return source_.gainsDb; }
  bool soapyHasAutoGain() const { return source_.hasAutoGain; }
  int soapyRateIndex() const { return source_.rateIndex; }

 private:
  // Frame: drawUi runs the per-frame steps and the root window in a fixed order.
  void drawUi();
  void drawStreamControls();
  void drawMenuColumn();
  void drawCenterView();
  void drawBandPlanStrip(const std::vector<BandStripItem>& items, float x, float y, float w, float h);
  // Run loop: the waterfall and the digit font once the back ends run; the texture goes before
  // the OpenGL context does.
  void openViews(bool testRun);
  void closeViews();
  // Frame capture of test runs (SELVANE_SCREENSHOT names a PNG written after the last frame).
  void captureFrame(int width, int height);

  // Tuning and configuration.
  void retuneNow(double centerHz);
  void selectUiMode(int uiMode);
  bool saveConfigNow(const app::Config& cfg);
  // Makes the chain follow the active source's sample rate.
  void followSourceRate();

  // Menu column sections.
  void drawFrequencyEditor();
  void drawSource();
  void drawSourceDeviceHelp();
  void drawSourceDeviceControls();
  // Device set-up after an open: rate choice, automatic gain off, every gain 30 dB, antenna.
  void setUpOpenedDevice(source::SoapySource& device, double sampleRateHz);
  void reapSourceJobs();
  void drawRadio();
  void drawStereo();
  void drawSinks();
  void drawDisplay();
  void drawAudioFilters();
  void drawRecorder();
  void closeRecorders();
  void drawBookmarks();
  void selectBookmark(const app::Bookmark& b);
  void drawScanner();
  void applyScannerSettings();
  void scannerTick();

  // Per-frame work and menu sections owned by the plugin subsystem, the online services and the
  // remote control (no-ops until those are built in).
  void pumpDecoderLog();
  void applyRemoteCommands();
  void applyOneRemoteRequest(const net::ControlRequest& request, double uiClockMs);
  void saveRemoteBookmarkChanges();
  void setIqRecording(bool on, double nowSeconds);
  void setAudioRecording(bool on, double nowSeconds);
  void feedWebAudio();
  void publishImages();
  void pumpTileRequests();
  void updatePluginMute();
  void drawPluginWindows();
  // Test runs: the current window's rectangle into the layout file.
  void noteCurrentWindow(const std::string& name);
  void drawMutePopup();
  void dumpStatus();
  void drawUpdateBanner();
  void notePanelUsed(const char* panel);
  void drawPluginBrowser();
  void drawPluginBrowserEntry(int index);
  void drawPluginStoreStatus();
  // Test runs with a catalogue address: the catalogue result as lines on standard output.
  void dumpCatalogue() const;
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
  // The plugin windows' textures: tiles start arriving after open; close deletes every one of
  // them before the GL context goes away.
  void openPluginTextures();
  void closePluginTextures();

  // Members in construction order; destruction runs backwards, so the receiver goes last and
  // everything that borrows from it (recorders, the open device) goes before it.
  // mutable: its getters take its own locks, and the snapshot reads them from a const method.
  mutable dsp::Receiver receiver_;
  ConfigFileSection config_;
  RadioSection radio_;
  AudioSinkSection sinks_;
  DisplaySection display_;
  CenterViewSection centre_;
  FreqEditorSection freqEdit_;
  SourceSection source_;
  RecorderSection recorder_;
  BookmarksSection bookmarks_;
  ScannerSection scan_;
  core::PluginBridge plugins_;
  PluginSettingsSection pluginSettings_;
  // The Plugins section, the mute popup and the decoder log (the per-plugin choices saved in
  // config.json live in plugins_.choices()).
  PluginsSection pluginsUi_;
  PluginWindowsSection pluginWindows_;
  // Basemap tiles become textures here while the GL context lives (openPluginTextures to
  // closePluginTextures).
  GlTextureSink pluginTextures_;
  // mutable: the configuration snapshot credits the session's seconds to the current mode.
  mutable core::OnlineServices online_;
  // The plugin store: catalogue, jobs and lines (its jobs end before it goes).
  PluginStore store_;
  RemoteBridge remote_;
  WebAudioFeed webAudio_;
  TestRunSection testRun_;
  bool shuttingDown_ = false;  // the final save records a clean exit
  std::thread::id guiThread_;
  RetuneQueue retunes_;
  GLFWwindow* window_ = nullptr;
};

}  // namespace selvane::gui
