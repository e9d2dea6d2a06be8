// What the update banner and the "Updates" section show for each state of the update jobs.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "gui/updates_section.h"

namespace selvane::gui {
namespace {

using Action = UpdateBannerView::Action;

// Builds a newer offer with a fixed version and two note entries, the first carrying the critical
// flag. The size defaults to 0, which the banner test uses to show that a zero size gives no size
// line.
core::UpdateInfo offer(bool critical, std::uint64_t size = 0) {
  core::UpdateInfo o;
  o.newer = true;
  o.critical = critical;
  o.version = "0.60.1";
  o.size = size;
  o.notes = {{"0.60.1", "2026-12-05", {"Fixes a crash"}, critical}, {"0.60.0", "", {"Faster waterfall"}, false}};
  return o;
}

// Each row after the first turns off exactly one of the three conditions behind the visible
// baseline. A banner that ignored any single condition would therefore fail exactly one row.
TEST(UpdateBanner, ShownOnlyForANewerOfferWhileChecksAreOnAndNotDismissed) {
  const struct {
    bool newer, checkEnabled, dismissed, visible;
  } cases[] = {
      {true, true, false, true},
      {false, true, false, false},
      {true, false, false, false},
      {true, true, true, false},
  };
  for (const auto& c : cases) {
    core::UpdateJobs jobs;
    jobs.offer = offer(false);
    // The offer's own newer flag is overwritten per row, so the row's value decides rather than
    // the helper's true.
    jobs.offer.newer = c.newer;
    jobs.checkEnabled = c.checkEnabled;
    jobs.bannerDismissed = c.dismissed;
    EXPECT_EQ(updateBannerView(jobs, "0.59.0").visible, c.visible)
        << c.newer << c.checkEnabled << c.dismissed;
  }
}

// Checks a critical offer first, then a plain one on the same jobs, so heading, tone and size line
// must change with the offer alone.
TEST(UpdateBanner, HeadingNotesAndSize) {
  core::UpdateJobs jobs;
  jobs.offer = offer(true, 12345678);
  UpdateBannerView v = updateBannerView(jobs, "0.59.0");
  EXPECT_EQ(v.heading, "Important update: Orbalt 0.60.1");
  EXPECT_EQ(v.headingTone, UpdateTone::Red);
  EXPECT_EQ(v.runningLine, "you are running 0.59.0");
  ASSERT_EQ(v.notes.size(), 2u);
  EXPECT_EQ(v.notes[0].title, "0.60.1  (important)");
  EXPECT_EQ(v.notes[0].lines, std::vector<std::string>{"Fixes a crash"});
  EXPECT_EQ(v.notes[1].title, "0.60.0");
  EXPECT_EQ(v.action, Action::Download);
  // 12345678 bytes reads as 12.3 MB, so the size is shown in decimal megabytes with one decimal.
  EXPECT_EQ(v.sizeLine, "12.3 MB, verified against its published checksum before anything runs");

  jobs.offer = offer(false);
  v = updateBannerView(jobs, "0.59.0");
  EXPECT_EQ(v.heading, "Orbalt 0.60.1 is available");
  EXPECT_EQ(v.headingTone, UpdateTone::Amber);
  EXPECT_EQ(v.sizeLine, "") << "no size, no size line";
}

// The rows are idle, a running check, a running download, and a finished download with an
// installer path. A running job that is not a download keeps the Download control but disables it;
// an installer path turns the control into Install.
TEST(UpdateBanner, OneControlPerDownloadState) {
  const struct {
    bool jobRunning, jobIsDownload;
    std::string installerPath;
    Action action;
    bool downloadEnabled;
  } cases[] = {
      {false, false, "", Action::Download, true},
      {true, false, "", Action::Download, false},  // a check is still running
      {true, true, "", Action::Downloading, true},
      {false, false, "/tmp/orbalt-update/orbalt-setup-0.60.1.exe", Action::Install, true},
  };
  for (const auto& c : cases) {
    core::UpdateJobs jobs;
    jobs.offer = offer(false, 5000000);
    jobs.jobRunning = c.jobRunning;
    jobs.jobIsDownload = c.jobIsDownload;
    jobs.installerPath = c.installerPath;
    // The same status text is set in every row to show that it reaches the banner unchanged,
    // whatever the control.
    jobs.statusText = "could not start the installer at x";
    const UpdateBannerView v = updateBannerView(jobs, "0.59.0");
    EXPECT_EQ(v.action, c.action);
    EXPECT_EQ(v.downloadEnabled, c.downloadEnabled);
    EXPECT_EQ(v.installerPath, c.installerPath);
    EXPECT_EQ(v.statusText, "could not start the installer at x");
  }
}

TEST(UpdatesSection, StateLineTable) {
  const struct {
    const char* name;
    bool checkEnabled, jobRunning, newer, critical, dismissed, checked, completed;
    std::string status;
    std::string text;
    UpdateTone tone;
    bool showAgain;
  } cases[] = {
      {"off", false, false, true, false, false, true, true, "",
       "checking is off, so you will not be told about a new version", UpdateTone::Disabled, false},
      {"checking", true, true, false, false, false, true, false, "", "checking...", UpdateTone::Disabled, false},
      {"downloading", true, true, true, false, false, true, true, "", "checking...", UpdateTone::Disabled, false},
      {"offer", true, false, true, false, false, true, true, "", "0.60.1 is available", UpdateTone::Amber, false},
      {"critical, dismissed", true, false, true, true, true, true, true, "", "0.60.1 is available", UpdateTone::Red,
       true},
      {"up to date", true, false, false, false, false, true, true, "", "up to date", UpdateTone::Disabled, false},
      {"failed", true, false, false, false, false, true, false, "the server returned HTTP 404",
       "last check did not complete: the server returned HTTP 404", UpdateTone::Disabled, false},
      // A check that ran without an answer never reads as up to date.
      {"ran, no answer, no text", true, false, false, false, false, true, false, "", "", UpdateTone::Disabled, false},
      {"not run", true, false, false, false, false, false, false, "", "", UpdateTone::Disabled, false},
      {"not run, text", true, false, false, false, false, false, false, "x", "last check did not complete: x",
       UpdateTone::Disabled, false},
  };
  // Each row sets every flag the state line may read. A running job reads as checking even when an
  // offer exists. A dismissed critical offer stays red and gets the button that brings the banner
  // back.
  for (const auto& c : cases) {
    core::UpdateJobs jobs;
    jobs.checkEnabled = c.checkEnabled;
    jobs.jobRunning = c.jobRunning;
    jobs.offer = offer(c.critical);
    jobs.offer.newer = c.newer;
    jobs.bannerDismissed = c.dismissed;
    jobs.checkedThisLaunch = c.checked;
    jobs.checkCompleted = c.completed;
    jobs.statusText = c.status;
    const UpdatesStateLine line = updatesStateLine(jobs);
    EXPECT_EQ(line.text, c.text) << c.name;
    EXPECT_EQ(line.tone, c.tone) << c.name;
    EXPECT_EQ(line.showAgainButton, c.showAgain) << c.name;
  }

  // The line after this launch's check, after "Check for updates at startup" goes off, and after
  // it goes on again (no second check: the outcome of the first stands).
  enum class Reply { NoEndpoint, UpToDate, Newer };
  const struct {
    const char* name;
    Reply reply;
    std::string checked, off, onAgain;
  } sequences[] = {
      {"build without an update service", Reply::NoEndpoint,
       "last check did not complete: no update endpoint configured",
       "checking is off, so you will not be told about a new version",
       "last check did not complete: no update endpoint configured"},
      {"up to date", Reply::UpToDate, "up to date", "checking is off, so you will not be told about a new version",
       "up to date"},
      {"newer version", Reply::Newer, "0.60.1 is available",
       "checking is off, so you will not be told about a new version", "0.60.1 is available"},
  };
  // Each sequence runs a background check through UpdateJobs, then turns the startup setting off
  // and on again. The first outcome must come back and no second check may start.
  for (const auto& c : sequences) {
    core::UpdateServices services = core::defaultUpdateServices();
    services.endpoint = [] { return std::string(); };  // the real check, as a build without a service runs it
    int checks = 0;
    // For the NoEndpoint row check keeps its default, so the text comes from that check meeting
    // the empty endpoint.
    if (c.reply != Reply::NoEndpoint) {
      // The fake check counts its calls and answers either a newer offer or an empty UpdateInfo,
      // always reporting success with no error.
      services.check = [&checks, reply = c.reply](const std::string&, const std::string&, const std::string&,
                                                  core::UpdateInfo& info, std::string& error) {
        ++checks;
        info = reply == Reply::Newer ? offer(false) : core::UpdateInfo();
        error.clear();
        return true;
      };
    }
    core::UpdateJobs jobs(services);
    jobs.startCheck();
    // Polls every 10 ms for up to 500 rounds, about five seconds, since startCheck leaves the job
    // running and poll takes in its result.
    for (int i = 0; i < 500 && jobs.jobRunning; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      jobs.poll();
    }
    // Stops this case if the check never finished, because every later line reads its outcome.
    ASSERT_FALSE(jobs.jobRunning) << c.name;
    EXPECT_EQ(updatesStateLine(jobs).text, c.checked) << c.name;
    jobs.setCheckEnabled(false);
    EXPECT_EQ(updatesStateLine(jobs).text, c.off) << c.name;
    EXPECT_FALSE(updateBannerView(jobs, "0.59.0").visible) << c.name;
    jobs.setCheckEnabled(true);
    EXPECT_EQ(updatesStateLine(jobs).text, c.onAgain) << c.name;
    EXPECT_FALSE(jobs.jobRunning) << c.name << ": no second check";
    // Once checks are on again, only a newer reply brings the banner back.
    EXPECT_EQ(updateBannerView(jobs, "0.59.0").visible, c.reply == Reply::Newer) << c.name;
    // Only the fake check counts calls, so the NoEndpoint row has nothing to compare.
    if (c.reply != Reply::NoEndpoint) {
      EXPECT_EQ(checks, 1) << c.name;
    }
  }
}

// rfind(prefix, 0) == 0 is a starts-with test; an empty domain falls back to the generic wording.
TEST(UpdatesSection, HelpTextNamesTheDomain) {
  EXPECT_EQ(updatesHelpText("updates.example.org").rfind("Asks updates.example.org once per launch whether", 0), 0u);
  EXPECT_EQ(updatesHelpText("").rfind("Asks the update service once per launch", 0), 0u);
}

}  // namespace
}  // namespace selvane::gui
