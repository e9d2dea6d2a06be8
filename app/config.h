#pragma once
// The settings that survive a restart (config.json): the record, its defaults, its reader with
// the repair rules, its atomic writer and the autosave's change test.
#include <cstdint>
#include <string>
#include <vector>

#include "app/catalogue_url.h"

namespace selvane::app {

// One member per key of config.json, each named after its key.
struct Config {
  std::int32_t schemaVersion = 1;
  std::string sourceKind = "siggen";  // "siggen", "file" or "soapy"
  std::string soapyAntenna;
  std::string soapyArgs;
  std::string iqFilePath;
  double centerHz = 100000000.0;
  std::string mode = "WFM";
  double bandwidthHz = 150000.0;
  float squelchDb = -120.0f;
  float volume = 0.5f;
  float dbMin = -110.0f;
  float dbMax = 0.0f;
  float splitRatio = 0.4f;
  double vfoOffsetHz = 300000.0;
  double sampleRateHz = 2000000.0;
  bool stereoEnabled = true;
  std::int32_t deemphasisIndex = 0;  // 0 = 50 us, 1 = 75 us, 2 = off
  bool nrEnabled = false;
  float nrStrength = 0.5f;
  bool notchEnabled = false;
  double notchFreqHz = 1000.0;
  double notchQ = 30.0;
  bool autoNotch = false;
  bool bandPlanOverlay = true;
  std::int32_t mapWindowWidth = 0;  // 0: no saved geometry
  std::int32_t mapWindowHeight = 0;
  std::int32_t mapWindowX = 0;
  std::int32_t mapWindowY = 0;
  std::string pluginCatalogueUrl = defaultCatalogueUrl();
  bool pluginBrowserOpen = false;
  std::int64_t pluginLastUpdateCheck = 0;  // seconds since 1970-01-01 UTC; 0 = never
  std::vector<std::string> pluginTuneAllowed;
  std::vector<std::string> pluginsStopped;
  std::vector<std::string> pluginMuteOverride;
  bool webEnabled = false;
  std::string webBindAddress = "127.0.0.1";
  std::int32_t webPort = 8073;
  bool catEnabled = false;
  bool catBindAll = false;
  std::int32_t catPort = 4532;
  std::string webUsername = "admin";
  std::string webPasswordRecord;  // empty: no password set
  bool updateCheckEnabled = true;
  bool telemetryEnabled = true;
  std::string telemetryInstallId;  // empty or 32 lower-case hexadecimal characters
  std::uint64_t telemetryLaunches = 0;
  std::uint64_t telemetryCrashes = 0;
  bool telemetryCleanExit = true;
  std::string telemetryPending;  // JSON text of the report waiting to be sent
};

// APPDATA (or ".") / "orbalt" / "config.json". Creates nothing.
std::string defaultConfigPath();

// Fills out from the file and repairs out-of-range values. A missing file is no error (the
// defaults apply). On failure out holds the defaults and error one "config: " text.
bool loadConfig(const std::string& path, Config& out, std::string& error);

// Writes the record atomically (sorted keys, four-space indent, trailing newline; the file is
// private to the user). On failure the previous file is untouched.
bool saveConfig(const std::string& path, const Config& config, std::string& error);

// Member-wise equality for the autosave, ignoring schemaVersion, updateCheckEnabled,
// telemetryCleanExit and telemetryPending. Does not allocate.
bool configsEqual(const Config& a, const Config& b);

// Drops empty and repeated ids (first one kept), at most 256 entries, order kept.
std::vector<std::string> sanitizeIdList(const std::vector<std::string>& ids);

// Exactly 32 characters, each 0-9 or a-f.
bool isValidInstallId(const std::string& id);

// The smallest level range kept: dbMax - 10 > dbMin, computed in float (the loader resets any
// other pair). The display controls use the two helpers so that what they set survives a restart:
// after a change of the minimum it is lowered just enough, after a change of the maximum that is
// raised just enough. Both return their value unchanged when the range is already valid or a
// value is not finite.
bool dbRangeValid(float dbMin, float dbMax);
float limitDbMin(float dbMin, float dbMax);
float limitDbMax(float dbMin, float dbMax);

}  // namespace selvane::app
