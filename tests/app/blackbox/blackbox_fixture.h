#pragma once
// One private home folder per test and a short way to run the program in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "tests/support/scoped_temp_dir.h"

namespace selvane::testing {

class ProgramTest : public ::testing::Test {
 protected:
  ProgramResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                    int timeoutSeconds = 120) {
    ProgramRun r;
    r.args = std::move(args);
    r.home = home.path();
    r.env = std::move(env);
    r.timeoutSeconds = timeoutSeconds;
    ProgramResult result = runProgram(r);
    EXPECT_FALSE(result.timedOut) << "still running after " << timeoutSeconds << " s";
    return result;
  }

  testkit::ScopedTempDir home;
};

// Readable failure output: the program's streams.
inline std::string describe(const ProgramResult& r) {
  return "exit " + std::to_string(r.exitCode) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

}  // namespace selvane::testing
