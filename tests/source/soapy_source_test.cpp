// SoapySource against the test driver module "selvanetest" (see tests/soapy_driver).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <limits>
#include <thread>
#include <vector>

#include "source/soapy_runtime.h"
#include "source/soapy_source.h"
#include "tests/support/soapy_test_env.h"

using namespace selvane::source;
using selvane::testkit::TestDriverControl;

namespace {

// Serials select three devices of the test driver. They differ in label and name keys; later tests
// use kDevice2 for its antennas and gains and kDevice3 for a device without automatic gain.
const std::string kDevice1 = "driver=selvanetest,serial=0001";
const std::string kDevice2 = "driver=selvanetest,serial=0002";
const std::string kDevice3 = "driver=selvanetest,serial=0003";
constexpr const char* kNonFiniteText =
    "device delivered non-finite samples; that block was replaced with silence";

// The runtime must be available, and module loading is forced by enumeration before the driver's
// control channel opens. The driver's scripted behaviour is reset before and after each test so
// scripts do not leak between tests.
class SoapyDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(soapyRuntimeAvailable()) << soapyRuntimeProblem();
    ASSERT_FALSE(enumerateSoapyDevices().empty());  // makes the runtime load the test module
    std::string error;
    ASSERT_TRUE(control.open(error)) << error;
    control.reset();
  }
  void TearDown() override { control.reset(); }

  // Reads until a block arrives or a second has passed.
  size_t readBlock(SoapySource& s, std::vector<std::complex<float>>& buf) {
    // Polls without sleeping. A failed source returns at once with whatever read gave, and 0 means
    // nothing arrived within a second.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) {
      size_t got = s.read(buf.data(), buf.size());
      if (got > 0 || s.hasFailed()) return got;
    }
    return 0;
  }
  // Scripts `times` comma-separated copies of one read outcome, then issues that many reads, one
  // per scripted outcome.
  void scriptAndRead(SoapySource& s, const std::string& action, int times) {
    std::string script;
    for (int i = 0; i < times; ++i) script += (i ? "," : "") + action;
    control.scriptReads(script.c_str());
    std::vector<std::complex<float>> buf(256);
    for (int i = 0; i < times; ++i) s.read(buf.data(), buf.size());
  }

  TestDriverControl control;
};

}  // namespace

TEST_F(SoapyDevice, EnumeratesEveryDeviceWithItsLabelAndOpeningArguments) {
  std::vector<SoapyDeviceInfo> devices = enumerateSoapyDevices();
  // The test driver reports three devices. The label falls back to the driver name when the label
  // key is empty or absent.
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].label, "Selvane test device");
  EXPECT_EQ(devices[1].label, "selvanetest");  // empty label: the driver names it
  EXPECT_EQ(devices[2].label, "selvanetest");  // no label at all

  // Each argument string opens that same device; keys decide the name.
  const char* expectedNames[] = {"SoapySDR: selvanetest-hw", "SoapySDR: selvanetest",
                                 "SoapySDR: device"};
  // Each enumerated argument string must open without error; the expected names show the name
  // built from device keys, with "device" as the last fallback.
  for (size_t i = 0; i < devices.size(); ++i) {
    SoapySource s;
    ASSERT_TRUE(s.open(devices[i].args)) << s.lastError();
    EXPECT_STREQ(s.name(), expectedNames[i]) << devices[i].args;
    EXPECT_STREQ(s.lastError(), "");
  }
}

TEST(SoapyDeviceLabel, FallsBackFromLabelToDriverToUnknown) {
  // A non-empty label wins, then a non-empty driver, then the fixed text "unknown device".
  struct Case {
    std::map<std::string, std::string> result;
    const char* label;
  } cases[] = {
      {{{"label", "Radio A"}, {"driver", "x"}}, "Radio A"},
      {{{"label", ""}, {"driver", "x"}}, "x"},
      {{{"driver", "x"}}, "x"},
      {{{"label", ""}, {"driver", ""}}, "unknown device"},
      {{}, "unknown device"},
  };
  for (const Case& c : cases) EXPECT_EQ(soapyDeviceLabel(c.result), c.label);
}

