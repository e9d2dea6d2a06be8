#pragma once
// Source control state of the window: which source is active, the IQ file entry, the SoapySDR
// device list, the scan and open jobs and the open device's controls.
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "gui/source_jobs.h"
#include "source/soapy_source.h"

namespace selvane::gui {

struct SourceSection {
  // Counts installed sources: an open that finishes under another number is stale.
  uint64_t generation = 0;
  // 0 the signal generator, 1 the IQ file choice, i + 2 devices[i]; -1 a saved device not listed.
  int index = 0;
  std::string kind = "siggen";  // "siggen", "file" or "soapy", as saved
  std::string status;           // red line under the panel
  char iqPathInput[512] = {};
  std::string iqFilePath;
  std::string soapyArgs;
  std::string soapyAntenna;

  // Device list and the two background jobs (at most one in flight).
  std::vector<source::SoapyDeviceInfo> devices;
  bool scanStarted = false;
  std::future<std::vector<source::SoapyDeviceInfo>> scanJob;
  std::future<SoapyOpenResult> openJob;
  bool scanRunning = false;
  bool openRunning = false;
  std::string openingLabel;
  // generation when the running open started.
  uint64_t openGeneration = 0;

  // The open device; owned by the receiver, borrowed here; null unless a device is active.
  source::SoapySource* device = nullptr;
  int rateIndex = 1;  // 2 MS/s
  std::vector<std::string> gainNames;
  std::vector<float> gainsDb;
  bool hasAutoGain = false;
  bool autoGain = false;
  std::vector<std::string> antennas;

  bool jobRunning() const { return scanRunning || openRunning; }
};

}  // namespace selvane::gui
