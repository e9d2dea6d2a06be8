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
  LiveWindow window(RunOptions{}, home.path());

  httplib::Client client("127.0.0.1", port);
  auto session = getWithin(client, "/api/session", 30);
  if (!session) {
    RunResult failed = window.stop();
    FAIL() << "no answer on port " << port << "; exit " << failed.exitCode << "\n" << failed.out << failed.err;
  }
  EXPECT_EQ(session->body, R"({"authRequired":true,"authenticated":false,"reachableOffMachine":false})");
  auto login = client.Post("/api/login", R"({"username":"admin","password":"correct horse"})",
                           "application/json");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200);

  RunResult r = window.stop();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(client.Get("/api/session"));  // stopped with the window
  nlohmann::json saved = nlohmann::json::parse(readFile(path), nullptr, false);
  EXPECT_EQ(saved["webPasswordRecord"], kRecord);
  EXPECT_EQ(saved["webPort"], port);
}

}  // namespace
}  // namespace selvane::testing
