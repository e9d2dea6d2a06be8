/*
 * Loads, repairs, saves and compares the program's persistent settings. loadConfig starts from
 * defaults and copies each recognised key of the document through the typed readers. It then runs
 * repair once, so range checks see the final values, including pairs such as dbMin and dbMax. The
 * id-list, install-id and level-range helpers serve both the loader and callers that edit these
 * settings.
 */
#include "app/config.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "app/json_fields.h"
#include "app/settings_file.h"
#include "platform/folders.h"

namespace selvane::app {

using nlohmann::json;

namespace {

// Cap on the entries kept in each plugin id list, applied by sanitizeIdList.
constexpr size_t kMaxIds = 256;
// A pending telemetry report longer than this many bytes is discarded on load.
constexpr size_t kMaxPendingBytes = 8192;
// config.json holds the web password record and the install id: owner-only.
constexpr unsigned kConfigFileMode = 0600;

void repair(Config& c) {
  // An install id of the wrong form is dropped along with the pending report, and telemetry is
  // switched off with it.
  if (!c.telemetryInstallId.empty() && !isValidInstallId(c.telemetryInstallId)) {
    c.telemetryInstallId.clear();
    c.telemetryEnabled = false;
    c.telemetryPending.clear();
  }
  if (c.telemetryPending.size() > kMaxPendingBytes) c.telemetryPending.clear();

  // Values beyond float's range arrive as infinities; they are repaired here like any other
  // out-of-range value, because the writer would store them as null and lose them.
  // Written as "not at least the lower bound" so that a NaN takes the lower bound too.
  auto clampLow = [](auto& v, auto lo, auto hi) {
    if (!(v >= lo)) v = lo;
    else if (v > hi) v = hi;
  };
  clampLow(c.volume, 0.0f, 1.0f);
  clampLow(c.splitRatio, 0.1f, 0.9f);
  if (c.deemphasisIndex < 0) c.deemphasisIndex = 0;
  if (c.deemphasisIndex > 2) c.deemphasisIndex = 2;
  clampLow(c.nrStrength, 0.0f, 1.0f);
  clampLow(c.notchFreqHz, 10.0, 20000.0);
  clampLow(c.notchQ, 0.1, 1000.0);

  // The pair is reset together to the defaults (-110, 0), never one end alone. For example, dbMin
  // -5 with dbMax 0 fails because 0 - 10 > -5 is false, so both revert.
  if (!std::isfinite(c.dbMin) || !std::isfinite(c.dbMax) || !dbRangeValid(c.dbMin, c.dbMax)) {
    const Config defaults;
    c.dbMin = defaults.dbMin;
    c.dbMax = defaults.dbMax;
  }

  // The squelch has no range of its own here; only a value that cannot be saved is replaced.
  if (!std::isfinite(c.squelchDb)) c.squelchDb = Config().squelchDb;

  if (c.sourceKind != "siggen" && c.sourceKind != "file" && c.sourceKind != "soapy") {
    c.sourceKind = "siggen";
  }

  auto within = [](std::int32_t v, std::int32_t lo, std::int32_t hi) { return v >= lo && v <= hi; };
  // The four geometry values are kept or reset as a group: a width below 320 or a position beyond
  // 16384 in either direction sets all four to 0, meaning no saved geometry.
  if (!(within(c.mapWindowWidth, 320, 16384) && within(c.mapWindowHeight, 320, 16384) &&
        within(c.mapWindowX, -16384, 16384) && within(c.mapWindowY, -16384, 16384))) {
    c.mapWindowWidth = c.mapWindowHeight = c.mapWindowX = c.mapWindowY = 0;
  }

  // defaultCatalogueUrl may itself be empty, so the URL can remain empty after this step.
  if (c.pluginCatalogueUrl.empty()) c.pluginCatalogueUrl = defaultCatalogueUrl();
  if (c.pluginLastUpdateCheck < 0) c.pluginLastUpdateCheck = 0;
  // Ports outside 1024..65535 revert to their defaults instead of being clamped.
  if (!within(c.catPort, 1024, 65535)) c.catPort = 4532;
  if (!within(c.webPort, 1024, 65535)) c.webPort = 8073;
  if (c.webBindAddress.empty()) c.webBindAddress = "127.0.0.1";
  if (c.webUsername.empty()) c.webUsername = "admin";

  // Lists are rebuilt through sanitizeIdList, so empty ids, repeats and overlong lists in the file
  // do not survive a load.
  c.pluginTuneAllowed = sanitizeIdList(c.pluginTuneAllowed);
  c.pluginsStopped = sanitizeIdList(c.pluginsStopped);
  c.pluginMuteOverride = sanitizeIdList(c.pluginMuteOverride);
}

json toJson(const Config& c) {
  // Widening a float to double is exact, so the stored number holds the float's value unchanged.
  auto f = [](float v) { return static_cast<double>(v); };
  json j = json::object();
  // Every member is written, including those configsEqual ignores, so a save always stores the
  // complete record.
  j["schemaVersion"] = c.schemaVersion;
  j["sourceKind"] = c.sourceKind;
  j["soapyAntenna"] = c.soapyAntenna;
  j["soapyArgs"] = c.soapyArgs;
  j["iqFilePath"] = c.iqFilePath;
  j["centerHz"] = c.centerHz;
  j["mode"] = c.mode;
  j["bandwidthHz"] = c.bandwidthHz;
  j["squelchDb"] = f(c.squelchDb);
  j["volume"] = f(c.volume);
  j["dbMin"] = f(c.dbMin);
  j["dbMax"] = f(c.dbMax);
  j["splitRatio"] = f(c.splitRatio);
  j["vfoOffsetHz"] = c.vfoOffsetHz;
  j["sampleRateHz"] = c.sampleRateHz;
  j["stereoEnabled"] = c.stereoEnabled;
  j["deemphasisIndex"] = c.deemphasisIndex;
  j["nrEnabled"] = c.nrEnabled;
  j["nrStrength"] = f(c.nrStrength);
  j["notchEnabled"] = c.notchEnabled;
  j["notchFreqHz"] = c.notchFreqHz;
  j["notchQ"] = c.notchQ;
  j["autoNotch"] = c.autoNotch;
  j["bandPlanOverlay"] = c.bandPlanOverlay;
  j["mapWindowWidth"] = c.mapWindowWidth;
  j["mapWindowHeight"] = c.mapWindowHeight;
  j["mapWindowX"] = c.mapWindowX;
  j["mapWindowY"] = c.mapWindowY;
  j["pluginCatalogueUrl"] = c.pluginCatalogueUrl;
  j["pluginBrowserOpen"] = c.pluginBrowserOpen;
  j["pluginLastUpdateCheck"] = c.pluginLastUpdateCheck;
  j["pluginTuneAllowed"] = c.pluginTuneAllowed;
  j["pluginsStopped"] = c.pluginsStopped;
  j["pluginMuteOverride"] = c.pluginMuteOverride;
  j["webEnabled"] = c.webEnabled;
  j["webBindAddress"] = c.webBindAddress;
  j["webPort"] = c.webPort;
  j["catEnabled"] = c.catEnabled;
  j["catBindAll"] = c.catBindAll;
  j["catPort"] = c.catPort;
  j["webUsername"] = c.webUsername;
  j["webPasswordRecord"] = c.webPasswordRecord;
  j["updateCheckEnabled"] = c.updateCheckEnabled;
  j["telemetryEnabled"] = c.telemetryEnabled;
  j["telemetryInstallId"] = c.telemetryInstallId;
  j["telemetryLaunches"] = c.telemetryLaunches;
  j["telemetryCrashes"] = c.telemetryCrashes;
  j["telemetryCleanExit"] = c.telemetryCleanExit;
  j["telemetryPending"] = c.telemetryPending;
  return j;
}

}  // namespace

std::string defaultConfigPath() { return platform::appDataFolder() + "/orbalt/config.json"; }

bool loadConfig(const std::string& path, Config& out, std::string& error) {
  // Every exit starts from the defaults. A missing file returns them without repair, since each
  // default already passes repair's checks.
  out = Config();
  error.clear();
  json root;
  switch (openSettingsDocument(path, "config", true, root, error)) {
    case SettingsRead::missing:
      return true;
    case SettingsRead::loaded:
      break;
    default:
      out = Config();
      return false;
  }

  Config& c = out;
  // Each reader leaves its member at the default when the key is absent or holds the wrong type,
  // so a partial file loads without error.
  jsonString(root, "sourceKind", c.sourceKind);
  jsonString(root, "soapyArgs", c.soapyArgs);
  jsonString(root, "soapyAntenna", c.soapyAntenna);
  jsonString(root, "iqFilePath", c.iqFilePath);
  jsonDouble(root, "centerHz", c.centerHz);
  jsonString(root, "mode", c.mode);
  jsonDouble(root, "bandwidthHz", c.bandwidthHz);
  jsonFloat(root, "squelchDb", c.squelchDb);
  jsonFloat(root, "volume", c.volume);
  jsonFloat(root, "dbMin", c.dbMin);
  jsonFloat(root, "dbMax", c.dbMax);
  jsonFloat(root, "splitRatio", c.splitRatio);
  jsonDouble(root, "vfoOffsetHz", c.vfoOffsetHz);
  jsonDouble(root, "sampleRateHz", c.sampleRateHz);
  jsonBool(root, "stereoEnabled", c.stereoEnabled);
  jsonInt(root, "deemphasisIndex", c.deemphasisIndex);
  jsonBool(root, "nrEnabled", c.nrEnabled);
  jsonFloat(root, "nrStrength", c.nrStrength);
  jsonBool(root, "notchEnabled", c.notchEnabled);
  jsonDouble(root, "notchFreqHz", c.notchFreqHz);
  jsonDouble(root, "notchQ", c.notchQ);
  jsonBool(root, "autoNotch", c.autoNotch);
  jsonBool(root, "bandPlanOverlay", c.bandPlanOverlay);
  jsonInt(root, "mapWindowWidth", c.mapWindowWidth);
  jsonInt(root, "mapWindowHeight", c.mapWindowHeight);
  jsonInt(root, "mapWindowX", c.mapWindowX);
  jsonInt(root, "mapWindowY", c.mapWindowY);
  jsonString(root, "pluginCatalogueUrl", c.pluginCatalogueUrl);
  jsonBool(root, "pluginBrowserOpen", c.pluginBrowserOpen);
  jsonInt64(root, "pluginLastUpdateCheck", c.pluginLastUpdateCheck);
  jsonStringList(root, "pluginTuneAllowed", c.pluginTuneAllowed);
  jsonStringList(root, "pluginsStopped", c.pluginsStopped);
  jsonStringList(root, "pluginMuteOverride", c.pluginMuteOverride);
  jsonBool(root, "webEnabled", c.webEnabled);
  jsonString(root, "webBindAddress", c.webBindAddress);
  jsonInt(root, "webPort", c.webPort);
  jsonBool(root, "catEnabled", c.catEnabled);
  jsonBool(root, "catBindAll", c.catBindAll);
  jsonInt(root, "catPort", c.catPort);
  jsonString(root, "webUsername", c.webUsername);
  jsonString(root, "webPasswordRecord", c.webPasswordRecord);
  jsonBool(root, "updateCheckEnabled", c.updateCheckEnabled);
  jsonBool(root, "telemetryEnabled", c.telemetryEnabled);
  jsonString(root, "telemetryInstallId", c.telemetryInstallId);
  jsonUint64(root, "telemetryLaunches", c.telemetryLaunches);
  jsonUint64(root, "telemetryCrashes", c.telemetryCrashes);
  jsonBool(root, "telemetryCleanExit", c.telemetryCleanExit);
  jsonString(root, "telemetryPending", c.telemetryPending);

  // repair runs after every key has been read and before the load is reported as succeeded.
  repair(c);
  noteSettingsLoadSucceeded(path);
  return true;
}

bool saveConfig(const std::string& path, const Config& config, std::string& error) {
  error.clear();
  // The record is written as given, without repair; out-of-range values are fixed when the file is
  // next loaded.
  return writeSettingsFile(path, serialiseSettings(toJson(config)), "config", kConfigFileMode,
                           error);
}

// Floats are compared with ==, so a member holding NaN makes a record differ even from itself.
bool configsEqual(const Config& a, const Config& b) {
  // schemaVersion, updateCheckEnabled, telemetryCleanExit and telemetryPending are left out on
  // purpose: alone they never justify an autosave.
  return a.sourceKind == b.sourceKind && a.soapyAntenna == b.soapyAntenna &&
         a.soapyArgs == b.soapyArgs && a.iqFilePath == b.iqFilePath && a.centerHz == b.centerHz &&
         a.mode == b.mode && a.bandwidthHz == b.bandwidthHz && a.squelchDb == b.squelchDb &&
         a.volume == b.volume && a.dbMin == b.dbMin && a.dbMax == b.dbMax &&
         a.splitRatio == b.splitRatio && a.vfoOffsetHz == b.vfoOffsetHz &&
         a.sampleRateHz == b.sampleRateHz && a.stereoEnabled == b.stereoEnabled &&
         a.deemphasisIndex == b.deemphasisIndex && a.nrEnabled == b.nrEnabled &&
         a.nrStrength == b.nrStrength && a.notchEnabled == b.notchEnabled &&
         a.notchFreqHz == b.notchFreqHz && a.notchQ == b.notchQ && a.autoNotch == b.autoNotch &&
         a.bandPlanOverlay == b.bandPlanOverlay && a.mapWindowWidth == b.mapWindowWidth &&
         a.mapWindowHeight == b.mapWindowHeight && a.mapWindowX == b.mapWindowX &&
         a.mapWindowY == b.mapWindowY && a.pluginCatalogueUrl == b.pluginCatalogueUrl &&
         a.pluginBrowserOpen == b.pluginBrowserOpen &&
         a.pluginLastUpdateCheck == b.pluginLastUpdateCheck &&
         a.pluginTuneAllowed == b.pluginTuneAllowed && a.pluginsStopped == b.pluginsStopped &&
         a.pluginMuteOverride == b.pluginMuteOverride && a.webEnabled == b.webEnabled &&
         a.webBindAddress == b.webBindAddress && a.webPort == b.webPort &&
         a.catEnabled == b.catEnabled && a.catBindAll == b.catBindAll && a.catPort == b.catPort &&
         a.webUsername == b.webUsername && a.webPasswordRecord == b.webPasswordRecord &&
         a.telemetryEnabled == b.telemetryEnabled &&
         a.telemetryInstallId == b.telemetryInstallId &&
         a.telemetryLaunches == b.telemetryLaunches && a.telemetryCrashes == b.telemetryCrashes;
}

std::vector<std::string> sanitizeIdList(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const std::string& id : ids) {
    // The cap counts kept ids, not input ones: with 300 distinct ids the first 256 are kept, and
    // skipped repeats use up no space.
    if (out.size() >= kMaxIds) break;
    // seen.insert(...).second is false for an id already kept, so the first occurrence wins.
    if (id.empty() || !seen.insert(id).second) continue;
    out.push_back(id);
  }
  return out;
}

