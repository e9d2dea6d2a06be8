/*
 * Tests parseCommandLine, which turns argument strings into a CommandLine holding an action,
 * option values, and on failure the exact message line ending in a newline. Parsing goes left to
 * right and ends at the first error, at --version, or at --update-check, so later arguments are
 * neither used nor reported.
 */
#include <gtest/gtest.h>

#include "app/command_line.h"

using selvane::app::CommandLine;
using selvane::app::parseCommandLine;
using Action = CommandLine::Action;

TEST(CommandLine, ErrorsAndTheirLines) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--frames"}, "selvane: --frames requires an integer argument\n"},
      {{"--frames", "-1"}, "selvane: invalid --frames value '-1'\n"},
      {{"--frames", "1000001"}, "selvane: invalid --frames value '1000001'\n"},
      {{"--frames", "12x"}, "selvane: invalid --frames value '12x'\n"},
      {{"--frames", ""}, "selvane: invalid --frames value ''\n"},
      {{"--frames", "99999999999999999999"}, "selvane: invalid --frames value '99999999999999999999'\n"},
      {{"--rds-check"}, "selvane: --rds-check requires a frequency in MHz\n"},
      {{"--rds-check", "0"}, "selvane: invalid --rds-check frequency '0'\n"},
      {{"--rds-check", "abc"}, "selvane: invalid --rds-check frequency 'abc'\n"},
      {{"--rds-check", "inf"}, "selvane: invalid --rds-check frequency 'inf'\n"},
      {{"--rds-check", "nan"}, "selvane: invalid --rds-check frequency 'nan'\n"},
      {{"--bogus", "--version"}, "selvane: unknown argument '--bogus' (usage: selvane [--frames N] [--selftest] [--version])\n"},
      {{"--frames", "x", "--bogus"}, "selvane: invalid --frames value 'x'\n"},
      {{"--Version"}, "selvane: unknown argument '--Version' (usage: selvane [--frames N] [--selftest] [--version])\n"},
  };
  // Each case must give Action::Error and exactly its line; only the first bad argument is
  // reported, as '--frames x --bogus' shows.
  for (const Case& c : cases) {
    CommandLine cl = parseCommandLine(c.args);
    EXPECT_EQ(cl.action, Action::Error) << c.args[0];
    EXPECT_EQ(cl.error, c.line);
  }
}

TEST(CommandLine, AcceptedForms) {
  // A leading space and a plus sign are accepted, and the last --frames wins, here 0.
  CommandLine cl = parseCommandLine({"--frames", " +5", "--frames", "0"});
  EXPECT_EQ(cl.action, Action::RunWindow);
  EXPECT_EQ(cl.frames, 0);
  // Without --frames the count is -1.
  EXPECT_EQ(parseCommandLine({}).frames, -1);

  // Trailing text after the number is accepted for --rds-check, unlike '12x' for --frames.
  cl = parseCommandLine({"--rds-check", "99.5MHz"});
  EXPECT_DOUBLE_EQ(cl.rdsMhz, 99.5);

  // --version ends parsing, so the unknown argument after it is never seen; with '--bogus' first,
  // the error list shows it fails instead.
  cl = parseCommandLine({"--version", "--bogus"});
  EXPECT_EQ(cl.action, Action::Version);

  // The check flags combine in one run.
  cl = parseCommandLine({"--selftest", "--tone-check", "--soapy-check", "--record-check"});
  EXPECT_TRUE(cl.selfTest && cl.toneCheck && cl.soapyCheck && cl.recordCheck);

  cl = parseCommandLine({"--update-check", "download", "--bogus"});
  EXPECT_EQ(cl.action, Action::UpdateCheck);
  EXPECT_TRUE(cl.updateDownload);
  // An argument other than download after --update-check is not taken as the download word.
  EXPECT_FALSE(parseCommandLine({"--update-check", "--version"}).updateDownload);
}
