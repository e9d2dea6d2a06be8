// Device check: open the first SoapySDR radio at 2 MS/s on 100 MHz and count spectrum rows.
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/self_test_util.h"
#include "app/self_tests.h"
#include "source/soapy_runtime.h"
#include "source/soapy_source.h"

namespace selvane::app {
namespace {

// Where the runtime looked, so that a machine without radios can be diagnosed from the output.
void printSoapyDiagnostics() {
  // Lists vendor roots, search paths and loaded modules, in that order.
  for (const source::VendorRoot& root : source::soapyVendorRoots())
    std::printf("soapy-check vendor: %s at %s\n", root.label.c_str(), root.root.c_str());
  for (const std::string& path : source::soapySearchPaths()) std::printf("soapy-check search: %s\n", path.c_str());
  const std::vector<std::string> modules = source::soapyModules();
  for (const std::string& module : modules) std::printf("soapy-check module: %s\n", module.c_str());
  if (modules.empty()) std::printf("soapy-check modules: none loaded - install PothosSDR or radioconda\n");
}

int soapyCheckBody() {
  const std::vector<source::SoapyDeviceInfo> devices = source::enumerateSoapyDevices();
  // Null when no device in the list qualifies, which fails the check before anything is opened.
  const source::SoapyDeviceInfo* device = firstRadio(devices);
  if (!device) {
    std::printf("soapy-check FAIL no SoapySDR radio devices enumerated\n");
    printSoapyDiagnostics();
    return 1;
  }
  // The chosen device goes to stderr; stdout carries only the "soapy-check" result lines.
  std::fprintf(stderr, "selvane: soapy-check device: %s (%s)\n", device->label.c_str(), device->args.c_str());

  auto src = std::make_unique<source::SoapySource>();
  if (!src->open(device->args)) {
    std::printf("soapy-check FAIL open: %s\n", src->lastError());
    return 1;
  }
  if (!src->setSampleRateHz(2000000.0)) {
    std::printf("soapy-check FAIL set rate: %s\n", src->lastError());
    return 1;
  }
  if (!src->setCenterFrequencyHz(100000000.0)) {
    std::printf("soapy-check FAIL tune: %s\n", src->lastError());
    return 1;
  }
  // Read back after setting it; it must lie within 20000 Hz (1% of 2 MHz) of the request.
  const double rate = src->sampleRateHz();

  dsp::Receiver rx(selfTestReceiverConfig());
  rx.setSource(std::move(src));
  rx.start();

  dsp::SpectrumFrame frame;
  const auto deadline = SelfTestClock::now() + std::chrono::seconds(30);
  while (SelfTestClock::now() < deadline) {
    // A seq of 0 means no frame has arrived yet; polling every 50 ms gives up after 30 s.
    if (rx.takeSpectrum(frame) && frame.seq != 0) break;
    pollDelay(50);
  }
  if (frame.seq == 0) {
    source::IqSource* active = rx.activeSource();
    // Read before stop(), while the source is still attached.
    const std::string error = active ? active->lastError() : "";
    rx.stop();
    std::printf("soapy-check FAIL no spectrum frames within 30 s (%s)\n", error.c_str());
    return 1;
  }

  // Throughput is the seq difference over about 2 s: a first seq of 5 and a later seq of 45 give
  // 40 frames, which passes; fewer than 20 (10 per second) fails.
  const uint64_t first = frame.seq;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  rx.takeSpectrum(frame);
  rx.stop();
  const uint64_t frames = frame.seq - first;
  if (frames < 20) {
    std::printf("soapy-check FAIL only %llu frames in 2 s (>= 20 required)\n", static_cast<unsigned long long>(frames));
    return 1;
  }
  if (std::fabs(rate - 2000000.0) > 20000.0) {
    std::printf("soapy-check FAIL rate readback %.0f not within 1%% of 2000000\n", rate);
    return 1;
  }
  std::printf("soapy-check PASS frames=%llu rate=%.0f\n", static_cast<unsigned long long>(frames), rate);
  return 0;
}

}  // namespace

// The body runs through guardedSelfTest under the "soapy-check" name.
int runSoapyCheck() { return guardedSelfTest("soapy-check", soapyCheckBody); }

}  // namespace selvane::app
