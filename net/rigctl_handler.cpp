/*
 * Answers one rigctld line. The line is trimmed and split into tokens, a backslash long name is
 * mapped to its one-letter code, a leading VFO name is dropped when it is ours and refused when it
 * is another, and the letter then picks the answer. Reads are answered from readBack. set_freq and
 * set_mode return "RPRT 0" with hasRequest set and a ControlRequest to queue. Failures answer
 * "RPRT n" with no request. The number parsers accept a token only when the C conversion consumes
 * all of it.
 */
#include "net/rigctl_handler.h"

#include "dsp/mode.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace selvane::net {

namespace {

// set_freq refuses anything negative or above this with RPRT -1.
constexpr double kMaxFrequencyHz = 6e9;
// A nonzero set_mode passband must lie in this range and these bounds are inclusive.
constexpr double kMinPassbandHz = 100.0;
constexpr double kMaxPassbandHz = 1e7;
// Share of the sample rate around the centre that a new frequency may reach by moving the
// VFO alone; the band edges are left to the anti-alias roll-off.
constexpr double kVfoWindowShare = 0.5 * 0.9;

// get_powerstat is mapped to this letter through the long-name table, so it shares the
// one-character switch.
constexpr char kPowerStatCode = '\x01';

// The same six characters that the C locale counts as white space, whatever locale is set.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// none: the token stays as an argument; ours: the token is dropped; other: the command is refused
// with -11.
enum class VfoArg { none, ours, other };

// Hamlib clients in VFO mode name the VFO before the arguments ("F VFOA 7100000").
VfoArg classifyVfo(const std::string& token) {
  if (token.empty()) return VfoArg::none;
  // Names match in any case, so "vfoa" counts as ours.
  const std::string u = toUpperAscii(token);
  static const char* const ours[] = {"VFOA", "A", "CURRVFO", "VFO", "MAIN", "MAINA", "RX"};
  static const char* const others[] = {"VFOB", "VFOC", "B",     "C",    "SUB", "SUBA",
                                       "SUBB", "SUBC", "MAINB", "MAINC", "MEM", "TX"};
  for (const char* n : ours)
    if (u == n) return VfoArg::ours;
  for (const char* n : others)
    if (u == n) return VfoArg::other;
  // Any other token, a number such as 7100000 included, stays as the first argument.
  return VfoArg::none;
}

CatReply textReply(std::string text) {
  CatReply r;
  r.text = std::move(text);
  return r;
}

CatReply setFrequency(const std::string& arg, const RadioStatus& status) {
  double hz = 0.0;
  // "7e6x", "inf", a missing argument, a negative value or anything above 6 GHz all answer RPRT -1
  // with no request.
  if (!parseWholeDouble(arg, hz) || hz < 0.0 || hz > kMaxFrequencyHz) return rigctlReplyCode(-1);
  CatReply r = rigctlReplyCode(0);
  r.hasRequest = true;
  const double rate = status.sampleRateHz;
  const double centre = status.centerHz;
  // Example: with centre 100 MHz and rate 2.4 MHz the window is ±1.08 MHz. 100.5 MHz sets only the
  // offset, to 0.5 MHz. 102 MHz retunes the centre instead. A zero or non-finite rate or centre
  // always retunes the centre.
  if (std::isfinite(rate) && rate > 0.0 && std::isfinite(centre) &&
      std::fabs(hz - centre) <= rate * kVfoWindowShare) {
    r.request.vfoOffsetHz = hz - centre;
  } else {
    r.request.centerHz = hz;
    // The offset is reset so the new centre is itself the tuned frequency.
    r.request.vfoOffsetHz = 0.0;
  }
  return r;
}

CatReply setMode(const std::string& modeArg, const std::string& passbandArg) {
  std::int32_t index = 0;
  if (!parseRigctlMode(modeArg, index)) return rigctlReplyCode(-1);
  CatReply r = rigctlReplyCode(0);
  r.hasRequest = true;
  r.request.mode = index;
  // With no passband argument, only the mode changes.
  if (passbandArg.empty()) return r;
  double passband = 0.0;
  if (!parseWholeDouble(passbandArg, passband) || passband < 0.0) return rigctlReplyCode(-1);
  if (passband == 0.0) return r;  // 0 keeps the current bandwidth
  // Example: 50 or 2e7 answers RPRT -1, and the mode change is lost too, because the error reply
  // carries no request.
  if (passband < kMinPassbandHz || passband > kMaxPassbandHz) return rigctlReplyCode(-1);
  r.request.bandwidthHz = passband;
  return r;
}

// Engine mode name, then index, then Hamlib name. "USB" at 2700.4 Hz answers "USB\n2700\n". An
// unknown name answers -1 and RAW (index 7) answers -11.
CatReply getMode(const RadioStatus& status) {
  static const char* const hamlibNames[] = {"FM", "WFM", "AM", "DSB", "USB", "LSB", "CW"};
  std::int32_t index = 0;
  if (!engineModeIndex(status.mode, index)) return rigctlReplyCode(-1);
  if (index == 7) return rigctlReplyCode(-11);
  return textReply(std::string(hamlibNames[index]) + "\n" + formatHzInteger(status.bandwidthHz) +
                   "\n");
}

// Used for PTT and split, which can only be off. "0" answers 0, any other integer -11, and a
// non-integer -1.
CatReply zeroOnlyState(const std::string& arg) {
  std::int32_t v = 0;
  if (!parseWholeLong(arg, v)) return rigctlReplyCode(-1);
  return rigctlReplyCode(v == 0 ? 0 : -11);
}

// Commands whose first argument may be a VFO name.
bool takesVfo(char c) {
  // V is absent from this list because its own argument is the VFO name, checked in its case.
  switch (c) {
    case 'f': case 'F': case 'm': case 'M': case 't': case 'T': case 's': case 'S':
      return true;
    default:
      return false;
  }
}

}  // namespace