// A source with no device answers queries with empty or zero values and reports pacesItself()
// true. Every setter is refused with a text naming the call.
TEST(SoapyClosedSource, RefusesEverythingWithItsText) {
  SoapySource s;
  EXPECT_STREQ(s.name(), "SoapySDR: (no device)");
  EXPECT_EQ(s.sampleRateHz(), 0.0);
  EXPECT_EQ(s.centerFrequencyHz(), 0.0);
  EXPECT_FALSE(s.isRunning());
  EXPECT_FALSE(s.hasFailed());
  EXPECT_TRUE(s.pacesItself());
  EXPECT_STREQ(s.lastError(), "");
  std::complex<float> buf[8];
  EXPECT_EQ(s.read(buf, 8), 0u);
  EXPECT_TRUE(s.antenna().empty());
  EXPECT_TRUE(s.antennas().empty());
  EXPECT_TRUE(s.gains().empty());

  struct Case {
    std::function<bool()> call;
    const char* text;
  } cases[] = {
      {[&] { return s.start(); }, "start() called with no device open"},
      {[&] { return s.setSampleRateHz(1e6); }, "setSampleRateHz() called with no device open"},
      {[&] { return s.setCenterFrequencyHz(1e8); }, "setCenterFrequencyHz() called with no device open"},
      {[&] { return s.setAntenna("RX"); }, "setAntenna() called with no device open"},
      {[&] { return s.setAutoGain(true); }, "setAutoGain() called with no device open"},
      {[&] { return s.setGainDb("LNA", 10); }, "setGainDb() called with no device open"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.call());
    EXPECT_STREQ(s.lastError(), c.text);
  }
  s.stop();  // harmless when never started
}

TEST_F(SoapyDevice, OpensReadsTheToneAndReadsBackRateAndFrequency) {
  SoapySource s;
  // The open arguments carry the test driver's keys for rate, center and a tone offset, and both
  // rate and center are read back after open.
  ASSERT_TRUE(s.open(kDevice1 + ",rate=250000,center=433e6,tone=25000")) << s.lastError();
  EXPECT_EQ(s.sampleRateHz(), 250000.0);
  EXPECT_EQ(s.centerFrequencyHz(), 433e6);
  EXPECT_FALSE(s.isRunning());

  std::vector<std::complex<float>> buf(512);
  EXPECT_EQ(s.read(buf.data(), buf.size()), 0u) << "no samples before start";
  ASSERT_TRUE(s.start()) << s.lastError();
  EXPECT_TRUE(s.start()) << "starting twice is fine";
  size_t got = readBlock(s, buf);
  ASSERT_GT(got, 0u);
  // Every sample of the test tone has magnitude 0.5.
  for (size_t i = 0; i < got; ++i) EXPECT_NEAR(std::abs(buf[i]), 0.5f, 1e-4f);
  // Tone at a tenth of the rate: successive samples turn by 2*pi/10.
  if (got > 1) {
    // buf[1] * conj(buf[0]) removes the absolute phase, leaving the step between samples; 25 kHz
    // over 250 kHz gives 2*pi/10, about 0.628 rad.
    EXPECT_NEAR(std::arg(buf[1] * std::conj(buf[0])), 2 * M_PI / 10, 1e-3);
  }

  // The device steps rates in whole kHz and frequencies in whole Hz: the read-back is kept.
  EXPECT_TRUE(s.setSampleRateHz(1000400.0));
  // For example, 1000400 Hz comes back as 1000000, and 100000000.4 Hz as 100000000.
  EXPECT_EQ(s.sampleRateHz(), 1000000.0);
  EXPECT_TRUE(s.setCenterFrequencyHz(100000000.4));
  EXPECT_EQ(s.centerFrequencyHz(), 100000000.0);
  s.stop();
  EXPECT_FALSE(s.isRunning());
  EXPECT_STREQ(s.lastError(), "");
}

