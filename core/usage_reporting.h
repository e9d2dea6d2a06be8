#pragma once
// Usage reporting across launches: the counters kept in config.json, the install id, the
// figures of the running session (length, seconds per mode, panels opened, plugins, radio) and
// the report of the session so far that every configuration snapshot stores, to be posted once
// at the next start. Everything here runs on the GUI thread except the sender.
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/usage_report.h"

namespace selvane::core {

// The usage keys of config.json, named after them.
struct UsageFields {
  bool telemetryEnabled = true;
  std::string telemetryInstallId;
  std::uint64_t telemetryLaunches = 0;
  std::uint64_t telemetryCrashes = 0;
  bool telemetryCleanExit = true;
  std::string telemetryPending;
};

// What the snapshot needs to know about the session besides the reporting state.
struct UsageSession {
  std::string modeName;   // the window's current mode ("WFM", ...)
  std::string soapyArgs;  // argument text of the selected device
  // Loaded plugins in the host's order, each "name version".
  std::vector<std::string> plugins;
};

class UsageReporting {
 public:
  UsageReporting() = default;
  ~UsageReporting() { joinSender(); }
  UsageReporting(const UsageReporting&) = delete;
  UsageReporting& operator=(const UsageReporting&) = delete;

  // Once, after config.json loaded: restores the counters (counting this launch, and a crash
  // when the last session ended without its final save), makes an id when reporting is on
  // without one, and posts the stored report of the previous session to endpoint.
  void start(const UsageFields& loaded, const std::string& endpoint, double now);

  // Fills the usage keys of a configuration snapshot (all but telemetryCleanExit, which the
  // window owns); while reporting is on with an id, also credits the elapsed seconds to the
  // current mode and stores the report of the session so far.
  void fillRecord(UsageFields& c, const UsageSession& session, double now);

  // Records a panel name for this session (first use order, at most 16, each once).
  void notePanelUsed(const char* name);

  // The section's switch: on makes a fresh id (and stays off when none can be made), off
  // forgets the id.
  void setEnabled(bool on);

  // Waits for the sender (window destruction).
  void joinSender();

  bool enabled = false;
  std::string installId;
  std::uint64_t launches = 0;
  std::uint64_t crashes = 0;
  double sessionStart = 0.0;
  SecondsAccumulator modeClock;
  std::map<std::string, std::uint64_t> modeSeconds;
  std::vector<std::string> panels;
  bool showFields = false;  // the section's "What exactly is sent?" list is open

 private:
  std::thread sender_;
  bool senderStarted_ = false;
};

}  // namespace selvane::core
