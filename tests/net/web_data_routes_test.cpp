// The signed-in data routes over real loopback HTTP: status, control, spectrum, pictures, tiles
// and the audio stream.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "net/web_server.h"
#include "net/web_server_impl.h"
#include "platform/tcp_socket.h"
#include "tests/support/child_process.h"

namespace selvane::net {
namespace {

using namespace std::chrono_literals;

// password "correct horse" (10000 rounds, so sign-ins stay quick)
const std::string kRecord =
    "pbkdf2-sha256$10000$AAECAwQFBgcICQoLDA0ODw==$5RUHDgNTp9sBOWGYS4e6u57cz/Sq3/TQgaDP/8MW6L8=";

// Runs a real WebServer on a free loopback port and signs in once per start. Every later request
// carries the session cookie in signedIn.
class WebDataRoutes : public ::testing::Test {
 protected:
  void start(bool withProviders = true) {
    if (withProviders) {
      // Counts each build of the status record, so tests can tell a freshly built body from a
      // cached one.
      server.setStatusProvider([this] {
        ++statusCalls;
        return status;
      });
      server.setSpectrumProvider([this](SpectrumSnapshot& s) {
        // Fills the server's snapshot only when a row exists and is newer than the one the server
        // already holds. Returning false means nothing new.
        if (row.seq == 0 || s.seq >= row.seq) return false;
        s = row;
        return true;
      });
    }
    config.enabled = true;
    config.bindAddress = "127.0.0.1";
    // A free port is taken on each start, so a restart within one test does not collide with the
    // previous listener.
    config.port = testkit::freeLoopbackPort();
    config.passwordRecord = kRecord;
    std::string error;
    ASSERT_TRUE(server.start(config, error)) << error;
    client = std::make_unique<httplib::Client>("127.0.0.1", config.port);
    // The user name is not set in config, yet "admin" signs in.
    auto r = client->Post("/api/login", R"({"username":"admin","password":"correct horse"})",
                          "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const std::string cookie = r->get_header_value("Set-Cookie");
    // Keeps only the name=value part before the first ';', dropping the cookie's attributes. With
    // no ';', find returns npos and substr keeps the whole header.
    signedIn = {{"Cookie", cookie.substr(0, cookie.find(';'))}};
  }

  httplib::Result get(const std::string& path) { return client->Get(path.c_str(), signedIn); }
  httplib::Result control(const std::string& body, const char* type = "application/json") {
    return client->Post("/api/control", signedIn, body, type);
  }
  // Every refusal is checked to be a JSON object with a single "error" field and a JSON content
  // type.
  static void expectError(const httplib::Result& r, int status, const std::string& text) {
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, status);
    EXPECT_EQ(r->body, nlohmann::json({{"error", text}}).dump());
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  }

