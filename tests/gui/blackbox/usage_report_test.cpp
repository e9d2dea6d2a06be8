// Usage reporting across two launches of the real program: the first makes an install id and
// stores its session's report in config.json; the second posts exactly that text once to a
// loopback HTTPS sink.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "run_window.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/test_plugins.h"
#include "tests/support/tls_test_server.h"

namespace selvane::testing {
namespace {

using nlohmann::json;

// The launches share one home folder and one config file, so a later launch reads what an earlier
// one saved. `config` is initialised from `home`, which works only because `home` is declared
// before it.
struct UsageRuns {
  testkit::LoopbackHttps https;
  testkit::ScopedTempDir home;
  std::string config = home.file("config.json");

  UsageRuns() { https.server.route("/usage", testkit::TestResponse::noBody(204)); }

  // Each launch draws three frames and exits; a non-empty `executable` runs a copied binary
  // instead of this build's.
  RunResult launch(const std::string& endpoint, const std::string& executable = std::string()) {
    RunOptions opt;
    if (!executable.empty()) opt.executable = executable;
    opt.args = {"--frames", "3"};
    opt.env["SELVANE_CONFIG_TEST"] = config;
    opt.env["ORBALT_TELEMETRY_URL"] = endpoint;
    opt.env["SSL_CERT_FILE"] = https.trust.bundlePath();
    return runSelvane(opt, home.path());
  }
  // Parses without throwing; unreadable text gives a discarded value, which fails the is_object
  // checks.
  json saved() const { return json::parse(testkit::readFile(config), nullptr, false); }
};

TEST(UsageReport, SecondLaunchPostsTheFirstSessionsReportByteForByte) {
  UsageRuns runs;
  const std::string sink = runs.https.server.url("/usage");
  RunResult r = runs.launch(sink);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(runs.https.server.requestCount(), 0u) << "a first start has nothing to send";
  const json first = runs.saved();
  const std::string id = first["telemetryInstallId"];
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(first["telemetryLaunches"], 1);
  EXPECT_EQ(first["telemetryCrashes"], 0);
  EXPECT_EQ(first["telemetryCleanExit"], true);
  const std::string pending = first["telemetryPending"];
  const json report = json::parse(pending, nullptr, false);
  ASSERT_TRUE(report.is_object()) << pending;
  EXPECT_EQ(report["id"], id);
  EXPECT_EQ(report["launches"], 1);
  EXPECT_EQ(report["crashes"], 0);
  EXPECT_EQ(report["v"], "0.59.0");
  // nlohmann's default object keeps its keys sorted, so dumping the parsed report gives back
  // `pending` only if the program stored it compact with its keys in that order.
  EXPECT_EQ(report.dump(), pending) << "compact, keys in byte order";

  // The second launch reads the same config, so the one POST it makes must carry the first
  // session's stored text unchanged. Afterwards the stored report counts two launches.
  r = runs.launch(sink);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto requests = runs.https.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, pending);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  const json second = runs.saved();
  EXPECT_EQ(second["telemetryLaunches"], 2);
  EXPECT_EQ(second["telemetryInstallId"], id);
  EXPECT_EQ(json::parse(std::string(second["telemetryPending"]))["launches"], 2);
}

TEST(UsageReport, AnHttpAddressSendsNothing) {
  UsageRuns runs;
  // A first launch leaves a pending report, so the second launch would have something to send.
  ASSERT_EQ(runs.launch(runs.https.server.url("/usage")).exitCode, 0);
  ASSERT_NE(runs.saved()["telemetryPending"], "");
  std::string http = runs.https.server.url("/usage");
  http.replace(0, 5, "http");
  const RunResult r = runs.launch(http);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(runs.https.server.requestCount(), 0u);
  // Apart from sending nothing, the refused address must not show up in stderr.
  EXPECT_EQ(r.err.find("usage"), std::string::npos) << "nothing is reported: " << r.err;
}

// With telemetryEnabled false, nothing is posted and the pending text is cleared, but the launch
// counter still goes from 4 to 5.
TEST(UsageReport, SwitchedOffNothingIsSentOrStoredButLaunchesCount) {
  UsageRuns runs;
  testkit::writeFile(runs.config, json({{"schemaVersion", 1},
                               {"telemetryEnabled", false},
                               {"telemetryInstallId", std::string(32, 'a')},
                               {"telemetryLaunches", 4},
                               {"telemetryPending", "{\"launches\":4}"}})
                             .dump());
  const RunResult r = runs.launch(runs.https.server.url("/usage"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(runs.https.server.requestCount(), 0u);
  const json saved = runs.saved();
  EXPECT_EQ(saved["telemetryPending"], "");
  EXPECT_EQ(saved["telemetryLaunches"], 5);
}

// telemetryCleanExit false means the last session ended without its final save, so this launch
// raises crashes from 2 to 3. Its own final save sets the flag back to true.
TEST(UsageReport, ASessionThatEndedWithoutItsFinalSaveCountsAsACrash) {
  UsageRuns runs;
  testkit::writeFile(runs.config, json({{"schemaVersion", 1},
                               {"telemetryInstallId", std::string(32, 'e')},
                               {"telemetryCrashes", 2},
                               {"telemetryCleanExit", false}})
                             .dump());
  const RunResult r = runs.launch(runs.https.server.url("/usage"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json saved = runs.saved();
  EXPECT_EQ(saved["telemetryCrashes"], 3);
  EXPECT_EQ(saved["telemetryCleanExit"], true);
  EXPECT_EQ(json::parse(std::string(saved["telemetryPending"]))["crashes"], 3);
}

TEST(UsageReport, LoadedPluginsAppearByNameAndVersion) {
  UsageRuns runs;
  // A copy of the program with plugins beside it: two that load, one that does not.
  std::filesystem::create_directories(runs.home.file("bin/plugins"));
  // The program is copied into home so that a plugins folder can sit beside it; no_export.so is
  // the one expected not to load, and it must be missing from the report's list.
  std::filesystem::copy_file(SELVANE_EXE, runs.home.file("bin/selvane"));
  for (const char* name : {"audio_decoder.so", "iq_decoder.so", "broken/no_export.so"})
    ASSERT_TRUE(testkit::copyTestPlugin(name, runs.home.file("bin/plugins")));
  const RunResult r = runs.launch(runs.https.server.url("/usage"), runs.home.file("bin/selvane"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json report = json::parse(std::string(runs.saved()["telemetryPending"]), nullptr, false);
  EXPECT_EQ(report["plugins"], json({"Test Audio Decoder 1.2.0", "Test IQ Decoder 0.9.1"}));
}

}  // namespace
}  // namespace selvane::testing
