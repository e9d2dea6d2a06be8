#pragma once
// The values that cross between the window and the remote servers: the status snapshot,
// one change request and one spectrum row. Field names are the web API's key names.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/bookmarks.h"
#include "source/soapy_source.h"

namespace selvane::net {

// One scanned SoapySDR device as reported to remote clients.
using StatusDevice = source::SoapyDeviceInfo;

struct StatusGain {
  std::string name;
  double db = 0.0;
};

struct StatusDecodedLine {
  std::string plugin;
  std::string text;
};

struct StatusTrack {
  std::string id;
  std::string label;
  std::string plugin;
  double latDeg = 0.0;
  double lonDeg = 0.0;
  double altM = 0.0;       // NaN when not reported
  double courseDeg = 0.0;  // NaN when not reported
  double speedMps = 0.0;   // NaN when not reported
  std::uint64_t ageMs = 0;
  std::uint32_t kind = 0;      // 1 aircraft, 3 station, others as the plugin reports
  std::uint32_t flags = 0;     // bit 0: draw in red
  std::uint32_t infoState = 0; // 0 unknown, 1 details found, 2 nothing known
  std::string reg;
  std::string acType;
  std::string acOperator;
  std::string acCountry;
};

struct StatusPreset {
  std::string label;
  double frequencyHz = 0.0;
  double bandwidthHz = 0.0;
  double sampleRateHz = 0.0;
};

struct StatusPlugin {
  std::string name;
  std::string version;
  std::string licence;
  std::string fileName;
  bool loaded = false;
  std::string error;
  std::string idleReason;
  bool stopped = false;
  bool canRequestTune = false;
  bool tuneAllowed = false;
  std::vector<StatusPreset> presets;
};

struct StatusCatalogueEntry {
  std::string id;
  std::string name;
  std::string version;
  std::string licence;
  std::string summary;
  std::string legalNotice;
  bool installed = false;
  std::string blockedReason;
};

struct StatusImage {
  std::string plugin;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool complete = false;
  std::uint64_t revision = 0;
};

struct StatusBasemap {
  bool active = false;
  std::string attribution;
  std::uint32_t minZoom = 0;
  std::uint32_t maxZoom = 19;
  std::uint32_t tileSize = 256;
};

// Everything the servers may report; the window publishes a fresh one every frame.
struct RadioStatus {
  bool running = false;
  bool faulted = false;
  std::string faultMessage;
  double centerHz = 0.0;
  double sampleRateHz = 0.0;
  double vfoOffsetHz = 0.0;
  double bandwidthHz = 0.0;
  std::string mode;
  std::string sourceName;
  float signalDb = -200.0f;
  bool stereoActive = false;
  float squelchDb = 0.0f;
  float volume = 0.0f;
  float dbMin = -110.0f;
  float dbMax = 0.0f;
  std::int32_t deemphasisIndex = 0;
  bool nrEnabled = false;
  float nrStrength = 0.5f;
  bool notchEnabled = false;
  double notchFreqHz = 1000.0;
  double notchQ = 30.0;
  bool autoNotch = false;
  bool autoNotchEngaged = false;
  double autoNotchFreqHz = 0.0;
  bool stereoEnabled = true;
  bool pilotLocked = false;
  bool rdsSynced = false;
  bool rdsPiValid = false;
  std::uint32_t rdsPi = 0;
  bool rdsPsValid = false;
  std::string rdsPs;
  std::string rdsRadioText;
  std::uint32_t rdsPty = 0;
  bool rdsTp = false;
  bool rdsTa = false;
  std::uint32_t rdsGroups = 0;
  std::uint32_t rdsErrors = 0;
  std::string sourceKind = "siggen";
  std::string soapyArgs;
  std::string antenna;
  std::vector<std::string> antennas;
  std::vector<StatusDevice> devices;
  std::vector<StatusGain> gains;
  bool agcSupported = false;
  bool agc = false;
  bool sourceBusy = false;
  std::string sourceError;
  bool iqRecording = false;
  std::string audioMutedBy;
  bool audioRecording = false;
  std::uint64_t iqBytes = 0;
  std::uint64_t audioBytes = 0;
  std::string recordDir;
  std::string recordError;
  std::vector<app::Bookmark> bookmarks;
  bool scannerActive = false;
  std::string scannerState;
  double scanStartHz = 0.0;
  double scanStopHz = 0.0;
  double scanStepHz = 0.0;
  std::vector<StatusDecodedLine> decoded;
  std::vector<StatusTrack> tracks;
  std::vector<StatusPlugin> plugins;
  std::vector<StatusCatalogueEntry> catalogue;
  std::string catalogueStatus;
  std::string catalogueError;
  bool catalogueBusy = false;
  std::string installReport;
  std::string installError;
  StatusBasemap basemap;
  std::vector<StatusImage> images;
};

// One remote change request; only the present fields change anything. The order is the
// order in which the web control parser accepts keys.
struct ControlRequest {
  std::optional<bool> running;
  std::optional<double> centerHz;
  std::optional<double> vfoOffsetHz;
  std::optional<std::int32_t> mode;  // demodulator index: NFM 0 ... RAW 7
  std::optional<double> bandwidthHz;
  std::optional<double> squelchDb;
  std::optional<double> volume;
  std::optional<double> dbMin;
  std::optional<double> dbMax;
  std::optional<std::int32_t> deemphasisIndex;
  std::optional<bool> nrEnabled;
  std::optional<double> nrStrength;
  std::optional<bool> notchEnabled;
  std::optional<double> notchFreqHz;
  std::optional<double> notchQ;
  std::optional<bool> autoNotch;
  std::optional<bool> stereoEnabled;
  std::optional<std::string> sourceKind;
  std::optional<std::string> soapyArgs;
  std::optional<std::string> antenna;
  std::optional<double> sampleRateHz;
  std::optional<std::string> gainName;
  std::optional<double> gainDb;
  std::optional<bool> agc;
  std::optional<bool> scanDevices;
  std::optional<bool> recordIq;
  std::optional<bool> recordAudio;
  std::optional<std::string> bookmarkAdd;
  std::optional<std::int32_t> bookmarkTune;
  std::optional<std::int32_t> bookmarkRemove;
  std::optional<bool> scannerActive;
  std::optional<double> scanStartHz;
  std::optional<double> scanStopHz;
  std::optional<double> scanStepHz;
  std::optional<bool> pluginFetch;
  std::optional<std::string> pluginInstall;
  std::optional<bool> acknowledgeNotice;  // qualifies pluginInstall; alone it asks for nothing
  std::optional<std::string> pluginRemove;
  std::optional<std::string> pluginTuneName;
  std::optional<bool> pluginTuneAllowed;
  std::optional<std::string> pluginPresetName;
  std::optional<std::int32_t> pluginPresetIndex;

  // True when no field other than acknowledgeNotice is present.
  bool isEmpty() const;
};

// One spectrum row in dB, lowest frequency first; seq 0 means nothing published yet.
struct SpectrumSnapshot {
  std::vector<float> bins;
  std::uint64_t seq = 0;
  double centerHz = 0.0;
  double spanHz = 0.0;
};

}  // namespace selvane::net
