// The command line of the real binary: the version, every refusal and the self-test dispatch.
#include <regex>

#include "blackbox_fixture.h"

namespace selvane::testing {
namespace {

using CommandLineRun = ProgramTest;

TEST_F(CommandLineRun, VersionAnswersAtOnceAndIgnoresLaterArguments) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"--version", "--no-such-option"}, {"--selftest", "--version"},
        {"--frames", "5", "--version", "--frames"}}) {
    const ProgramResult r = run(args);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out, "Orbalt 0.59.0\n");
    EXPECT_EQ(r.err, "");
  }
}

struct Refusal {
  std::vector<std::string> args;
  std::string line;
};

TEST_F(CommandLineRun, EveryBadArgumentExitsOneWithItsLine) {
  const std::string usage = " (usage: selvane [--frames N] [--selftest] [--version])\n";
  const Refusal cases[] = {
      {{"--frames"}, "selvane: --frames requires an integer argument\n"},
      {{"--frames", "-1"}, "selvane: invalid --frames value '-1'\n"},
      {{"--frames", "1000001"}, "selvane: invalid --frames value '1000001'\n"},
      {{"--frames", "12x"}, "selvane: invalid --frames value '12x'\n"},
      {{"--frames", ""}, "selvane: invalid --frames value ''\n"},
      {{"--rds-check"}, "selvane: --rds-check requires a frequency in MHz\n"},
      {{"--rds-check", "0"}, "selvane: invalid --rds-check frequency '0'\n"},
      {{"--rds-check", "abc"}, "selvane: invalid --rds-check frequency 'abc'\n"},
      {{"--rds-check", "-99.5"}, "selvane: invalid --rds-check frequency '-99.5'\n"},
      {{"--rds-check", "inf"}, "selvane: invalid --rds-check frequency 'inf'\n"},
      {{"--Version"}, "selvane: unknown argument '--Version'" + usage},
      {{"--bogus", "--version"}, "selvane: unknown argument '--bogus'" + usage},
      {{"--selftest", "extra"}, "selvane: unknown argument 'extra'" + usage},
      // Only the first bad argument is reported, in reading order.
      {{"--frames", "x", "--bogus"}, "selvane: invalid --frames value 'x'\n"},
      {{"--frames", "3", "--rds-check", "0", "--frames"}, "selvane: invalid --rds-check frequency '0'\n"},
  };
  for (const Refusal& c : cases) {
    const ProgramResult r = run(c.args);
    std::string joined;
    for (const std::string& a : c.args) joined += " [" + a + "]";
    EXPECT_EQ(r.exitCode, 1) << joined << "\n" << describe(r);
    EXPECT_EQ(r.err, c.line) << joined;
    EXPECT_EQ(r.out, "") << joined;
  }
}

TEST_F(CommandLineRun, SelfTestPassesWithItsPeakBinAndNote) {
  const ProgramResult r = run({"--selftest"});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.out, m, std::regex(R"(selftest PASS peak_bin=(\d+) audio_hz=(\d+\.\d)\n)")))
      << r.out;
  const int peak = std::stoi(m[1]);
  EXPECT_GE(peak, 664);
  EXPECT_LE(peak, 668);
  EXPECT_NEAR(std::stod(m[2]), 700.0, 40.0);
}

// The one verdict line a self-test prints, PASS or FAIL, with the exit code that goes with it.
// Which check ran is what matters here; whether a machine under load kept pace with a paced
// check is left to that check's own tests.
void expectVerdictOf(const std::string& check, const ProgramResult& r) {
  const std::vector<std::string> lines = splitLines(r.out);
  ASSERT_EQ(lines.size(), 1u) << describe(r);
  const bool passed = lines[0].rfind(check + " PASS", 0) == 0;
  const bool failed = lines[0].rfind(check + " FAIL ", 0) == 0;
  EXPECT_TRUE(passed || failed) << "not the " << check << " line:\n" << describe(r);
  EXPECT_EQ(r.exitCode, passed ? 0 : 1) << describe(r);
}

TEST_F(CommandLineRun, FirstSelfTestFlagWinsAndFramesDoNotMatter) {
  // The self-test comes before the tone check whatever the order, and --frames does not open a
  // window (no display is given to it here).
  const ProgramResult self = run({"--tone-check", "--frames", "2", "--selftest"});
  expectVerdictOf("selftest", self);

  // Record check before the tone check, the tone check before the RDS check.
  expectVerdictOf("record-check", run({"--rds-check", "99.5", "--tone-check", "--record-check"}));
  expectVerdictOf("tone-check", run({"--rds-check", "99.5", "--tone-check"}));
}

}  // namespace
}  // namespace selvane::testing
