// The running window driven from outside: a signed-in browser client and Hamlib's rigctl tune
// the live receiver and read the change back at once; the final save keeps it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "live_window.h"
#include "tests/support/child_process.h"
#include "tests/support/test_plugins.h"

namespace selvane::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// password "correct horse" (10000 rounds)
const char kRecord[] =
    "pbkdf2-sha256$10000$AAECAwQFBgcICQoLDA0ODw==$5RUHDgNTp9sBOWGYS4e6u57cz/Sq3/TQgaDP/8MW6L8=";

// An interactive run reads the user's own config.json.
std::string writeUserConfig(const ScopedTempDir& home, const json& cfg) {
  std::filesystem::create_directories(home.file("orbalt"));
  const std::string path = home.file("orbalt/config.json");
  writeFile(path, cfg.dump(4));
  return path;
}

// Calls pred every 100 ms until it returns true, and gives up with false once the limit has
// passed. pred always runs at least once, so a 30 s limit allows about 300 tries.
template <typename Pred>
bool within(std::chrono::seconds limit, Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// Splits on '\n' with no trailing empty entry. For example, "a\nb\n" gives {"a","b"}, "a\n\nb"
// gives {"a","","b"}, and empty text gives an empty vector. A '\r' stays in its line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

TEST(WindowRemote, SignedInBrowserTunesAndReadsTheStatusBack) {
  ScopedTempDir home;
  const int port = testkit::freeLoopbackPort();
  const std::string path = writeUserConfig(
      home, {{"schemaVersion", 1}, {"webEnabled", true}, {"webBindAddress", "127.0.0.1"},
             {"webPort", port}, {"webUsername", "admin"}, {"webPasswordRecord", kRecord}});
  LiveWindow window(RunOptions{}, home.path());

  httplib::Client client("127.0.0.1", port);
  // Any HTTP answer ends the wait whatever its status, because only reaching the server is checked
  // here.
  ASSERT_TRUE(within(30s, [&] { return static_cast<bool>(client.Get("/api/session")); }))
      << "no answer on port " << port;
  auto login = client.Post("/api/login", R"({"username":"admin","password":"correct horse"})",
                           "application/json");
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 200);
  // The session cookie returned by the login is sent back on every later request.
  const std::string cookie = login->get_header_value("Set-Cookie");
  // Only the name=value pair before the first ';' is sent back, so attributes such as Path are
  // dropped. Without a ';', find gives npos and the whole header is kept.
  const httplib::Headers signedIn = {{"Cookie", cookie.substr(0, cookie.find(';'))}};

  auto posted = client.Post("/api/control", signedIn,
                            R"({"centerHz":145500000,"mode":"NFM","squelchDb":-40})",
                            "application/json");
  ASSERT_TRUE(posted);
  // 202 means the change is accepted but applied later, which is why the status below is polled
  // instead of read once.
  EXPECT_EQ(posted->status, 202);
  EXPECT_EQ(posted->body, R"({"accepted":true})");

  json status;
  EXPECT_TRUE(within(20s, [&] {
    auto r = client.Get("/api/status", signedIn);
    if (!r || r->status != 200) return false;
    // Parsing without exceptions turns a bad body into a discarded value, so is_object() fails and
    // the poll goes on.
    status = json::parse(r->body, nullptr, false);
    return status.is_object() && status["centerHz"] == 145.5e6;
  })) << status.dump();
  EXPECT_EQ(status["mode"], "NFM");
  // bandwidthHz was not posted, so the test expects 12500 to come with the NFM mode.
  EXPECT_EQ(status["bandwidthHz"], 12500.0);
  EXPECT_EQ(status["squelchDb"], -40.0);
  EXPECT_EQ(status["running"], true);

  auto spectrum = client.Get("/api/spectrum", signedIn);
  ASSERT_TRUE(spectrum);
  EXPECT_EQ(spectrum->status, 200);

  // The configuration file is read only after stop(), since the test expects the tuning to be
  // written on exit.
  RunResult r = window.stop();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const json saved = json::parse(readFile(path), nullptr, false);
  EXPECT_EQ(saved["centerHz"], 145.5e6);
  EXPECT_EQ(saved["mode"], "NFM");
}

