// The plugin store of a test run with SELVANE_PLUGIN_TEST: the catalogue is fetched from a local
// file or a loopback HTTPS host on the first frame, and its result is printed as lines.
#include <gtest/gtest.h>

#include <string>

#include "run_window.h"
#include "tests/support/tls_test_server.h"

namespace selvane::testing {
namespace {

using testkit::LoopbackHttps;
using testkit::TestResponse;

const std::string kCatalogue = R"({"schemaVersion": 1, "plugins": [
  {"id": "demo.notice", "name": "Notice", "version": "1.0", "licence": "MIT", "abiVersion": 3,
   "legalNotice": "Receiving this service may need a licence.",
   "platforms": [{"os": "linux", "arch": "x64", "file": "notice.so",
                  "url": "https://127.0.0.1:1/notice.so", "sha256": ")" + std::string(64, 'a') + R"("}]},
  {"id": "demo.old", "name": "Old", "version": "0.1", "licence": "GPL-3.0", "abiVersion": 2}
]})";

const std::string kNoticeLine =
    "plugin entry: id=demo.notice abi=3 compatible=1 installed=0 legal=1 licence=\"MIT\" "
    "install=blocked(the legal notice must be acknowledged first) installAcked=ok\n";
const std::string kOldLine =
    "plugin entry: id=demo.old abi=2 compatible=0 installed=0 legal=0 licence=\"GPL-3.0\" "
    "install=blocked(not compatible with this version (built for plugin ABI 2, this build requires "
    "exactly 3)) installAcked=blocked(not compatible with this version (built for plugin ABI 2, this "
    "build requires exactly 3))\n";

// A long test run that is ended once the catalogue lines are out (or after a minute).
RunResult runWithCatalogue(const std::string& address, const std::string& home) {
  RunOptions opt;
  opt.args = {"--frames", "1000000"};
  opt.env["SELVANE_PLUGIN_TEST"] = address;
  opt.unset = {"SELVANE_DECODE_TEST", "SELVANE_SCREENSHOT", "SELVANE_CONFIG_TEST"};
  opt.driverScript =
      "for i in $(seq 600); do grep -q '^plugin catalogue:' \"$HOME/.stdout\" 2>/dev/null && break; "
      "sleep 0.1; done";
  return runSelvane(opt, home);
}

TEST(WindowPluginStore, LocalCatalogueLines) {
  TempFolder home;
  writeFile(home.file("index.json"), kCatalogue);
  const RunResult r = runWithCatalogue(home.file("index.json"), home.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("plugin catalogue: frame="), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" entries=2\n" + kNoticeLine + kOldLine), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
  // The catalogue's version policies are remembered beside the plugins.
  EXPECT_NE(readFile(home.file("orbalt/plugins/installed.json")).find("\"demo.old\""), std::string::npos);
}

TEST(WindowPluginStore, HttpsCatalogueLinesAndAFailedFetch) {
  LoopbackHttps https;
  https.server.route("/index.json", TestResponse::text(kCatalogue));
  {
    TempFolder home;
    const RunResult r = runWithCatalogue(https.server.url("/index.json"), home.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(" entries=2\n" + kNoticeLine + kOldLine), std::string::npos) << r.out;
  }
  {
    TempFolder home;
    const RunResult r = runWithCatalogue(https.server.url("/missing.json"), home.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::size_t at = r.out.find("plugin catalogue: FAILED frame=");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_TRUE(line.ends_with(" the server returned HTTP 404")) << line;
    EXPECT_EQ(r.out.find("plugin entry:"), std::string::npos) << "nothing else after a failure";
  }
}

}  // namespace
}  // namespace selvane::testing
