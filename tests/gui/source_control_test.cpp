// Source control without a screen: the texts and decisions of the Source panel, the device jobs
// against the SoapySDR test driver, and the scanner's glue to the receiver.
#include <gtest/gtest.h>

#include <complex>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include <unistd.h>

#include "tests/support/scoped_temp_dir.h"
#include "gui/app_window.h"
#include "gui/source_jobs.h"
#include "source/soapy_runtime.h"
#include "tests/support/fm_composite.h"

namespace selvane::gui {
namespace {

using source::SoapyDeviceInfo;
using namespace std::chrono_literals;

TEST(SourceControlText, SoundCardArgumentsAreRecognisedExactly) {
  struct Case {
    const char* args;
    bool soundCard;
  } cases[] = {
      {"driver=audio", true},
      {"driver=audio,label=Speakers", true},
      {"label=USB,driver=audio,card=1", true},
      {"driver=Audio", false},  // case-sensitive
      {"driver=audiox", true},  // a plain substring test
      {"driver=rtlsdr,serial=1", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSoundCardArgs(c.args), c.soundCard) << c.args;
}

TEST(SourceControlText, ScanResultsDropSoundCardsAndFindTheOpenDevice) {
  std::vector<SoapyDeviceInfo> found = {{"Speakers", "driver=audio,card=0"},
                                        {"Dongle", "driver=rtlsdr,serial=1"},
                                        {"Mic", "driver=audio,card=1"},
                                        {"Dongle copy", "driver=rtlsdr,serial=1"}};
  std::vector<SoapyDeviceInfo> radios = radioDevices(found);
  ASSERT_EQ(radios.size(), 2u);
  EXPECT_EQ(radios[0].label, "Dongle");
  EXPECT_EQ(radios[1].label, "Dongle copy");

  // Generator and IQ file choices stay; a device choice points at the last equal entry, or -1.
  EXPECT_EQ(sourceIndexAfterScan(0, true, "driver=rtlsdr,serial=1", radios), 0);
  EXPECT_EQ(sourceIndexAfterScan(1, true, "driver=rtlsdr,serial=1", radios), 1);
  EXPECT_EQ(sourceIndexAfterScan(2, true, "driver=rtlsdr,serial=1", radios), 3);
  EXPECT_EQ(sourceIndexAfterScan(-1, true, "driver=rtlsdr,serial=1", radios), 3);
  EXPECT_EQ(sourceIndexAfterScan(2, true, "driver=rtlsdr,serial=9", radios), -1);
  EXPECT_EQ(sourceIndexAfterScan(3, false, "driver=rtlsdr,serial=1", radios), -1);
  EXPECT_EQ(sourceIndexAfterScan(2, true, "driver=rtlsdr,serial=1", {}), -1);
}

TEST(SourceControlText, TuningNoteOnlyBeyondOneKilohertz) {
  EXPECT_EQ(tuningNote(100e6, 100.0015e6),
            "this radio could not tune 100.000000 MHz; it is on 100.001500 MHz");
  EXPECT_EQ(tuningNote(100e6, 99.998e6),
            "this radio could not tune 100.000000 MHz; it is on 99.998000 MHz");
  EXPECT_EQ(tuningNote(100e6, 100.0009e6), "");
  EXPECT_EQ(tuningNote(100e6, 100.001e6), "");  // exactly 1000 Hz is still close enough
  EXPECT_EQ(tuningNote(100e6, 100e6), "");
  EXPECT_NE(tuningNote(100e6, std::numeric_limits<double>::quiet_NaN()), "");
}

TEST(SourceControlText, RateFollowRefusalAndOpenFailureTexts) {
  EXPECT_EQ(rateFollowRefusal(4000.0, 2000000.0),
            "DSP rate-follow refused 4000 S/s; chain stays at 2000000");
  // The text is cut to 95 bytes like the fixed buffer it is formatted into.
  EXPECT_EQ(rateFollowRefusal(1e80, 2e6).size(), 95u);
  EXPECT_EQ(openFailureText(""), "device open failed");
  EXPECT_EQ(openFailureText("open failed: busy"), "open failed: busy");
  EXPECT_EQ(moduleHelpText(1), "1 vendor module is loaded, but none reported a device.");
  EXPECT_EQ(moduleHelpText(3), "3 vendor modules are loaded, but none reported a device.");
  EXPECT_EQ(moduleHelpText(0).rfind("No vendor modules are loaded. Install ", 0), 0u);
}

TEST(SourceControlText, IqTakeFollowsTheChainRate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(iqTakeRateChanged(2e6, 2e6));
  EXPECT_TRUE(iqTakeRateChanged(2e6, 1e6));
  EXPECT_TRUE(iqTakeRateChanged(nan, 2e6));
  EXPECT_TRUE(iqTakeRateChanged(2e6, nan));
}

// Destroying it marks a flag, so a test sees when a detached waiter dropped a result.
struct DropMarker {
  explicit DropMarker(std::shared_ptr<std::atomic<bool>> f) : flag(std::move(f)) {}
  ~DropMarker() { flag->store(true); }
  std::shared_ptr<std::atomic<bool>> flag;
};

TEST(SourceJobs, ReapWaitsBrieflyThenLeavesAHangingJobToADetachedWaiter) {
  auto dropped = std::make_shared<std::atomic<bool>>(false);
  auto release = std::make_shared<std::atomic<bool>>(false);
  std::future<std::unique_ptr<DropMarker>> job = std::async(std::launch::async, [=] {
    while (!release->load()) std::this_thread::sleep_for(5ms);
    return std::make_unique<DropMarker>(dropped);
  });
  bool running = true;
  auto t0 = std::chrono::steady_clock::now();
  reapJob(job, running);
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_FALSE(running);
  EXPECT_GE(waited, 240ms);
  EXPECT_LT(waited, 2s) << "the window must not wait for a hanging job";
  EXPECT_FALSE(job.valid());
  EXPECT_FALSE(dropped->load());

  release->store(true);  // the driver call finally returns: the waiter destroys the result
  for (int i = 0; i < 400 && !dropped->load(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(dropped->load());
}

TEST(SourceJobs, ReapOfAFinishedJobDestroysItsResultAtOnce) {
  auto dropped = std::make_shared<std::atomic<bool>>(false);
  std::future<std::unique_ptr<DropMarker>> job =
      std::async(std::launch::async, [=] { return std::make_unique<DropMarker>(dropped); });
  job.wait();
  bool running = true;
  reapJob(job, running);
  EXPECT_TRUE(dropped->load());
  EXPECT_FALSE(running);

  std::future<int> none;  // nothing in flight: nothing happens
  running = false;
  reapJob(none, running);
  EXPECT_FALSE(running);
}

// A two-channel 32-bit float IQ WAV file of silence.
void writeSilentIqWav(const std::string& path, uint32_t rate, uint32_t frames) {
  std::string error;
  ASSERT_TRUE(selvane::testkit::writeIqWav(path, std::vector<std::complex<float>>(frames), rate, error)) << error;
}

// The window object against the SoapySDR test driver. The devices the driver lists are set per
// test; the receiver is not started.
class AppWindowSource : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The runtime's first use extends the environment: done here, before any job thread.
    ASSERT_TRUE(source::soapyRuntimeAvailable()) << source::soapyRuntimeProblem();
  }
  void SetUp() override {
    folder_ = temp_.path();
    // SoapySDR writes its own "driver" key into every result, so the sound card is told apart by
    // another key that carries the text.
    ::setenv("SELVANE_TEST_SOAPY_DEVICES",
             "label=Selvane test device,serial=0001,antennas=RX|TX/RX,gains=LNA|VGA;"
             "label=Broken radio,serial=0009,makefails=1;"
             "label=Speakers,serial=0010,kind=driver=audio",
             1);
  }

  // Polls the window's jobs like the frame does until none is in flight.
  static void settle(AppWindow& w) {
    for (int i = 0; i < 1000 && w.sourceJobRunning(); ++i) {
      w.pollSourceJobs();
      if (w.sourceJobRunning()) std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(w.sourceJobRunning()) << "a source job did not finish";
  }
  static int deviceIndex(const AppWindow& w, const std::string& label) {
    for (size_t i = 0; i < w.soapyDevices().size(); ++i)
      if (w.soapyDevices()[i].label == label) return static_cast<int>(i) + 2;
    return -100;
  }
  static double centre(AppWindow& w) { return w.receiver().activeSource()->centerFrequencyHz(); }

  testkit::ScopedTempDir temp_;

  std::filesystem::path folder_;
};

TEST_F(AppWindowSource, ScanListsRadiosAndAnOpenInstallsTheDevice) {
  AppWindow w("", false);
  w.retune(145.5e6);
  w.scanSoapy();
  EXPECT_TRUE(w.sourceJobRunning());
  settle(w);
  ASSERT_EQ(w.soapyDevices().size(), 2u) << "the sound card is left out";
  EXPECT_EQ(w.soapyDevices()[0].label, "Selvane test device");
  EXPECT_EQ(w.soapyDevices()[1].label, "Broken radio");
  EXPECT_EQ(w.sourceIndex(), 0);

  const uint64_t generation = w.sourceGeneration();
  w.selectSource(2);
  EXPECT_EQ(w.sourceIndex(), 0) << "the choice changes only when the open finished";
  w.scanSoapy();  // no second job while the open runs
  w.selectSource(3);
  settle(w);
  EXPECT_EQ(w.sourceIndex(), 2);
  EXPECT_EQ(w.sourceKind(), "soapy");
  ASSERT_NE(w.soapySource(), nullptr);
  EXPECT_EQ(static_cast<source::IqSource*>(w.soapySource()), w.receiver().activeSource());
  EXPECT_EQ(w.soapyArgs(), w.soapyDevices()[0].args);
  EXPECT_EQ(w.sourceGeneration(), generation + 1);
  EXPECT_EQ(centre(w), 145.5e6) << "the device takes over the tuning";
  EXPECT_EQ(w.sourceStatus(), "");
  EXPECT_EQ(w.receiver().sampleRateHz(), 2e6);
  EXPECT_EQ(w.soapyRateIndex(), 1);
  EXPECT_TRUE(w.soapyHasAutoGain());
  EXPECT_EQ(w.soapyGainNames(), (std::vector<std::string>{"LNA", "VGA"}));
  EXPECT_EQ(w.soapyGainsDb(), (std::vector<float>{30.0f, 30.0f}));
  EXPECT_EQ(w.soapyAntenna(), "RX");

  // A later scan finds the open device again at its position.
  w.scanSoapy();
  settle(w);
  EXPECT_EQ(w.sourceIndex(), 2);

  // Back to the generator: the device goes, the pointer with it.
  w.selectSource(0);
  EXPECT_EQ(w.sourceKind(), "siggen");
  EXPECT_EQ(w.soapySource(), nullptr);
  EXPECT_EQ(w.soapyArgs(), "");
  EXPECT_EQ(std::string(w.receiver().sourceName()), "Signal generator");
}

TEST_F(AppWindowSource, FailedOpenKeepsThePreviousSourceAndShowsTheDriverText) {
  AppWindow w("", false);
  w.scanSoapy();
  settle(w);
  const int broken = deviceIndex(w, "Broken radio");
  ASSERT_GE(broken, 2);
  w.selectSource(broken);
  settle(w);
  EXPECT_EQ(w.sourceIndex(), 0);
  EXPECT_EQ(w.sourceKind(), "siggen");
  EXPECT_EQ(w.soapySource(), nullptr);
  EXPECT_NE(w.sourceStatus().find("test device refused to open"), std::string::npos)
      << w.sourceStatus();

  // The same entry again: the line is cleared first, then filled by the new failure.
  w.selectSource(1);
  EXPECT_EQ(w.sourceStatus(), "");
  EXPECT_EQ(w.sourceIndex(), 1);
  w.selectSource(1);  // the current choice: nothing at all
  EXPECT_EQ(w.sourceIndex(), 1);
}

TEST_F(AppWindowSource, OpenThatFinishesAfterAnotherSourceWasInstalledIsDiscarded) {
  const std::string wav = (folder_ / "iq.wav").string();
  writeSilentIqWav(wav, 250000, 1000);
  AppWindow w("", false);
  w.scanSoapy();
  settle(w);
  w.selectSource(1);  // the IQ file choice; its "Open" stays usable while a device opens
  w.selectSource(deviceIndex(w, "Selvane test device"));
  ASSERT_TRUE(w.sourceJobRunning());
  w.openIqFile(wav);  // installed before the open result is collected
  EXPECT_EQ(w.sourceKind(), "file");
  settle(w);
  EXPECT_EQ(w.sourceKind(), "file");
  EXPECT_EQ(w.sourceIndex(), 1);
  EXPECT_EQ(w.soapySource(), nullptr);
  EXPECT_EQ(w.soapyArgs(), "");
  EXPECT_EQ(w.sourceStatus(), "");
  EXPECT_EQ(w.receiver().sampleRateHz(), 250000.0);
  EXPECT_EQ(std::string(w.receiver().sourceName()), "IQ file: iq.wav");
}

TEST_F(AppWindowSource, StaleResultIsDestroyedWithoutTouchingTheWindow) {
  AppWindow w("", false);
  SoapyOpenResult result = runSoapyOpenJob(
      "driver=selvanetest,serial=0001", kSoapyOpenRateHz, 2, 100e6);
  ASSERT_TRUE(result.source);
  // No open was started from this window: its open generation (0) is behind after a switch.
  w.selectSource(1);
  w.openIqFile("/nonexistent.wav");  // fails: nothing installed, generation unchanged
  w.selectSource(0);                 // installs the generator: generation moves on
  w.finishSourceOpen(result);
  EXPECT_EQ(w.sourceKind(), "siggen");
  EXPECT_EQ(w.soapySource(), nullptr);
  EXPECT_EQ(w.sourceIndex(), 0);
}

TEST_F(AppWindowSource, IqFileWhoseRateTheChainRefusesIsReported) {
  const std::string wav = (folder_ / "slow.wav").string();
  writeSilentIqWav(wav, 4000, 100);
  AppWindow w("", false);
  w.selectSource(1);
  w.openIqFile(wav);
  EXPECT_EQ(w.sourceKind(), "file");
  EXPECT_EQ(w.sourceStatus(), "DSP rate-follow refused 4000 S/s; chain stays at 2000000");

  w.openIqFile((folder_ / "missing.wav").string());
  EXPECT_EQ(w.sourceStatus().rfind("cannot open file: ", 0), 0u) << w.sourceStatus();
  EXPECT_EQ(w.sourceKind(), "file");
}

TEST_F(AppWindowSource, NarrowerBandPullsTheVfoInside) {
  const std::string wav = (folder_ / "narrow.wav").string();
  writeSilentIqWav(wav, 250000, 1000);
  AppWindow w("", false);
  app::Config cfg = w.currentConfig();
  cfg.vfoOffsetHz = 300000.0;
  cfg.mode = "NFM";
  cfg.bandwidthHz = 12500.0;
  w.applyConfig(cfg);
  ASSERT_EQ(w.receiver().vfoOffsetHz(), 300000.0);

  w.selectSource(1);
  w.openIqFile(wav);
  ASSERT_EQ(w.receiver().sampleRateHz(), 250000.0);
  const double edge = 125000.0 - 12500.0 / 2;
  EXPECT_EQ(w.receiver().vfoOffsetHz(), edge);
  EXPECT_EQ(w.currentConfig().vfoOffsetHz, edge);

  // Back on a wide band the offset stays where it was put.
  w.selectSource(0);
  ASSERT_EQ(w.receiver().sampleRateHz(), 2000000.0);
  EXPECT_EQ(w.receiver().vfoOffsetHz(), edge);
}

TEST_F(AppWindowSource, SavedSoundCardIsIgnoredAndTheGeneratorTakesTheCentre) {
  AppWindow w("", false);
  app::Config cfg;
  cfg.sourceKind = "soapy";
  cfg.soapyArgs = "driver=audio,card=0";
  cfg.centerHz = 145e6;
  w.applyConfig(cfg);
  EXPECT_EQ(w.sourceStatus(), "saved source was a sound card (driver=audio), not a radio - ignored");
  EXPECT_EQ(w.sourceKind(), "siggen");
  EXPECT_EQ(w.soapySource(), nullptr);
  EXPECT_EQ(w.sourceIndex(), 0);
  EXPECT_EQ(centre(w), 145e6);
}

TEST_F(AppWindowSource, SavedDeviceIsOpenedAtStartUp) {
  AppWindow w("", false);
  app::Config cfg;
  cfg.sourceKind = "soapy";
  cfg.soapyArgs = "driver=selvanetest,serial=0001,antennas=RX|TX/RX,gains=LNA";
  cfg.soapyAntenna = "TX/RX";
  cfg.sampleRateHz = 4e6;
  cfg.centerHz = 433.92e6;
  w.applyConfig(cfg);
  EXPECT_EQ(w.sourceStatus(), "");
  EXPECT_EQ(w.sourceKind(), "soapy");
  EXPECT_EQ(w.sourceIndex(), -1) << "no scan has run yet";
  ASSERT_NE(w.soapySource(), nullptr);
  EXPECT_EQ(w.soapyAntenna(), "TX/RX");
  EXPECT_EQ(w.soapyRateIndex(), 2);
  EXPECT_EQ(w.receiver().sampleRateHz(), 4e6);
  EXPECT_EQ(centre(w), 433.92e6);
  app::Config now = w.currentConfig();
  EXPECT_EQ(now.sourceKind, "soapy");
  EXPECT_EQ(now.soapyArgs, cfg.soapyArgs);
  EXPECT_EQ(now.soapyAntenna, "TX/RX");

  // A saved device that fails to open leaves the generator with the driver's text.
  AppWindow broken("", false);
  cfg.soapyArgs = "driver=selvanetest,serial=0009,makefails=1";
  broken.applyConfig(cfg);
  EXPECT_EQ(broken.sourceKind(), "siggen");
  EXPECT_NE(broken.sourceStatus().find("test device refused to open"), std::string::npos)
      << broken.sourceStatus();
  EXPECT_EQ(centre(broken), 433.92e6);
}

// A remote request naming the open device by its arguments before any scan listed it: the
// device's own settings are left out with the rescan text, the rest of the request applies.
TEST_F(AppWindowSource, RemoteRequestForAnUnscannedDeviceKeepsItsSettings) {
  AppWindow w("", false);
  app::Config cfg;
  cfg.sourceKind = "soapy";
  cfg.soapyArgs = "driver=selvanetest,serial=0001,antennas=RX|TX/RX,gains=LNA";
  cfg.soapyAntenna = "TX/RX";
  w.applyConfig(cfg);
  ASSERT_NE(w.soapySource(), nullptr) << w.sourceStatus();
  net::ControlRequest r;
  r.sourceKind = "soapy";
  r.soapyArgs = cfg.soapyArgs;
  r.antenna = "RX";
  r.gainName = "LNA";
  r.gainDb = 5.0;
  r.volume = 0.5;
  w.applyRemoteRequest(r, 0.0);
  EXPECT_EQ(w.sourceStatus(), "no scanned device matches those arguments; rescan and try again");
  EXPECT_EQ(w.soapyAntenna(), "TX/RX");
  EXPECT_EQ(w.soapySource()->antenna(), "TX/RX");
  EXPECT_EQ(w.soapyGainsDb(), (std::vector<float>{30.0f, 30.0f}));
  EXPECT_EQ(w.receiver().audioOutput().volume(), 0.5f);

  // The same settings without naming a device reach the open one.
  r.sourceKind.reset();
  r.soapyArgs.reset();
  w.applyRemoteRequest(r, 0.0);
  EXPECT_EQ(w.soapyAntenna(), "RX");
  EXPECT_EQ(w.soapyGainsDb(), (std::vector<float>{5.0f, 30.0f}));
}

// The scanner against the window's own tuning: the grid frequency is the tuned frequency
// (centre + VFO offset), and a retune by anyone else stops the scan.
TEST(AppWindowScanner, StepsTheTunedFrequencyAndStopsOnAManualRetune) {
  AppWindow w("", false);
  dsp::Receiver& rx = w.receiver();
  const double vfo = rx.vfoOffsetHz();
  auto tuned = [&] { return rx.activeSource()->centerFrequencyHz() + rx.vfoOffsetHz(); };

  Scanner& s = w.scanner();
  ScannerSettings hz{100e6, 100.2e6, 100000, 50, 2000, 500};
  configureScanner(s, hz);
  startScanner(s, 0.0);
  w.scannerTickAt(0.0);
  EXPECT_EQ(tuned(), 100e6);
  EXPECT_EQ(rx.activeSource()->centerFrequencyHz(), 100e6 - vfo);
  w.scannerTickAt(30.0);
  EXPECT_EQ(tuned(), 100e6) << "the dwell has not passed";
  w.scannerTickAt(60.0);
  EXPECT_EQ(tuned(), 100.1e6);
  w.scannerTickAt(120.0);
  EXPECT_EQ(tuned(), 100.2e6);
  w.scannerTickAt(180.0);
  EXPECT_EQ(tuned(), 100e6) << "wraps past the stop frequency";

  w.retune(91e6);  // the user tunes by hand
  w.scannerTickAt(240.0);
  EXPECT_EQ(s.state, Scanner::kIdle);
  EXPECT_EQ(rx.activeSource()->centerFrequencyHz(), 91e6);
}

}  // namespace
}  // namespace selvane::gui