TEST(WindowRemote, RigctlTunesTheRunningReceiverAndTheSaveKeepsIt) {
  const std::string rigctl = testkit::findProgram("rigctl");
  // The test is skipped, not failed, where rigctl cannot be found.
  if (rigctl.empty()) GTEST_SKIP() << "Hamlib's rigctl is not installed";
  ScopedTempDir home;
  const int port = testkit::freeLoopbackPort();
  const std::string path = writeUserConfig(
      home, {{"schemaVersion", 1}, {"catEnabled", true}, {"catPort", port}});
  // A test run (it writes where its controls are, so the test knows when frames run) with the
  // same file as its configuration.
  RunOptions opt;
  // The frame count is far larger than the test needs, so the run ends through stop() and not on
  // its own.
  opt.args = {"--frames", "1000000"};
  opt.env["SELVANE_CONFIG_TEST"] = path;
  LiveWindow window(opt, home.path());
  // The server listens from the window's construction on; requests are applied once frames run.
  Rect footer;
  // Waiting for the footer proves frames are running, and the CAT requests are applied only then.
  ASSERT_TRUE(window.waitFor("footer1", footer)) << "the window did not draw";

  // The F and M commands set the frequency and the mode with a 6000 Hz passband, then f and m read
  // them back. Each reply is one output line, giving the three lines checked below.
  testkit::ChildResult r = testkit::runChild(
      {rigctl, "-m", "2", "-r", "127.0.0.1:" + std::to_string(port), "F", "433920000", "M", "AM",
       "6000", "f", "m"},
      30000);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"433920000", "AM", "6000"})) << r.out << r.err;

  window.settle();
  RunResult run = window.stop();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const json saved = json::parse(readFile(path), nullptr, false);
  ASSERT_TRUE(saved.is_object()) << readFile(path);
  // The tuned frequency may be split between centre and VFO offset, so only their sum is compared.
  EXPECT_EQ(saved.value("centerHz", 0.0) + saved.value("vfoOffsetHz", 0.0), 433920000.0);
  EXPECT_EQ(saved["mode"], "AM");
  EXPECT_EQ(saved["bandwidthHz"], 6000.0);
  // The CAT settings the test wrote must come back unchanged after the save.
  EXPECT_EQ(saved["catEnabled"], true);
  EXPECT_EQ(saved["catPort"], port);
}

// The example plugins beside a copy of the program: the browser sees their decoder lines, tracks,
// plugin list with presets, basemap, pictures and tiles.
TEST(WindowRemote, BrowserSeesWhatThePluginsProduce) {
  ScopedTempDir home;
  std::filesystem::create_directories(home.file("bin/plugins"));
  // The plugins are placed in bin/plugins beside this copy of the executable, and the run starts
  // this copy.
  std::filesystem::copy_file(SELVANE_EXE, home.file("bin/selvane"));
  for (const char* name : testkit::kExamplePlugins)
    ASSERT_TRUE(testkit::copyTestPlugin(name, home.file("bin/plugins")));
  const int port = testkit::freeLoopbackPort();
  // This configuration sits at the home root and is given to the run through SELVANE_CONFIG_TEST.
  const std::string path = home.file("config.json");
  writeFile(path, json({{"schemaVersion", 1}, {"webEnabled", true}, {"webBindAddress", "127.0.0.1"},
                        {"webPort", port}})
                      .dump(4));
  RunOptions opt;
  opt.executable = home.file("bin/selvane");
  opt.args = {"--frames", "1000000"};
  opt.env["SELVANE_CONFIG_TEST"] = path;
  opt.env["SELVANE_DECODE_TEST"] = "1";
  LiveWindow window(opt, home.path());
  Rect footer;
  // On failure, stopping the window puts its stderr into the message.
  ASSERT_TRUE(window.waitFor("footer1", footer)) << window.stop().err;

  httplib::Client client("127.0.0.1", port);
  json status;
  // Waits until the plugins have produced tracks, images and decoder lines. Indexing a missing key
  // gives null, whose empty() is true, so the poll keeps going.
  EXPECT_TRUE(within(30s, [&] {
    auto r = client.Get("/api/status");
    if (!r || r->status != 200) return false;
    status = json::parse(r->body, nullptr, false);
    return status.is_object() && !status["tracks"].empty() && !status["images"].empty() &&
           !status["decoded"].empty();
  })) << status.dump();
  // All five example plugins must be listed.
  EXPECT_EQ(status["plugins"].size(), 5u);
  EXPECT_EQ(status["basemap"]["active"], true);
  bool presets = false;
  // At least one plugin has to offer presets.
  for (const json& p : status["plugins"]) presets = presets || !p["presets"].empty();
  EXPECT_TRUE(presets);

  std::string pictureType, pictureBody;
  EXPECT_TRUE(within(20s, [&] {
    auto picture = client.Get("/api/image/0");
    if (!picture || picture->status != 200) return false;
    pictureType = picture->get_header_value("Content-Type");
    pictureBody = picture->body;
    return true;
  }));
  EXPECT_EQ(pictureType, "image/bmp");
  // "BM" is the start of every BMP file.
  EXPECT_EQ(pictureBody.substr(0, 2), "BM");

  int tileStatus = 0;
  std::string tileBody;
  EXPECT_TRUE(within(20s, [&] {
    auto tile = client.Get("/api/tile/1/1/0");
    if (!tile) return false;
    tileStatus = tile->status;
    tileBody = tile->body;
    // 202 means the tile is not ready yet, so the poll continues. Any other status ends it and is
    // then checked for 200.
    return tileStatus != 202;
  }));
  EXPECT_EQ(tileStatus, 200) << tileBody;
  EXPECT_EQ(tileBody.substr(0, 2), "BM");

  RunResult r = window.stop();
  // The run must end with exit code 0.
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
}  // namespace selvane::testing
