/*
 * Builds the JSON status object from a RadioStatus. Each list field is first turned into a JSON
 * array by its own loop, and scalar fields are then stored under keys equal to their struct member
 * names. Float fields are widened to double, and the track measurements that may be NaN become
 * null. Tracks and plugins, with their nested presets, are shaped by helper functions.
 * jsonNumberOrNull and presetsToJson sit outside the unnamed namespace, so other files can link to
 * them.
 */
#include "net/status_json.h"

#include <cmath>

namespace selvane::net {

using nlohmann::json;

// JSON numbers cannot be NaN or infinite, so such a value becomes null. A track's unreported
// altitude reads "altM": null.
json jsonNumberOrNull(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

json presetsToJson(const StatusPlugin& plugin) {
  // Starting from json::array() makes an empty preset list come out as [] rather than null.
  json out = json::array();
  for (const StatusPreset& p : plugin.presets) {
    out.push_back({{"label", p.label},
                   {"frequencyHz", p.frequencyHz},
                   {"bandwidthHz", p.bandwidthHz},
                   {"sampleRateHz", p.sampleRateHz}});
  }
  return out;
}

namespace {

// 32-bit floats are written as the double nearest them.
double widen(float value) { return static_cast<double>(value); }

json trackToJson(const StatusTrack& t) {
  // Only altM, courseDeg and speedMps go through jsonNumberOrNull; latDeg and lonDeg are written
  // as they stand.
  return {{"id", t.id},
          {"label", t.label},
          {"plugin", t.plugin},
          {"latDeg", t.latDeg},
          {"lonDeg", t.lonDeg},
          {"altM", jsonNumberOrNull(t.altM)},
          {"courseDeg", jsonNumberOrNull(t.courseDeg)},
          {"speedMps", jsonNumberOrNull(t.speedMps)},
          {"ageMs", t.ageMs},
          {"kind", t.kind},
          {"flags", t.flags},
          {"infoState", t.infoState},
          {"reg", t.reg},
          {"acType", t.acType},
          {"acOperator", t.acOperator},
          {"acCountry", t.acCountry}};
}

json pluginToJson(const StatusPlugin& p) {
  // The nested presets array comes from presetsToJson, so a plugin with no presets still carries
  // "presets": [].
  return {{"name", p.name},
          {"version", p.version},
          {"licence", p.licence},
          {"fileName", p.fileName},
          {"loaded", p.loaded},
          {"error", p.error},
          {"idleReason", p.idleReason},
          {"stopped", p.stopped},
          {"canRequestTune", p.canRequestTune},
          {"tuneAllowed", p.tuneAllowed},
          {"presets", presetsToJson(p)}};
}

}  // namespace

json statusToJson(const RadioStatus& s) {
  // Every list starts as json::array(), so an empty vector is sent as [] and never as null.
  json antennas = json::array();
  for (const std::string& a : s.antennas) antennas.push_back(a);
  json devices = json::array();
  // Each device carries its label and args.
  for (const StatusDevice& d : s.devices) devices.push_back({{"label", d.label}, {"args", d.args}});
  json gains = json::array();
  for (const StatusGain& g : s.gains) gains.push_back({{"name", g.name}, {"db", g.db}});
  json bookmarks = json::array();
  for (const app::Bookmark& b : s.bookmarks) {
    // Bookmarks carry name, freqHz, mode and bandwidthHz, under the same names as the Bookmark
    // members.
    bookmarks.push_back({{"name", b.name},
                         {"freqHz", b.freqHz},
                         {"mode", b.mode},
                         {"bandwidthHz", b.bandwidthHz}});
  }
  json decoded = json::array();
  for (const StatusDecodedLine& l : s.decoded) decoded.push_back({{"plugin", l.plugin}, {"text", l.text}});
  json tracks = json::array();
  for (const StatusTrack& t : s.tracks) tracks.push_back(trackToJson(t));
  json plugins = json::array();
  for (const StatusPlugin& p : s.plugins) plugins.push_back(pluginToJson(p));
  json catalogue = json::array();
  for (const StatusCatalogueEntry& c : s.catalogue) {
    catalogue.push_back({{"id", c.id},
                         {"name", c.name},
                         {"version", c.version},
                         {"licence", c.licence},
                         {"summary", c.summary},
                         {"legalNotice", c.legalNotice},
                         {"installed", c.installed},
                         {"blockedReason", c.blockedReason}});
  }
  json images = json::array();
  for (const StatusImage& i : s.images) {
    images.push_back({{"plugin", i.plugin},
                      {"width", i.width},
                      {"height", i.height},
                      {"complete", i.complete},
                      {"revision", i.revision}});
  }
  // The struct defaults (maxZoom 19, tileSize 256) are sent even while the basemap is inactive.
  const json basemap = {{"active", s.basemap.active},
                        {"attribution", s.basemap.attribution},
                        {"minZoom", s.basemap.minZoom},
                        {"maxZoom", s.basemap.maxZoom},
                        {"tileSize", s.basemap.tileSize}};

  // nlohmann's default object type keeps its keys sorted, so the assignment order here does not
  // set the order in the output.
  json o = json::object();
  o["running"] = s.running;
  o["faulted"] = s.faulted;
  o["faultMessage"] = s.faultMessage;
  o["centerHz"] = s.centerHz;
  o["sampleRateHz"] = s.sampleRateHz;
  o["vfoOffsetHz"] = s.vfoOffsetHz;
  o["bandwidthHz"] = s.bandwidthHz;
  o["mode"] = s.mode;
  o["sourceName"] = s.sourceName;
  // Widening is exact but keeps float precision. A float of 0.1 is written as 0.10000000149011612,
  // not 0.1.
  o["signalDb"] = widen(s.signalDb);
  o["stereoActive"] = s.stereoActive;
  o["squelchDb"] = widen(s.squelchDb);
  o["volume"] = widen(s.volume);
  o["dbMin"] = widen(s.dbMin);
  o["dbMax"] = widen(s.dbMax);
  o["deemphasisIndex"] = s.deemphasisIndex;
  o["nrEnabled"] = s.nrEnabled;
  o["nrStrength"] = widen(s.nrStrength);
  o["notchEnabled"] = s.notchEnabled;
  o["notchFreqHz"] = s.notchFreqHz;
  o["notchQ"] = s.notchQ;
  o["autoNotch"] = s.autoNotch;
  o["autoNotchEngaged"] = s.autoNotchEngaged;
  o["autoNotchFreqHz"] = s.autoNotchFreqHz;
  o["stereoEnabled"] = s.stereoEnabled;
  o["pilotLocked"] = s.pilotLocked;
  o["rdsSynced"] = s.rdsSynced;
  o["rdsPiValid"] = s.rdsPiValid;
  // The PI code is written as a plain number, even while rdsPiValid is false.
  o["rdsPi"] = s.rdsPi;
  o["rdsPsValid"] = s.rdsPsValid;
  o["rdsPs"] = s.rdsPs;
  o["rdsRadioText"] = s.rdsRadioText;
  o["rdsPty"] = s.rdsPty;
  o["rdsTp"] = s.rdsTp;
  o["rdsTa"] = s.rdsTa;
  o["rdsGroups"] = s.rdsGroups;
  o["rdsErrors"] = s.rdsErrors;
  o["sourceKind"] = s.sourceKind;
  o["soapyArgs"] = s.soapyArgs;
  o["antenna"] = s.antenna;
  // The prepared arrays are moved in, since each is used once.
  o["antennas"] = std::move(antennas);
  o["agcSupported"] = s.agcSupported;
  o["agc"] = s.agc;
  o["sourceBusy"] = s.sourceBusy;
  o["sourceError"] = s.sourceError;
  o["devices"] = std::move(devices);
  o["gains"] = std::move(gains);
  o["bookmarks"] = std::move(bookmarks);
  o["decoded"] = std::move(decoded);
  o["tracks"] = std::move(tracks);
  // basemap is const, so it is copied rather than moved.
  o["basemap"] = basemap;
  o["plugins"] = std::move(plugins);
  o["catalogue"] = std::move(catalogue);
  o["catalogueStatus"] = s.catalogueStatus;
  o["catalogueError"] = s.catalogueError;
  o["catalogueBusy"] = s.catalogueBusy;
  o["installReport"] = s.installReport;
  o["installError"] = s.installError;
  o["images"] = std::move(images);
  o["iqRecording"] = s.iqRecording;
  o["audioMutedBy"] = s.audioMutedBy;
  o["audioRecording"] = s.audioRecording;
  // The byte counters are written as unsigned integers, so large counts keep every digit.
  o["iqBytes"] = s.iqBytes;
  o["audioBytes"] = s.audioBytes;
  o["recordDir"] = s.recordDir;
  o["recordError"] = s.recordError;
  o["scannerActive"] = s.scannerActive;
  o["scannerState"] = s.scannerState;
  o["scanStartHz"] = s.scanStartHz;
  o["scanStopHz"] = s.scanStopHz;
  o["scanStepHz"] = s.scanStepHz;
  return o;
}

}  // namespace selvane::net
