/*
 * Drives handleRigctlCommand one text line at a time against a fixed RadioStatus, in the command
 * language of Hamlib's rigctl. Each reply is checked for its text, for whether it closes the
 * connection and for the ControlRequest fields it asks for. The command table is the main test: a
 * row may tweak the base status first, and a row with no request requires hasRequest to be false
 * and the request to stay empty. Further cases pin the dump_state block and the helpers the
 * handler uses: trimming, tokenising, number parsing, integer rounding of frequencies and
 * mode-name translation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "net/rigctl_handler.h"

using namespace selvane::net;

namespace {

// The receiver every row starts from: 100 MHz centre, 2 MS/s, NFM with 12.5 kHz.
RadioStatus baseStatus() {
  RadioStatus s;
  s.running = true;
  s.centerHz = 100e6;
  s.sampleRateHz = 2e6;
  s.vfoOffsetHz = 0.0;
  s.bandwidthHz = 12500.0;
  s.mode = "NFM";
  return s;
}

// Holds the expected tuning and mode fields of the reply's request. An unset member must also be
// unset in the reply, not merely zero.
struct Want {
  std::optional<double> centerHz;
  std::optional<double> vfoOffsetHz;
  std::optional<std::int32_t> mode;
  std::optional<double> bandwidthHz;
};

// One table row: the command line, the exact reply text, the expected request, whether the reply
// ends the connection, and an optional function applied to the base status before the call.
struct Row {
  std::string line;
  std::string text;
  std::optional<Want> request = std::nullopt;  // absent: nothing requested
  bool close = false;
  void (*tweak)(RadioStatus&) = nullptr;
};

// Renders a line for the failure trace by writing each byte outside printable ASCII as \x and its
// hex value. For example, a carriage return becomes \xd, so rows with control or high bytes stay
// readable.
std::string printable(const std::string& s) {
  std::ostringstream o;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f)
      o << c;
    else
      o << "\\x" << std::hex << int(c) << std::dec;
  }
  return o.str();
}

// In the rows below, kBad answers bad or missing arguments and kUnknown answers unrecognised
// commands. kNotOffered answers requests a single-VFO, receive-only radio cannot serve, such as
// VFOB or transmit.
const std::string kOk = "RPRT 0\n";
const std::string kBad = "RPRT -1\n";
const std::string kUnknown = "RPRT -4\n";
const std::string kNotOffered = "RPRT -11\n";

// centre() also expects vfoOffsetHz to be 0, because moving the centre puts the VFO back on it;
// offset() expects the centre to stay untouched.
Want offset(double hz) { return Want{std::nullopt, hz, std::nullopt, std::nullopt}; }
Want centre(double hz) { return Want{hz, 0.0, std::nullopt, std::nullopt}; }
Want mode(std::int32_t m, std::optional<double> bw = std::nullopt) {
  return Want{std::nullopt, std::nullopt, m, bw};
}

}  // namespace

// Setting a frequency depends on a window of 45 % of the sample rate around the centre. With 100
// MHz and 2 MS/s the window is ±900000 Hz. So F 100900000 becomes an offset of 900000, while F
// 100900001 moves the centre to 100900001 and zeroes the offset; 99100000 and 99099999 mirror this
// below. A zero or NaN rate, or an infinite centre, leaves no window, so every set moves the
// centre. Reads round half away from zero: an offset of 250000.5 reads back as 100250001.
TEST(RigctlHandler, CommandTable) {
  // For M, a passband of 0, or no passband at all, requests the mode alone. Passbands from 100 to
  // 10000000 Hz are accepted and anything else is refused, as are RAW and names outside the
  // handler's table. When reading, NFM is reported as FM with its bandwidth rounded. RAW gives
  // kNotOffered, and a lowercase or empty engine mode name gives kBad.
  const std::vector<Row> rows = {
      // Empty and blank lines: nothing sent, nothing requested.
      {"", ""},
      {"   \r", ""},
      {"\v\f", ""},
      // Frequency read-back, with the tolerated decorations.
      {"f", "100000000\n"},
      {"f\r", "100000000\n"},
      {"   f   ", "100000000\n"},
      {"\\get_freq", "100000000\n"},
      {"f VFOA", "100000000\n"},
      {"f currVFO", "100000000\n"},
      {"f VFOB", kNotOffered},
      {"f", "145500000\n", {}, false, [](RadioStatus& s) { s.centerHz = 145.5e6; }},
      {"f", "100250001\n", {}, false, [](RadioStatus& s) { s.vfoOffsetHz = 250000.5; }},
      {"f", "0\n", {}, false, [](RadioStatus& s) { s.centerHz = std::nan(""); }},
      // Setting the frequency: inside 45 % of the rate the VFO moves, beyond it the centre.
      {"F 100900000", kOk, offset(900000.0)},
      {"F 100900001", kOk, centre(100900001.0)},
      {"F 99100000", kOk, offset(-900000.0)},
      {"F 99099999", kOk, centre(99099999.0)},
      {"  F   100900000  \r", kOk, offset(900000.0)},
      {"F 100000000.5", kOk, offset(0.5)},
      {"F 1.455e8", kOk, centre(145.5e6)},
      {"F 7100000.000000", kOk, centre(7.1e6)},
      {"F VFOA 100500000.000000", kOk, offset(500000.0)},
      {"F VFOB 100500000", kNotOffered},
      {"\\set_freq 100900000", kOk, offset(900000.0)},
      {"\\set_freq VFOA 7100000", kOk, centre(7.1e6)},
      {"F 0", kOk, centre(0.0)},
      {"F 6000000000", kOk, centre(6e9)},
      {"F 6000000001", kBad},
      {"F -1", kBad},
      {"F 1e10", kBad},
      {"F inf", kBad},
      {"F nan", kBad},
      {"F 145MHz", kBad},
      {"F", kBad},
      {"F VFOA", kBad},
      {"F 100900000", kOk, centre(100900000.0), false, [](RadioStatus& s) { s.sampleRateHz = 0; }},
      {"F 100000001", kOk, centre(100000001.0), false,
       [](RadioStatus& s) { s.sampleRateHz = std::nan(""); }},
      {"F 100000001", kOk, centre(100000001.0), false,
       [](RadioStatus& s) { s.centerHz = std::numeric_limits<double>::infinity(); }},
      // Setting the mode and passband.
      {"M usb 2400", kOk, mode(4, 2400.0)},
      {"M USB 0", kOk, mode(4)},
      {"M USB", kOk, mode(4)},
      {"M USB 100", kOk, mode(4, 100.0)},
      {"M USB 10000000", kOk, mode(4, 1e7)},
      {"M USB 2400.000000", kOk, mode(4, 2400.0)},
      {"M USB 99", kBad},
      {"M USB 10000001", kBad},
      {"M USB -1", kBad},
      {"M USB wide", kBad},
      {"M RAW", kBad},
      {"M PKTUSB 2400", kBad},
      {"M", kBad},
      {"M VFOA USB 2400", kOk, mode(4, 2400.0)},
      {"M VFOA", kBad},
      {"M FM 12500", kOk, mode(0, 12500.0)},
      {"M FMN", kOk, mode(0)},
      {"M nfm", kOk, mode(0)},
      {"M WFM 200000", kOk, mode(1, 200000.0)},
      {"M FMW", kOk, mode(1)},
      {"M AM 6000", kOk, mode(2, 6000.0)},
      {"M DSB", kOk, mode(3)},
      {"M LSB", kOk, mode(5)},
      {"M CW 500", kOk, mode(6, 500.0)},
      {"M CWR", kOk, mode(6)},
      {"\\set_mode LSB 2700", kOk, mode(5, 2700.0)},
      // Reading the mode.
      {"m", "FM\n12500\n"},
      {"m VFOA", "FM\n12500\n"},
      {"\\get_mode", "FM\n12500\n"},
      {"m", "USB\n2400\n", {}, false, [](RadioStatus& s) { s.mode = "USB"; s.bandwidthHz = 2400.4; }},
      {"m", "WFM\n150000\n", {}, false, [](RadioStatus& s) { s.mode = "WFM"; s.bandwidthHz = 150000; }},
      {"m", "CW\n500\n", {}, false, [](RadioStatus& s) { s.mode = "CW"; s.bandwidthHz = 500; }},
      {"m", kNotOffered, {}, false, [](RadioStatus& s) { s.mode = "RAW"; }},
      {"m", kBad, {}, false, [](RadioStatus& s) { s.mode = "usb"; }},
      {"m", kBad, {}, false, [](RadioStatus& s) { s.mode = ""; }},
      // VFO, transmit and split: a receive-only radio with one VFO.
      {"v", "VFOA\n"},
      {"\\get_vfo", "VFOA\n"},
      {"V vfoa", kOk},
      {"V A", kOk},
      {"V CURRVFO", kOk},
      {"V VFO", kOk},
      {"V", kOk},
      {"V VFOB", kNotOffered},
      {"\\set_vfo VFOA", kOk},
      {"t", "0\n"},
      {"t VFOA", "0\n"},
      {"T 0", kOk},
      {"T VFOA 0", kOk},
      {"\\set_ptt 0", kOk},
      {"T 1", kNotOffered},
      {"T on", kBad},
      {"T", kBad},
      {"s", "0\nVFOA\n"},
      {"\\get_split_vfo", "0\nVFOA\n"},
      {"S 0 VFOA", kOk},
      {"S VFOA 0 VFOA", kOk},
      {"S 1 VFOB", kNotOffered},
      {"S x", kBad},
      // Ending the connection.
      {"q", "", {}, true},
      {"Q", "", {}, true},
      {"\\quit", "", {}, true},
      // Power state follows the engine.
      {"\\get_powerstat", "1\n"},
      {"\x01", "1\n"},
      {"\\get_powerstat", "0\n", {}, false, [](RadioStatus& s) { s.running = false; }},
      // What Hamlib's library asks while opening and before each mode change.
      {"\\chk_vfo", "0\n"},
      {"\\get_lock_mode", "0\n"},
      // Unknown commands, short and long.
      {"\\GET_FREQ", kUnknown},
      {"\\", kUnknown},
      {"\\foo", kUnknown},
      {"get_freq", kUnknown},
      {"FA", kUnknown},
      {"x", kUnknown},
      {"\xff\xfe", kUnknown},
      {"\\dump_state", rigctlDumpState()},
      {"\\dump_state", rigctlDumpState(), {}, false, [](RadioStatus& s) { s = RadioStatus{}; }},
  };

  // Every row starts from a fresh baseStatus, so a tweak never carries over into later rows.
  for (const Row& row : rows) {
    SCOPED_TRACE("line \"" + printable(row.line) + "\"");
    RadioStatus status = baseStatus();
    if (row.tweak) row.tweak(status);
    const CatReply reply = handleRigctlCommand(row.line, status);
    EXPECT_EQ(reply.text, row.text);
    EXPECT_EQ(reply.close, row.close);
    // ASSERT stops the test at the first row whose hasRequest is wrong, because the field checks
    // below would then compare against the wrong expectation.
    ASSERT_EQ(reply.hasRequest, row.request.has_value());
    if (!row.request) {
      EXPECT_TRUE(reply.request.isEmpty());
      continue;
    }
    const Want& w = *row.request;
    EXPECT_EQ(reply.request.centerHz, w.centerHz);
    EXPECT_EQ(reply.request.vfoOffsetHz, w.vfoOffsetHz);
    EXPECT_EQ(reply.request.mode, w.mode);
    EXPECT_EQ(reply.request.bandwidthHz, w.bandwidthHz);
    // Nothing beyond tuning and mode is ever requested.
    ControlRequest rest = reply.request;
    // Clearing the four checked fields leaves everything else to isEmpty. Since isEmpty ignores
    // acknowledgeNotice, that field is not covered by this check.
    rest.centerHz.reset();
    rest.vfoOffsetHz.reset();
    rest.mode.reset();
    rest.bandwidthHz.reset();
    EXPECT_TRUE(rest.isEmpty());
  }
}

// The block is protocol version 1 and 27 lines long. Only a few lines are pinned: the receive
// range from 0 to 4000000000 Hz, the all-zero line after each range list, an empty line at index
// 18 and the closing "done". The table rows show the same block for a default RadioStatus, so the
// block does not depend on the status.
TEST(RigctlHandler, DumpStateIsProtocolOneEndingInDone) {
  std::vector<std::string> lines;
  std::istringstream in(rigctlDumpState());
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 27u);
  EXPECT_EQ(lines[0], "1");  // protocol version
  EXPECT_EQ(lines[3], "0.000000 4000000000.000000 0x2ef -1 -1 0x1 0x1");
  EXPECT_EQ(lines[4], "0 0 0 0 0 0 0");
  EXPECT_EQ(lines[5], "0 0 0 0 0 0 0");  // no transmit ranges
  EXPECT_EQ(lines[12], "0x20 230000");
  EXPECT_EQ(lines[18], "");
  EXPECT_EQ(lines[25], "0x0");
  EXPECT_EQ(lines[26], "done");
  // getline drops the final newline, so this checks separately that the text ends with one.
  EXPECT_EQ(rigctlDumpState().back(), '\n');
}

// splitTokens, unlike trimLine, also breaks on vertical tab and form feed. rigctlArg returns an
// empty string for a missing position, and toUpperAscii leaves bytes above 0x7f unchanged.
TEST(RigctlHandler, TextHelpers) {
  EXPECT_EQ(trimLine(" \t\r\nf x\r\n\t "), "f x");
  EXPECT_EQ(trimLine("\vf\f"), "\vf\f");  // only the four line characters are trimmed
  EXPECT_EQ(splitTokens(" a\tb\v\fc\r\n d "), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_TRUE(splitTokens(" \v ").empty());
  EXPECT_EQ(rigctlArg({"F", "1"}, 1), "1");
  EXPECT_EQ(rigctlArg({"F"}, 1), "");
  EXPECT_EQ(toUpperAscii("vfoA-\xe9z"), "VFOA-\xe9Z");
  EXPECT_EQ(rprtText(-11), "RPRT -11\n");
  EXPECT_EQ(rigctlReplyCode(0).text, "RPRT 0\n");
  EXPECT_FALSE(rigctlReplyCode(0).hasRequest);
}

// parseWholeDouble needs the whole token to be a finite number. Leading whitespace and hex are
// accepted, but trailing text, infinities, NaN and overflow such as 1e400 are not. parseWholeLong
// clamps out-of-range integers to the int32 limits instead of failing, but refuses fractions and
// words. On failure both leave out untouched, which the -42 start value detects.
TEST(RigctlHandler, NumberParsing) {
  struct D {
    const char* token;
    bool ok;
    double value;
  };
  for (const D& d : {D{"7100000", true, 7.1e6}, D{"7100000.000000", true, 7.1e6},
                     D{"1.455e8", true, 1.455e8}, D{"-3", true, -3}, D{"0x10", true, 16},
                     D{"", false, 0}, D{" 5", true, 5}, D{"5 ", false, 0}, D{"inf", false, 0},
                     D{"-inf", false, 0}, D{"nan", false, 0}, D{"1e400", false, 0},
                     D{"145MHz", false, 0}}) {
    double out = -42;
    EXPECT_EQ(parseWholeDouble(d.token, out), d.ok) << d.token;
    EXPECT_EQ(out, d.ok ? d.value : -42) << d.token;
  }
  struct L {
    const char* token;
    bool ok;
    std::int32_t value;
  };
  for (const L& l : {L{"0", true, 0}, L{"-7", true, -7}, L{"2147483648", true, INT32_MAX},
                     L{"-99999999999", true, INT32_MIN}, L{"1.5", false, 0}, L{"", false, 0},
                     L{"on", false, 0}}) {
    std::int32_t out = -42;
    EXPECT_EQ(parseWholeLong(l.token, out), l.ok) << l.token;
    EXPECT_EQ(out, l.ok ? l.value : -42) << l.token;
  }
}

// formatHzInteger rounds half away from zero, so 0.5 gives 1, -0.5 gives -1 and 2.5 gives 3. It
// writes non-finite values as 0 and prints large magnitudes in full without an exponent, so
// 1.7e308 gives 309 characters.
TEST(RigctlHandler, FormatHzInteger) {
  struct F {
    double x;
    const char* text;
  };
  for (const F& f : {F{145.5e6, "145500000"}, F{0.5, "1"}, F{-0.5, "-1"}, F{2.5, "3"},
                     F{-0.4, "0"}, F{-1234.6, "-1235"}, F{1e15, "1000000000000000"},
                     F{std::nan(""), "0"}, F{std::numeric_limits<double>::infinity(), "0"},
                     F{-std::numeric_limits<double>::infinity(), "0"}}) {
    EXPECT_EQ(formatHzInteger(f.x), f.text) << f.x;
  }
  EXPECT_EQ(formatHzInteger(1.7e308).size(), 309u);
}

// parseRigctlMode accepts surrounding whitespace and maps CWR to the CW index 6. It refuses RAW
// and empty names, leaving index untouched. engineModeName and engineModeIndex invert each other
// over 0 to 7, and any index outside that range is named NFM.
TEST(RigctlHandler, ModeNames) {
  std::int32_t index = -1;
  EXPECT_TRUE(parseRigctlMode(" cwr\r", index));
  EXPECT_EQ(index, 6);
  index = -1;
  EXPECT_FALSE(parseRigctlMode("RAW", index));
  EXPECT_FALSE(parseRigctlMode("", index));
  EXPECT_EQ(index, -1);
  for (std::int32_t i = 0; i < 8; ++i) {
    std::int32_t back = -1;
    EXPECT_TRUE(engineModeIndex(engineModeName(i), back));
    EXPECT_EQ(back, i);
  }
  EXPECT_EQ(engineModeName(8), "NFM");
  EXPECT_EQ(engineModeName(-1), "NFM");
}
