#pragma once
// What a test run (a fixed number of frames) reads from its environment, and the layout probe of
// black-box tests.
#include <string>

#include "gui/layout_probe.h"

namespace selvane::gui {

struct TestRunSection {
  std::string pluginTestUrl;       // SELVANE_PLUGIN_TEST
  bool pluginTestFetchStarted = false;
  bool dumpStatusAtExit = false;   // SELVANE_PLUGIN_STATUS
  std::string screenshotPath;      // SELVANE_SCREENSHOT
  int frameIndex = 0;
  LayoutProbe layoutProbe;         // SELVANE_LAYOUT_TEST
};

}  // namespace selvane::gui
