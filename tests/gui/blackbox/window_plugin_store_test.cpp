// The plugin store of a test run with SELVANE_PLUGIN_TEST: the catalogue is fetched from a local
// file or a loopback HTTPS host on the first frame, and its result is printed as lines.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "live_window.h"
#include "platform/crypto.h"
#include "run_window.h"
#include "tests/support/tls_test_server.h"

namespace selvane::testing {
namespace {

using testkit::LoopbackHttps;
using testkit::TestResponse;

// Two catalogue entries: the first asks for plugin ABI 3, carries a legal notice and lists a Linux
// x64 file; the second asks for ABI 2 and lists no platforms, so the two expected lines below show
// one entry blocked only by its notice and one blocked by its ABI.
const std::string kCatalogue = R"({"schemaVersion": 1, "plugins": [
  {"id": "demo.notice", "name": "Notice", "version": "1.0", "licence": "MIT", "abiVersion": 3,
   "legalNotice": "Receiving this service may need a licence.",
   "platforms": [{"os": "linux", "arch": "x64", "file": "notice.so",
                  "url": "https://127.0.0.1:1/notice.so", "sha256": ")" + std::string(64, 'a') + R"("}]},
  {"id": "demo.old", "name": "Old", "version": "0.1", "licence": "GPL-3.0", "abiVersion": 2}
]})";

// Compatible but not installable until the notice is acknowledged: installAcked=ok shows that the
// acknowledgement is the only thing holding it back.
const std::string kNoticeLine =
    "plugin entry: id=demo.notice abi=3 compatible=1 installed=0 legal=1 licence=\"MIT\" "
    "install=blocked(the legal notice must be acknowledged first) installAcked=ok\n";
// With ABI 2 against a build that requires exactly 3, both install and installAcked carry the same
// reason, so acknowledging a notice cannot unblock it.
const std::string kOldLine =
    "plugin entry: id=demo.old abi=2 compatible=0 installed=0 legal=0 licence=\"GPL-3.0\" "
    "install=blocked(not compatible with this version (built for plugin ABI 2, this build requires "
    "exactly 3)) installAcked=blocked(not compatible with this version (built for plugin ABI 2, this "
    "build requires exactly 3))\n";

// A copy of the program in home/bin: its plugins folder is home/bin/plugins.
std::string installCopy(const ScopedTempDir& home) {
  // The bin folder must exist before copy_file, which does not create parent directories.
  std::filesystem::create_directories(home.file("bin/plugins"));
  // With default options copy_file throws if the target already exists, so this may run only once
  // per home; runWithCatalogue checks for the copy before calling it.
  std::filesystem::copy_file(SELVANE_EXE, home.file("bin/selvane"));
  return home.file("bin/selvane");
}

// A long test run of the copy in home/bin (made here unless the test made it) that is ended once
// the catalogue lines are out (or after a minute).
RunResult runWithCatalogue(const std::string& address, const ScopedTempDir& home,
                           std::map<std::string, std::string> env = {}) {
  // A test that placed plugins or a manifest in home/bin first has already made the copy, which is
  // reused as it stands.
  RunOptions opt;
  opt.env = std::move(env);
  opt.executable = home.file("bin/selvane");
  if (!fileExists(opt.executable)) installCopy(home);
  opt.args = {"--frames", "1000000"};
  // Set after the caller's map is moved in, so the catalogue address always comes from the first
  // argument.
  opt.env["SELVANE_PLUGIN_TEST"] = address;
  // Removed from the inherited environment so the run takes only the plugin-store test path.
  opt.unset = {"SELVANE_DECODE_TEST", "SELVANE_SCREENSHOT", "SELVANE_CONFIG_TEST"};
  // Polls the captured output every 0.1 s, up to 600 times (about a minute), and ends as soon as a
  // line begins with "plugin catalogue:", whether it reports success or FAILED.
  opt.driverScript =
      "for i in $(seq 600); do grep -q '^plugin catalogue:' \"$HOME/.stdout\" 2>/dev/null && break; "
      "sleep 0.1; done";
  return runSelvane(opt, home.path());
}

