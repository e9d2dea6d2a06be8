// Hamlib's own programs against the CAT server: its network rig client (rigctl -m 2, the same
// library logging programs link) and its reference server (rigctld with the dummy rig).
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/cat_server.h"
#include "tests/support/child_process.h"
#include "tests/support/line_client.h"

using namespace selvane;
using testkit::ChildResult;
using testkit::LineClient;

namespace {

constexpr int kChildTimeoutMs = 30000;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

bool isInteger(const std::string& s) {
  if (s.empty()) return false;
  for (std::size_t i = (s[0] == '-' ? 1 : 0); i < s.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return s != "-";
}

bool isWord(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isupper(static_cast<unsigned char>(c))) return false;
  return true;
}

// The shape of one reply: numbers and mode words as classes, everything else literally.
std::string shape(const std::string& reply) {
  std::string out;
  for (const std::string& l : lines(reply)) {
    if (isInteger(l))
      out += "<int>";
    else if (isWord(l) && l != "VFOA")
      out += "<word>";
    else
      out += l;
    out += "|";
  }
  return out;
}

class CatInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    rigctl = testkit::findProgram("rigctl");
    if (rigctl.empty()) GTEST_SKIP() << "Hamlib's rigctl is not installed";
    status.running = true;
    status.centerHz = 100e6;
    status.sampleRateHz = 2e6;
    status.bandwidthHz = 12500;
    status.mode = "NFM";
    server.setStatusProvider([this] {
      std::lock_guard lock(mutex);
      return status;
    });
    std::string error;
    ASSERT_TRUE(server.start(0, false, error)) << error;
  }

  ChildResult rigctlRun(std::uint16_t port, std::vector<std::string> commands) {
    std::vector<std::string> argv = {rigctl, "-m", "2", "-r", "127.0.0.1:" + std::to_string(port)};
    argv.insert(argv.end(), commands.begin(), commands.end());
    return testkit::runChild(argv, kChildTimeoutMs);
  }

  std::string rigctl;
  std::mutex mutex;
  net::RadioStatus status;
  net::CatServer server;
};

}  // namespace

TEST_F(CatInterop, RigctlOpensReadsSetsAndReadsBack) {
  const auto t0 = std::chrono::steady_clock::now();
  ChildResult r = rigctlRun(server.port(), {"f", "m", "F", "7100000", "f", "M", "USB", "2400", "m"});
  ASSERT_TRUE(r.started);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Opening must not sit out the client's ten-second wait for the end of the state dump.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"100000000", "FM", "12500", "7100000", "USB", "2400"}))
      << r.out << r.err;

  // A new client (no cache) asks before the window has applied anything: it sees the values
  // it asked for, not the stale status.
  r = rigctlRun(server.port(), {"f", "m"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"7100000", "USB", "2400"})) << r.out << r.err;

  // The window gets a retune (7.1 MHz is far outside the captured band) and a mode change.
  const std::vector<net::ControlRequest> taken = server.takeRequests();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].centerHz, 7.1e6);
  EXPECT_EQ(taken[0].vfoOffsetHz, 0.0);
  EXPECT_FALSE(taken[0].mode);
  EXPECT_EQ(taken[1].mode, 4);
  EXPECT_EQ(taken[1].bandwidthHz, 2400.0);
  EXPECT_FALSE(taken[1].centerHz);
}

TEST_F(CatInterop, RigctlTunesInsideTheBandAndKeepsThePassband) {
  {
    std::lock_guard lock(mutex);
    status.running = false;  // a stopped receiver still opens
  }
  ChildResult r = rigctlRun(server.port(), {"F", "100250000", "M", "LSB", "0", "f"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"100250000"})) << r.out << r.err;
  const std::vector<net::ControlRequest> taken = server.takeRequests();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].vfoOffsetHz, 250000.0);
  EXPECT_FALSE(taken[0].centerHz);
  EXPECT_EQ(taken[1].mode, 5);
  EXPECT_FALSE(taken[1].bandwidthHz);
}

TEST_F(CatInterop, RepliesHaveTheShapesOfHamlibsOwnServer) {
  const std::string rigctld = testkit::findProgram("rigctld");
  if (rigctld.empty()) GTEST_SKIP() << "Hamlib's rigctld is not installed";
  const int port = testkit::freeLoopbackPort();
  ASSERT_NE(port, 0);
  testkit::BackgroundChild reference({rigctld, "-m", "1", "-T", "127.0.0.1", "-t", std::to_string(port)});
  ASSERT_TRUE(reference.started());
  std::unique_ptr<LineClient> ref;
  for (int i = 0; i < 300 && !(ref && ref->connected()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ref = std::make_unique<LineClient>(static_cast<std::uint16_t>(port));
  }
  ASSERT_TRUE(ref && ref->connected()) << "rigctld did not start";
  LineClient ours(server.port());
  ASSERT_TRUE(ours.connected());

  struct Probe {
    std::string line;
    int replyLines;  // 0: read through "done"
  };
  // PTT is left out: the dummy rig has no PTT line, so rigctld refuses what we answer.
  const std::vector<Probe> probes = {
      {"\\chk_vfo", 1},       {"\\dump_state", 0}, {"v", 1},          {"f", 1},
      {"m", 2},               {"s", 2},            {"\\get_powerstat", 1}, {"V VFOA", 1},
      {"F 7100000.000000", 1}, {"M USB 0", 1},     {"M USB 2400", 1},  {"f", 1},
      {"m", 2},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.line);
    ASSERT_TRUE(ref->send(p.line + "\n"));
    ASSERT_TRUE(ours.send(p.line + "\n"));
    if (p.replyLines == 0) {
      const std::string a = ref->readThrough("done");
      const std::string b = ours.readThrough("done");
      ASSERT_FALSE(a.empty());
      ASSERT_FALSE(b.empty());
      EXPECT_EQ(lines(a).front(), lines(b).front());  // same protocol version
      continue;
    }
    EXPECT_EQ(shape(ours.readLines(p.replyLines)), shape(ref->readLines(p.replyLines)));
  }
  // Nothing left over on either side.
  EXPECT_EQ(ours.readFor(100), "");
  EXPECT_EQ(ref->readFor(100), "");
  reference.stop();
}

