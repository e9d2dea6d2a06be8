#pragma once
// The window's side of program updates without the drawing: the once-per-launch check and the
// installer download as background jobs (at most one at a time), their collection on the GUI
// thread, the offer the banner and the "Updates" section show, and the installer launch after
// which the program quits. Only the two job bodies run off the GUI thread; they write the job
// out-members and the two atomics, which the GUI thread reads only once a job's future is ready.
#include <atomic>
#include <functional>
#include <future>
#include <string>

#include "core/installer_launch.h"
#include "core/update_check.h"

namespace selvane::core {

// What the jobs call; tests replace them.
struct UpdateServices {
  std::function<std::string()> endpoint;
  std::function<bool(const std::string& endpoint, const std::string& running, const std::string& channel,
                     UpdateInfo& info, std::string& error)>
      check;
  std::function<bool(const UpdateInfo& offer, std::string& path, std::string& error, std::atomic<float>* progress,
                     const std::atomic<bool>* cancel)>
      download;
  InstallerLauncher launcher;
};

// The real update service, download and launcher.
UpdateServices defaultUpdateServices();

class UpdateJobs {
 public:
  explicit UpdateJobs(UpdateServices services = defaultUpdateServices());
  // Raises the cancel flag and waits for a running job.
  ~UpdateJobs();
  UpdateJobs(const UpdateJobs&) = delete;
  UpdateJobs& operator=(const UpdateJobs&) = delete;

  // Starts the check unless it ran in this launch, a job runs, or checks are off.
  void startCheck();
  // Starts the download of the offer unless a job runs or the offer is not newer.
  void startDownload();
  // Collects a finished job without waiting (once per frame).
  void poll();
  // Checks the installer once more and starts it; true when it was started.
  bool openDownloadedInstaller(const std::string& path);
  // "Install now and restart": starts the installer and asks the window to quit, or shows why not.
  void installNow();
  // The section's "Check for updates at startup" switch. Off hides the offer and its failure text;
  // on again brings back what this launch's check found (it is not asked a second time).
  void setCheckEnabled(bool on);
  // Asks a running download to stop (window destruction).
  void requestCancel() { cancel.store(true); }

  bool quitRequested = false;
  bool checkEnabled = true;
  bool checkedThisLaunch = false;
  // A check answered in this launch (only then is the program "up to date").
  bool checkCompleted = false;
  bool bannerDismissed = false;
  bool jobRunning = false;
  bool jobIsDownload = false;
  UpdateInfo offer;
  std::string statusText;
  std::string installerPath;
  std::string installerSha256;  // the digest the installer was verified against
  std::atomic<float> progress{0.0f};
  std::atomic<bool> cancel{false};

 private:
  UpdateServices services_;
  // Written by the jobs.
  UpdateInfo jobInfo_;
  std::string jobError_;
  std::string jobPath_;
  // What this launch's check found, kept through the switch going off and on.
  UpdateInfo checkFound_;
  std::string checkError_;
  UpdateInfo jobOffer_;  // the copy the running download works on
  // Declared last: destroyed first, so a job never outlives what it writes.
  std::future<bool> checkJob_;
  std::future<bool> downloadJob_;
};

}  // namespace selvane::core
