#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/poll_until.h"
#include "net/cat_server.h"
#include "tests/support/line_client.h"

using selvane::net::CatServer;
using selvane::net::ControlRequest;
using selvane::net::RadioStatus;
using selvane::testkit::LineClient;

namespace {

using Clock = std::chrono::steady_clock;

using selvane::testkit::pollUntil;

// The window's side: a published status behind a lock, handed out by copy.
struct PublishedStatus {
  std::mutex mutex;
  RadioStatus status;

  PublishedStatus() {
    status.running = true;
    status.centerHz = 100e6;
    status.sampleRateHz = 2e6;
    status.bandwidthHz = 12500;
    status.mode = "NFM";
  }
  RadioStatus copy() {
    std::lock_guard lock(mutex);
    return status;
  }
};

class CatServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<CatServer>();
    server->setStatusProvider([p = published] { return p->copy(); });
    std::string error;
    ASSERT_TRUE(server->start(0, false, error)) << error;
    ASSERT_NE(server->port(), 0);
  }
  void TearDown() override { server.reset(); }

  std::unique_ptr<LineClient> connect() {
    auto c = std::make_unique<LineClient>(server->port());
    EXPECT_TRUE(c->connected());
    return c;
  }

  std::shared_ptr<PublishedStatus> published = std::make_shared<PublishedStatus>();
  std::unique_ptr<CatServer> server;
};

const std::string kFreq = "100000000\n";
const std::string kMode = "FM\n12500\n";

}  // namespace

TEST_F(CatServerTest, LinesArePacketIndependent) {
  auto c = connect();
  // Two lines in one packet: two replies, in order.
  ASSERT_TRUE(c->send("f\nm\n"));
  EXPECT_EQ(c->readLines(3), kFreq + kMode);
  // A line split across packets is answered once, when its line feed arrives.
  ASSERT_TRUE(c->send("F 1009"));
  EXPECT_EQ(c->readFor(100), "");
  ASSERT_TRUE(c->send("00000\n"));
  EXPECT_EQ(c->readLines(1), "RPRT 0\n");
  // CRLF is answered like LF.
  ASSERT_TRUE(c->send("v\r\n"));
  EXPECT_EQ(c->readLines(1), "VFOA\n");

  const std::vector<ControlRequest> taken = server->takeRequests();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].vfoOffsetHz, 900000.0);
  EXPECT_FALSE(taken[0].centerHz);
  EXPECT_TRUE(server->takeRequests().empty());
}

TEST_F(CatServerTest, EmptyLinesSendNothingButCount) {
  auto c = connect();
  const std::uint64_t before = server->commandCount();
  ASSERT_TRUE(c->send("\n\r\n"));
  EXPECT_EQ(c->readFor(100), "");
  ASSERT_TRUE(c->send("f\n"));
  EXPECT_EQ(c->readLines(1), kFreq);
  EXPECT_EQ(server->commandCount(), before + 3);
}

TEST_F(CatServerTest, LineBufferLimit) {
  // 1023 bytes and a line feed fill the buffer exactly: an ordinary (unknown) line.
  auto exact = connect();
  ASSERT_TRUE(exact->send(std::string(1023, 'x') + "\n"));
  EXPECT_EQ(exact->readLines(1), "RPRT -4\n");
  ASSERT_TRUE(exact->send("f\n"));
  EXPECT_EQ(exact->readLines(1), kFreq);

  // 1024 bytes without a line feed stay buffered; one more ends the connection.
  auto over = connect();
  ASSERT_TRUE(over->send(std::string(1024, 'y')));
  EXPECT_EQ(over->readFor(150), "");
  EXPECT_FALSE(over->peerClosed());
  ASSERT_TRUE(over->send("y"));
  EXPECT_TRUE(over->waitClosed());
  EXPECT_EQ(over->readFor(1), "RPRT -1\n");

  // The other connection is untouched.
  ASSERT_TRUE(exact->send("m\n"));
  EXPECT_EQ(exact->readLines(2), kMode);
}