  // The providers read status and row by reference when a request arrives, so a test changes what
  // is served by assigning these between requests.
  RadioStatus status;
  SpectrumSnapshot row;
  // Atomic because the status provider increments it on the server's request thread.
  std::atomic<int> statusCalls{0};
  // Declared after status, row and statusCalls, so the server is destroyed before the state its
  // provider lambdas capture.
  WebServer server;
  WebServerConfig config;
  std::unique_ptr<httplib::Client> client;
  httplib::Headers signedIn;
};

TEST_F(WebDataRoutes, EveryDataRouteWantsASession) {
  start();
  // No cookie is sent, so each data route answers 401 before doing any work.
  for (const char* path : {"/api/status", "/api/audio", "/api/image/0", "/api/tile/0/0/0",
                           "/api/spectrum"})
    expectError(client->Get(path), 401, "sign in first");
  expectError(client->Post("/api/control", R"({"centerHz":1})", "application/json"), 401,
              "sign in first");
  // Neither the provider nor the control queue is touched by a refused request.
  EXPECT_EQ(statusCalls, 0) << "no status is read for a refused request";
  EXPECT_TRUE(server.takeControlRequests().empty());
}

TEST_F(WebDataRoutes, StatusServesTheProvidersRecordOrTheDefaults) {
  // No providers are registered yet, so the body holds the server's default record.
  start(false);
  auto r = get("/api/status");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(r->get_header_value("X-Frame-Options"), "DENY");
  auto body = nlohmann::json::parse(r->body);
  EXPECT_EQ(body["sourceKind"], "siggen");
  EXPECT_EQ(body["basemap"]["tileSize"], 256);
  // The server is stopped before the providers are set and start() runs again.
  server.stop();

  status.centerHz = 145.5e6;
  // The invalid byte is sent as U+FFFD, so the JSON body stays valid UTF-8.
  status.rdsRadioText = "bad \xFF byte";
  start();
  r = get("/api/status");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  body = nlohmann::json::parse(r->body);
  EXPECT_EQ(body["centerHz"], 145.5e6);
  EXPECT_EQ(body["rdsRadioText"], "bad \xEF\xBF\xBD byte");
  EXPECT_EQ(statusCalls, 1);
}

TEST_F(WebDataRoutes, StatusBodyIsBuiltOncePerPublishAndNeverStale) {
  std::atomic<std::uint64_t> generation{5};
  // Once a generation source is set, the serialised body is kept until the generation value
  // changes.
  server.setStatusGeneration([&] { return generation.load(); });
  status.centerHz = 100e6;
  start();
  const std::string first = get("/api/status")->body;
  EXPECT_EQ(nlohmann::json::parse(first)["centerHz"], 100e6);
  EXPECT_EQ(get("/api/status")->body, first);
  // Two requests at generation 5 cost one provider call.
  EXPECT_EQ(statusCalls, 1) << "the same publish is served from the serialised body";

  // A publish moves the status and then the generation on: the next request sees it.
  status.centerHz = 101e6;
  // The status changes before the generation is bumped. The next request sees the new generation
  // and rebuilds, giving 101e6 with a second call.
  ++generation;
  EXPECT_EQ(nlohmann::json::parse(get("/api/status")->body)["centerHz"], 101e6);
  EXPECT_EQ(statusCalls, 2);

  // The provider changed while stopped: a restart does not serve the old body, even at the
  // same generation.
  server.stop();
  server.setStatusProvider([] {
    RadioStatus other;
    other.centerHz = 7e6;
    return other;
  });
  // start(false) registers no new providers, so the one set while stopped is kept. Its 7e6 is
  // served, not the cached 101e6.
  start(false);
  EXPECT_EQ(nlohmann::json::parse(get("/api/status")->body)["centerHz"], 7e6);
  // setStatusGeneration returns false while the server runs. Reset is left for the fixture's
  // teardown.
  EXPECT_FALSE(server.setStatusGeneration({})) << "refused while running";
}

TEST_F(WebDataRoutes, ControlQueuesValidBodiesAndRefusesTheRest) {
  start();
  auto r = control(R"({"centerHz":145500000})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 202);
  EXPECT_EQ(r->body, R"({"accepted":true})");
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  auto taken = server.takeControlRequests();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(*taken[0].centerHz, 145.5e6);

  // The media type is matched before any parameters, so "application/json; charset=utf-8" is
  // accepted.
  expectError(control(R"({"centerHz":1})", "text/plain"), 415, "expected a JSON body");
  EXPECT_EQ(control(R"({"centerHz":1})", "application/json; charset=utf-8")->status, 202);
  // A body with any bad field is refused whole, so the valid-looking centerHz is not queued
  // either.
  expectError(control(R"({"running":1,"centerHz":-1})"), 400, "running must be true or false");
  expectError(control("{}"), 400, "no changes requested");
  // Only the request from the charset case is waiting.
  EXPECT_EQ(server.takeControlRequests().size(), 1u) << "refused bodies leave nothing behind";

  for (int i = 1; i <= 65; ++i)
    ASSERT_EQ(control(R"({"squelchDb":)" + std::to_string(-i) + "}")->status, 202);
  taken = server.takeControlRequests();
  ASSERT_EQ(taken.size(), 64u);
  EXPECT_EQ(*taken.front().squelchDb, -2.0) << "the oldest waiting request was dropped";
  EXPECT_EQ(*taken.back().squelchDb, -65.0);
}

TEST_F(WebDataRoutes, SpectrumIsFreshOncePerRow) {
  start();
  auto body = [&](const std::string& path) { return nlohmann::json::parse(get(path)->body); };
  auto none = body("/api/spectrum");
  // With no row yet, the reply holds seq 0, fresh false and the dB range, with no bins.
  EXPECT_EQ(none, nlohmann::json::parse(R"({"seq":0,"fresh":false,"dbMin":-140.0,"dbMax":0.0})"));

  row.seq = 41;
  row.centerHz = 100e6;
  row.spanHz = 2e6;
  row.bins = {-140.0f, -70.0f, 0.0f};
  auto fresh = get("/api/spectrum");
  EXPECT_EQ(fresh->get_header_value("Content-Type"), "application/json");
  // Bins are packed as base64 text, scaled between dbMin and dbMax. Keys are written in sorted
  // order.
  EXPECT_EQ(fresh->body, R"({"bins":"AID/","centerHz":100000000.0,"dbMax":0.0,"dbMin":-140.0,)"
                         R"("fresh":true,"seq":41,"spanHz":2000000.0})");
  // A client that already has seq 41 gets fresh false with no bins.
  auto again = body("/api/spectrum?since=41");
  EXPECT_EQ(again["fresh"], false);
  EXPECT_EQ(again["seq"], 41);
  EXPECT_FALSE(again.contains("bins"));
  // A since that is not a number counts as 0, so the row is fresh.
  EXPECT_EQ(body("/api/spectrum?since=abc")["fresh"], true);
  // A number from before a restart of the program counts as 0.
  EXPECT_EQ(body("/api/spectrum?since=999999")["seq"], 41);

  // A new row with no bins is still fresh and carries an empty bins string.
  row.seq = 42;
  row.bins.clear();
  auto empty = body("/api/spectrum?since=41");
  EXPECT_EQ(empty["fresh"], true);
  EXPECT_EQ(empty["bins"], "");
  // The server records the seq it last served.
  EXPECT_EQ(server.impl().lastSpectrumSeq.load(), 42u);
}

// One serialised body is kept per row and shared by all clients. Whether it is fresh is decided
// per request from since.
TEST_F(WebDataRoutes, SpectrumBodyIsKeptPerRowWhileFreshnessStaysPerClient) {
  row.seq = 7;
  row.centerHz = 100e6;
  row.spanHz = 2e6;
  row.bins = {-140.0f, 0.0f};
  start();
  const std::string seven = R"({"bins":"AP8=","centerHz":100000000.0,"dbMax":0.0,"dbMin":-140.0,)"
                            R"("fresh":true,"seq":7,"spanHz":2000000.0})";
  EXPECT_EQ(get("/api/spectrum")->body, seven);
  // A client behind, at since=3, gets the same text as a client with no since.
  EXPECT_EQ(get("/api/spectrum?since=3")->body, seven) << "another client behind gets the same row";
  EXPECT_EQ(get("/api/spectrum?since=7")->body, R"({"dbMax":0.0,"dbMin":-140.0,"fresh":false,"seq":7})");

  // A new row is served at once, to a client that saw the old one and to a new one alike.
  row.seq = 8;
  row.bins = {0.0f};
  const std::string eight = R"({"bins":"/w==","centerHz":100000000.0,"dbMax":0.0,"dbMin":-140.0,)"
                            R"("fresh":true,"seq":8,"spanHz":2000000.0})";
  // Once the provider has a newer row, both a client at seq 7 and a new client get seq 8 straight
  // away.
  EXPECT_EQ(get("/api/spectrum?since=7")->body, eight);
  EXPECT_EQ(get("/api/spectrum")->body, eight);
  EXPECT_EQ(get("/api/spectrum?since=8")->body, R"({"dbMax":0.0,"dbMin":-140.0,"fresh":false,"seq":8})");

  // Another provider after a restart may number its rows anew: nothing of the old run is served.
  server.stop();
  // row.seq stays 8 over the restart but the bins change.
  row.bins = {-140.0f};
  start();
  // The new bins are served, so neither the cached body nor the last seq survives stop.
  EXPECT_EQ(nlohmann::json::parse(get("/api/spectrum")->body)["bins"], "AA==");
}

TEST_F(WebDataRoutes, PicturesByIndex) {
  start();
  expectError(get("/api/image/0"), 404, "no such image");
  // 4294967296 is 2^32, one past the 32-bit range, so it is a bad index rather than a missing
  // image.
  expectError(get("/api/image/4294967296"), 400, "bad image index");
  std::vector<WebImage> images(8);
  images[0].bmp = {'B', 'M', 1, 2};
  images[7].bmp = {'B', 'M', 7};
  server.setImages(images);
  // The query string does not change which picture is served.
  auto r = get("/api/image/0?rev=3");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/bmp");
  EXPECT_EQ(r->body, std::string("BM\x01\x02", 4));
  // Leading zeros are read as decimal: "007" is index 7.
  EXPECT_EQ(get("/api/image/007")->body, std::string("BM\x07", 3));
  // Image 1 has an empty bmp, which counts as no image.
  expectError(get("/api/image/1"), 404, "no such image");  // could not be encoded
  expectError(get("/api/image/8"), 404, "no such image");
}

TEST_F(WebDataRoutes, TilesArePendingUntilTheWindowAnswers) {
  start();
  // The highest zoom is 22. At zoom z, x must be below 2^z, so at zoom 0 only x 0 is valid and at
  // zoom 22, 4194304 (2^22) is refused. 4294967296 does not fit 32 bits.
  expectError(get("/api/tile/23/0/0"), 400, "bad tile address");
  expectError(get("/api/tile/0/1/0"), 400, "bad tile address");
  expectError(get("/api/tile/4294967296/0/0"), 400, "bad tile address");
  expectError(get("/api/tile/22/4194304/0"), 400, "bad tile address");
  // A valid tile the server lacks is queued for the window and answered 202 pending.
  auto r = get("/api/tile/22/4194303/5");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 202);
  EXPECT_EQ(r->body, R"({"pending":true})");
  EXPECT_EQ(get("/api/tile/3/1/1")->status, 202);
  auto queued = server.takeTileRequests();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].x, 4194303u);
  // Tile data with bytes is served as a BMP. Empty data records the tile as absent, so it is
  // answered 404 from then on.
  server.putTile(3, 1, 1, {'B', 'M'});
  server.putTile(22, 4194303, 5, {});
  r = get("/api/tile/3/1/1");
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/bmp");
  EXPECT_EQ(r->body, "BM");
  expectError(get("/api/tile/22/4194303/5"), 404, "no such tile");
  // Clearing the tiles makes a known tile pending again.
  server.clearTiles();
  EXPECT_EQ(get("/api/tile/3/1/1")->status, 202);
}

