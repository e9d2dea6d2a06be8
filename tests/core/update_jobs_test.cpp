// The update jobs with the service, the download and the launcher replaced: once per launch,
// the switch, collecting results, failures and exceptions, the installer launch and shutdown.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/update_jobs.h"
#include "platform/crypto.h"
#include "tests/support/scoped_temp_dir.h"

namespace selvane::core {
namespace {

// Hashes the bytes with platform::sha256 and returns the digest as lower-case hex, the form
// newerOffer puts in the offer's sha256 so that the fake installer's bytes match it.
std::string digestOf(const std::string& bytes) {
  std::vector<std::uint8_t> raw;
  std::string error;
  platform::sha256(bytes.data(), bytes.size(), raw, error);
  return platform::hexLower(raw.data(), raw.size());
}

// The bytes the fake download writes as the installer; newerOffer takes its digest from them, so
// the written file matches the offer until a test overwrites it.
const std::string kInstaller = "#!/bin/sh\nexit 0\n";

// Stands in for the update check, the download and the launcher: counters and captured arguments
// record each call, and the flags choose success, failure, an exception or a download that blocks.
struct FakeService {
  int checks = 0;
  std::string endpointSeen, runningSeen;
  bool checkOk = true;
  bool checkThrows = false;
  UpdateInfo reply;
  std::string checkError = "the server returned HTTP 503";

  int downloads = 0;
  bool downloadOk = true;
  bool downloadWaitsForCancel = false;
  bool sawCancel = false;
  std::string folder;

  std::vector<std::string> launched;
  bool launchOk = true;

