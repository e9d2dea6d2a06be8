// --rds-check: the offline replay of composite captures (SELVANE_RDS_REPLAY) and live reception
// from the SoapySDR test driver's FM broadcast, with its capture files.
#include <filesystem>
#include <fstream>
#include <regex>

#include "blackbox_fixture.h"
#include "tests/support/fm_composite.h"

namespace selvane::testing {
namespace {

namespace fs = std::filesystem;

// The test driver's FM station (RDS kit defaults: PI C201, PTY 10, TP, PS "SELVTEST").
const std::map<std::string, std::string> kStationEnv = {
    {"SELVANE_TEST_SOAPY_DEVICES", "label=FM test station,serial=0100,signal=fmrds,station=99.5e6"}};

// insert keeps keys that are already present, so a caller's own SELVANE_TEST_SOAPY_DEVICES would
// win over the station's device string.
std::map<std::string, std::string> stationEnv(std::map<std::string, std::string> more) {
  more.insert(kStationEnv.begin(), kStationEnv.end());
  return more;
}

using RdsReplayRun = ProgramTest;

// The 4 s file is fed as fed=1000000, which is 250000 samples per second. The six-letter PS is
// expected padded with two spaces to eight characters. The radiotext's trailing carriage return
// does not appear in the printed line.
TEST_F(RdsReplayRun, DecodesTheStationOfAComposite) {
  testkit::CompositeSpec composite;
  composite.stereo = true;
  composite.leftAmplitude = 0.3;
  composite.rightAmplitude = 0.2;
  composite.noiseRms = 0.01;
  composite.station.pi = 0x54A7;
  composite.station.pty = 5;
  composite.station.tp = false;
  composite.station.ta = true;
  composite.station.ps = "REPLAY";
  composite.station.radiotext = "Replay of a composite\r";
  const std::string path = home.path() + "/station.f32";
  std::string error;
  ASSERT_TRUE(testkit::writeCompositeFile(path, composite, 4.0, error)) << error;

  // The replay variable selects offline decoding, and no device variable is set for this run. The
  // frequency argument is still needed to pass the command-line check.
  const ProgramResult r = run({"--rds-check", "99.5"}, {{"SELVANE_RDS_REPLAY", path}});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const std::vector<std::string> lines = splitLines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m,
                               std::regex(R"(rds-replay PASS synced=1 pi=54A7 piValid=1 ps="REPLAY  " psValid=1 pty=5 )"
                                          R"(tp=0 ta=1 groups=(\d+) blockErrors=(\d+) fed=1000000 \(4\.0 s\))")))
      << lines[0];
  // 4 s carry about 45 groups; the decoder needs a few to synchronise.
  EXPECT_GE(std::stoi(m[1]), 30);
  // With noise RMS at 0.01, the decoder is expected to count no block errors at all.
  EXPECT_EQ(std::stoi(m[2]), 0);
  EXPECT_EQ(lines[1], "rds-replay radiotext=\"Replay of a composite\"");
}

// With RDS switched off, 2 s of noise feed 500000 samples and leave every decoded field at zero,
// so the exit code is 1.
TEST_F(RdsReplayRun, NoiseAloneFails) {
  testkit::CompositeSpec composite;
  composite.rds = false;
  composite.noiseRms = 0.1;
  const std::string path = home.path() + "/noise.f32";
  std::string error;
  ASSERT_TRUE(testkit::writeCompositeFile(path, composite, 2.0, error)) << error;

  const ProgramResult r = run({"--rds-check", "99.5"}, {{"SELVANE_RDS_REPLAY", path}});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(rds-replay FAIL synced=0 pi=0000 piValid=0 ps="" psValid=0 pty=0 )"
                                                 R"(tp=0 ta=0 groups=0 blockErrors=0 fed=500000 \(2\.0 s\)\n)")))
      << r.out;
}

