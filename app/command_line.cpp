/*
 * Turns the argument list, program name excluded, into a CommandLine in a single pass. Options
 * that take a value consume the next argument, and the helpers check each number before it is
 * stored.
 */
#include "app/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace selvane::app {
namespace {

bool parseFrames(const std::string& text, int& frames) {
  if (text.empty()) return false;
  // errno is reset so that an overflow reported by strtol is not confused with a stale value.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // The whole text must be the number, so "12x" fails; strtol still allows leading spaces and a
  // sign, so "-0" gives 0.
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  if (v < 0 || v > 1000000) return false;
  frames = static_cast<int>(v);
  return true;
}

// Text after the number is ignored ("99.5MHz"); a value that is not a finite positive number is
// refused so that it never reaches a tuner.
bool parseMhz(const std::string& text, double& mhz) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return false;
  if (!(v > 0.0) || !std::isfinite(v)) return false;
  mhz = v;
  return true;
}

// Keeps whatever was parsed before the failing argument.
CommandLine fail(CommandLine cl, std::string line) {
  cl.action = CommandLine::Action::Error;
  cl.error = std::move(line);
  return cl;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A repeated --frames overwrites the earlier value.
    if (a == "--frames") {
      if (i + 1 >= args.size()) return fail(cl, "selvane: --frames requires an integer argument\n");
      const std::string& v = args[++i];
      if (!parseFrames(v, cl.frames)) return fail(cl, "selvane: invalid --frames value '" + v + "'\n");
    } else if (a == "--update-check") {
      // --update-check and --version end the reading at once, so any later argument, even an
      // unknown one, is ignored. "download" is only inspected, not consumed.
      cl.action = CommandLine::Action::UpdateCheck;
      cl.updateDownload = i + 1 < args.size() && args[i + 1] == "download";
      return cl;
    } else if (a == "--version") {
      cl.action = CommandLine::Action::Version;
      return cl;
    } else if (a == "--selftest") {
      cl.selfTest = true;
    } else if (a == "--soapy-check") {
      cl.soapyCheck = true;
    } else if (a == "--record-check") {
      cl.recordCheck = true;
    } else if (a == "--tone-check") {
      cl.toneCheck = true;
    } else if (a == "--rds-check") {
      if (i + 1 >= args.size()) return fail(cl, "selvane: --rds-check requires a frequency in MHz\n");
      const std::string& v = args[++i];
      if (!parseMhz(v, cl.rdsMhz)) return fail(cl, "selvane: invalid --rds-check frequency '" + v + "'\n");
    } else {
      return fail(cl, "selvane: unknown argument '" + a + "' (usage: selvane [--frames N] [--selftest] [--version])\n");
    }
  }
  return cl;
}

}  // namespace selvane::app
