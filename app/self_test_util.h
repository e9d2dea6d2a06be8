#pragma once
// Small helpers shared by the self-tests.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "source/soapy_source.h"

namespace selvane::app {

using SelfTestClock = std::chrono::steady_clock;

// Sleeps until now + ms on the monotonic clock (one poll step).
inline void pollDelay(int ms) {
  std::this_thread::sleep_until(SelfTestClock::now() + std::chrono::milliseconds(ms));
}

// The first device that is not a sound card ("driver=audio" in its arguments); null for none.
inline const source::SoapyDeviceInfo* firstRadio(const std::vector<source::SoapyDeviceInfo>& devices) {
  for (const source::SoapyDeviceInfo& d : devices)
    if (d.args.find("driver=audio") == std::string::npos) return &d;
  return nullptr;
}

// Runs one self-test body; an exception that escapes it (memory, a library's own set-up)
// becomes the test's FAIL line instead of ending the process.
template <typename Body>
int guardedSelfTest(const char* name, Body&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    std::printf("%s FAIL %s\n", name, e.what());
  } catch (...) {
    std::printf("%s FAIL unknown exception\n", name);
  }
  return 1;
}

}  // namespace selvane::app