TEST_F(RdsReplayRun, UnreadableFilesFailBeforeAnyDevice) {
  // An empty value still selects the replay; a trailing partial float is not fed.
  const std::string missing = home.path() + "/missing.f32";
  struct Case {
    std::string value;
    std::string out;
    int exitCode;
  };
  const std::string tiny = home.path() + "/tiny.f32";
  {
    std::ofstream f(tiny, std::ios::binary);
    // Six bytes hold one whole 4-byte float plus two spare bytes, so the expected line reads fed=1
    // and 0.0 s.
    f.write("\0\0\0\0\0\0", 6);
  }
  // A missing file and an empty value print the same open message, and the empty one has nothing
  // after "file ".
  const Case cases[] = {
      {missing, "rds-check FAIL cannot open replay file " + missing + "\n", 1},
      {"", "rds-check FAIL cannot open replay file \n", 1},
      {tiny,
       "rds-replay FAIL synced=0 pi=0000 piValid=0 ps=\"\" psValid=0 pty=0 tp=0 ta=0 groups=0 blockErrors=0 fed=1 "
       "(0.0 s)\n",
       1},
  };
  for (const Case& c : cases) {
    const ProgramResult r = run({"--rds-check", "99.5"}, {{"SELVANE_RDS_REPLAY", c.value}});
    EXPECT_EQ(r.exitCode, c.exitCode) << describe(r);
    EXPECT_EQ(r.out, c.out);
  }
}

using RdsLiveRun = ProgramTest;

// Apart from the gain line, the output must name the test station's defaults, PI C201 and PS
// SELVTEST.
TEST_F(RdsLiveRun, ReceivesTheStationThroughTheDevice) {
  // "99.5MHz": the text after the number is ignored.
  const ProgramResult r = run({"--rds-check", "99.5MHz"}, kStationEnv);
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const std::vector<std::string> lines = splitLines(r.out);
  ASSERT_GE(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0], "rds-check gain LNA := 50.0 dB (accepted)");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(rds-check PASS pi=C201 ps="SELVTEST" pty=10 groups=\d+ blockErrors=\d+)")))
      << lines[1];
}

// gains=LNA|VGA gives the device two gain elements. SELVANE_RDS_GAIN sets each of them, with one
// line per element in that order before the PASS line. The device string is written out here,
// without a serial, rather than built by stationEnv.
TEST_F(RdsLiveRun, GainFromTheEnvironmentGoesToEveryElement) {
  const ProgramResult r = run(
      {"--rds-check", "99.5"},
      {{"SELVANE_TEST_SOAPY_DEVICES", "label=FM test station,signal=fmrds,station=99.5e6,gains=LNA|VGA"},
       {"SELVANE_RDS_GAIN", "20.5"}});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const std::vector<std::string> lines = splitLines(r.out);
  ASSERT_GE(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], "rds-check gain LNA := 20.5 dB (accepted)");
  EXPECT_EQ(lines[1], "rds-check gain VGA := 20.5 dB (accepted)");
  EXPECT_EQ(lines[2].rfind("rds-check PASS pi=C201 ", 0), 0u) << lines[2];
}

// SELVANE_RDS_FULL selects the full run even with an empty value. The four expected lines are the
// gain line, the capture notice, the PASS(full) line and the radiotext line. The first is not
// compared.
TEST_F(RdsLiveRun, FullRunWithCapturesEndsWhenTheIqCaptureIsComplete) {
  const std::string iq = home.path() + "/capture.iq";
  const std::string mpx = home.path() + "/capture.mpx";
  const ProgramResult r = run({"--rds-check", "99.5"}, stationEnv({{"SELVANE_RDS_FULL", ""},
                                                                    {"SELVANE_RDS_IQ", iq},
                                                                    {"SELVANE_RDS_IQ_SECS", "3"},
                                                                    {"SELVANE_RDS_MPX", mpx}}));
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const std::vector<std::string> lines = splitLines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[1], "rds-check IQ capture complete");
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(rds-check PASS\(full\) pi=C201 ps="SELVTEST" pty=10 tp=1 ta=0 )"
                                                    R"(groups=\d+ blockErrors=\d+ \(\d+\.\d\d% of blocks\) synced=1)")))
      << lines[2];
  EXPECT_EQ(lines[3].rfind("rds-check radiotext=\"", 0), 0u) << lines[3];

  // Exactly 3 s of I/Q at 2 MS/s; the composite is what the decoder was fed, at 250 kHz.
  EXPECT_EQ(fs::file_size(iq), 3u * 2000000u * 8u);
  // The composite capture holds 4-byte floats. About 750000 samples (3 s at 250 kHz) are expected,
  // within 65536 samples either way.
  const uintmax_t mpxBytes = fs::file_size(mpx);
  EXPECT_EQ(mpxBytes % 4, 0u);
  EXPECT_NEAR(static_cast<double>(mpxBytes) / 4.0, 3.0 * 250000.0, 65536.0);

  // The composite capture replays to the same station.
  const ProgramResult replay = run({"--rds-check", "99.5"}, {{"SELVANE_RDS_REPLAY", mpx}});
  // The composite written during the live run must decode offline to the same PI, PS, PTY, TP and
  // TA.
  EXPECT_EQ(replay.exitCode, 0) << describe(replay);
  EXPECT_EQ(replay.out.rfind("rds-replay PASS synced=1 pi=C201 piValid=1 ps=\"SELVTEST\" psValid=1 pty=10 tp=1 ta=0 ", 0),
            0u)
      << replay.out;
}

