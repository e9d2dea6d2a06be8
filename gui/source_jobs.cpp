/*
 * Helpers for device sources: the offered rate tables, filtering and re-indexing after a scan, the
 * panel's texts, and the device open job body. runSoapyOpenJob runs off the GUI thread and returns
 * everything in a SoapyOpenResult for the GUI thread to install; the other functions depend only
 * on their arguments.
 */
#include "gui/source_jobs.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace selvane::gui {

const char* const kSoapyRateLabels[kSoapyRateCount] = {"1 MS/s", "2 MS/s", "4 MS/s", "8 MS/s"};
const double kSoapyRatesHz[kSoapyRateCount] = {1000000.0, 2000000.0, 4000000.0, 8000000.0};

bool isSoundCardArgs(const std::string& args) {
  // A substring search, so "driver=audio" anywhere in args counts.
  return args.find("driver=audio") != std::string::npos;
}

std::vector<source::SoapyDeviceInfo> radioDevices(std::vector<source::SoapyDeviceInfo> found) {
  std::vector<source::SoapyDeviceInfo> out;
  out.reserve(found.size());
  // Entries are moved out of the by-value argument, which the caller need not keep.
  for (source::SoapyDeviceInfo& d : found)
    if (!isSoundCardArgs(d.args)) out.push_back(std::move(d));
  return out;
}

int sourceIndexAfterScan(int sourceIndex, bool deviceOpen, const std::string& openArgs,
                         const std::vector<source::SoapyDeviceInfo>& devices) {
  // Any other index, a device choice or -1, is recomputed from the new list.
  if (sourceIndex >= 0 && sourceIndex <= 1) return sourceIndex;
  int index = -1;
  if (deviceOpen)
    for (size_t i = 0; i < devices.size(); ++i)
      if (devices[i].args == openArgs) index = static_cast<int>(i) + 2;
  return index;
}

std::string tuningNote(double wantedHz, double actualHz) {
  // Written so that a NaN read-back also produces the note.
  if (std::fabs(actualHz - wantedHz) <= kTuningToleranceHz) return {};
  char text[128];
  // snprintf truncates to the buffer, so extreme values cannot overrun it.
  std::snprintf(text, sizeof text, "this radio could not tune %.6f MHz; it is on %.6f MHz",
                wantedHz / 1e6, actualHz / 1e6);
  return text;
}

std::string rateFollowRefusal(double sourceRateHz, double chainRateHz) {
  char text[96];
  std::snprintf(text, sizeof text, "DSP rate-follow refused %.0f S/s; chain stays at %.0f",
                sourceRateHz, chainRateHz);
  return text;
}

std::string moduleHelpText(size_t moduleCount) {
  if (moduleCount == 0)
    return "No vendor modules are loaded. Install SoapySDR vendor modules "
           "(https://wiki.debian.org/SoapySDR) or radioconda "
           "(https://github.com/ryanvolz/radioconda), then press Refresh. Neither needs Orbalt "
           "to be reinstalled.";
  char text[96];
  // One module reads "1 vendor module is loaded", three read "3 vendor modules are loaded".
  std::snprintf(text, sizeof text, "%zu vendor module%s loaded, but none reported a device.",
                moduleCount, moduleCount == 1 ? " is" : "s are");
  return text;
}

std::string openFailureText(const std::string& error) {
  return error.empty() ? std::string("device open failed") : error;
}

bool iqTakeRateChanged(double takeRateHz, double chainRateHz) {
  return !(takeRateHz == chainRateHz);
}

SoapyOpenResult runSoapyOpenJob(std::string args, double sampleRateHz, int sourceIndex,
                                double centerHz) {
  SoapyOpenResult result;
  result.args = std::move(args);
  result.sourceIndex = sourceIndex;
  result.sampleRateHz = sampleRateHz;
  result.centerHz = centerHz;
  // The device moves into the result only after a successful open; on a failed open it is
  // destroyed when the function returns.
  std::unique_ptr<source::SoapySource> device = source::makeSoapySource();
  if (device->open(result.args)) {
    if (!device->setSampleRateHz(sampleRateHz)) result.error = device->lastError();
    result.source = std::move(device);
  } else {
    result.error = device->lastError();
  }
  return result;
}

}  // namespace selvane::gui