TEST_F(CatServerTest, FifthClientIsClosedAndFourKeepWorking) {
  std::vector<std::unique_ptr<LineClient>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(connect());
    ASSERT_TRUE(clients.back()->send("f\n"));
    EXPECT_EQ(clients.back()->readLines(1), kFreq);
  }
  EXPECT_EQ(server->activeClients(), 4);

  auto fifth = connect();
  fifth->send("f\n");
  EXPECT_TRUE(fifth->waitClosed());
  EXPECT_EQ(fifth->readFor(1), "");

  for (auto& c : clients) {
    ASSERT_TRUE(c->send("f\n"));
    EXPECT_EQ(c->readLines(1), kFreq);
  }

  clients[0]->close();
  ASSERT_TRUE(pollUntil([&] { return server->activeClients() == 3; }));
  auto again = connect();
  ASSERT_TRUE(again->send("f\n"));
  EXPECT_EQ(again->readLines(1), kFreq);
}

TEST_F(CatServerTest, QuitClosesWithoutReply) {
  auto c = connect();
  ASSERT_TRUE(c->send("f\n"));
  EXPECT_EQ(c->readLines(1), kFreq);
  EXPECT_EQ(server->activeClients(), 1);
  ASSERT_TRUE(c->send("q\nf\n"));  // nothing after the quit is answered
  EXPECT_TRUE(c->waitClosed());
  EXPECT_EQ(c->readFor(1), "");
  EXPECT_TRUE(pollUntil([&] { return server->activeClients() == 0; }));
}

TEST_F(CatServerTest, QueueKeepsTheNewest64) {
  auto a = connect();
  auto b = connect();
  // Requests from two clients arrive in handling order.
  ASSERT_TRUE(a->send("F 100000001\n"));
  EXPECT_EQ(a->readLines(1), "RPRT 0\n");
  ASSERT_TRUE(b->send("M USB 2400\n"));
  EXPECT_EQ(b->readLines(1), "RPRT 0\n");
  std::string lines;
  for (int i = 2; i <= 64; ++i) lines += "F " + std::to_string(100000000 + i) + "\n";
  ASSERT_TRUE(a->send(lines));
  std::string replies = a->readLines(63);
  EXPECT_EQ(std::count(replies.begin(), replies.end(), '\n'), 63);

  // 65 queued: the first one is gone.
  std::vector<ControlRequest> taken = server->takeRequests();
  ASSERT_EQ(taken.size(), 64u);
  EXPECT_EQ(taken[0].mode, 4);
  EXPECT_EQ(taken[0].bandwidthHz, 2400.0);
  for (std::size_t i = 1; i < taken.size(); ++i)
    EXPECT_EQ(taken[i].vfoOffsetHz, static_cast<double>(i + 1)) << i;
}

TEST_F(CatServerTest, ReadsReportRequestedValuesUntilTheWindowApplied) {
  auto setter = connect();
  auto other = connect();
  ASSERT_TRUE(setter->send("F 150000000\nf\nM USB 2400\nm\n"));
  EXPECT_EQ(setter->readLines(5), "RPRT 0\n150000000\nRPRT 0\nUSB\n2400\n");
  ASSERT_TRUE(other->send("f\nm\n"));
  EXPECT_EQ(other->readLines(3), "150000000\nUSB\n2400\n");

  // The window takes the requests; until its next status is certainly out, reads keep
  // the requested values even though the status still shows the old ones.
  EXPECT_EQ(server->takeRequests().size(), 2u);
  ASSERT_TRUE(other->send("f\n"));
  EXPECT_EQ(other->readLines(1), "150000000\n");
  // A frame later the published status is the truth again, whatever the window made of it.
  server->takeRequests();
  ASSERT_TRUE(other->send("f\nm\n"));
  EXPECT_EQ(other->readLines(3), kFreq + kMode);

  // Each new frequency is split against the published centre, not the requested one; the
  // read-back still shows the frequency asked for last.
  ASSERT_TRUE(setter->send("F 150000000\nF 150500000\nf\n"));
  EXPECT_EQ(setter->readLines(3), "RPRT 0\nRPRT 0\n150500000\n");
  const auto taken = server->takeRequests();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[1].centerHz, 150500000.0);
  EXPECT_EQ(taken[1].vfoOffsetHz, 0.0);
}