// A plain file path as the address: the catalogue is read from disk instead of fetched over HTTPS.
TEST(WindowPluginStore, LocalCatalogueLines) {
  ScopedTempDir home;
  writeFile(home.file("index.json"), kCatalogue);
  const RunResult r = runWithCatalogue(home.file("index.json"), home);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("plugin catalogue: frame="), std::string::npos) << r.out;
  // The count line must be followed directly by both entry lines, in catalogue order, with nothing
  // in between.
  EXPECT_NE(r.out.find(" entries=2\n" + kNoticeLine + kOldLine), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
  // The catalogue's version policies are remembered beside the plugins.
  EXPECT_NE(readFile(home.file("bin/plugins/installed.json")).find("\"demo.old\""), std::string::npos);
}

TEST(WindowPluginStore, HttpsCatalogueLinesAndAFailedFetch) {
  // Only /index.json is routed; any other path on this server, such as /missing.json below, gets
  // the 404 checked in the second block.
  LoopbackHttps https;
  https.server.route("/index.json", TestResponse::text(kCatalogue));
  {
    ScopedTempDir home;
    const RunResult r = runWithCatalogue(https.server.url("/index.json"), home);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(" entries=2\n" + kNoticeLine + kOldLine), std::string::npos) << r.out;
  }
  {
    ScopedTempDir home;
    const RunResult r = runWithCatalogue(https.server.url("/missing.json"), home);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The failure line is cut at its newline so ends_with checks only its own reason text.
    const std::size_t at = r.out.find("plugin catalogue: FAILED frame=");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_TRUE(line.ends_with(" the server returned HTTP 404")) << line;
    EXPECT_EQ(r.out.find("plugin entry:"), std::string::npos) << "nothing else after a failure";
  }
}

// Declared ahead so the update test can build its manifest; the body follows that test.
std::string digestOf(const std::string& bytes);

