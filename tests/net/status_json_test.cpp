/*
 * Checks the JSON text that browserJson writes for the value statusToJson builds from a
 * RadioStatus. The default body is compared in full, which fixes the key set, their alphabetical
 * order and the number formatting. Further cases check that numbers keep their types, that
 * non-finite doubles become null, and that invalid UTF-8 in text fields is replaced instead of
 * making the output unusable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "net/status_json.h"
#include "net/web_server_impl.h"

using nlohmann::json;
using selvane::net::browserJson;
using selvane::net::RadioStatus;
using selvane::net::statusToJson;

// Double fields print with a fractional part even when whole, such as 0.0 and 1000.0. Integer
// fields such as deemphasisIndex, maxZoom and tileSize print without one.
TEST(StatusJson, DefaultRecordBody) {
  // The body served before any provider is installed, written out in full.
  const std::string expected =
      R"({"agc":false,"agcSupported":false,"antenna":"","antennas":[],"audioBytes":0,)"
      R"("audioMutedBy":"","audioRecording":false,"autoNotch":false,"autoNotchEngaged":false,)"
      R"("autoNotchFreqHz":0.0,"bandwidthHz":0.0,"basemap":{"active":false,"attribution":"",)"
      R"("maxZoom":19,"minZoom":0,"tileSize":256},"bookmarks":[],"catalogue":[],)"
      R"("catalogueBusy":false,"catalogueError":"","catalogueStatus":"","centerHz":0.0,)"
      R"("dbMax":0.0,"dbMin":-110.0,"decoded":[],"deemphasisIndex":0,"devices":[],)"
      R"("faultMessage":"","faulted":false,"gains":[],"images":[],"installError":"",)"
      R"("installReport":"","iqBytes":0,"iqRecording":false,"mode":"","notchEnabled":false,)"
      R"("notchFreqHz":1000.0,"notchQ":30.0,"nrEnabled":false,"nrStrength":0.5,)"
      R"("pilotLocked":false,"plugins":[],"rdsErrors":0,"rdsGroups":0,"rdsPi":0,)"
      R"("rdsPiValid":false,"rdsPs":"","rdsPsValid":false,"rdsPty":0,"rdsRadioText":"",)"
      R"("rdsSynced":false,"rdsTa":false,"rdsTp":false,"recordDir":"","recordError":"",)"
      R"("running":false,"sampleRateHz":0.0,"scanStartHz":0.0,"scanStepHz":0.0,)"
      R"("scanStopHz":0.0,"scannerActive":false,"scannerState":"","signalDb":-200.0,)"
      R"("soapyArgs":"","sourceBusy":false,"sourceError":"","sourceKind":"siggen",)"
      R"("sourceName":"","squelchDb":0.0,"stereoActive":false,"stereoEnabled":true,)"
      R"("tracks":[],"vfoOffsetHz":0.0,"volume":0.0})";
  EXPECT_EQ(browserJson(statusToJson(RadioStatus{})), expected);
}

TEST(StatusJson, ValuesKeepTheirTypes) {
  RadioStatus s;
  s.deemphasisIndex = 2;
  s.rdsPi = 0xC201;
  // 0.1f is stored as a float, so the output shows that float's exact value, 0.10000000149011612,
  // rather than 0.1.
  s.volume = 0.1f;
  // The value 2^40 needs more than 32 bits; the expected 1099511627776 shows it is written without
  // truncation.
  s.iqBytes = 1ull << 40;
  selvane::net::StatusTrack t;
  t.id = "4CA2B6";
  t.latDeg = 52.5;
  t.lonDeg = 4.75;
  t.altM = std::nan("");
  // NaN and infinity have no JSON form, so the expected track text holds null for altM, courseDeg
  // and speedMps.
  t.courseDeg = std::numeric_limits<double>::infinity();
  t.speedMps = std::nan("");
  t.kind = 1;
  s.tracks.push_back(t);
  selvane::net::StatusPlugin p;
  p.name = "ACARS";
  // The plugin is pushed once before the preset is added and once after, so the output holds both
  // an empty presets array and one with a single entry.
  s.plugins.push_back(p);
  p.presets.push_back({"VHF", 131.55e6, 10000.0, 2e6});
  s.plugins.push_back(p);

  const std::string text = browserJson(statusToJson(s));
  EXPECT_NE(text.find(R"("deemphasisIndex":2,)"), std::string::npos);
  EXPECT_NE(text.find(R"("rdsPi":49665,)"), std::string::npos);
  EXPECT_NE(text.find(R"("volume":0.10000000149011612})"), std::string::npos);
  EXPECT_NE(text.find(R"("iqBytes":1099511627776,)"), std::string::npos);
  EXPECT_NE(text.find(R"("tracks":[{"acCountry":"","acOperator":"","acType":"","ageMs":0,)"
                      R"("altM":null,"courseDeg":null,"flags":0,"id":"4CA2B6","infoState":0,)"
                      R"("kind":1,"label":"","latDeg":52.5,"lonDeg":4.75,"plugin":"","reg":"",)"
                      R"("speedMps":null}])"),
            std::string::npos);
  EXPECT_NE(text.find(R"("presets":[])"), std::string::npos);
  EXPECT_NE(text.find(R"("presets":[{"bandwidthHz":10000.0,"frequencyHz":131550000.0,)"
                      R"("label":"VHF","sampleRateHz":2000000.0}])"),
            std::string::npos);
}

TEST(StatusJson, InvalidUtf8FromOutsideIsReplacedNotFatal) {
  RadioStatus s;
  s.rdsRadioText = "Caf\xE9 \xFF\xFE end";   // Latin-1 bytes from a broadcast
  s.rdsPs = "R\xC3\xA4" "dio";                // valid UTF-8 stays as it is
  s.devices.push_back({"dev\xC3", "driver=x"});  // truncated sequence
  const std::string text = browserJson(statusToJson(s));
  // Each invalid byte is replaced by the same three-byte sequence, one per byte, while the
  // surrounding ASCII is kept.
  EXPECT_NE(text.find("\"rdsRadioText\":\"Caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD end\""),
            std::string::npos);
  EXPECT_NE(text.find("\"rdsPs\":\"R\xC3\xA4" "dio\""), std::string::npos);
  // The truncated sequence at the end of the device label is replaced in the same way.
  EXPECT_NE(text.find("\"label\":\"dev\xEF\xBF\xBD\""), std::string::npos);
  // Parsing with exceptions turned off marks the result as discarded if the text is not valid
  // JSON.
  EXPECT_FALSE(json::parse(text, nullptr, false).is_discarded());
}