// More F lines than the queue holds arrive within one frame; the window then applies what it
// takes, in order, centre before offset. The receiver must end where the last line asked.
TEST_F(CatServerTest, FrequencyBurstEndsOnTheLastRequest) {
  const struct {
    const char* label;
    double a, b;  // alternated, b last; the published centre is 100 MHz at 2 MS/s
  } bursts[] = {
      {"both far from the centre, close together", 200000000.0, 200400000.0},
      {"last one inside the captured band", 300000000.0, 100200000.0},
      {"far apart, both far from the centre", 300000000.0, 500000000.0},
  };
  auto client = connect();
  for (const auto& burst : bursts) {
    SCOPED_TRACE(burst.label);
    std::string lines;
    for (int i = 0; i < 100; ++i) lines += "F " + std::to_string(static_cast<long long>(i % 2 ? burst.b : burst.a)) + "\n";
    ASSERT_TRUE(client->send(lines + "f\n"));
    const std::string replies = client->readLines(101);
    EXPECT_EQ(std::count(replies.begin(), replies.end(), '\n'), 101);
    const std::string lastLine = replies.substr(replies.rfind('\n', replies.size() - 2) + 1);
    EXPECT_EQ(lastLine, std::to_string(static_cast<long long>(burst.b)) + "\n") << "read-back";

    double centre = published->copy().centerHz;
    double vfo = published->copy().vfoOffsetHz;
    const std::vector<ControlRequest> taken = server->takeRequests();
    EXPECT_EQ(taken.size(), CatServer::kQueueLimit);
    for (const ControlRequest& r : taken) {
      if (r.centerHz) centre = *r.centerHz;
      if (r.vfoOffsetHz) vfo = *r.vfoOffsetHz;
    }
    EXPECT_EQ(centre + vfo, burst.b);
    server->takeRequests();  // the receiver stays put: the overlay ends with the next take
  }
}

TEST_F(CatServerTest, StartRefusals) {
  std::string error = "stale";
  EXPECT_FALSE(server->start(0, false, error));
  EXPECT_EQ(error, "the CAT server is already running");

  CatServer noProvider;
  EXPECT_FALSE(noProvider.start(0, false, error));
  EXPECT_EQ(error, "the CAT server has no status provider");
  EXPECT_FALSE(noProvider.isRunning());

  // Another server cannot take a port that is held.
  CatServer second;
  second.setStatusProvider([] { return RadioStatus{}; });
  EXPECT_FALSE(second.start(server->port(), false, error));
  EXPECT_EQ(error, "could not bind port " + std::to_string(server->port()) +
                       " (error 98); another program may already be using it \u2014 rigctld "
                       "itself uses this port");
  EXPECT_FALSE(second.isRunning());
  EXPECT_EQ(second.port(), 0);
}

TEST_F(CatServerTest, StopWakesIdleClientsAtOnceAndKeepsTheQueue) {
  auto idle = connect();
  ASSERT_TRUE(idle->send("F 100000002\n"));
  EXPECT_EQ(idle->readLines(1), "RPRT 0\n");
  const auto t0 = Clock::now();
  server->stop();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_LT(ms, 250);
  EXPECT_FALSE(server->isRunning());
  EXPECT_EQ(server->port(), 0);
  EXPECT_EQ(server->activeClients(), 0);
  EXPECT_TRUE(idle->waitClosed());
  server->stop();  // a second stop does nothing

  EXPECT_EQ(server->takeRequests().size(), 1u);

  // A restart serves again and keeps counting.
  const std::uint64_t count = server->commandCount();
  std::string error;
  ASSERT_TRUE(server->start(0, false, error)) << error;
  auto c = connect();
  ASSERT_TRUE(c->send("m\n"));
  EXPECT_EQ(c->readLines(2), kMode);
  EXPECT_EQ(server->commandCount(), count + 1);
}