// Example: code -4 gives "RPRT -4\n".
std::string rprtText(int code) { return "RPRT " + std::to_string(code) + "\n"; }

CatReply rigctlReplyCode(int code) { return textReply(rprtText(code)); }

const std::string& rigctlDumpState() {
  // Protocol version 1 ends with key=value lines closed by "done"; Hamlib's network rig
  // waits for that line before it finishes opening.
  static const std::string text =
      "1\n"
      "1\n"
      "2\n"
      "0.000000 4000000000.000000 0x2ef -1 -1 0x1 0x1\n"
      "0 0 0 0 0 0 0\n"
      "0 0 0 0 0 0 0\n"
      "0x2ef 1\n"
      "0 0\n"
      "0x82 500\n"
      "0x0c 2400\n"
      "0x01 6000\n"
      "0x40 15000\n"
      "0x20 230000\n"
      "0 0\n"
      "0\n"
      "0\n"
      "0\n"
      "0\n"
      "\n"
      "\n"
      "0x0\n"
      "0x0\n"
      "0x0\n"
      "0x0\n"
      "0x0\n"
      "0x0\n"
      "done\n";
  // The function-local static keeps the returned reference valid for the rest of the program.
  return text;
}

std::string trimLine(const std::string& s) {
  // Unlike splitTokens, \v and \f are kept here. A line of only those therefore survives trimming
  // and then yields no tokens.
  auto trimmed = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t b = 0, e = s.size();
  while (b < e && trimmed(s[b])) ++b;
  while (e > b && trimmed(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::vector<std::string> splitTokens(const std::string& s) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) ++i;
    std::size_t start = i;
    while (i < s.size() && !isSpace(s[i])) ++i;
    // Empty runs give no token, so leading, trailing and doubled white space add nothing.
    if (i > start) tokens.emplace_back(s, start, i - start);
  }
  return tokens;
}

std::string rigctlArg(const std::vector<std::string>& tokens, std::size_t i) {
  // A missing argument comes back empty and then fails in the parsers, for example "F" alone
  // answers -1.
  return i < tokens.size() ? tokens[i] : std::string();
}