// One listener on its own thread: counts the bytes it receives until the stream ends.
struct Listener {
  // stopAfter > 0: the client hangs up once it has that many bytes.
  Listener(int port, httplib::Headers headers, std::size_t stopAfter = 0) {
    // Streams /api/audio on its own thread until the server ends the stream, the read times out,
    // or stopAfter is reached.
    thread = std::thread([this, port, headers, stopAfter] {
      httplib::Client c("127.0.0.1", port);
      // A stream that sends nothing for 30 s ends the Get, which bounds the destructor's join.
      c.set_read_timeout(30, 0);
      auto r = c.Get("/api/audio", headers,
                     [this](const httplib::Response& response) {
                       status = response.status;
                       contentType = response.get_header_value("Content-Type");
                       return true;
                     },
                     [this, stopAfter](const char* data, size_t n) {
                       std::lock_guard<std::mutex> lock(mutex);
                       bytes.append(data, n);
                       // Returning false makes the client hang up once stopAfter bytes have
                       // arrived.
                       return stopAfter == 0 || bytes.size() < stopAfter;
                     });
      // Falls back to the result's status when the response handler did not set one.
      if (r && status == 0) status = r->status;
      // Set after Get returns, whatever its outcome.
      ended = true;
    });
  }
  // Joins the thread, so the stream must end (usually through server.stop) before the listener is
  // destroyed.
  ~Listener() {
    if (thread.joinable()) thread.join();
  }
  // Locks because the receiver thread appends to bytes at the same time.
  std::size_t received() {
    std::lock_guard<std::mutex> lock(mutex);
    return bytes.size();
  }
  std::thread thread;
  std::mutex mutex;
  std::string bytes;
  std::atomic<int> status{0};
  std::string contentType;
  std::atomic<bool> ended{false};
};

