#pragma once
// What the window needs of the online services: usage reporting, the program update jobs and
// the plugin store transfers.
#include <string>

#include "core/update_jobs.h"
#include "core/usage_report.h"
#include "core/usage_reporting.h"

namespace selvane::core {

class OnlineServices {
 public:
  // Called once after the configuration loaded (clock: the window clock in seconds). Also takes
  // the update-check setting.
  void startUsageReporting(const UsageFields& loaded, bool updateCheckEnabled, double now) {
    usage.start(loaded, usageEndpoint(), now);
    updates.checkEnabled = updateCheckEnabled;
  }
  // Fills the update and usage keys of a configuration snapshot.
  void fillUsageRecord(UsageFields& c, bool& updateCheckEnabled, const UsageSession& session, double now) {
    updateCheckEnabled = updates.checkEnabled;
    usage.fillRecord(c, session, now);
  }
  void notePanelUsed(const char* name) { usage.notePanelUsed(name); }
  // Interactive runs only: the once-per-launch update check.
  void startUpdateCheck() { updates.startCheck(); }
  void pollUpdateJobs() { updates.poll(); }
  // Asks running transfers to end (first step of the window's destruction).
  void cancelTransfers() { updates.requestCancel(); }
  void joinUsageSender() { usage.joinSender(); }
  // Set after a downloaded installer was launched; the run loop then ends.
  bool quitRequested() const { return updates.quitRequested; }

  UsageReporting usage;
  UpdateJobs updates;
};

}  // namespace selvane::core
