/*
 * Feeds JSON request bodies to parseControlBody and checks both its refusals and the
 * ControlRequest it fills. A table of refused bodies pins the exact error text. Where a body
 * breaks two rules, the table also pins which error is reported, so the order of checks inside the
 * parser is part of what is tested. Accepted bodies sit on the edges of the ranges that the
 * refusals cross. Separate cases cover the byte-based text limit, the numbering of mode names and
 * duplicate keys.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/control_parser.h"

using selvane::net::ControlRequest;
using selvane::net::parseControlBody;

namespace {

// Pairs one refused body with the exact error string parseControlBody must write for it. The rows
// show the order of checks. The body {"zeta": 1, "alpha": 2} reports alpha although zeta comes
// first in the text. An unknown key is reported before a bad centerHz, and a type error on running
// before a range error on centerHz. A reversed scan range is reported before an unpaired gainDb.
struct RefusedBody {
  const char* body;
  const char* error;
};

// Each row names one rule; where two rules are broken the earlier one must be reported.
const RefusedBody kRefused[] = {
    {"", "body is not valid JSON"},
    {"{", "body is not valid JSON"},
    {"{\"centerHz\": 1e999}", "body is not valid JSON"},
    {"[1]", "body must be a JSON object"},
    {"\"centerHz\"", "body must be a JSON object"},
    {"{}", "no changes requested"},
    {"{\"acknowledgeNotice\": true}", "no changes requested"},
    {"{\"zeta\": 1, \"alpha\": 2}", "unknown field \"alpha\""},
    {"{\"centerHz\": -1, \"Mode\": \"AM\"}", "unknown field \"Mode\""},
    {"{\"running\": \"yes\"}", "running must be true or false"},
    {"{\"running\": 1}", "running must be true or false"},
    {"{\"running\": 1, \"centerHz\": -5}", "running must be true or false"},
    {"{\"pluginTuneAllowed\": null}", "pluginTuneAllowed must be true or false"},
    {"{\"deemphasisIndex\": 1.0}", "deemphasisIndex must be an integer"},
    {"{\"deemphasisIndex\": \"1\"}", "deemphasisIndex must be an integer"},
    {"{\"deemphasisIndex\": 3}", "deemphasisIndex must be 0 (50 us), 1 (75 us) or 2 (off)"},
    {"{\"deemphasisIndex\": -1}", "deemphasisIndex must be 0 (50 us), 1 (75 us) or 2 (off)"},
    {"{\"deemphasisIndex\": 4294967296}",
     "deemphasisIndex must be 0 (50 us), 1 (75 us) or 2 (off)"},
    {"{\"deemphasisIndex\": 7, \"mode\": 3}",
     "deemphasisIndex must be 0 (50 us), 1 (75 us) or 2 (off)"},
    {"{\"mode\": 3}", "mode must be a string"},
    {"{\"mode\": \"usb\"}", "unknown mode \"usb\""},
    {"{\"mode\": \"FM\", \"centerHz\": \"x\"}", "unknown mode \"FM\""},
    {"{\"centerHz\": 6000000001}", "centerHz is outside the accepted range"},
    {"{\"centerHz\": \"145500000\"}", "centerHz must be a number"},
    {"{\"volume\": null}", "volume must be a number"},
    {"{\"notchQ\": 0.09}", "notchQ is outside the accepted range"},
    {"{\"vfoOffsetHz\": -100000001}", "vfoOffsetHz is outside the accepted range"},
    {"{\"dbMin\": -100, \"dbMax\": -90}", "dbMin must be at least 10 dB below dbMax"},
    {"{\"dbMin\": 30, \"dbMax\": 50}", "dbMax is outside the accepted range"},
    {"{\"sourceKind\": 1}", "sourceKind must be a string"},
    {"{\"sourceKind\": \"file\"}", "sourceKind must be \"siggen\" or \"soapy\""},
    {"{\"sampleRateHz\": 7999}", "sampleRateHz is outside the accepted range"},
    {"{\"bookmarkTune\": -1}", "bookmarkTune must not be negative"},
    {"{\"bookmarkTune\": 2.5}", "bookmarkTune must be an integer"},
    {"{\"bookmarkRemove\": 2147483648}", "bookmarkRemove is outside the accepted range"},
    {"{\"gainDb\": 10}", "gainName and gainDb must be given together"},
    {"{\"gainName\": \"LNA\"}", "gainName and gainDb must be given together"},
    {"{\"pluginTuneName\": \"\"}", "pluginTuneName and pluginTuneAllowed must be given together"},
    {"{\"pluginTuneName\": \"\", \"pluginTuneAllowed\": true}", "pluginTuneName must not be empty"},
    {"{\"pluginPresetIndex\": 0}", "pluginPresetName and pluginPresetIndex must be given together"},
    {"{\"pluginPresetName\": \"\", \"pluginPresetIndex\": 0}", "pluginPresetName must not be empty"},
    {"{\"pluginInstall\": \"\"}", "pluginInstall must name a catalogue entry"},
    {"{\"pluginRemove\": \"\"}", "pluginRemove must name an installed file"},
    {"{\"bookmarkAdd\": \"\"}", "bookmarkAdd must not be empty"},
    {"{\"scanStartHz\": 100e6, \"scanStopHz\": 100e6}", "scanStartHz must be below scanStopHz"},
    {"{\"scanStartHz\": 100e6, \"scanStopHz\": 90e6, \"gainDb\": 1}",
     "scanStartHz must be below scanStopHz"},
};

}  // namespace

// Each row starts from a request that already has a field set, so a pass proves that a refusal
// leaves the request fully empty. The separate acknowledgeNotice check is needed because isEmpty
// ignores that field.
TEST(ControlParser, RefusedBodiesReportTheFirstBrokenRule) {
  for (const RefusedBody& row : kRefused) {
    ControlRequest request;
    request.centerHz = 1.0;  // must be emptied by the parser
    // The error string is filled beforehand, so the equality below only holds if the parser
    // replaced it.
    std::string error = "stale";
    EXPECT_FALSE(parseControlBody(row.body, request, error)) << row.body;
    EXPECT_EQ(error, row.error) << row.body;
    EXPECT_TRUE(request.isEmpty()) << row.body;
    EXPECT_FALSE(request.acknowledgeNotice.has_value()) << row.body;
  }
}

// Both bookmarkAdd and antenna accept exactly 256 bytes. The antenna cases build that length from
// multi-byte sequences, so counting characters instead of bytes would give a different result.
TEST(ControlParser, TextLengthIsCountedInBytes) {
  ControlRequest request;
  std::string error;
  const std::string name256(256, 'a');
  ASSERT_TRUE(parseControlBody("{\"bookmarkAdd\": \"" + name256 + "\"}", request, error)) << error;
  EXPECT_EQ(*request.bookmarkAdd, name256);
  // 128 two-byte characters are 256 bytes; one more byte is too long.
  std::string wide;
  for (int i = 0; i < 128; ++i) wide += "\xC3\xA9";
  EXPECT_TRUE(parseControlBody("{\"antenna\": \"" + wide + "\"}", request, error)) << error;
  // The same request and error are reused from the call above, so this refusal must write its own
  // message over the earlier success.
  EXPECT_FALSE(parseControlBody("{\"antenna\": \"" + wide + "x\"}", request, error));
  EXPECT_EQ(error, "antenna is too long");
}

TEST(ControlParser, AcceptedBodyFillsEveryGivenField) {
  ControlRequest r;
  std::string error;
  const std::string body = R"({
    "running": true, "centerHz": 6e9, "vfoOffsetHz": -1e8, "mode": "USB", "bandwidthHz": 2400,
    "squelchDb": -200, "volume": 1, "dbMin": -100, "dbMax": -89.9, "deemphasisIndex": 2,
    "nrEnabled": false, "nrStrength": 0, "notchEnabled": true, "notchFreqHz": 20000,
    "notchQ": 0.1, "autoNotch": true, "stereoEnabled": false, "sourceKind": "soapy",
    "soapyArgs": "driver=test", "antenna": "RX2", "sampleRateHz": 6.144e7,
    "gainName": "LNA", "gainDb": -30, "agc": true, "scanDevices": true, "recordIq": false,
    "recordAudio": true, "bookmarkAdd": "Tower", "bookmarkTune": 0, "bookmarkRemove": 2147483647,
    "scannerActive": true, "scanStartHz": 0, "scanStopHz": 6e9, "scanStepHz": 1e7,
    "pluginFetch": true, "pluginInstall": "acars", "acknowledgeNotice": true,
    "pluginRemove": "acars.so", "pluginTuneName": "acars.so", "pluginTuneAllowed": false,
    "pluginPresetName": "ACARS", "pluginPresetIndex": 3})";
  // Only a sample of the fields is read back below; the final isEmpty covers the request only as a
  // whole.
  ASSERT_TRUE(parseControlBody(body, r, error)) << error;
  EXPECT_TRUE(error.empty());
  EXPECT_EQ(*r.running, true);
  EXPECT_EQ(*r.centerHz, 6e9);
  EXPECT_EQ(*r.vfoOffsetHz, -1e8);
  EXPECT_EQ(*r.mode, 4);  // USB in the engine's numbering
  EXPECT_EQ(*r.dbMax, -89.9);
  EXPECT_EQ(*r.deemphasisIndex, 2);
  EXPECT_EQ(*r.notchQ, 0.1);
  EXPECT_EQ(*r.sourceKind, "soapy");
  EXPECT_EQ(*r.gainName, "LNA");
  EXPECT_EQ(*r.gainDb, -30.0);
  EXPECT_EQ(*r.bookmarkRemove, 2147483647);
  EXPECT_EQ(*r.scanStopHz, 6e9);
  EXPECT_EQ(*r.acknowledgeNotice, true);
  EXPECT_EQ(*r.pluginTuneAllowed, false);
  EXPECT_EQ(*r.pluginPresetIndex, 3);
  EXPECT_FALSE(r.isEmpty());
}

// The expected integer is each name's position in this list, so NFM maps to 0 and RAW to 7; the
// rigctl tests rely on the same numbering.
TEST(ControlParser, ModesMapToTheEngineNumbering) {
  const char* names[] = {"NFM", "WFM", "AM", "DSB", "USB", "LSB", "CW", "RAW"};
  for (int i = 0; i < 8; ++i) {
    ControlRequest r;
    std::string error;
    ASSERT_TRUE(parseControlBody(std::string("{\"mode\":\"") + names[i] + "\"}", r, error));
    EXPECT_EQ(*r.mode, i) << names[i];
  }
}

// A repeated key is not refused; the later value wins, so centerHz ends as 2e6 rather than 1e6.
TEST(ControlParser, ADuplicateKeyKeepsItsLastValue) {
  ControlRequest r;
  std::string error;
  ASSERT_TRUE(parseControlBody(R"({"centerHz": 1e6, "centerHz": 2e6})", r, error)) << error;
  EXPECT_EQ(*r.centerHz, 2e6);
}