TEST_F(RdsLiveRun, EmptyChannelFailsWithTheCompositeLevels) {
  // 101 MHz is outside the captured band around the station; the I/Q capture ends the run early.
  const std::string iq = home.path() + "/empty.iq";
  // The MPX path names a folder that does not exist, so the run warns and goes on without that
  // capture. The 0.5 s I/Q capture then ends the run.
  const ProgramResult r = run({"--rds-check", "101"}, stationEnv({{"SELVANE_RDS_IQ", iq}, {"SELVANE_RDS_IQ_SECS", "0.5"},
                                                                   {"SELVANE_RDS_MPX", home.path() + "/no/such/dir/x"}}));
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  const std::vector<std::string> lines = splitLines(r.out);
  // The five lines in order are gain, write warning, capture notice, the FAIL verdict and the
  // composite levels that explain it.
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0], "rds-check gain LNA := 50.0 dB (accepted)");
  EXPECT_EQ(lines[1], "rds-check WARN cannot write " + home.path() + "/no/such/dir/x");
  EXPECT_EQ(lines[2], "rds-check IQ capture complete");
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(rds-check FAIL no PS within 45 s \(synced=0 pi=0000 piValid=0 )"
                                                    R"(groups=0 blockErrors=0 fed=\d+\))")))
      << lines[3];
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(rds-check composite: pilot19k=-?\d+\.\d dBc  rds57k=-?\d+\.\d dBc  )"
                                                    R"(audio1k=-?\d+\.\d dBc \(relative to total composite power\))")))
      << lines[4];
  // 0.5 s at 2 MS/s gives 1000000 I/Q samples of 8 bytes each.
  EXPECT_EQ(fs::file_size(iq), 1000000u * 8u);
}

// Three separate runs in turn use no driver modules, a runtime file that does not exist, and a
// device that fails to open. Each must exit 1 with its own first line.
TEST_F(RdsLiveRun, NoRadioOrNoRuntimeFailsAtOnce) {
  const std::string emptyModules = home.path() + "/no-modules";
  fs::create_directories(emptyModules);
  ProgramResult r = run({"--rds-check", "99.5"}, {{"SOAPY_SDR_PLUGIN_PATH", emptyModules}});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, "rds-check FAIL no SoapySDR radio devices enumerated\n");

  // The runtime path points into the empty home folder, so no runtime library can be loaded.
  r = run({"--rds-check", "99.5"}, {{"SELVANE_SOAPY_RUNTIME", home.path() + "/libSoapySDR-missing.so"}});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, "rds-check FAIL SoapySDR runtime not available\n");

  // makefails=1 makes the test driver refuse to open the device, and the line carries whatever
  // reason follows "open: ".
  r = run({"--rds-check", "99.5"}, {{"SELVANE_TEST_SOAPY_DEVICES", "label=Broken,makefails=1"}});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out.rfind("rds-check FAIL open: ", 0), 0u) << r.out;
}

}  // namespace
}  // namespace selvane::testing
