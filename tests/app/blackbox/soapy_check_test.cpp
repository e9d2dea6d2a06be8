// --soapy-check against the SoapySDR test driver: a streaming device, devices that fail at each
// set-up step, and machines without radios or without the runtime.
#include <filesystem>
#include <regex>

#include "blackbox_fixture.h"

namespace selvane::testing {
namespace {

using SoapyCheckRun = ProgramTest;

TEST_F(SoapyCheckRun, StreamsTheFirstRadioAndPasses) {
  // The first enumerated device is the one opened.
  const ProgramResult r = run({"--soapy-check"}, {{"SELVANE_TEST_SOAPY_DEVICES", "label=First radio,serial=0101;"
                                                                                 "label=Second radio,serial=0102"}});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.out, m, std::regex(R"(soapy-check PASS frames=(\d+) rate=2000000\n)"))) << r.out;
  // 2 s of 1024-point rows at 2 MS/s: about 3900 rows when the machine keeps up.
  EXPECT_GE(std::stoull(m[1]), 20u);
  EXPECT_EQ(r.err, "selvane: soapy-check device: First radio (driver=selvanetest, label=First radio, serial=0101)\n");
}

struct SetupFailure {
  const char* deviceArgs;
  const char* line;  // pattern of the whole FAIL line
};

TEST_F(SoapyCheckRun, EachSetupStepFailsWithTheSourceError) {
  const SetupFailure cases[] = {
      {"label=Broken,makefails=1", R"(soapy-check FAIL open: .*test device refused to open)"},
      {"label=Streamless,nostream=1", R"(soapy-check FAIL open: setupStream\(RX, CF32\) returned no stream .*)"},
      {"label=Slow,maxrate=1e6", R"(soapy-check FAIL set rate: setSampleRate failed: unsupported sample rate)"},
      {"label=Deaf,throw=setFrequency", R"(soapy-check FAIL tune: setFrequency failed: setFrequency refused by test device)"},
  };
  for (const SetupFailure& c : cases) {
    const ProgramResult r = run({"--soapy-check"}, {{"SELVANE_TEST_SOAPY_DEVICES", c.deviceArgs}});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_TRUE(std::regex_match(r.out, std::regex(std::string(c.line) + "\n"))) << r.out;
  }
}

TEST_F(SoapyCheckRun, StreamThatNeverDeliversFailsAfterTheWaitWithTheReadError) {
  // Every read throws: the receiver gets no row within 30 s and the line carries the reason.
  const ProgramResult r = run({"--soapy-check"}, {{"SELVANE_TEST_SOAPY_DEVICES", "label=Mute,throw=readStream"}}, 90);
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, "soapy-check FAIL no spectrum frames within 30 s (readStream failed: readStream refused by test device)\n");
}

TEST_F(SoapyCheckRun, NoRadioPrintsTheFailLineAndWhereItLooked) {
  // No driver module anywhere the runtime looks.
  const std::string emptyModules = home.path() + "/no-modules";
  std::filesystem::create_directories(emptyModules);
  const ProgramResult r = run({"--soapy-check"}, {{"SOAPY_SDR_PLUGIN_PATH", emptyModules}});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  const std::vector<std::string> lines = splitLines(r.out);
  ASSERT_GE(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines.front(), "soapy-check FAIL no SoapySDR radio devices enumerated");
  EXPECT_EQ(lines.back(), "soapy-check modules: none loaded - install PothosSDR or radioconda");
  bool searchedPluginPath = false;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].rfind("soapy-check search: ", 0) == 0 || lines[i].rfind("soapy-check vendor: ", 0) == 0)
        << lines[i];
    if (lines[i] == "soapy-check search: " + emptyModules) searchedPluginPath = true;
  }
  EXPECT_TRUE(searchedPluginPath) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(SoapyCheckRun, DriverModuleIsListedWhenItFindsNoDevice) {
  // The test driver loaded but enumerating no device: the module line names it.
  const ProgramResult r = run({"--soapy-check"}, {{"SELVANE_TEST_SOAPY_DEVICES", ";"}});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  const std::vector<std::string> lines = splitLines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "soapy-check FAIL no SoapySDR radio devices enumerated") << r.out;
  EXPECT_NE(r.out.find("soapy-check module: " SELVANE_TEST_SOAPY_MODULE_DIR "/"), std::string::npos) << r.out;
}

TEST_F(SoapyCheckRun, MissingRuntimeMeansNoRadio) {
  const ProgramResult r = run({"--soapy-check"}, {{"SELVANE_SOAPY_RUNTIME", home.path() + "/libSoapySDR-missing.so"}});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out,
            "soapy-check FAIL no SoapySDR radio devices enumerated\n"
            "soapy-check modules: none loaded - install PothosSDR or radioconda\n");
}

}  // namespace
}  // namespace selvane::testing
