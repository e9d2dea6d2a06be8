#pragma once
// The environment the SoapySDR tests run in, and the controls of the test driver module.
#include <string>

#include "platform/dynamic_library.h"
#include "tests/soapy_driver/driver_control.h"

namespace selvane::testkit {

// Devices the test driver enumerates (set before any test runs).
inline constexpr const char* kTestDevices =
    "label=Selvane test device,serial=0001;"
    "label=,serial=0002,hwkey=,antennas=RX|TX/RX|LNA_IN,gains=LNA|VGA|MIX;"
    "serial=0003,hwkey=,drvkey=,agc=0";

std::string testModulePath();
std::string testModuleDir();

// The driver module's controls, reached through the instance SoapySDR has loaded.
class TestDriverControl {
 public:
  // Loads the module (call after the runtime has loaded it, e.g. after an enumeration).
  bool open(std::string& error);
  void scriptReads(const char* script) const { script_(script); }
  long readCalls() const { return readCalls_(); }
  long overlaps() const { return overlaps_(); }
  void reset() const { reset_(); }

 private:
  platform::DynamicLibrary lib_;
  SelvanetestScriptReads script_ = nullptr;
  SelvanetestCounter readCalls_ = nullptr;
  SelvanetestCounter overlaps_ = nullptr;
  SelvanetestReset reset_ = nullptr;
};

// Runs body in a death-test child (a fresh process, so the process-wide runtime state starts
// anew) and exits 0 when it returns "", else prints the failure and exits 1.
[[noreturn]] void finishChild(const std::string& failure);

}  // namespace selvane::testkit