// A plugin already in the manifest at version 1.0 with the digest of its file, while the catalogue
// offers 2.0: the entry is not offered as an install but an update line is printed.
TEST(WindowPluginStore, InstalledPluginWithANewerCatalogueVersionIsOfferedTheUpdate) {
  ScopedTempDir home;
  installCopy(home);
  const std::string build = readFile(std::string(SELVANE_BINARY_DIR) + "/test_plugins/audio_decoder.so");
  ASSERT_FALSE(build.empty());
  writeFile(home.file("bin/plugins/demo.so"), build);
  writeFile(home.file("bin/plugins/installed.json"),
            R"({"plugins": [{"abiVersion": 3, "file": "demo.so", "id": "demo", "installedAt": 1,
                "name": "Demo", "sha256": ")" + digestOf(build) + R"(", "version": "1.0"}],
                "policies": [], "schemaVersion": 1})");
  writeFile(home.file("index.json"), R"({"schemaVersion": 1, "plugins": [
    {"id": "demo", "name": "Demo", "version": "2.0", "licence": "MIT", "abiVersion": 3,
     "platforms": [{"os": "linux", "arch": "x64", "file": "demo.so",
                    "url": "https://127.0.0.1:1/demo.so", "sha256": ")" + std::string(64, 'b') + R"("}]}]})");
  // SELVANE_PLUGIN_STATUS adds the status and update lines checked below to the output.
  const RunResult r = runWithCatalogue(home.file("index.json"), home, {{"SELVANE_PLUGIN_STATUS", "1"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("plugin entry: id=demo abi=3 compatible=1 installed=1 legal=0 licence=\"MIT\" "
                       "install=blocked(already installed) installAcked=blocked(already installed)\n"),
            std::string::npos)
      << r.out;
  // The one file listed in installed.json counts as managed and loads, so no unmanaged or blocked
  // files are reported.
  EXPECT_NE(r.out.find("plugin status: dir=" + home.file("bin/plugins") +
                       " candidates=1 loaded=1 blocked=0 managed=1 unmanaged=0\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("plugin update: id=demo from=1.0 to=2.0\n"), std::string::npos) << r.out;
}

std::string digestOf(const std::string& bytes) {
  std::vector<std::uint8_t> raw;
  std::string error;
  // On failure the test is marked failed and raw stays as sha256 left it, so the hex below may not
  // be a full digest.
  EXPECT_TRUE(platform::sha256(bytes.data(), bytes.size(), raw, error)) << error;
  // Lower-case hex, the form compared against the manifest's "sha256" field.
  return platform::hexLower(raw.data(), raw.size());
}

// Scrolls the menu column until the named control lies inside it (above the footer lines).
bool bringIntoView(LiveWindow& win, const std::string& name, Rect& rect) {
  Rect footer;
  // The footer lines mark the bottom of the visible menu column; without them nothing can be
  // judged in view.
  if (!win.waitFor("footer1", footer)) return false;
  for (int attempt = 0; attempt < 30; ++attempt) {
    if (!win.waitFor(name, rect)) return false;
    // A control reaching within 4 pixels of the footer counts as hidden below it.
    const bool below = rect.y1 >= footer.y0 - 4;
    // In view means clear of the top 40 pixels and above the footer; otherwise the wheel turns at
    // x 120, halfway down to the footer, by 3 in the direction that brings the control up or down.
    if (rect.y0 > 40 && !below) return true;
    win.scroll(120, footer.y0 / 2, below ? 3 : -3);
  }
  return false;
}

bool waitForFileText(const std::string& path, const std::string& text, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Rereads the whole file every 50 ms; false once the deadline passes without the text.
  while (std::chrono::steady_clock::now() < deadline) {
    if (readFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(WindowPluginStore, InstallFromTheCatalogue) {
  LoopbackHttps https;
  const std::string build = readFile(std::string(SELVANE_BINARY_DIR) + "/test_plugins/audio_decoder.so");
  ASSERT_FALSE(build.empty()) << "the example plugins are built with the tests";
  const std::string digest = digestOf(build);
  // The catalogue below points at this route and carries the real digest of these bytes, so the
  // download should match and be installed.
  https.server.route("/demo.so", TestResponse::bytes(build));
  https.server.route("/index.json", TestResponse::text(R"({"schemaVersion": 1, "plugins": [
    {"id": "demo", "name": "Demo", "version": "1.0", "licence": "MIT", "abiVersion": 3,
     "platforms": [{"os": "linux", "arch": "x64", "file": "demo.so", "url": ")" +
                                                       https.server.url("/demo.so") + R"(", "sha256": ")" +
                                                       digest + R"("}]}]})"));
  ScopedTempDir home;
  RunOptions opt;
  opt.executable = installCopy(home);
  opt.args = {"--frames", "1000000"};
  opt.env["SELVANE_PLUGIN_TEST"] = https.server.url("/index.json");
  opt.env["SELVANE_PLUGIN_STATUS"] = "1";
  opt.unset = {"SELVANE_DECODE_TEST", "SELVANE_SCREENSHOT", "SELVANE_CONFIG_TEST"};
  LiveWindow win(opt, home.path());

  Rect header, row, install;
  // Each control is brought into view before its click, since the store section, its first row and
  // then the install button appear in turn as the column grows.
  ASSERT_TRUE(bringIntoView(win, "store_header", header)) << win.stop().err;
  ASSERT_TRUE(win.click(header.cx(), header.cy()));
  ASSERT_TRUE(bringIntoView(win, "store_row_0", row)) << win.stop().out;
  ASSERT_TRUE(win.click(row.cx(), row.cy()));
  ASSERT_TRUE(bringIntoView(win, "store_install", install)) << win.stop().out;
  ASSERT_TRUE(win.click(install.cx(), install.cy()));

  const std::string manifest = home.file("bin/plugins/installed.json");
  // Installing happens after the click while frames go on, so the test waits up to 30 s for the
  // manifest to record the digest before stopping the window.
  EXPECT_TRUE(waitForFileText(manifest, "\"sha256\": \"" + digest + "\"", 30000)) << readFile(manifest);
  const RunResult r = win.stop();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The installed file must be byte for byte what the server sent.
  EXPECT_EQ(readFile(home.file("bin/plugins/demo.so")), build);
  // Reloaded after the install: the new plugin is loaded.
  EXPECT_NE(r.out.find("plugin host: file=demo.so loaded=1 name=Test Audio Decoder "), std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace selvane::testing
