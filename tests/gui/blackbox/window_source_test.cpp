// The Source panel seen from outside: the real binary under Xvfb with SoapySDR reaching only the
// test driver module. Clicks come from xdotool; the saved configuration tells which source was
// active at the end, a screenshot of the screen shows the panel.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "live_window.h"
#include "run_window.h"
#include "screenshot_image.h"

namespace selvane::testing {
namespace {

using nlohmann::json;

// Pixels of the error colour (1, 0.35, 0.35) in the menu column.
int errorTextPixels(const Image& image) {
  int n = 0;
  for (int y = 0; y < std::min(image.height, 720); ++y)
    for (int x = 0; x < std::min(image.width, 268); ++x) {
      const unsigned char* p = image.at(x, y);
      if (p[0] >= 200 && p[1] >= 50 && p[1] <= 110 && p[2] >= 50 && p[2] <= 110 &&
          std::abs(int(p[1]) - int(p[2])) <= 12)
        ++n;
    }
  return n;
}

// The environment that shows SoapySDR nothing but the test driver with the given devices.
void isolateSoapy(RunOptions& opt, const ScopedTempDir& home, const std::string& devices) {
  const std::string emptyRoot = home.file("soapy-root");
  std::filesystem::create_directories(emptyRoot);
  opt.env["SOAPY_SDR_ROOT"] = emptyRoot;
  opt.env["SOAPY_SDR_PLUGIN_PATH"] = SELVANE_TEST_SOAPY_MODULE_DIR;
  opt.env["SELVANE_TEST_SOAPY_DEVICES"] = devices;
  opt.unset = {"CONDA_PREFIX", "SELVANE_SOAPY_RUNTIME", "SELVANE_SOAPY_BRIDGE"};
}

// Refresh, open the list once the scan is done, pick the first device and wait until the open
// finished (its controls or a status line are drawn), then a screenshot of the whole screen.
void pickFirstDevice(LiveWindow& win, const std::string& screenshot) {
  ASSERT_TRUE(win.clickControl("source_refresh")) << win.stop().err;
  ASSERT_TRUE(win.clickControl("source_list")) << win.stop().err;
  ASSERT_TRUE(win.clickControl("source_device0")) << win.stop().err;
  Rect done;
  for (int i = 0; i < 400 && !win.waitFor("source_rate", done, 50) && !win.waitFor("source_status", done, 50); ++i) {
  }
  win.settle();
  ASSERT_TRUE(win.capture(screenshot));
}

json readJson(const std::string& path) { return json::parse(readFile(path), nullptr, false); }

TEST(WindowSource, ScanningListsTheTestDeviceAndPickingItMakesItTheSource) {
  ScopedTempDir home;
  const std::string config = home.file("config.json");
  const std::string shot = home.file("screen.png");
  RunOptions opt;
  isolateSoapy(opt, home, "label=Selvane test device,serial=0001");
  opt.args = {"--frames", "1000000"};
  opt.env["SELVANE_CONFIG_TEST"] = config;
  opt.env["SELVANE_DECODE_TEST"] = "1";
  RunResult r;
  {
    LiveWindow win(opt, home.path());
    pickFirstDevice(win, shot);
    r = win.stop();
  }
  ASSERT_EQ(r.exitCode, 0) << r.err;

  json saved = readJson(config);
  ASSERT_TRUE(saved.is_object()) << readFile(config);
  EXPECT_EQ(saved["sourceKind"], "soapy") << r.err;
  const std::string args = saved.value("soapyArgs", "");
  EXPECT_NE(args.find("driver=selvanetest"), std::string::npos) << args;
  EXPECT_NE(args.find("serial=0001"), std::string::npos) << args;
  EXPECT_EQ(saved["soapyAntenna"], "RX");
  EXPECT_EQ(saved["sampleRateHz"], 2000000.0);
  // The device took over the generator's tuning.
  EXPECT_EQ(saved["centerHz"], 100000000.0);

  Image image;
  ASSERT_TRUE(loadPng(shot, image)) << "no screenshot";
  EXPECT_EQ(errorTextPixels(image), 0) << "no status line expected";
}

TEST(WindowSource, DeviceThatFailsToOpenLeavesTheGeneratorWithTheDriverText) {
  ScopedTempDir home;
  const std::string config = home.file("config.json");
  const std::string shot = home.file("screen.png");
  RunOptions opt;
  isolateSoapy(opt, home, "label=Broken radio,serial=0009,makefails=1");
  opt.args = {"--frames", "1000000"};
  opt.env["SELVANE_CONFIG_TEST"] = config;
  opt.env["SELVANE_DECODE_TEST"] = "1";
  RunResult r;
  {
    LiveWindow win(opt, home.path());
    pickFirstDevice(win, shot);
    r = win.stop();
  }
  ASSERT_EQ(r.exitCode, 0) << r.err;

  json saved = readJson(config);
  ASSERT_TRUE(saved.is_object());
  EXPECT_EQ(saved["sourceKind"], "siggen");
  EXPECT_EQ(saved["soapyArgs"], "");

  Image image;
  ASSERT_TRUE(loadPng(shot, image)) << "no screenshot";
  EXPECT_GT(errorTextPixels(image), 40) << "the open failure is shown in red";
}

TEST(WindowSource, SavedDeviceIsOpenedAtStartUp) {
  ScopedTempDir home;
  const std::string config = home.file("config.json");
  writeFile(config,
            "{\"sourceKind\": \"soapy\", \"soapyArgs\": "
            "\"driver=selvanetest,serial=0002,antennas=RX|LNA_IN\", \"soapyAntenna\": \"LNA_IN\", "
            "\"sampleRateHz\": 4000000.0, \"centerHz\": 433920000.0}\n");
  RunOptions opt;
  isolateSoapy(opt, home, "label=Second,serial=0002");
  opt.args = {"--frames", "3"};
  opt.env["SELVANE_CONFIG_TEST"] = config;
  RunResult r = runSelvane(opt, home.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("config applied: mode=WFM center=433920000\n"), std::string::npos) << r.out;
  json saved = readJson(config);
  ASSERT_TRUE(saved.is_object());
  EXPECT_EQ(saved["sourceKind"], "soapy");
  EXPECT_EQ(saved["soapyAntenna"], "LNA_IN");
  EXPECT_EQ(saved["sampleRateHz"], 4000000.0);
  EXPECT_EQ(saved["centerHz"], 433920000.0);
}

TEST(WindowSource, SavedSoundCardIsNotOpened) {
  ScopedTempDir home;
  const std::string config = home.file("config.json");
  writeFile(config,
            "{\"sourceKind\": \"soapy\", \"soapyArgs\": \"driver=audio,card=0\", "
            "\"centerHz\": 145000000.0}\n");
  RunOptions opt;
  isolateSoapy(opt, home, "label=Selvane test device,serial=0001");
  opt.args = {"--frames", "3"};
  opt.env["SELVANE_CONFIG_TEST"] = config;
  RunResult r = runSelvane(opt, home.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("config applied: mode=WFM center=145000000\n"), std::string::npos) << r.out;
  json saved = readJson(config);
  ASSERT_TRUE(saved.is_object());
  EXPECT_EQ(saved["sourceKind"], "siggen");
  EXPECT_EQ(saved["soapyArgs"], "");
}

TEST(WindowSource, DeviceThatStopsStreamingIsReportedInThePanel) {
  ScopedTempDir home;
  const std::string config = home.file("config.json");
  const std::string shot = home.file("frame.png");
  writeFile(config,
            "{\"sourceKind\": \"soapy\", \"soapyArgs\": "
            "\"driver=selvanetest,serial=0001,throw=readStream\"}\n");
  RunOptions opt;
  isolateSoapy(opt, home, "label=Selvane test device,serial=0001");
  opt.args = {"--frames", "200"};
  opt.env["SELVANE_CONFIG_TEST"] = config;
  opt.env["SELVANE_DECODE_TEST"] = "1";
  opt.env["SELVANE_SCREENSHOT"] = shot;
  RunResult r = runSelvane(opt, home.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Image image;
  ASSERT_TRUE(loadPng(shot, image)) << "no screenshot";
  // "Device stopped: ..." in red (the status line stays empty: the open itself went well).
  EXPECT_GT(errorTextPixels(image), 40);
  EXPECT_EQ(readJson(config)["sourceKind"], "soapy");
}

// The generator's tones move with the centre, so wherever the scan tunes, the channel is busy
// (the tone 300 kHz above the centre sits at the VFO offset): the scan starts at 88 MHz, takes
// steps only while the level settles, and stays on a grid frequency near the start.
TEST(WindowScanner, StartScanTunesOntoTheGrid) {
  ScopedTempDir home;
  const std::string config = home.file("config.json");
  RunOptions opt;
  opt.args = {"--frames", "1000000"};
  opt.env["SELVANE_CONFIG_TEST"] = config;
  opt.env["SELVANE_DECODE_TEST"] = "1";
  RunResult r;
  {
    LiveWindow win(opt, home.path());
    // The Radio section is closed first to make room for the scanner below the other panels.
    ASSERT_TRUE(win.clickControl("radio_header")) << win.stop().err;
    ASSERT_TRUE(win.clickControl("scanner_header")) << win.stop().err;
    ASSERT_TRUE(win.clickControl("scan_start")) << win.stop().err;
    win.pause(2000);
    r = win.stop();
  }
  ASSERT_EQ(r.exitCode, 0) << r.err;
  json saved = readJson(config);
  ASSERT_TRUE(saved.is_object());
  const double vfo = saved.value("vfoOffsetHz", 0.0);
  const double tuned = saved.value("centerHz", 0.0) + vfo;
  EXPECT_EQ(vfo, 300000.0);
  EXPECT_GE(tuned, 88e6);
  // Even without a pause, 2 s of 50 ms dwells reach no further than 92 MHz.
  EXPECT_LT(tuned, 95e6) << "the scan did not tune";
  const double steps = (tuned - 88e6) / 100000.0;
  EXPECT_NEAR(steps, std::round(steps), 1e-6) << "tuned " << tuned;
}

}  // namespace
}  // namespace selvane::testing
