#pragma once
// What the window needs of the online services (usage reporting, update check, plugin store
// transfers). Until they are built in, nothing is contacted and nothing is reported; the usage
// fields of the loaded configuration are carried through unchanged so a save does not lose them.
#include <cstdint>
#include <string>

namespace selvane::core {

struct UsageFields {
  bool telemetryEnabled = true;
  std::string telemetryInstallId;
  uint64_t telemetryLaunches = 0;
  uint64_t telemetryCrashes = 0;
  std::string telemetryPending;
};

class OnlineServices {
 public:
  // Called once after the configuration loaded.
  void startUsageReporting(const UsageFields& loaded) { usage_ = loaded; }
  // The usage fields for a configuration snapshot.
  const UsageFields& usageRecord() const { return usage_; }
  // Interactive runs only; does nothing while no update service is built in.
  void startUpdateCheck() {}
  void pollUpdateJobs() {}
  // Asks running transfers to end (first step of the window's destruction).
  void cancelTransfers() {}
  void joinUsageSender() {}
  // Set after a downloaded installer was launched; the run loop then ends.
  bool quitRequested() const { return false; }

 private:
  UsageFields usage_;
};

}  // namespace selvane::core