TEST_F(SoapyDevice, RefusedRatesKeepTheRateAndSayWhy) {
  SoapySource s;
  // A throwing setSampleRate shows that a non-positive rate never reaches the device.
  ASSERT_TRUE(s.open(kDevice1 + ",rate=2e6,maxrate=1e7")) << s.lastError();
  // Zero, negative and NaN, NaN included, are all refused with the same text.
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_FALSE(s.setSampleRateHz(bad));
    EXPECT_STREQ(s.lastError(), "setSampleRateHz() requires a positive rate");
  }
  // 5e7 is above maxrate=1e7, so the device refuses it and the earlier 2e6 stays.
  EXPECT_FALSE(s.setSampleRateHz(5e7));
  EXPECT_STREQ(s.lastError(), "setSampleRate failed: unsupported sample rate");
  EXPECT_EQ(s.sampleRateHz(), 2e6);
  // Success does not clear the text of an earlier failure.
  EXPECT_TRUE(s.setSampleRateHz(3e6));
  EXPECT_EQ(s.sampleRateHz(), 3e6);
  EXPECT_STREQ(s.lastError(), "setSampleRate failed: unsupported sample rate");
}

TEST_F(SoapyDevice, AntennasAndGains) {
  SoapySource s;
  ASSERT_TRUE(s.open(kDevice2)) << s.lastError();
  EXPECT_EQ(s.antennas(), (std::vector<std::string>{"RX", "TX/RX", "LNA_IN"}));
  EXPECT_EQ(s.antenna(), "RX");
  EXPECT_FALSE(s.setAntenna("tx/rx"));  // names match byte for byte
  EXPECT_STREQ(s.lastError(), "device has no RX antenna called \"tx/rx\"");
  EXPECT_EQ(s.antenna(), "RX");
  EXPECT_TRUE(s.setAntenna("TX/RX"));
  EXPECT_EQ(s.antenna(), "TX/RX");

  EXPECT_EQ(s.gains(), (std::vector<std::string>{"LNA", "VGA", "MIX"}));
  EXPECT_TRUE(s.setGainDb("VGA", 20.0));
  // IF is not in the device's gain list, and the device's reason follows "setGain failed: ".
  EXPECT_FALSE(s.setGainDb("IF", 3.0));
  EXPECT_STREQ(s.lastError(), "setGain failed: no gain element IF");
  EXPECT_TRUE(s.setAutoGain(true));

  SoapySource noAgc;
  ASSERT_TRUE(noAgc.open(kDevice3)) << noAgc.lastError();
  // kDevice3 has no automatic gain mode, and the refusal uses the source's own text rather than a
  // driver exception.
  EXPECT_FALSE(noAgc.setAutoGain(true));
  EXPECT_STREQ(noAgc.lastError(), "device has no automatic gain mode");
}

TEST_F(SoapyDevice, EveryThrowingCallBecomesItsText) {
  // Each case opens kDevice1 with a throw= key that makes one driver call throw; the throwkind
  // variants map to the fallback texts "unknown error" and "non-standard exception". The two
  // listAntennas cases show that setAntenna reports a list failure under its own name, while
  // antennas() reports it as listAntennas. A throwing listGains leaves no text, and a throwing
  // deactivateStream still leaves the source stopped.
  struct Case {
    const char* behaviour;
    std::function<bool(SoapySource&)> call;  // true when the result reports the failure
    const char* text;
  } cases[] = {
      {"throw=setFrequency", [](SoapySource& s) { return !s.setCenterFrequencyHz(1e6); },
       "setFrequency failed: setFrequency refused by test device"},
      {"throw=setFrequency,throwkind=empty", [](SoapySource& s) { return !s.setCenterFrequencyHz(1e6); },
       "setFrequency failed: unknown error"},
      {"throw=setFrequency,throwkind=other", [](SoapySource& s) { return !s.setCenterFrequencyHz(1e6); },
       "setFrequency failed: non-standard exception"},
      {"throw=setSampleRate", [](SoapySource& s) { return !s.setSampleRateHz(1e6); },
       "setSampleRate failed: setSampleRate refused by test device"},
      {"throw=setAntenna", [](SoapySource& s) { return !s.setAntenna("RX"); },
       "setAntenna failed: setAntenna refused by test device"},
      {"throw=listAntennas", [](SoapySource& s) { return !s.setAntenna("RX"); },
       "setAntenna failed: listAntennas refused by test device"},
      {"throw=listAntennas", [](SoapySource& s) { return s.antennas().empty(); },
       "listAntennas failed: listAntennas refused by test device"},
      {"throw=getAntenna", [](SoapySource& s) { return s.antenna().empty(); },
       "getAntenna failed: getAntenna refused by test device"},
      {"throw=hasGainMode", [](SoapySource& s) { return !s.setAutoGain(true); },
       "setGainMode failed: hasGainMode refused by test device"},
      {"throw=setGainMode", [](SoapySource& s) { return !s.setAutoGain(false); },
       "setGainMode failed: setGainMode refused by test device"},
      {"throw=setGain", [](SoapySource& s) { return !s.setGainDb("LNA", 1); },
       "setGain failed: setGain refused by test device"},
      {"throw=listGains", [](SoapySource& s) { return s.gains().empty(); }, ""},  // no text
      {"throw=activateStream", [](SoapySource& s) { return !s.start() && !s.isRunning(); },
       "activateStream failed: activateStream refused by test device"},
      {"throw=deactivateStream",
       [](SoapySource& s) {
         if (!s.start()) return false;
         s.stop();
         return !s.isRunning();
       },
       "deactivateStream failed: deactivateStream refused by test device"},
  };
  for (const Case& c : cases) {
    SoapySource s;
    ASSERT_TRUE(s.open(kDevice1 + "," + c.behaviour)) << c.behaviour << ": " << s.lastError();
    EXPECT_TRUE(c.call(s)) << c.behaviour;
    EXPECT_STREQ(s.lastError(), c.text) << c.behaviour;
  }
}

