// The installer download and launch end to end: an installer address on the update service's
// domain (the test domain of this program) served on 127.0.0.1:443 in a private network, and the
// real program's --update-check against a loopback update service.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/digest.h"
#include "core/installer_launch.h"
#include "core/update_check.h"
#include "platform/crypto.h"
#include "tests/support/child_process.h"
#include "tests/support/private_network.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/tls_test_server.h"

namespace selvane::core {
namespace {

using testkit::TestResponse;

const std::string kInstallerHost = "dl.updates.orbalt.test";
const std::string kInstallerUrl = "https://" + kInstallerHost + "/orbalt-setup.run";

// Lowercase hex SHA-256 of the bytes, in the form an offer's sha256 field uses; the hash error is
// not checked.
std::string digestOf(const std::string& bytes) {
  std::vector<std::uint8_t> raw;
  std::string error;
  platform::sha256(bytes.data(), bytes.size(), raw, error);
  return platform::hexLower(raw.data(), raw.size());
}

// The smallest offer downloadUpdate accepts: marked newer, a valid version, a URL on the test
// domain and the digest of the bytes the server will send. The version 0.60.0 also fixes the
// installer file name the tests expect.
UpdateInfo offerFor(const std::string& bytes) {
  UpdateInfo offer;
  offer.newer = true;
  offer.version = "0.60.0";
  offer.url = kInstallerUrl;
  offer.sha256 = digestOf(bytes);
  return offer;
}

// Collects failed checks inside the private network's child process, where the test framework's
// own assertions would be lost.
struct Checks {
  // One line per failed check; the child returns this text, and empty means every check passed.
  std::string failures;
  void expect(bool ok, const std::string& what) {
    if (!ok) failures += what + "\n";
  }
};

// Skips when the machine offers no private network namespace. Otherwise the child must have
// finished and returned no failure lines.
void expectRan(const testkit::PrivateNetworkRun& run) {
  if (!run.available) GTEST_SKIP() << "no private network namespace here: " << run.reason;
  EXPECT_TRUE(run.finished) << run.report;
  EXPECT_EQ(run.report, "");
}

// Confirms the test-domain definition was linked, so installer URLs on it pass the host rule.
TEST(UpdateTestDomain, IsLinkedInPlaceOfTheBuildSetting) {
  EXPECT_EQ(updateServiceDomain(), "updates.orbalt.test");
  EXPECT_TRUE(isUpdateHostAllowed(kInstallerUrl));
}

TEST(UpdateDownloadServed, VerifiesReplacesAndRefusesATamperedDownload) {
  const auto run = testkit::runInPrivateNetwork({{kInstallerHost, "127.0.0.1"}}, [] {
    Checks c;
    testkit::ScopedTempDir temp;
    ::setenv("TEMP", temp.path().c_str(), 1);
    // The test certificate authority is trusted for the run. The server listens on 443 because the
    // host rule refuses URLs with a port.
    testkit::TestCertificateAuthority ca;
    testkit::ScopedTrust trust(ca);
    testkit::TlsTestServer server(ca.issue({kInstallerHost}), 443);
    const std::string first = "installer, first build\n", second = "installer, second build\n";

    server.route("/orbalt-setup.run", TestResponse::bytes(first));
    // Progress starts at 0.5 so reaching exactly 1.0 shows the download set it.
    std::atomic<float> progress{0.5f};
    std::atomic<bool> cancel{false};
    std::string path, error;
    c.expect(downloadUpdate(offerFor(first), path, error, &progress, &cancel), "first download: " + error);
    // TEMP points into the temp dir, so the download folder is created there.
    const std::string expected = temp.path() + "/orbalt-update/orbalt-setup-0.60.0.exe";
    c.expect(path == expected, "path " + path);
    c.expect(testkit::readFile(path) == first, "first content");
    c.expect(progress.load() == 1.0f, "progress at the end");
    // lstat checks the folder entry itself rather than a link target, and its permission bits must
    // be 0700.
    struct stat st {};
    c.expect(::lstat((temp.path() + "/orbalt-update").c_str(), &st) == 0 && (st.st_mode & 0777) == 0700,
             "the download folder is private");

    // The same version again replaces the file.
    server.route("/orbalt-setup.run", TestResponse::bytes(second));
    c.expect(downloadUpdate(offerFor(second), path, error, &progress, &cancel), "second download: " + error);
    c.expect(testkit::readFile(expected) == second, "replaced by the second download");

    // A digest mismatch leaves the verified file alone and no part file behind.
    server.route("/orbalt-setup.run", TestResponse::bytes("something else"));
    c.expect(!downloadUpdate(offerFor(second), path, error, &progress, &cancel), "mismatch accepted");
    // rfind at position 0 is a prefix test: the message must start with the expected digest.
    c.expect(error.rfind("sha256 mismatch: expected " + digestOf(second), 0) == 0, "mismatch text: " + error);
    c.expect(path.empty(), "no path after a failure");
    c.expect(testkit::readFile(expected) == second, "verified file kept");
    // A rejected transfer leaves no part file beside the verified installer.
    c.expect(!std::filesystem::exists(expected + ".part"), "part file left");

    // A raised cancel flag ends the transfer.
    cancel = true;
    // The cancel flag is raised before the call, so the transfer ends at once with the error
    // "cancelled".
    c.expect(!downloadUpdate(offerFor(second), path, error, &progress, &cancel) && error == "cancelled",
             "cancel: " + error);

    // Launch: checked again first; an altered file never reaches the launcher.
    std::vector<std::string> launched;
    // Records the path instead of starting anything, so the test sees which files reach the
    // launcher.
    const InstallerLauncher recorder = [&](const std::string& p, std::string&) {
      launched.push_back(p);
      return true;
    };
    // The installer is hashed again before launch, and afterwards it is expected to have mode
    // 0700.
    c.expect(launchVerifiedInstaller(expected, offerFor(second).sha256, recorder, error), "launch: " + error);
    c.expect(launched == std::vector<std::string>{expected}, "launcher got the path");
    c.expect(::stat(expected.c_str(), &st) == 0 && (st.st_mode & 0777) == 0700, "installer mode 0700");
    testkit::writeFile(expected, "tampered\n");
    c.expect(!launchVerifiedInstaller(expected, offerFor(second).sha256, recorder, error), "tampered launched");
    c.expect(error == "the installer \"" + expected + "\" changed after it was verified", "tamper text: " + error);
    std::filesystem::remove(expected);
    c.expect(!launchVerifiedInstaller(expected, offerFor(second).sha256, recorder, error), "missing launched");
    // Only the first, untouched launch reached the launcher; the tampered and the missing file did
    // not.
    c.expect(launched.size() == 1, "the launcher ran again");
    return c.failures;
  });
  expectRan(run);
}

TEST(UpdateDownloadServed, TheVerifiedInstallerIsStartedDirectly) {
  const auto run = testkit::runInPrivateNetwork({{kInstallerHost, "127.0.0.1"}}, [] {
    Checks c;
    testkit::ScopedTempDir temp;
    ::setenv("TEMP", temp.path().c_str(), 1);
    const std::string marker = temp.file("installer-ran");
    ::setenv("SELVANE_INSTALLER_MARKER", marker.c_str(), 1);
    testkit::TestCertificateAuthority ca;
    testkit::ScopedTrust trust(ca);
    testkit::TlsTestServer server(ca.issue({kInstallerHost}), 443);
    // The script writes its own $0 to the marker file, so the marker shows which path was
    // executed.
    const std::string script = "#!/bin/sh\necho \"$0\" > \"$SELVANE_INSTALLER_MARKER\"\n";
    server.route("/orbalt-setup.run", TestResponse::bytes(script));
    std::string path, error;
    c.expect(downloadUpdate(offerFor(script), path, error, nullptr, nullptr), "download: " + error);
    c.expect(launchVerifiedInstaller(path, offerFor(script).sha256, systemInstallerLauncher(), error),
             "launch: " + error);
    // The launched installer runs on its own, so the test polls the marker for up to 20 seconds
    // before judging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (testkit::readFile(marker).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // $0 equal to the downloaded path shows the verified file ran from where it was checked.
    c.expect(testkit::readFile(marker) == path + "\n", "the installer ran as itself: " + testkit::readFile(marker));
    return c.failures;
  });
  expectRan(run);
}

// --update-check of the real program (with the test domain) against a loopback update service.
struct CommandRun {
  int exitCode = -1;
  std::string out;
};

CommandRun runCheck(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  std::vector<std::string> argv = {SELVANE_TEST_DOMAIN_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  // Runs the test-domain build of the program with the given arguments and environment, and keeps
  // its exit code and output.
  const testkit::ChildResult r = testkit::runChild(argv, env, 120000);
  return {r.exitCode, r.out};
}

// Builds a reply offering the installer URL with a fixed size of 24 and the given notes array.
std::string offerJson(const std::string& version, const std::string& digest, const std::string& notes) {
  return "{\"version\":\"" + version + "\",\"url\":\"" + kInstallerUrl + "\",\"sha256\":\"" + digest +
         "\",\"size\":24,\"notes\":" + notes + "}";
}

TEST(UpdateCheckCommandRun, PrintsEveryLineForEachReply) {
  const std::string digest = digestOf("installer");
  const std::string notes =
      "[{\"version\":\"0.60.0\",\"date\":\"2026-12-01\",\"notes\":[\"Faster waterfall\",\"Scanner fix\"]}]";
  const std::string criticalNotes =
      "[{\"version\":\"0.60.1\",\"date\":\"2026-12-05\",\"critical\":true,\"notes\":[\"Fixes a crash\"]},"
      "{\"version\":\"0.60.0\",\"notes\":[\"Faster waterfall\"]}]";
  const struct {
    const char* name;
    std::string route;  // path served
    TestResponse reply;
    bool http;
    int exitCode;
    std::string out;
  } cases[] = {
      {"newer with notes", "/api/update", TestResponse::text(offerJson("0.60.0", digest, notes)), false, 0,
       "update-check running=0.59.0 latest=0.60.0 newer=1 critical=0\n"
       "update-check url=" + kInstallerUrl + "\nupdate-check sha256=" + digest + "\n"
       "update-check note 0.60.0 (2026-12-01)\n    - Faster waterfall\n    - Scanner fix\n"},
      {"critical", "/api/update", TestResponse::text(offerJson("0.60.1", digest, criticalNotes)), false, 0,
       "update-check running=0.59.0 latest=0.60.1 newer=1 critical=1\n"
       "update-check url=" + kInstallerUrl + "\nupdate-check sha256=" + digest + "\n"
       "update-check note 0.60.1 (2026-12-05) CRITICAL\n    - Fixes a crash\n"
       "update-check note 0.60.0 ()\n    - Faster waterfall\n"},
      {"up to date", "/api/update", TestResponse::text(offerJson("0.59.0", digest, "[]")), false, 0,
       "update-check running=0.59.0 latest=0.59.0 newer=0 critical=0\n"},
      {"missing checksum", "/api/update",
       TestResponse::text("{\"version\":\"0.60.0\",\"url\":\"" + kInstallerUrl + "\"}"), false, 1,
       "update-check FAIL the update service gave no usable checksum for 0.60.0\n"},
      {"not JSON", "/api/update", TestResponse::text("<html>maintenance</html>"), false, 1,
       "update-check FAIL the update service returned something that is not JSON\n"},
      {"404", "/elsewhere", TestResponse::text("{}"), false, 1,
       "update-check FAIL the server returned HTTP 404\n"},
      {"http endpoint", "/api/update", TestResponse::text("{}"), true, 1, ""},
  };
  for (const auto& c : cases) {
    // A fresh loopback server per case, so each case's request list starts empty.
    testkit::LoopbackHttps https;
    https.server.route(c.route, c.reply);
    std::string endpoint = https.server.url("/api/update");
    // Swaps the https scheme for http. The program must refuse the URL before sending anything;
    // the message quotes it with the query appended.
    if (c.http) endpoint.replace(0, 5, "http");
    const CommandRun r = runCheck({"--update-check"}, {{"ORBALT_UPDATE_URL", endpoint},
                                                      {"SSL_CERT_FILE", https.trust.bundlePath()}});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.out;
    const std::string expected =
        c.http ? "update-check FAIL refusing a non-https URL: \"" + endpoint + "?v=0.59.0\"\n" : c.out;
    EXPECT_EQ(r.out, expected) << c.name;
    if (!c.http) {
      ASSERT_GE(https.server.requestCount(), 1u) << c.name;
      EXPECT_EQ(https.server.requests()[0].query, "v=0.59.0") << c.name;
    } else {
      // The http endpoint is refused before any request is made.
      EXPECT_EQ(https.server.requestCount(), 0u) << c.name;
    }
  }
}

TEST(UpdateCheckCommandRun, DownloadsAndVerifiesTheInstaller) {
  const auto run = testkit::runInPrivateNetwork({{kInstallerHost, "127.0.0.1"}}, [] {
    Checks c;
    testkit::ScopedTempDir temp;
    testkit::TestCertificateAuthority ca;
    testkit::ScopedTrust trust(ca);
    const std::string installer = "installer bytes\n";
    // Two servers: the installer on its test-domain name at port 443, and the update service on
    // localhost with its own certificate.
    testkit::TlsTestServer installerHost(ca.issue({kInstallerHost}), 443);
    installerHost.route("/orbalt-setup.run", TestResponse::bytes(installer));
    testkit::TlsTestServer service(ca.issue({"localhost"}, {"127.0.0.1"}));
    service.route("/api/update", TestResponse::text(offerJson(
                                     "0.60.0", digestOf(installer),
                                     "[{\"version\":\"0.60.0\",\"date\":\"d\",\"notes\":[\"n\"]}]")));
    // TEMP steers the download folder into the temp dir, and SSL_CERT_FILE makes the child trust
    // the test authority.
    const CommandRun r = runCheck({"--update-check", "download"},
                                  {{"ORBALT_UPDATE_URL", service.url("/api/update")},
                                   {"SSL_CERT_FILE", trust.bundlePath()},
                                   {"TEMP", temp.path()}});
    const std::string path = temp.path() + "/orbalt-update/orbalt-setup-0.60.0.exe";
    c.expect(r.exitCode == 0, "exit " + std::to_string(r.exitCode));
    // With download the verified path line comes after the checksum and before the notes.
    c.expect(r.out == "update-check running=0.59.0 latest=0.60.0 newer=1 critical=0\n"
                      "update-check url=" + kInstallerUrl + "\nupdate-check sha256=" + digestOf(installer) + "\n"
                      "update-check downloaded and verified: " + path + "\n"
                      "update-check note 0.60.0 (d)\n    - n\n",
             "output:\n" + r.out);
    c.expect(testkit::readFile(path) == installer, "installer on disk");
    return c.failures;
  });
  expectRan(run);
}

}  // namespace
}  // namespace selvane::core
