// The window serves the browser page from the web settings in config.json.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "live_window.h"
#include "tests/support/child_process.h"

namespace selvane::testing {
namespace {

// password "correct horse" (10000 rounds)
const char kRecord[] =
    "pbkdf2-sha256$10000$AAECAwQFBgcICQoLDA0ODw==$5RUHDgNTp9sBOWGYS4e6u57cz/Sq3/TQgaDP/8MW6L8=";

// Sends a GET every 100 ms until any HTTP response comes back or the deadline passes, then returns
// the last result. A false result means no connection or no reply. The deadline is checked after
// each attempt, so even 0 seconds makes one request.
httplib::Result getWithin(httplib::Client& client, const std::string& path, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    auto r = client.Get(path);
    if (r || std::chrono::steady_clock::now() > deadline) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

TEST(WindowWeb, ServesFromSavedSettingsUntilTheWindowCloses) {
  ScopedTempDir home;
  // An interactive run (no --frames) reads the user's own config.json.
  std::filesystem::create_directories(home.file("orbalt"));
  const std::string path = home.file("orbalt/config.json");
  const int port = testkit::freeLoopbackPort();
  nlohmann::json cfg = {{"schemaVersion", 1},        {"webEnabled", true},
                        {"webBindAddress", "127.0.0.1"}, {"webPort", port},
                        {"webUsername", "admin"},    {"webPasswordRecord", kRecord}};
  writeFile(path, cfg.dump(4));
  // Default RunOptions has no --frames and no SELVANE_CONFIG_TEST, so the run uses the config.json
  // under the given home.
  LiveWindow window(RunOptions{}, home.path());

  httplib::Client client("127.0.0.1", port);
  // The server only comes up after the window has started, so early requests can fail; 30 seconds
  // bounds that wait.
  auto session = getWithin(client, "/api/session", 30);
  if (!session) {
    // Stopping first gathers the exit code and output for the message. FAIL then returns from the
    // test, so no line below dereferences an empty session.
    RunResult failed = window.stop();
    FAIL() << "no answer on port " << port << "; exit " << failed.exitCode << "\n" << failed.out << failed.err;
  }
  EXPECT_EQ(session->body, R"({"authRequired":true,"authenticated":false,"reachableOffMachine":false})");
  auto login = client.Post("/api/login", R"({"username":"admin","password":"correct horse"})",
                           "application/json");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200);

  // The stop must come before the next GET, because the server is expected to shut down with the
  // window.
  RunResult r = window.stop();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(client.Get("/api/session"));  // stopped with the window
  // With no callback and exceptions off, a malformed file gives a discarded value instead of
  // throwing, so the checks below fail rather than abort. The record and port must survive the run
  // unchanged.
  nlohmann::json saved = nlohmann::json::parse(readFile(path), nullptr, false);
  EXPECT_EQ(saved["webPasswordRecord"], kRecord);
  EXPECT_EQ(saved["webPort"], port);
}

TEST(WindowWeb, SectionShowsWhereItServes) {
  ScopedTempDir home;
  const std::string path = home.file("config.json");
  const int port = testkit::freeLoopbackPort();
  nlohmann::json cfg = {{"schemaVersion", 1},        {"webEnabled", true},
                        {"webBindAddress", "127.0.0.1"}, {"webPort", port},
                        {"webUsername", "admin"},    {"webPasswordRecord", kRecord}};
  writeFile(path, cfg.dump(4));
  RunOptions opt;
  // A million frames keeps the window open for the whole test. The unset variables keep the
  // caller's environment from changing the run.
  opt.args = {"--frames", "1000000"};
  opt.env["SELVANE_CONFIG_TEST"] = path;
  opt.unset = {"SELVANE_DECODE_TEST", "SELVANE_SCREENSHOT"};
  LiveWindow window(opt, home.path());

  Rect header, apply;
  // If the header never appears, the window's error output is attached to the failure.
  ASSERT_TRUE(window.waitFor("web_header", header)) << window.stop().err;
  // The short 500 ms timeout is enough to show the apply button is absent while the section is
  // closed.
  EXPECT_FALSE(window.waitFor("web_apply", apply, 500)) << "the section starts closed";
  httplib::Client client("127.0.0.1", port);
  // Logging in while the section is still closed shows that serving does not depend on the section
  // being open.
  auto login = client.Post("/api/login", R"({"username":"admin","password":"correct horse"})",
                           "application/json");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200);
  // The section sits low in the menu column: scroll the column until the header is well inside.
  ASSERT_TRUE(window.wheel(header.cx(), 300, 10));
  ASSERT_TRUE(window.waitFor("web_header", header));
  ASSERT_TRUE(window.click(header.cx(), header.cy()));
  ASSERT_TRUE(window.waitFor("web_apply", apply)) << "a click opens the section; header at " << header.x0 << ","
                                                  << header.y0 << " " << header.x1 << "," << header.y1;
  ASSERT_TRUE(window.wheel(header.cx(), 300, 20));  // bring the whole section into view
  const std::string shots = std::string(SELVANE_BINARY_DIR) + "/screenshots";
  std::filesystem::create_directories(shots);
  EXPECT_TRUE(window.capture(shots + "/window-web-access.png"));
  RunResult r = window.stop();
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
}  // namespace selvane::testing