TEST_F(SoapyDevice, FailedOpensLeaveTheSourceClosedWithTheirText) {
  // Some texts append the open arguments in parentheses and some do not, so each text is matched
  // whole.
  struct Case {
    std::string args;
    std::string text;
  } cases[] = {
      {kDevice1 + ",channels=0", "device has no RX channels (args: " + kDevice1 + ",channels=0)"},
      {kDevice1 + ",nostream=1",
       "setupStream(RX, CF32) returned no stream (args: " + kDevice1 + ",nostream=1)"},
      {kDevice1 + ",makefails=1", "open failed: test device refused to open"},
      {kDevice1 + ",throw=getSampleRate", "open failed: getSampleRate refused by test device"},
      {kDevice1 + ",throw=setupStream,throwkind=other",
       "open failed: non-standard exception (args: " + kDevice1 + ",throw=setupStream,throwkind=other)"},
  };
  for (const Case& c : cases) {
    SoapySource s;
    EXPECT_FALSE(s.open(c.args)) << c.args;
    EXPECT_EQ(s.lastError(), c.text);
    EXPECT_STREQ(s.name(), "SoapySDR: (no device)");
    EXPECT_EQ(s.sampleRateHz(), 0.0);
    EXPECT_FALSE(s.start());
  }

  SoapySource s;
  // An unknown driver's reason comes from the runtime, so only the prefix is checked.
  EXPECT_FALSE(s.open("driver=nosuchdriver"));
  EXPECT_EQ(std::string(s.lastError()).rfind("open failed: ", 0), 0u) << s.lastError();

  // A failing open while streaming releases the old device and stays closed.
  ASSERT_TRUE(s.open(kDevice1)) << s.lastError();
  ASSERT_TRUE(s.start());
  // The failed open while streaming stops the source and drops its device.
  EXPECT_FALSE(s.open(kDevice1 + ",makefails=1"));
  EXPECT_FALSE(s.isRunning());
  EXPECT_STREQ(s.name(), "SoapySDR: (no device)");
  EXPECT_STREQ(s.lastError(), "open failed: test device refused to open");
  // The old device was released: it can be opened again at once.
  EXPECT_TRUE(s.open(kDevice1)) << s.lastError();
}

