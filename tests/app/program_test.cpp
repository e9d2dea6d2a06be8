// The dispatch after the command line: which action runs, with what, and what it returns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/program.h"

namespace selvane::app {
namespace {

// Records which action ran; each returns a distinct exit code.
struct Recorder {
  std::vector<std::string> calls;
  WindowRun window;
  double rdsHz = 0.0;
  bool download = false;

  ProgramActions actions() {
    ProgramActions a;
    a.selfTest = [this] { calls.push_back("selftest"); return 10; };
    a.soapyCheck = [this] { calls.push_back("soapy"); return 11; };
    a.recordCheck = [this] { calls.push_back("record"); return 12; };
    a.toneCheck = [this] { calls.push_back("tone"); return 13; };
    a.rdsCheck = [this](double hz) { calls.push_back("rds"); rdsHz = hz; return 14; };
    a.updateCheck = [this](bool d) { calls.push_back("update"); download = d; return 15; };
    a.runWindow = [this](const WindowRun& w) { calls.push_back("window"); window = w; return 16; };
    return a;
  }
};

TEST(RunProgram, FirstMatchingSelfTestRuns) {
  struct Case {
    std::vector<std::string> args;
    std::string ran;
    int code;
  } cases[] = {
      {{"--tone-check", "--selftest"}, "selftest", 10},
      {{"--rds-check", "99.5", "--soapy-check", "--record-check"}, "soapy", 11},
      {{"--tone-check", "--record-check"}, "record", 12},
      {{"--rds-check", "99.5", "--tone-check"}, "tone", 13},
      {{"--frames", "5", "--rds-check", "99.5"}, "rds", 14},
      {{"--selftest", "--update-check"}, "update", 15},
      {{"--frames", "0"}, "window", 16},
      {{}, "window", 16},
  };
  for (const Case& c : cases) {
    Recorder rec;
    EXPECT_EQ(runProgram(c.args, rec.actions()), c.code) << c.ran;
    EXPECT_EQ(rec.calls, std::vector<std::string>{c.ran});
  }
}

TEST(RunProgram, RdsFrequencyIsPassedInHertzAndTheLastValueCounts) {
  Recorder rec;
  runProgram({"--rds-check", "88.1", "--rds-check", "99.5MHz"}, rec.actions());
  EXPECT_DOUBLE_EQ(rec.rdsHz, 99.5e6);
}

TEST(RunProgram, UpdateCheckSeesTheDownloadWordOnlyRightAfterIt) {
  Recorder rec;
  runProgram({"--update-check", "download"}, rec.actions());
  EXPECT_TRUE(rec.download);
  Recorder later;
  runProgram({"--update-check", "--selftest", "download"}, later.actions());
  EXPECT_FALSE(later.download);
  EXPECT_EQ(later.calls, std::vector<std::string>{"update"});
}

TEST(RunProgram, VersionAndRefusalsRunNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version", "--selftest"}, {"--selftest", "--bogus"}, {"--frames", "-1"}}) {
    Recorder rec;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = runProgram(args, rec.actions());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(rec.calls.empty());
    if (args[0] == "--version") {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(out, "Orbalt 0.59.0\n");
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(err.rfind("selvane: ", 0), 0u) << err;
    }
  }
}

TEST(RunProgram, MissingActionIsReportedNotCalled) {
  ProgramActions none;
  testing::internal::CaptureStderr();
  EXPECT_EQ(runProgram({"--update-check"}, none), 1);
  EXPECT_EQ(runProgram({"--frames", "1"}, none), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "selvane: the update check is not part of this build\n"
            "selvane: the desktop window is not part of this build\n");
}

// Environment variables set for one test and restored afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

TEST(RunProgram, WindowConfigurationOfInteractiveAndTestRuns) {
  ScopedEnv appData("APPDATA", "/home/listener/appdata");
  {
    ScopedEnv config("SELVANE_CONFIG_TEST", "/tmp/test-config.json");
    Recorder rec;
    runProgram({}, rec.actions());
    EXPECT_EQ(rec.window.frames, -1);
    EXPECT_EQ(rec.window.configPath, defaultConfigPath());
    EXPECT_EQ(rec.window.configPath, "/home/listener/appdata/orbalt/config.json");
    EXPECT_FALSE(rec.window.reportConfig);

    Recorder test;
    runProgram({"--frames", "7"}, test.actions());
    EXPECT_EQ(test.window.frames, 7);
    EXPECT_EQ(test.window.configPath, "/tmp/test-config.json");
    EXPECT_TRUE(test.window.reportConfig);
  }
  for (const char* unsetOrEmpty : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv config("SELVANE_CONFIG_TEST", unsetOrEmpty);
    Recorder rec;
    runProgram({"--frames", "0", "--frames", "3"}, rec.actions());
    EXPECT_EQ(rec.window.frames, 3);
    EXPECT_EQ(rec.window.configPath, "");  // a test run touches no configuration file
    EXPECT_FALSE(rec.window.reportConfig);
  }
}

}  // namespace
}  // namespace selvane::app
