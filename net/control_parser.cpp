/*
 * Turns a JSON control body into a ControlRequest, checking each field's type, range and pairing
 * before anything is accepted. Unknown keys are refused first. Then come booleans, the de-emphasis
 * index, the mode name, numeric ranges, texts, list indices and the rules tying fields together,
 * in that order, so the first failing check supplies the error text. On any failure the output
 * request stays empty.
 */
#include "net/control_parser.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "dsp/mode.h"

namespace selvane::net {

using nlohmann::json;

namespace {

// Every key a control body may hold, in the order of the request record.
constexpr std::array<std::string_view, 42> kControlKeys = {
    "running",        "centerHz",        "vfoOffsetHz",       "mode",
    "bandwidthHz",    "squelchDb",       "volume",            "dbMin",
    "dbMax",          "deemphasisIndex", "nrEnabled",         "nrStrength",
    "notchEnabled",   "notchFreqHz",     "notchQ",            "autoNotch",
    "stereoEnabled",  "sourceKind",      "soapyArgs",         "antenna",
    "sampleRateHz",   "gainName",        "gainDb",            "agc",
    "scanDevices",    "recordIq",        "recordAudio",       "bookmarkAdd",
    "bookmarkTune",   "bookmarkRemove",  "scannerActive",     "scanStartHz",
    "scanStopHz",     "scanStepHz",      "pluginFetch",       "pluginInstall",
    "acknowledgeNotice", "pluginRemove", "pluginTuneName",    "pluginTuneAllowed",
    "pluginPresetName",  "pluginPresetIndex"};

// Limit per text field, counted in bytes of the string rather than characters.
constexpr std::size_t kMaxTextBytes = 256;

// Linear search with exact spelling, so a key differing only in case counts as unknown.
bool isKnownKey(const std::string& key) {
  for (std::string_view k : kControlKeys)
    if (k == key) return true;
  return false;
}

// Lets each check set the message and return false in one statement.
bool fail(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

// A missing key is not an error and leaves the field unset; only a present key of the wrong type
// fails.
bool readBool(const json& o, const char* key, std::optional<bool>& field, std::string& error) {
  auto it = o.find(key);
  if (it == o.end()) return true;
  if (!it->is_boolean()) return fail(error, std::string(key) + " must be true or false");
  field = it->get<bool>();
  return true;
}

bool readText(const json& o, const char* key, std::optional<std::string>& field,
              std::string& error) {
  auto it = o.find(key);
  if (it == o.end()) return true;
  if (!it->is_string()) return fail(error, std::string(key) + " must be a string");
  const std::string& text = it->get_ref<const std::string&>();
  // Length is the byte count, so multibyte UTF-8 text reaches the limit with fewer characters.
  if (text.size() > kMaxTextBytes) return fail(error, std::string(key) + " is too long");
  field = text;
  return true;
}

// A JSON integer (written without fraction or exponent) that is not negative and fits 32 bits.
// Values beyond 2147483647 cannot name a bookmark or preset and are refused as out of range.
bool readIndex(const json& o, const char* key, std::optional<std::int32_t>& field,
               std::string& error) {
  auto it = o.find(key);
  if (it == o.end()) return true;
  // The parser stores non-negative integer literals as unsigned, so this is the usual path;
  // 3000000000 is refused here as out of range.
  if (it->is_number_unsigned()) {
    std::uint64_t v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      return fail(error, std::string(key) + " is outside the accepted range");
    field = static_cast<std::int32_t>(v);
    return true;
  }
  // Negative integers reach this branch; a fraction such as 1.5 is neither kind and falls through
  // to the final error.
  if (it->is_number_integer()) {
    if (it->get<std::int64_t>() < 0) return fail(error, std::string(key) + " must not be negative");
    field = static_cast<std::int32_t>(it->get<std::int64_t>());
    return true;
  }
  return fail(error, std::string(key) + " must be an integer");
}

}  // namespace

// Integers and fractions both count as numbers; the range is inclusive, so volume 0 and 1 pass and
// 1.0001 fails.
bool readControlNumber(const json& object, const char* key, double low, double high,
                       std::optional<double>& field, std::string& error) {
  auto it = object.find(key);
  if (it == object.end()) return true;
  if (!it->is_number()) return fail(error, std::string(key) + " must be a number");
  double v = it->get<double>();
  // Non-finite values are refused before the range test.
  if (!std::isfinite(v)) return fail(error, std::string(key) + " must be a finite number");
  if (v < low || v > high) return fail(error, std::string(key) + " is outside the accepted range");
  field = v;
  return true;
}

bool parseControlBody(const std::string& body, ControlRequest& request, std::string& error) {
  // Cleared first so a failed parse leaves the caller an empty request; fields are built in r and
  // moved in only at the end.
  request = ControlRequest{};
  error.clear();
  ControlRequest r;

  // The non-throwing parse returns a discarded value instead of raising an exception on malformed
  // text.
  json o = json::parse(body, nullptr, false);
  if (o.is_discarded()) return fail(error, "body is not valid JSON");
  if (!o.is_object()) return fail(error, "body must be a JSON object");

  // The parsed object holds its members sorted by key, so the first unknown key in byte order
  // is the one reported.
  for (auto it = o.begin(); it != o.end(); ++it)
    if (!isKnownKey(it.key())) return fail(error, "unknown field \"" + it.key() + "\"");

  // The chain stops at the first reader that fails, leaving error as that reader set it.
  if (!readBool(o, "running", r.running, error) || !readBool(o, "nrEnabled", r.nrEnabled, error) ||
      !readBool(o, "notchEnabled", r.notchEnabled, error) ||
      !readBool(o, "autoNotch", r.autoNotch, error) ||
      !readBool(o, "stereoEnabled", r.stereoEnabled, error) || !readBool(o, "agc", r.agc, error) ||
      !readBool(o, "scanDevices", r.scanDevices, error) ||
      !readBool(o, "recordIq", r.recordIq, error) ||
      !readBool(o, "recordAudio", r.recordAudio, error) ||
      !readBool(o, "scannerActive", r.scannerActive, error) ||
      !readBool(o, "pluginFetch", r.pluginFetch, error) ||
      !readBool(o, "acknowledgeNotice", r.acknowledgeNotice, error) ||
      !readBool(o, "pluginTuneAllowed", r.pluginTuneAllowed, error))
    return false;

  if (auto it = o.find("deemphasisIndex"); it != o.end()) {
    if (!it->is_number_integer())
      return fail(error, "deemphasisIndex must be an integer");
    // An unsigned value is compared as 64-bit unsigned so a huge literal cannot wrap into range: 2
    // passes, while 3 and -1 are refused.
    const bool inRange = it->is_number_unsigned() ? it->get<std::uint64_t>() <= 2
                                                  : (it->get<std::int64_t>() >= 0 &&
                                                     it->get<std::int64_t>() <= 2);
    if (!inRange) return fail(error, "deemphasisIndex must be 0 (50 us), 1 (75 us) or 2 (off)");
    r.deemphasisIndex = static_cast<std::int32_t>(it->get<std::int64_t>());
  }

  if (auto it = o.find("mode"); it != o.end()) {
    if (!it->is_string()) return fail(error, "mode must be a string");
    const std::string& name = it->get_ref<const std::string&>();
    int index = 0;
    // modeFromName yields the mode's index, which is what the request stores.
    if (!dsp::modeFromName(name, index)) return fail(error, "unknown mode \"" + name + "\"");
    r.mode = index;
  }

  // Each range is inclusive at both ends: centerHz may be exactly 0 or 6e9.
  if (!readControlNumber(o, "centerHz", 0.0, 6e9, r.centerHz, error) ||
      !readControlNumber(o, "vfoOffsetHz", -1e8, 1e8, r.vfoOffsetHz, error) ||
      !readControlNumber(o, "bandwidthHz", 100.0, 1e7, r.bandwidthHz, error) ||
      !readControlNumber(o, "squelchDb", -200.0, 20.0, r.squelchDb, error) ||
      !readControlNumber(o, "volume", 0.0, 1.0, r.volume, error) ||
      !readControlNumber(o, "dbMin", -200.0, 40.0, r.dbMin, error) ||
      !readControlNumber(o, "dbMax", -200.0, 40.0, r.dbMax, error) ||
      !readControlNumber(o, "nrStrength", 0.0, 1.0, r.nrStrength, error) ||
      !readControlNumber(o, "notchFreqHz", 10.0, 20000.0, r.notchFreqHz, error) ||
      !readControlNumber(o, "notchQ", 0.1, 1000.0, r.notchQ, error))
    return false;

  // Checked only when both are given, and the gap must exceed 10 dB: dbMin -100 with dbMax -90 is
  // refused, with -89 accepted.
  if (r.dbMin && r.dbMax && !(*r.dbMax - 10.0 > *r.dbMin))
    return fail(error, "dbMin must be at least 10 dB below dbMax");

  if (!readText(o, "sourceKind", r.sourceKind, error) ||
      !readText(o, "soapyArgs", r.soapyArgs, error) ||
      !readText(o, "antenna", r.antenna, error) || !readText(o, "gainName", r.gainName, error) ||
      !readText(o, "bookmarkAdd", r.bookmarkAdd, error) ||
      !readText(o, "pluginInstall", r.pluginInstall, error) ||
      !readText(o, "pluginRemove", r.pluginRemove, error) ||
      !readText(o, "pluginTuneName", r.pluginTuneName, error) ||
      !readText(o, "pluginPresetName", r.pluginPresetName, error))
    return false;

  // Exact, case-sensitive comparison against the two accepted kinds.
  if (r.sourceKind && *r.sourceKind != "siggen" && *r.sourceKind != "soapy")
    return fail(error, "sourceKind must be \"siggen\" or \"soapy\"");

  if (!readControlNumber(o, "sampleRateHz", 8000.0, 6.144e7, r.sampleRateHz, error) ||
      !readControlNumber(o, "gainDb", -30.0, 100.0, r.gainDb, error) ||
      !readControlNumber(o, "scanStartHz", 0.0, 6e9, r.scanStartHz, error) ||
      !readControlNumber(o, "scanStopHz", 0.0, 6e9, r.scanStopHz, error) ||
      !readControlNumber(o, "scanStepHz", 100.0, 1e7, r.scanStepHz, error))
    return false;

  // Indices are checked after all texts and numbers, so a bad index is reported only when
  // everything before it passed.
  if (!readIndex(o, "bookmarkTune", r.bookmarkTune, error) ||
      !readIndex(o, "bookmarkRemove", r.bookmarkRemove, error) ||
      !readIndex(o, "pluginPresetIndex", r.pluginPresetIndex, error))
    return false;

  // A name without its flag, or a flag without a name, is refused; both absent is accepted.
  if (r.pluginTuneName.has_value() != r.pluginTuneAllowed.has_value())
    return fail(error, "pluginTuneName and pluginTuneAllowed must be given together");
  if (r.pluginPresetName.has_value() != r.pluginPresetIndex.has_value())
    return fail(error, "pluginPresetName and pluginPresetIndex must be given together");
  // Names that must identify a preset, catalogue entry, file, plugin or bookmark may not be empty
  // strings.
  if (r.pluginPresetName && r.pluginPresetName->empty())
    return fail(error, "pluginPresetName must not be empty");
  if (r.pluginInstall && r.pluginInstall->empty())
    return fail(error, "pluginInstall must name a catalogue entry");
  if (r.pluginRemove && r.pluginRemove->empty())
    return fail(error, "pluginRemove must name an installed file");
  if (r.pluginTuneName && r.pluginTuneName->empty())
    return fail(error, "pluginTuneName must not be empty");
  if (r.bookmarkAdd && r.bookmarkAdd->empty()) return fail(error, "bookmarkAdd must not be empty");
  // Strictly below: equal start and stop values are refused.
  if (r.scanStartHz && r.scanStopHz && !(*r.scanStopHz > *r.scanStartHz))
    return fail(error, "scanStartHz must be below scanStopHz");
  // A gain value needs the gain it applies to, and the reverse.
  if (r.gainName.has_value() != r.gainDb.has_value())
    return fail(error, "gainName and gainDb must be given together");

  // Refused when r requests nothing, as isEmpty judges it, even though every field passed.
  if (r.isEmpty()) return fail(error, "no changes requested");
  request = std::move(r);
  return true;
}

}  // namespace selvane::net