TEST_F(CatServerTest, SurvivesHostileClients) {
  {
    // Vanishes with a pile of large replies unread: the sends fail, the server lives.
    auto vanish = connect();
    std::string many;
    for (int i = 0; i < 300; ++i) many += "\\dump_state\n";
    ASSERT_TRUE(vanish->send(many));
  }
  {
    // Binary junk, NUL bytes and control characters get protocol answers.
    auto junk = connect();
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>((i * 37) & 0xff));
    bytes += "\nf\n";
    ASSERT_TRUE(junk->send(bytes));
    std::string all = junk->readFor(300);
    ASSERT_GE(all.size(), kFreq.size());
    EXPECT_EQ(all.substr(all.size() - kFreq.size()), kFreq);
    EXPECT_FALSE(junk->peerClosed());
  }
  {
    // Half-closed: the request is still answered, then the connection ends.
    auto half = connect();
    ASSERT_TRUE(half->send("f\n"));
    half->shutdownSend();
    EXPECT_EQ(half->readLines(1), kFreq);
    EXPECT_TRUE(half->waitClosed());
  }
  ASSERT_TRUE(pollUntil([&] { return server->activeClients() == 0; }, std::chrono::milliseconds(6000)));
  auto fine = connect();
  ASSERT_TRUE(fine->send("\\get_powerstat\n"));
  EXPECT_EQ(fine->readLines(1), "1\n");
}

TEST(CatServer, StopWithoutClientsIsImmediateAndDestructionIsSafe) {
  auto server = std::make_unique<CatServer>();
  server->setStatusProvider([] { return RadioStatus{}; });
  std::string error;
  // The quickest of a few stops: a loaded machine can delay any one of them, but a stop that sat
  // out the listener's 200 ms receive time-out would be slow every time.
  auto quickest = std::chrono::milliseconds::max();
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(server->start(0, false, error)) << error;
    const auto t0 = Clock::now();
    server->stop();
    quickest = std::min(quickest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0));
  }
  EXPECT_LT(quickest.count(), 100);

  // Destroying a running server with a client attached stops it first.
  ASSERT_TRUE(server->start(0, false, error)) << error;
  LineClient c(server->port());
  ASSERT_TRUE(c.send("f\n"));
  EXPECT_EQ(c.readLines(1), "0\n");
  server.reset();
  EXPECT_TRUE(c.waitClosed());
}

TEST(CatServer, StopGivesUpOnAStuckClientThreadAndStaysSafe) {
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  auto server = std::make_unique<CatServer>(300);
  // A provider that hangs: the client thread cannot finish when asked to.
  server->setStatusProvider([gate] {
    std::unique_lock lock(gate->m);
    gate->entered = true;
    gate->cv.notify_all();
    gate->cv.wait(lock, [&] { return gate->open; });
    return RadioStatus{};
  });
  std::string error;
  ASSERT_TRUE(server->start(0, false, error)) << error;
  LineClient c(server->port());
  ASSERT_TRUE(c.send("f\n"));
  {
    std::unique_lock lock(gate->m);
    ASSERT_TRUE(gate->cv.wait_for(lock, std::chrono::seconds(3), [&] { return gate->entered; }));
  }

  testing::internal::CaptureStderr();
  const auto t0 = Clock::now();
  server->stop();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "cat: 1 connection thread(s) still running after 300 ms; giving up waiting\n");
  EXPECT_GE(ms, 290);
  EXPECT_LT(ms, 4000);  // the default 5000 ms would mean the setting was ignored
  EXPECT_FALSE(server->isRunning());
  EXPECT_TRUE(c.waitClosed());

  // The provider comes back while the server is being destroyed: the destructor waits for
  // that one call, and the late thread then ends on state it shares, not on freed memory.
  std::thread release([gate] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard lock(gate->m);
    gate->open = true;
    gate->cv.notify_all();
  });
  server.reset();
  release.join();
}

TEST(CatServer, AThrowingProviderCostsOnlyThatConnection) {
  auto fail = std::make_shared<std::atomic<bool>>(true);
  CatServer server;
  server.setStatusProvider([fail] {
    if (fail->load()) throw std::runtime_error("status unavailable");
    return RadioStatus{};
  });
  std::string error;
  ASSERT_TRUE(server.start(0, false, error)) << error;
  LineClient first(server.port());
  ASSERT_TRUE(first.send("f\n"));
  EXPECT_TRUE(first.waitClosed());
  fail->store(false);
  LineClient second(server.port());
  ASSERT_TRUE(second.send("f\n"));
  EXPECT_EQ(second.readLines(1), "0\n");
}
