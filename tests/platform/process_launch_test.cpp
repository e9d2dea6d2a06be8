// Starting another program: the started program gets the default SIGPIPE action back although
// this process ignores it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "platform/process_launch.h"
#include "platform/tcp_socket.h"
#include "tests/support/scoped_temp_dir.h"

namespace selvane::platform {
namespace {

TEST(ProcessLaunch, StartedProgramDoesNotInheritTheIgnoredBrokenPipe) {
  ignoreBrokenPipe();
  testkit::ScopedTempDir dir;
  const std::string script = dir.file("report.sh");
  const std::string out = dir.file("sigign.txt");
  ASSERT_TRUE(testkit::writeFile(script, "#!/bin/sh\ngrep '^SigIgn:' /proc/$$/status > '" + out + "'\n"));
  std::string error;
  ASSERT_TRUE(makeOwnerExecutable(script, error)) << error;
  long pid = -1;
  ASSERT_TRUE(launchProgram(script, pid, error)) << error;
  int status = 0;
  ASSERT_EQ(::waitpid(static_cast<pid_t>(pid), &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::istringstream line(testkit::readFile(out));
  std::string label;
  std::string mask;
  line >> label >> std::hex >> mask;
  ASSERT_EQ(label, "SigIgn:");
  const unsigned long long ignored = std::stoull(mask, nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << mask;

  // A missing file is reported by the launch itself, not by a child that dies at once.
  EXPECT_FALSE(launchProgram(dir.file("missing"), pid, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace selvane::platform
