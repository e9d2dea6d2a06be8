/*
 * Runs the update check and the installer download as std::async jobs whose results the GUI thread
 * collects by polling, then launches the verified installer. startCheck or startDownload sets
 * jobRunning and starts one job, which writes only the private job members through guarded. poll,
 * called each frame, sees the ready future, calls get and copies those members into offer,
 * statusText or installerPath. Both starts return while jobRunning is set, so only one job runs at
 * a time. The destructor cancels and waits, so no job writes into a destroyed object.
 */
#include "core/update_jobs.h"

#include <chrono>
#include <exception>

#include "app/product.h"

namespace selvane::core {
namespace {

bool isReady(const std::future<bool>& job) {
  return job.valid() && job.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// A job that throws ends with false and the exception's text as its error.
template <typename Body>
bool guarded(const char* what, std::string& error, Body&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    error = std::string(what) + " stopped on an unexpected error: " + e.what();
  } catch (...) {
    error = std::string(what) + " stopped on an unexpected error";
  }
  return false;
}

}  // namespace

UpdateServices defaultUpdateServices() {
  UpdateServices s;
  s.endpoint = updateEndpoint;
  s.check = checkForUpdate;
  s.download = downloadUpdate;
  s.launcher = systemInstallerLauncher();
  return s;
}

UpdateJobs::UpdateJobs(UpdateServices services) : services_(std::move(services)) {}

UpdateJobs::~UpdateJobs() {
  requestCancel();
  if (checkJob_.valid()) checkJob_.wait();
  if (downloadJob_.valid()) downloadJob_.wait();
}

void UpdateJobs::startCheck() {
  // checkedThisLaunch is set before the job starts, so a failed check is not retried in this
  // launch.
  if (checkedThisLaunch || jobRunning || !checkEnabled) return;
  checkedThisLaunch = true;
  jobRunning = true;
  jobIsDownload = false;
  statusText.clear();
  // The endpoint and version are read here on the GUI thread and captured by value; an absent
  // endpoint function gives an empty endpoint.
  const std::string endpoint = services_.endpoint ? services_.endpoint() : std::string();
  const std::string running = app::productVersion();
  checkJob_ = std::async(std::launch::async, [this, endpoint, running] {
    return guarded("the update check", jobError_, [&] {
      return services_.check(endpoint, running, std::string(), jobInfo_, jobError_);
    });
  });
}

void UpdateJobs::startDownload() {
  if (jobRunning || !offer.newer) return;
  jobRunning = true;
  jobIsDownload = true;
  statusText.clear();
  progress.store(0.0f);
  // Clears a cancel left from an earlier request so it cannot stop this download.
  cancel.store(false);
  // The job works on its own copy, so the GUI may replace offer while the download runs.
  jobOffer_ = offer;
  downloadJob_ = std::async(std::launch::async, [this] {
    return guarded("the download", jobError_, [&] {
      return services_.download(jobOffer_, jobPath_, jobError_, &progress, &cancel);
    });
  });
}

void UpdateJobs::poll() {
  if (jobRunning && !jobIsDownload && isReady(checkJob_)) {
    const bool ok = checkJob_.get();
    jobRunning = false;
    checkCompleted = ok;
    // Kept so that setCheckEnabled can restore this result after the switch goes off and on again.
    checkFound_ = ok ? jobInfo_ : UpdateInfo();
    checkError_ = ok ? std::string() : jobError_;
    if (ok) {
      offer = jobInfo_;
    } else {
      statusText = jobError_;
    }
  }
  if (jobRunning && jobIsDownload && isReady(downloadJob_)) {
    const bool ok = downloadJob_.get();
    jobRunning = false;
    jobIsDownload = false;
    if (ok) {
      installerPath = jobPath_;
      installerSha256 = jobOffer_.sha256;
    } else {
      statusText = jobError_;
    }
  }
}

bool UpdateJobs::openDownloadedInstaller(const std::string& path) {
  std::string error;
  return launchVerifiedInstaller(path, installerSha256, services_.launcher, error);
}

void UpdateJobs::installNow() {
  if (installerPath.empty()) return;
  if (openDownloadedInstaller(installerPath))
    quitRequested = true;
  else
    statusText = "could not start the installer at " + installerPath;
}

void UpdateJobs::setCheckEnabled(bool on) {
  if (on == checkEnabled) return;
  checkEnabled = on;
  if (!on) {
    offer = UpdateInfo();
    statusText.clear();
  } else if (!checkedThisLaunch) {
    startCheck();
  } else if (!(jobRunning && !jobIsDownload)) {
    // The check is not repeated, so its outcome stands: a failure must not read as up to date.
    offer = checkFound_;
    statusText = checkError_;
  }
}

}  // namespace selvane::core