bool isValidInstallId(const std::string& id) {
  // Upper-case hexadecimal fails, so an id of 32 'A' characters is rejected.
  if (id.size() != 32) return false;
  for (char ch : id) {
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  }
  return true;
}

// The test is strictly greater: a range exactly 10 dB wide is too narrow (-10 > -10 is false), and
// any NaN makes the range invalid.
bool dbRangeValid(float dbMin, float dbMax) { return dbMax - 10.0f > dbMin; }

float limitDbMin(float dbMin, float dbMax) {
  if (dbRangeValid(dbMin, dbMax) || !std::isfinite(dbMin) || !std::isfinite(dbMax)) return dbMin;
  // The largest minimum below dbMax - 10: the range stays as close to 10 dB as float allows.
  return std::nextafter(dbMax - 10.0f, -std::numeric_limits<float>::infinity());
}

float limitDbMax(float dbMin, float dbMax) {
  if (dbRangeValid(dbMin, dbMax) || !std::isfinite(dbMin) || !std::isfinite(dbMax)) return dbMax;
  float m = dbMin + 10.0f;
  // Raises m one float at a time until the strict test passes, for at most 64 steps. For example,
  // dbMin -110 gives m = -100, which fails because -110 > -110 is false; the next float above -100
  // passes.
  for (int i = 0; i < 64 && !dbRangeValid(dbMin, m); ++i) {
    m = std::nextafter(m, std::numeric_limits<float>::infinity());
  }
  return m;
}

}  // namespace selvane::app