// Polls pred every 5 ms. Returns true as soon as it holds, or false once the limit has passed.
template <typename Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST_F(WebDataRoutes, FourListenersAtMostAndStopEndsTheirStreams) {
  start();
  const float early[3] = {0.9f, 0.9f, 0.9f};
  // Audio is only fanned out to listeners already attached, so these three samples never appear in
  // any stream.
  server.pushAudio(early, 3);  // before anyone listens: nobody hears it
  std::vector<std::unique_ptr<Listener>> listeners;
  for (int i = 0; i < 4; ++i) listeners.push_back(std::make_unique<Listener>(config.port, signedIn));
  ASSERT_TRUE(waitFor([&] { return server.audioListenerCount() == 4; }));

  // A fifth listener gets 503 and does not change the count.
  expectError(get("/api/audio"), 503, "too many listeners");
  EXPECT_EQ(server.audioListenerCount(), 4);

  const float samples[2] = {0.5f, -1.0f};
  server.pushAudio(samples, 2);
  ASSERT_TRUE(waitFor([&] {
    for (auto& l : listeners)
      if (l->received() < 4) return false;
    return true;
  }));
  for (auto& l : listeners) {
    EXPECT_EQ(l->status, 200);
    EXPECT_EQ(l->contentType, "audio/L16;rate=48000;channels=1");
    std::lock_guard<std::mutex> lock(l->mutex);
    // Samples are scaled by 32767, rounded, and sent as 16-bit little-endian. 0.5 gives 16384 (00
    // 40) and -1.0 gives -32767 (01 80).
    EXPECT_EQ(l->bytes, std::string("\x00\x40\x01\x80", 4));
  }

  server.stop();
  // Stopping the server ends every open stream, and each listener leaves the count.
  for (auto& l : listeners) EXPECT_TRUE(waitFor([&] { return l->ended.load(); }));
  EXPECT_EQ(server.audioListenerCount(), 0);
}

