// When the window asks the update service: once in an interactive run while checks are on,
// never in a run limited to a number of frames, never when config.json switched checks off.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <thread>

#include "live_window.h"
#include "run_window.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/tls_test_server.h"

namespace selvane::testing {
namespace {

using nlohmann::json;

// A loopback HTTPS server standing in for both services: the update route always answers with
// version 0.59.0 as JSON text, and the usage route answers 204 with no body.
struct UpdateService {
  testkit::LoopbackHttps https;
  UpdateService() {
    https.server.route("/api/update", testkit::TestResponse::text("{\"version\":\"0.59.0\"}"));
    https.server.route("/usage", testkit::TestResponse::noBody(204));
  }
  // Points the program at both routes and makes it trust the test server's certificate bundle
  // through SSL_CERT_FILE.
  std::map<std::string, std::string> env() const {
    return {{"ORBALT_UPDATE_URL", https.server.url("/api/update")},
            {"ORBALT_TELEMETRY_URL", https.server.url("/usage")},
            {"SSL_CERT_FILE", https.trust.bundlePath()}};
  }
  // Counts the recorded requests whose path equals `path` exactly; each comparison adds 1 or 0.
  size_t requestsTo(const std::string& path) const {
    size_t n = 0;
    for (const auto& r : https.server.requests()) n += r.path == path;
    return n;
  }
  // Polls every 50 ms until a request to `path` is seen or the deadline passes, then counts once
  // more, so a request that arrives just before the deadline still counts.
  bool waitFor(const std::string& path, int seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (requestsTo(path) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return requestsTo(path) > 0;
  }
};

// An interactive run's configuration: APPDATA/orbalt/config.json, with a stored usage report so
// that its POST shows the program has started.
void writeInteractiveConfig(const testkit::ScopedTempDir& home, bool updateCheckEnabled) {
  // The config file's folder must exist before writeFile can create the file in it.
  std::filesystem::create_directories(home.file("orbalt"));
  testkit::writeFile(home.file("orbalt/config.json"), json({{"schemaVersion", 1},
                                                   {"updateCheckEnabled", updateCheckEnabled},
                                                   {"telemetryInstallId", std::string(32, 'd')},
                                                   {"telemetryPending", "{\"launches\":1}"}})
                                                 .dump());
}

TEST(UpdateCheckAtStart, AnInteractiveRunAsksOnceWithItsVersionOnly) {
  UpdateService service;
  testkit::ScopedTempDir home;
  writeInteractiveConfig(home, true);
  RunOptions opt;
  opt.env = service.env();
  LiveWindow window(opt, home.path());
  // The window is stopped only after the wait, and the count is checked after stop(), so a second
  // request made at any point during the run would still show up.
  EXPECT_TRUE(service.waitFor("/api/update", 60));
  window.stop();
  ASSERT_EQ(service.requestsTo("/api/update"), 1u);
  for (const auto& r : service.https.server.requests()) {
    if (r.path != "/api/update") continue;
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.query, "v=0.59.0");
    EXPECT_EQ(r.header("Cookie"), "");
  }
}

// The stored usage report is posted at start, so a request to /usage shows the program is running
// even though no update check should happen.
TEST(UpdateCheckAtStart, SwitchedOffInConfigNothingIsAsked) {
  UpdateService service;
  testkit::ScopedTempDir home;
  writeInteractiveConfig(home, false);
  RunOptions opt;
  opt.env = service.env();
  LiveWindow window(opt, home.path());
  EXPECT_TRUE(service.waitFor("/usage", 60)) << "the program did not start";
  // These extra seconds give a late update request time to arrive before the count is taken.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  window.stop();
  EXPECT_EQ(service.requestsTo("/api/update"), 0u);
}

// runSelvane returns only after the program has exited, so the count taken afterwards is final;
// the config file it names is not written before the run.
TEST(UpdateCheckAtStart, ARunLimitedToFramesDoesNotAsk) {
  UpdateService service;
  testkit::ScopedTempDir home;
  RunOptions opt;
  opt.args = {"--frames", "30"};
  opt.env = service.env();
  opt.env["SELVANE_CONFIG_TEST"] = home.file("config.json");
  const RunResult r = runSelvane(opt, home.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(service.requestsTo("/api/update"), 0u);
}

}  // namespace
}  // namespace selvane::testing
