#pragma once
// Answers one line of the rigctld text protocol from a status snapshot. The receiver shows
// itself as a receive-only radio with one VFO ("VFOA"), no transmit and no split.
#include <cstdint>
#include <string>
#include <vector>

#include "net/remote_records.h"

namespace selvane::net {

// Result of one line: the text to send (may be empty), whether the client asked to close,
// and the change to queue, if any.
struct CatReply {
  std::string text;
  bool close = false;
  bool hasRequest = false;
  ControlRequest request;
};

// Handles one received line (without its line feed; a carriage return may remain).
// Pure: reads only the line and the status and changes nothing.
CatReply handleRigctlCommand(const std::string& line, const RadioStatus& status);
// The same, with the reads ("f", "m") answered from readBack: the status with the changes that
// are still on their way to the receiver. Everything else, the split of a new frequency into
// centre and VFO offset included, goes by status.
CatReply handleRigctlCommand(const std::string& line, const RadioStatus& status,
                             const RadioStatus& readBack);

// The fixed \dump_state reply.
const std::string& rigctlDumpState();

CatReply rigctlReplyCode(int code);
std::string rprtText(int code);

// Strips leading and trailing spaces, tabs, carriage returns and line feeds only.
std::string trimLine(const std::string& s);
// Splits on runs of white space (space, \t, \n, \v, \f, \r).
std::vector<std::string> splitTokens(const std::string& s);
std::string rigctlArg(const std::vector<std::string>& tokens, std::size_t i);
std::string toUpperAscii(std::string s);

// Whole-token conversions: the C conversion must consume the token; doubles must be finite.
bool parseWholeDouble(const std::string& token, double& out);
bool parseWholeLong(const std::string& token, std::int32_t& out);

// Hamlib mode name (any case) to demodulator index; RAW is not selectable this way.
bool parseRigctlMode(const std::string& token, std::int32_t& out);

// Nearest whole number as text (halves away from zero); "0" for a value that is not finite.
std::string formatHzInteger(double x);

// Demodulator list of the engine: NFM 0, WFM 1, AM 2, DSB 3, USB 4, LSB 5, CW 6, RAW 7.
bool engineModeIndex(const std::string& name, std::int32_t& index);
std::string engineModeName(std::int32_t index);  // "NFM" outside 0..7

}  // namespace selvane::net
