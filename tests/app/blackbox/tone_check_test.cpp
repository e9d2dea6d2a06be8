// --tone-check on JACK's dummy driver (a paced output without sound hardware) and without any
// output device.
#include <regex>

#include "blackbox_fixture.h"
#include "tests/support/jack_server.h"

namespace selvane::testing {
namespace {

using ToneCheckRun = ProgramTest;

TEST_F(ToneCheckRun, PlaysTwoSecondsOnTheDefaultOutput) {
  testkit::JackDummyServer jack;
  ASSERT_TRUE(jack.ready()) << jack.failure();
  const auto t0 = std::chrono::steady_clock::now();
  const ProgramResult r = run({"--tone-check"}, {{"JACK_DEFAULT_SERVER", jack.name()}, {"JACK_NO_START_SERVER", "1"}});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      r.out, m, std::regex(R"(tone-check PASS wrote=(\d+) underruns=(\d+) \(did you hear a 1 kHz tone\?\)\n)")))
      << r.out;
  // Whole blocks give exactly 96000; a block cut by a full ring adds at most 479 more.
  const unsigned long long wrote = std::stoull(m[1]);
  EXPECT_GE(wrote, 96000u);
  EXPECT_LE(wrote, 96479u);
  // The output is paced: 2 s of tone through a 0.68 s ring, then 1.2 s of draining.
  EXPECT_GT(seconds, 2.3);
}

TEST_F(ToneCheckRun, NoOutputDeviceFails) {
  // The controlled environment points JACK at a server that does not exist; this machine has no
  // sound card of its own.
  const ProgramResult r = run({"--tone-check"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, "tone-check FAIL could not open the default output device\n");
}

}  // namespace
}  // namespace selvane::testing