TEST_F(SoapyDevice, TenCountedReadErrorsInARowLatchTheFailure) {
  SoapySource s;
  ASSERT_TRUE(s.open(kDevice1));
  ASSERT_TRUE(s.start());
  std::vector<std::complex<float>> buf(64);

  // Nine errors, a good block, nine more: the good block reset the run.
  control.scriptReads("error,error,error,error,error,error,error,error,error,ok,"
                      "error,error,error,error,error,error,error,error,error");
  // 19 reads consume the 19 scripted outcomes. The longest run of errors is nine, so nothing
  // latches yet.
  for (int i = 0; i < 19; ++i) s.read(buf.data(), buf.size());
  EXPECT_FALSE(s.hasFailed());
  EXPECT_STREQ(s.lastError(), "readStream failed: STREAM_ERROR");

  // Timeouts and empty reads are silent and do not count or reset.
  control.scriptReads("timeout,zero,error");
  // The nine trailing errors of the last script still count. After the silent timeout and empty
  // read, the single error makes the tenth.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.read(buf.data(), buf.size()), 0u);
  EXPECT_TRUE(s.hasFailed()) << "the tenth counted error in a row latches";

  // Read calls reaching the driver are counted before and after, showing that a latched source
  // returns 0 without calling the device.
  const long calls = control.readCalls();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.read(buf.data(), buf.size()), 0u);
  EXPECT_EQ(control.readCalls(), calls) << "a latched source does not call the device";

  // A fresh start clears the latch and the text.
  s.stop();
  ASSERT_TRUE(s.start());
  EXPECT_FALSE(s.hasFailed());
  EXPECT_STREQ(s.lastError(), "");
  EXPECT_GT(readBlock(s, buf), 0u);
}

TEST_F(SoapyDevice, OverflowAndCorruptionAreRecordedButNeverLatch) {
  SoapySource s;
  ASSERT_TRUE(s.open(kDevice1));
  ASSERT_TRUE(s.start());
  // 25 overflows, more than the ten errors that would latch, still leave the source running.
  scriptAndRead(s, "overflow", 25);
  EXPECT_FALSE(s.hasFailed());
  EXPECT_STREQ(s.lastError(), "readStream failed: OVERFLOW");

  // They also break a run of counted errors.
  scriptAndRead(s, "error", 9);
  // One corrupt read between two runs of nine errors breaks the run, so neither run reaches ten.
  scriptAndRead(s, "corrupt", 1);
  scriptAndRead(s, "error", 9);
  EXPECT_FALSE(s.hasFailed());
  EXPECT_STREQ(s.lastError(), "readStream failed: STREAM_ERROR");
}

TEST_F(SoapyDevice, NonFiniteBlockBecomesSilence) {
  SoapySource s;
  ASSERT_TRUE(s.open(kDevice1));
  ASSERT_TRUE(s.start());
  std::vector<std::complex<float>> buf(512);
  // Each scripted block contains a non-finite value, and every sample of the returned block must
  // be zero, not only the bad ones.
  for (const char* action : {"nan", "inf"}) {
    control.scriptReads(action);
    size_t got = readBlock(s, buf);
    ASSERT_GT(got, 0u) << action;
    for (size_t i = 0; i < got; ++i) ASSERT_EQ(buf[i], std::complex<float>(0, 0)) << action << " " << i;
    EXPECT_STREQ(s.lastError(), kNonFiniteText);
    EXPECT_EQ(std::string(s.lastError()).size(), 73u);
    EXPECT_FALSE(s.hasFailed());

    // The next clean block is delivered as it is and leaves the text in place.
    got = readBlock(s, buf);
    // The text set by the non-finite block persists after a clean block.
    ASSERT_GT(got, 0u);
    EXPECT_NEAR(std::abs(buf[0]), 0.5f, 1e-4f);
    EXPECT_STREQ(s.lastError(), kNonFiniteText);
  }
}

// A read that throws latches the failure at once, without the count of ten, and returns 0.
TEST_F(SoapyDevice, ThrowingReadLatchesAtOnce) {
  struct Case {
    const char* action;
    const char* text;
  } cases[] = {{"throw", "readStream failed: test device read failure"},
               {"throwother", "readStream failed: non-standard exception"}};
  for (const Case& c : cases) {
    SoapySource s;
    ASSERT_TRUE(s.open(kDevice1));
    ASSERT_TRUE(s.start());
    control.scriptReads(c.action);
    std::vector<std::complex<float>> buf(64);
    EXPECT_EQ(s.read(buf.data(), buf.size()), 0u);
    EXPECT_TRUE(s.hasFailed());
    EXPECT_STREQ(s.lastError(), c.text);
  }
}