  // The lambdas capture this, so the FakeService must outlive every UpdateJobs built from them;
  // they read the flags at call time, so a test can change a flag after the UpdateJobs exists.
  UpdateServices services() {
    UpdateServices s;
    s.endpoint = [] { return std::string("https://updates.test/api/update"); };
    s.check = [this](const std::string& endpoint, const std::string& running, const std::string&,
                     UpdateInfo& info, std::string& error) {
      ++checks;
      endpointSeen = endpoint;
      runningSeen = running;
      // Throws before info or error is written, so only the job's exception handling can produce a
      // status text.
      if (checkThrows) throw std::runtime_error("boom");
      info = reply;
      // On failure, checkError becomes the error text that the job turns into statusText.
      error = checkOk ? "" : checkError;
      return checkOk;
    };
    s.download = [this](const UpdateInfo& offer, std::string& path, std::string& error, std::atomic<float>* progress,
                        const std::atomic<bool>* cancel) {
      ++downloads;
      if (progress) progress->store(0.5f);
      // With downloadWaitsForCancel set, sleeps in 5 ms steps until the job raises its cancel
      // flag, so the shutdown test can see whether destroying UpdateJobs cancels.
      while (downloadWaitsForCancel && !(cancel && cancel->load()))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Holds whether cancel was set when the download ended; the retry test expects false and the
      // shutdown test expects true.
      sawCancel = cancel && cancel->load();
      if (!downloadOk || sawCancel) {
        error = sawCancel ? "cancelled" : "sha256 mismatch";
        return false;
      }
      // For example, folder "/tmp/x" and version "0.60.0" give "/tmp/x/orbalt-setup-0.60.0.exe",
      // the installerPath the download test expects.
      path = folder + "/orbalt-setup-" + offer.version + ".exe";
      testkit::writeFile(path, kInstaller);
      return true;
    };
    // Records every path it is asked to start, including refused ones, so the size of launched
    // shows which installNow calls reached it.
    s.launcher = [this](const std::string& path, std::string& error) {
      launched.push_back(path);
      if (!launchOk) error = "refused";
      return launchOk;
    };
    return s;
  }
};

// An offer newer than the running "0.59.0", whose sha256 is the digest of kInstaller.
UpdateInfo newerOffer() {
  UpdateInfo info;
  info.newer = true;
  info.version = "0.60.0";
  info.url = "https://dl.updates.test/setup.run";
  info.sha256 = digestOf(kInstaller);
  info.size = 12345678;
  return info;
}

// Calls poll every 2 ms until jobRunning is false or 20 s have passed, then fails if the job is
// still running.
void waitForJob(UpdateJobs& jobs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (jobs.jobRunning && std::chrono::steady_clock::now() < deadline) {
    jobs.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(jobs.jobRunning) << "the job did not end";
}

// A second startCheck while the first job runs and a third after it ends both leave checks at 1.
TEST(UpdateJobs, TheCheckRunsOncePerLaunchAndKeepsTheOffer) {
  FakeService fake;
  fake.reply = newerOffer();
  UpdateJobs jobs(fake.services());
  jobs.startCheck();
  jobs.startCheck();  // a job runs
  EXPECT_TRUE(jobs.jobRunning);
  EXPECT_FALSE(jobs.jobIsDownload);
  waitForJob(jobs);
  jobs.startCheck();  // already checked in this launch
  EXPECT_EQ(fake.checks, 1);
  EXPECT_EQ(fake.endpointSeen, "https://updates.test/api/update");
  EXPECT_EQ(fake.runningSeen, "0.59.0");
  EXPECT_TRUE(jobs.offer.newer);
  EXPECT_EQ(jobs.offer.version, "0.60.0");
  EXPECT_EQ(jobs.offer.size, 12345678u);
  EXPECT_EQ(jobs.statusText, "");
}

// Turning the switch off clears the offer and the status but keeps installerPath; turning it on
// again does not check a second time in the same launch.
TEST(UpdateJobs, TheSwitchStartsTheCheckOnlyOnceAndHidesTheOffer) {
  FakeService fake;
  fake.reply = newerOffer();
  UpdateJobs jobs(fake.services());
  jobs.checkEnabled = false;
  jobs.startCheck();
  EXPECT_EQ(fake.checks, 0) << "no request while checks are off";
  jobs.setCheckEnabled(true);
  waitForJob(jobs);
  EXPECT_EQ(fake.checks, 1);
  EXPECT_TRUE(jobs.offer.newer);
  // Both fields are set here to show which of them setCheckEnabled(false) clears.
  jobs.installerPath = "/kept";
  jobs.statusText = "old failure";
  jobs.setCheckEnabled(false);
  EXPECT_FALSE(jobs.offer.newer);
  EXPECT_EQ(jobs.statusText, "");
  EXPECT_EQ(jobs.installerPath, "/kept");
  jobs.setCheckEnabled(true);
  EXPECT_FALSE(jobs.jobRunning);
  EXPECT_EQ(fake.checks, 1) << "switching off and on again makes no second request";
}

// Runs once with a plain failure and once with an exception; the exception's what() is appended to
// a fixed prefix.
TEST(UpdateJobs, FailuresAndExceptionsBecomeTheStatusText) {
  for (const bool throws : {false, true}) {
    FakeService fake;
    fake.checkOk = false;
    fake.checkThrows = throws;
    UpdateJobs jobs(fake.services());
    jobs.startCheck();
    waitForJob(jobs);
    EXPECT_FALSE(jobs.offer.newer);
    EXPECT_EQ(jobs.statusText, throws ? "the update check stopped on an unexpected error: boom"
                                      : "the server returned HTTP 503");
  }
}

TEST(UpdateJobs, DownloadThenInstallQuitsOrShowsWhyNot) {
  testkit::ScopedTempDir dir;
  FakeService fake;
  fake.folder = dir.path();
  UpdateJobs jobs(fake.services());
  // The offer is still the default, which is not newer, so no job starts.
  jobs.startDownload();
  EXPECT_EQ(fake.downloads, 0) << "nothing newer, nothing to download";

  jobs.offer = newerOffer();
  fake.downloadOk = false;
  jobs.startDownload();
  EXPECT_TRUE(jobs.jobIsDownload);
  waitForJob(jobs);
  EXPECT_EQ(jobs.statusText, "sha256 mismatch");
  EXPECT_EQ(jobs.installerPath, "");

  // A retry clears the failure, the progress and the cancel flag.
  fake.downloadOk = true;
  // Left set on purpose: unless startDownload clears it, the fake would see it and fail with
  // "cancelled".
  jobs.cancel = true;
  jobs.startDownload();
  EXPECT_EQ(jobs.statusText, "");
  waitForJob(jobs);
  EXPECT_FALSE(fake.sawCancel);
  const std::string path = dir.path() + "/orbalt-setup-0.60.0.exe";
  EXPECT_EQ(jobs.installerPath, path);
  EXPECT_EQ(jobs.installerSha256, newerOffer().sha256);

  fake.launchOk = false;
  // A refused launch leaves quitRequested false and names the path in the status.
  jobs.installNow();
  EXPECT_FALSE(jobs.quitRequested);
  EXPECT_EQ(jobs.statusText, "could not start the installer at " + path);

  fake.launchOk = true;
  jobs.installNow();
  EXPECT_TRUE(jobs.quitRequested);
  EXPECT_EQ(fake.launched, (std::vector<std::string>{path, path}));

  // A file changed or deleted after the download never reaches the launcher.
  jobs.quitRequested = false;
  // Overwriting the file changes its digest, so installNow stops before the launcher: launched
  // stays at two entries.
  testkit::writeFile(path, "changed");
  jobs.installNow();
  EXPECT_FALSE(jobs.quitRequested);
  EXPECT_EQ(jobs.statusText, "could not start the installer at " + path);
  EXPECT_EQ(fake.launched.size(), 2u);
}

// The download blocks until cancelled, so leaving the inner scope can end only if the destructor
// raises cancel; fake is declared outside, so it outlives jobs.
TEST(UpdateJobs, ShutdownCancelsARunningDownload) {
  FakeService fake;
  fake.downloadWaitsForCancel = true;
  {
    UpdateJobs jobs(fake.services());
    jobs.offer = newerOffer();
    jobs.startDownload();
  }
  // True here shows that the download saw the cancel flag by the time the destructor returned.
  EXPECT_TRUE(fake.sawCancel);
}

}  // namespace
}  // namespace selvane::core
