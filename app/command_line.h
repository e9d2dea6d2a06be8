#pragma once
// The program's options, read left to right; the first bad argument ends the reading.
#include <string>
#include <vector>

namespace selvane::app {

struct CommandLine {
  enum class Action { RunWindow, Version, UpdateCheck, Error };
  Action action = Action::RunWindow;
  int frames = -1;  // -1: interactive run
  bool selfTest = false;
  bool soapyCheck = false;
  bool recordCheck = false;
  bool toneCheck = false;
  double rdsMhz = 0.0;  // > 0: run the RDS check at this frequency
  bool updateDownload = false;
  std::string error;  // the full standard-error line for Action::Error
};

CommandLine parseCommandLine(const std::vector<std::string>& args);

}  // namespace selvane::app