// Only ASCII letters change; other bytes pass through as they are.
std::string toUpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool parseWholeDouble(const std::string& token, double& out) {
  if (token.empty()) return false;
  const char* begin = token.c_str();
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(begin, &end);
  // strtod must stop exactly at the token's end, so "7100000Hz" fails. "inf" and "nan" parse but
  // are refused as not finite.
  if (end != begin + token.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool parseWholeLong(const std::string& token, std::int32_t& out) {
  if (token.empty()) return false;
  const char* begin = token.c_str();
  char* end = nullptr;
  errno = 0;
  // Base 10: "0x10" stops at the x and "12.5" stops at the dot, so both fail. "99999999999" is
  // accepted as INT32_MAX.
  long v = std::strtol(begin, &end, 10);
  if (end != begin + token.size()) return false;
  // long is 64-bit here; saturate at the 32-bit range as a 32-bit conversion would.
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  out = static_cast<std::int32_t>(v);
  return true;
}

bool parseRigctlMode(const std::string& token, std::int32_t& out) {
  struct Entry {
    const char* name;
    std::int32_t index;
  };
  static const Entry table[] = {{"FM", 0},  {"FMN", 0}, {"NFM", 0}, {"WFM", 1}, {"FMW", 1},
                                {"AM", 2},  {"DSB", 3}, {"USB", 4}, {"LSB", 5}, {"CW", 6},
                                {"CWR", 6}};
  // Surrounding spaces and case are ignored. FM, FMN and NFM all give 0, and CW and CWR both give
  // 6.
  const std::string u = toUpperAscii(trimLine(token));
  for (const Entry& e : table) {
    if (u == e.name) {
      out = e.index;
      return true;
    }
  }
  return false;
}

std::string formatHzInteger(double x) {
  if (!std::isfinite(x)) return "0";
  double r = std::round(x);
  // -0.4 rounds to -0.0, which compares equal to 0.0, so this store turns it into +0.
  if (r == 0.0) r = 0.0;  // no "-0"
  char buf[400];  // the largest double has 309 digits
  std::snprintf(buf, sizeof buf, "%.0f", r);
  return buf;
}

bool engineModeIndex(const std::string& name, std::int32_t& index) {
  int mode = 0;
  // An unknown name returns false, which getMode answers as -1.
  if (!dsp::modeFromName(name, mode)) return false;
  index = mode;
  return true;
}

std::string engineModeName(std::int32_t index) { return dsp::modeName(index); }

CatReply handleRigctlCommand(const std::string& line, const RadioStatus& status) {
  // With one status, reads and writes use the same snapshot.
  return handleRigctlCommand(line, status, status);
}

CatReply handleRigctlCommand(const std::string& line, const RadioStatus& status,
                             const RadioStatus& readBack) {
  const std::string trimmed = trimLine(line);
  // A blank line gives an empty reply: no text, no close and no request.
  if (trimmed.empty()) return {};
  std::vector<std::string> tokens = splitTokens(trimmed);
  if (tokens.empty()) return {};  // only vertical tabs or form feeds: treated as an empty line

  std::string command = tokens[0];
  // A lone backslash stays one character long and so falls through to the default -4.
  if (command.size() >= 2 && command[0] == '\\') {
    const std::string name = command.substr(1);
    struct LongName {
      const char* name;
      char code;
    };
    static const LongName longNames[] = {
        {"get_freq", 'f'},      {"set_freq", 'F'},      {"get_mode", 'm'},
        {"set_mode", 'M'},      {"get_vfo", 'v'},       {"set_vfo", 'V'},
        {"get_ptt", 't'},       {"set_ptt", 'T'},       {"get_split_vfo", 's'},
        {"set_split_vfo", 'S'}, {"quit", 'q'},          {"get_powerstat", kPowerStatCode}};
    // These three have no letter, so they are answered before the table lookup.
    if (name == "dump_state") return textReply(rigctlDumpState());
    // rigctld answers a bare "0": not in VFO mode. A "CHKVFO" reply would make Hamlib's
    // library name the VFO in every command.
    if (name == "chk_vfo") return textReply("0\n");
    // Hamlib's library asks before every mode change and skips the change on an error.
    if (name == "get_lock_mode") return textReply("0\n");
    bool found = false;
    for (const LongName& l : longNames) {
      if (name == l.name) {
        command = std::string(1, l.code);
        found = true;
        break;
      }
    }
    // An unknown long name answers -4.
    if (!found) return rigctlReplyCode(-4);
  }
  // Multi-letter short commands such as "fx" are unknown (-4).
  if (command.size() != 1) return rigctlReplyCode(-4);
  const char c = command[0];

  // Drop a leading VFO name; another VFO than ours is refused.
  if (takesVfo(c) && tokens.size() > 1) {
    // "F VFOA 7100000" loses VFOA so arg1 becomes 7100000. "F VFOB 7100000" answers -11. "F
    // 7100000" keeps its number.
    VfoArg vfo = classifyVfo(tokens[1]);
    if (vfo == VfoArg::other) return rigctlReplyCode(-11);
    if (vfo == VfoArg::ours) tokens.erase(tokens.begin() + 1);
  }
  const std::string arg1 = rigctlArg(tokens, 1);
  const std::string arg2 = rigctlArg(tokens, 2);

  switch (c) {
    case 'f':
      // The reported frequency is centre plus offset, rounded to whole hertz.
      return textReply(formatHzInteger(readBack.centerHz + readBack.vfoOffsetHz) + "\n");
    case 'F':
      return setFrequency(arg1, status);
    case 'm':
      return getMode(readBack);
    case 'M':
      return setMode(arg1, arg2);
    case 'v':
      // The VFO always reads as VFOA.
      return textReply("VFOA\n");
    case 'V': {
      const std::string u = toUpperAscii(arg1);
      // This set is narrower than classifyVfo's own: "MAIN" or "RX" answer -11 here, while an
      // empty argument answers 0.
      const bool ours = u.empty() || u == "VFOA" || u == "A" || u == "CURRVFO" || u == "VFO";
      return rigctlReplyCode(ours ? 0 : -11);
    }
    case 't':
      // PTT always reads off.
      return textReply("0\n");
    case 'T':
    case 'S':
      return zeroOnlyState(arg1);
    case 's':
      // Split reads off, with VFOA as the transmit VFO.
      return textReply("0\nVFOA\n");
    case 'q':
    case 'Q': {
      CatReply r;
      // The reply text is empty; the caller sees close set.
      r.close = true;
      return r;
    }
    case kPowerStatCode:
      // The power state follows status.running: 1 when running, 0 otherwise.
      return textReply(status.running ? "1\n" : "0\n");
    default:
      // Any other letter answers -4.
      return rigctlReplyCode(-4);
  }
}

}  // namespace selvane::net
