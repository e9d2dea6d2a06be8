/*
 * Decides the text, tone and buttons of the update banner and of the Updates section's state line
 * from core::UpdateJobs, without drawing. updateBannerView reads the offer and the job flags, and
 * updatesStateLine picks a single line by priority. The size and help texts are plain string
 * builders that those views and the drawing code use.
 */
#include "gui/updates_section.h"

#include <cstdio>

namespace selvane::gui {

UpdateBannerView updateBannerView(const core::UpdateJobs& jobs, const std::string& running) {
  UpdateBannerView v;
  const core::UpdateInfo& offer = jobs.offer;
  // The banner needs checking enabled, no dismissal and a newer offer. Otherwise it comes back
  // with visible false and every other field at its default.
  v.visible = jobs.checkEnabled && !jobs.bannerDismissed && offer.newer;
  if (!v.visible) return v;
  v.heading = offer.critical ? "Important update: Orbalt " + offer.version : "Orbalt " + offer.version + " is available";
  v.headingTone = offer.critical ? UpdateTone::Red : UpdateTone::Amber;
  v.runningLine = "you are running " + running;
  for (const core::UpdateNote& n : offer.notes)
    v.notes.push_back({n.critical ? n.version + "  (important)" : n.version, n.lines});
  // The action is chosen in order: a running download first, then an installer already on disk,
  // then a Download button that is disabled while any other update job runs.
  if (jobs.jobRunning && jobs.jobIsDownload) {
    v.action = UpdateBannerView::Action::Downloading;
  } else if (!jobs.installerPath.empty()) {
    v.action = UpdateBannerView::Action::Install;
    v.installerPath = jobs.installerPath;
  } else {
    v.action = UpdateBannerView::Action::Download;
    v.downloadEnabled = !jobs.jobRunning;
    v.sizeLine = updateSizeLine(offer.size);
  }
  v.statusText = jobs.statusText;
  return v;
}

UpdatesStateLine updatesStateLine(const core::UpdateJobs& jobs) {
  UpdatesStateLine s;
  // The first matching case wins: off, checking, newer, failed, then completed. When none matches
  // the text stays empty and no line is shown.
  if (!jobs.checkEnabled) {
    s.text = "checking is off, so you will not be told about a new version";
  } else if (jobs.jobRunning) {
    s.text = "checking...";
  } else if (jobs.offer.newer) {
    s.text = jobs.offer.version + " is available";
    s.tone = jobs.offer.critical ? UpdateTone::Red : UpdateTone::Amber;
    s.showAgainButton = jobs.bannerDismissed;
  } else if (!jobs.statusText.empty()) {
    s.text = "last check did not complete: " + jobs.statusText;
  } else if (jobs.checkCompleted) {
    // Only an answer of this launch says so; a check that ran without one says nothing.
    s.text = "up to date";
  }
  return s;
}

std::string updateSizeLine(std::uint64_t sizeBytes) {
  if (sizeBytes == 0) return std::string();
  char text[128];
  // Decimal megabytes: 12345678 bytes prints as "12.3 MB, …".
  std::snprintf(text, sizeof text, "%.1f MB, verified against its published checksum before anything runs",
                static_cast<double>(sizeBytes) / 1000000.0);
  return text;
}

std::string updatesHelpText(const std::string& domain) {
  // A build without a built-in service is pointed at one by ORBALT_UPDATE_URL, if at all.
  const std::string who = domain.empty() ? "the update service" : domain;
  return "Asks " + who +
         " once per launch whether a newer version exists, and sends the version you are running and nothing "
         "else - no identifier, no cookie. Nothing is downloaded or installed unless you press the button. This is "
         "not the usage report below; the two share nothing.";
}

}  // namespace selvane::gui