// lastError() gives each calling thread its own text, so the other thread's failure neither
// changes nor invalidates `mine`.
TEST_F(SoapyDevice, LastErrorIsACopyPerThread) {
  SoapySource s;
  EXPECT_FALSE(s.start());
  const char* mine = s.lastError();
  std::thread([&] { EXPECT_FALSE(s.setSampleRateHz(1)); (void)s.lastError(); }).join();
  EXPECT_STREQ(mine, "start() called with no device open");
  EXPECT_STREQ(s.lastError(), "setSampleRateHz() called with no device open");
}

// The receiver's source thread reads while the GUI thread starts, stops, retunes and re-rates.
// Every driver call must reach the device alone.
TEST_F(SoapyDevice, StopWaitsForABlockedReadInsteadOfCrossingIt) {
  SoapySource s;
  ASSERT_TRUE(s.open(kDevice1));
  ASSERT_TRUE(s.start());
  // The stall script blocks the device's next read. stop() must not reach the driver while that
  // read is inside it, and the driver's overlap counter checks this.
  control.scriptReads("stall");
  std::atomic<bool> inRead{false};
  std::thread reader([&] {
    std::vector<std::complex<float>> buf(256);
    inRead = true;
    s.read(buf.data(), buf.size());
  });
  while (!inRead) std::this_thread::yield();
  // inRead is set just before read(), and the sleep gives the reader time to enter the driver, so
  // stop() arrives while the read is blocked.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  s.stop();
  reader.join();
  EXPECT_FALSE(s.isRunning());
  EXPECT_EQ(control.overlaps(), 0);
  std::vector<std::complex<float>> buf(64);
  EXPECT_EQ(s.read(buf.data(), buf.size()), 0u) << "a stopped source reads nothing";
}

// No fixture here, so the runtime check, enumeration and driver control setup are done by hand.
TEST(SoapyThreads, StartStopRetuneStress) {
  ASSERT_TRUE(soapyRuntimeAvailable()) << soapyRuntimeProblem();
  ASSERT_FALSE(enumerateSoapyDevices().empty());
  TestDriverControl control;
  std::string error;
  ASSERT_TRUE(control.open(error)) << error;
  control.reset();

  auto s = makeSoapySource();
  ASSERT_TRUE(s->open(kDevice2 + ",rate=1e6"));
  ASSERT_TRUE(s->start());
  std::atomic<bool> done{false};
  std::atomic<long> samples{0};
  // The reader polls, sleeping 1 ms when nothing arrives, and calls the status getters
  // concurrently with the control calls below.
  std::thread sourceThread([&] {
    std::vector<std::complex<float>> buf(10000);
    while (!done) {
      size_t got = s->read(buf.data(), buf.size());
      samples += static_cast<long>(got);
      (void)s->hasFailed();
      (void)s->lastError();
      (void)s->sampleRateHz();
      if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int round = 0;
  // Each round retunes, alternates rate and antenna, and steps LNA gain through 0 to 29. Every
  // fifth round restarts the stream, and every setter must succeed throughout.
  while (std::chrono::steady_clock::now() < until) {
    ++round;
    EXPECT_TRUE(s->setCenterFrequencyHz(88e6 + round * 1000.0));
    EXPECT_TRUE(s->setSampleRateHz(round % 2 ? 1e6 : 2e6));
    EXPECT_TRUE(s->setAntenna(round % 2 ? "RX" : "TX/RX"));
    EXPECT_TRUE(s->setGainDb("LNA", round % 30));
    (void)s->antenna();
    if (round % 5 == 0) {
      s->stop();
      EXPECT_TRUE(s->start()) << s->lastError();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  done = true;
  sourceThread.join();
  s.reset();  // destruction while the device is streaming
  EXPECT_GT(samples.load(), 0);
  EXPECT_GT(round, 10);
  // The driver counts any control call that arrived while another driver call was in progress.
  EXPECT_EQ(control.overlaps(), 0) << "a control call reached the driver during another call";
}
