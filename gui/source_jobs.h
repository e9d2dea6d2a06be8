#pragma once
// Source control without a screen: the device open and scan jobs, how their results are judged,
// and the texts the Source panel shows. The window's drawing and members stay in AppWindow.
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "source/soapy_source.h"

namespace selvane::gui {

// What a device open job hands back to the GUI thread.
struct SoapyOpenResult {
  std::unique_ptr<source::SoapySource> source;  // the opened device, or empty
  std::string args;                             // the argument string that was opened
  std::string error;                            // empty, or the source's text after a failure
  int sourceIndex = -1;                         // the list position the user chose
  double sampleRateHz = 0.0;                    // the rate that was asked for
  double centerHz = 0.0;                        // the centre to tune to afterwards
};

// The device sample rates offered in the panel.
constexpr int kSoapyRateCount = 4;
extern const char* const kSoapyRateLabels[kSoapyRateCount];  // "1 MS/s" ... "8 MS/s"
extern const double kSoapyRatesHz[kSoapyRateCount];
// The rate every device is opened with, whatever the rate choice shows.
constexpr double kSoapyOpenRateHz = 2000000.0;
// Gain every element of a freshly opened device is set to.
constexpr float kSoapyInitialGainDb = 30.0f;
// A device that lands further than this from the wanted centre gets a note.
constexpr double kTuningToleranceHz = 1000.0;
// How long the window's destruction waits for a job before leaving it to a detached waiter.
constexpr std::chrono::milliseconds kJobReapWait{250};

// True when args names a sound card ("driver=audio", exact and case-sensitive), not a radio.
bool isSoundCardArgs(const std::string& args);

// The scan result without sound cards, in the order found.
std::vector<source::SoapyDeviceInfo> radioDevices(std::vector<source::SoapyDeviceInfo> found);

// The source list choice after a scan finished: unchanged for the generator (0) and the IQ file
// (1); for a device choice, the position + 2 of the last entry whose args equal openArgs while a
// device is open, else -1.
int sourceIndexAfterScan(int sourceIndex, bool deviceOpen, const std::string& openArgs,
                         const std::vector<source::SoapyDeviceInfo>& devices);

// "this radio could not tune ... MHz; it is on ... MHz" when actualHz is more than 1000 Hz from
// wantedHz (NaN counts as away); empty otherwise.
std::string tuningNote(double wantedHz, double actualHz);

// "DSP rate-follow refused ... S/s; chain stays at ...".
std::string rateFollowRefusal(double sourceRateHz, double chainRateHz);

// The text of "No vendor modules are loaded ..." / "%d vendor module%s loaded, ..." for the help
// shown under an empty device list.
std::string moduleHelpText(size_t moduleCount);

// The text after a failed open: the source's own text, or "device open failed" without one.
std::string openFailureText(const std::string& error);

// True when an IQ take started at takeRateHz must be closed because the chain now runs at
// chainRateHz (a NaN on either side counts as different).
bool iqTakeRateChanged(double takeRateHz, double chainRateHz);

// The open job body: runs on a job thread and touches nothing but its arguments. A device whose
// rate was refused is still delivered, with the refusal in error.
SoapyOpenResult runSoapyOpenJob(std::string args, double sampleRateHz, int sourceIndex,
                                double centerHz);

// True when job holds a result that can be taken now (a zero-time wait).
template <typename T>
bool jobReady(const std::future<T>& job) {
  return job.valid() && job.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Ends a job at shutdown: nothing when none is in flight; otherwise waits at most `wait`, and a
// job still running then is handed to a detached thread that destroys its result when it comes
// (an opened device is closed there). The window goes on without waiting. running ends false.
template <typename T>
void reapJob(std::future<T>& job, bool& running,
             std::chrono::milliseconds wait = kJobReapWait) {
  if (!job.valid()) {
    running = false;
    return;
  }
  if (job.wait_for(wait) == std::future_status::ready) {
    try {
      static_cast<void>(job.get());  // the result is destroyed here
    } catch (...) {
    }
  } else {
    std::thread([pending = std::move(job)]() mutable {
      try {
        static_cast<void>(pending.get());
      } catch (...) {
      }
    }).detach();
  }
  running = false;
}

}  // namespace selvane::gui
