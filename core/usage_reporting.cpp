/*
 * Keeps usage counters across launches through the UsageFields of config.json. start restores them
 * and posts the previous session's stored report once. fillRecord writes them back and rebuilds
 * the pending report from the session so far. The switch and panel calls change the state in
 * between.
 */
#include "core/usage_reporting.h"

#include <algorithm>
#include <cmath>

#include "app/product.h"
#include "core/usage_sender.h"

namespace selvane::core {

void UsageReporting::start(const UsageFields& c, const std::string& endpoint, double now) {
  enabled = c.telemetryEnabled;
  installId = c.telemetryInstallId;
  // When no id can be made, reporting stays off for this launch.
  if (enabled && installId.empty()) {
    installId = newInstallId();
    enabled = !installId.empty();
  }
  launches = c.telemetryLaunches + 1;
  // For loaded launches 4, crashes 1 and an unclean exit, this session starts at 5 launches and 2
  // crashes.
  crashes = c.telemetryCrashes + (c.telemetryCleanExit ? 0 : 1);
  sessionStart = now;
  modeClock.reset(now);
  // The stored report goes out as it was written; nothing in it is rebuilt.
  if (enabled && !installId.empty() && !c.telemetryPending.empty() && !senderStarted_) {
    senderStarted_ = true;
    startUsageSender(sender_, endpoint, c.telemetryPending);
  }
}

void UsageReporting::fillRecord(UsageFields& c, const UsageSession& session, double now) {
  c.telemetryEnabled = enabled;
  c.telemetryInstallId = installId;
  c.telemetryLaunches = launches;
  c.telemetryCrashes = crashes;
  // Cleared first, so with reporting off the snapshot holds no report to post.
  c.telemetryPending.clear();
  if (!enabled || installId.empty()) return;

  const std::uint64_t seconds = modeClock.take(now);
  // The seconds since the previous snapshot all go to the mode current now, so a mode switched
  // between snapshots is credited with the whole span.
  if (seconds > 0) modeSeconds[session.modeName] += seconds;

  UsageReport r;
  r.id = installId;
  r.v = app::productVersion();
  r.os = osVersionString();
  r.arch = usageArch();
  r.launches = launches;
  r.crashes = crashes;
  r.sessionSec = now > sessionStart ? static_cast<std::uint64_t>(std::floor(now - sessionStart)) : 0;
  r.modes = modeSeconds;
  r.panels = panels;
  for (const std::string& p : session.plugins) {
    if (r.plugins.size() >= kUsageMaxPlugins) break;
    r.plugins.push_back(p);
  }
  r.sdr = sdrSummary(session.soapyArgs);
  c.telemetryPending = usageReportToJson(r);
}

void UsageReporting::notePanelUsed(const char* name) {
  if (!name || !*name || panels.size() >= kUsageMaxPanels) return;
  if (std::find(panels.begin(), panels.end(), name) == panels.end()) panels.emplace_back(name);
}

void UsageReporting::setEnabled(bool on) {
  if (on == enabled) return;
  if (on) {
    installId = newInstallId();
    enabled = !installId.empty();
  } else {
    enabled = false;
    installId.clear();
  }
}

void UsageReporting::joinSender() { joinUsageSender(sender_); }

}  // namespace selvane::core