TEST_F(WebDataRoutes, AListenerThatLeavesFreesItsPlace) {
  start();
  std::vector<std::unique_ptr<Listener>> listeners;
  for (int i = 0; i < 3; ++i) listeners.push_back(std::make_unique<Listener>(config.port, signedIn));
  // This listener hangs up after its first 2 bytes.
  auto leaving = std::make_unique<Listener>(config.port, signedIn, 2);
  ASSERT_TRUE(waitFor([&] { return server.audioListenerCount() == 4; }));
  expectError(get("/api/audio"), 503, "too many listeners");

  // The leaving client hangs up at its first bytes; the server notices at a later write.
  std::vector<float> tone(480, 0.25f);
  // A hang-up is only noticed when a write fails, so audio is pushed on every poll until the count
  // falls to 3.
  ASSERT_TRUE(waitFor([&] {
    server.pushAudio(tone.data(), tone.size());
    return leaving->ended && server.audioListenerCount() == 3;
  }));
  listeners.push_back(std::make_unique<Listener>(config.port, signedIn));
  ASSERT_TRUE(waitFor([&] { return server.audioListenerCount() == 4; }));
  // The remaining listeners kept receiving while one left.
  EXPECT_GT(listeners[0]->received(), 0u) << "the others kept streaming";
  server.stop();
  for (auto& l : listeners) EXPECT_TRUE(waitFor([&] { return l->ended.load(); }));
  EXPECT_EQ(server.audioListenerCount(), 0);
}

// One connection asks for the stream and never reads, while another reads normally. Pushes must
// not block, and the reader must keep getting audio.
TEST_F(WebDataRoutes, AStalledListenerLosesOnlyItsOwnAudio) {
  start();
  // A listener that asks for the stream and then never reads a byte.
  platform::SocketHandle stalled = platform::connectLoopback(static_cast<std::uint16_t>(config.port));
  ASSERT_NE(stalled, platform::kInvalidSocket);
  // A raw socket is used so the request can be sent with nothing read afterwards. The cookie comes
  // from the fixture's sign-in.
  ASSERT_TRUE(platform::sendAll(stalled, "GET /api/audio HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " +
                                             signedIn.begin()->second + "\r\n\r\n"));
  Listener reader(config.port, signedIn);
  ASSERT_TRUE(waitFor([&] { return server.audioListenerCount() == 2; }));

  // Ten seconds of audio, far more than the stalled socket's buffers hold, fed as fast as the
  // window could: no feed waits for a listener.
  std::vector<float> block(4096, 0.5f);
  std::size_t maxFeedUs = 0;
  // 120 blocks of 4096 samples is 491520 samples, about 10.2 s at 48000 Hz, or 983040 bytes of
  // 16-bit audio per listener.
  for (int i = 0; i < 120; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    server.pushAudio(block.data(), block.size());
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - t0);
    maxFeedUs = std::max<std::size_t>(maxFeedUs, static_cast<std::size_t>(us.count()));
    std::this_thread::sleep_for(1ms);
  }
  // No single push may take 200 ms, so pushAudio hands data off without waiting for a slow socket.
  EXPECT_LT(maxFeedUs, 200000u) << "a feed waited for a listener";
  // More than 100000 bytes reaching the reader shows its stream went on past the stalled one.
  EXPECT_TRUE(waitFor([&] { return reader.received() > 100000; })) << reader.received();

  // The stalled socket is closed before stop, so stop does not have to wait on it.
  platform::closeSocket(stalled);
  server.stop();
  EXPECT_TRUE(waitFor([&] { return reader.ended.load(); }));
  EXPECT_EQ(server.audioListenerCount(), 0);
}

}  // namespace
}  // namespace selvane::net
