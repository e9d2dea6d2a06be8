// Installs from a loopback HTTPS catalogue host, install records, updates and deletions.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/plugin_repo.h"
#include "platform/folders.h"
#include "tests/support/digest_text.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/tls_test_server.h"

namespace selvane::core {
namespace {

using testkit::LoopbackHttps;
using testkit::readFile;
using testkit::sha256Hex;
using testkit::ScopedTempDir;
using testkit::TestResponse;
using testkit::writeFile;
namespace fs = std::filesystem;

// Returns the bare entry names of a folder sorted, so tests can compare the whole folder content,
// including leftover temporary files, with a fixed list.
std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets a fresh loopback HTTPS host, a temporary folder and a repository; install() and
// load() wrap the repository calls so tests only set routes and check results.
class PluginInstallTest : public ::testing::Test {
 protected:
  // Builds a catalogue entry whose download URLs point at the given path on the local host, with
  // ABI 3, the version the host requires per the refusal test below.
  PluginCatalogEntry entryFor(const std::string& path, const std::string& digest,
                              const std::string& version = "1.0") {
    PluginCatalogEntry e;
    e.id = "demo";
    e.name = "Demo";
    e.version = version;
    e.licence = "MIT";
    e.abiVersion = 3;
    e.abiCompatible = true;
    e.minSupportedVersion = "0.5";
    // The build rows give platform, architecture, file, URL and digest. Only the linux/x64 row
    // names demo.so, so the expected install path shows which row was chosen; removing that row
    // gives the "no build for linux/x64" refusal.
    e.builds = {{"windows", "x64", "wrong.so", https.server.url(path), digest, 0},
                {"linux", "x64", "demo.so", https.server.url(path), digest, 0}};
    return e;
  }

  // Writes into the fixture's path and error members, which each test then inspects.
  bool install(const PluginCatalogEntry& entry) { return repo.install(entry, folder, path, error); }

  // Reading the manifest is expected to succeed; a failure is reported with its text but the test
  // goes on with whatever was loaded.
  PluginManifest load() {
    PluginManifest manifest;
    std::string loadError;
    EXPECT_TRUE(PluginRepo::loadManifest(folder, manifest, loadError)) << loadError;
    return manifest;
  }

  // The repository outlives the server: a streamed reply may still touch its cancel flag until
  // the server has stopped.
  PluginRepo repo;
  LoopbackHttps https;
  ScopedTempDir dir;
  // folder is computed from dir, so dir must stay declared above it, because members are
  // initialised in declaration order.
  std::string folder = dir.file("plugins");
  std::string path, error;
};

TEST_F(PluginInstallTest, InstallsRecordsAndReinstallReplaces) {
  https.server.route("/v1.so", TestResponse::bytes("build one"));
  https.server.route("/v2.so", TestResponse::bytes("build two"));
  // The digest is passed in upper case to show the check ignores hex case; the record check below
  // expects lower case.
  const PluginCatalogEntry v1 = entryFor("/v1.so", testkit::upperAscii(sha256Hex("build one")));
  ASSERT_TRUE(install(v1)) << error;
  EXPECT_EQ(path, folder + "/demo.so");
  EXPECT_EQ(readFile(path), "build one");
  // After a finished download the shared progress value is exactly 1.0.
  EXPECT_EQ(repo.progress.load(), 1.0f);
  // install only places the file; the manifest record is a separate call made after a successful
  // install.
  ASSERT_TRUE(PluginRepo::recordInstall(folder, v1, error)) << error;

  PluginManifest manifest = load();
  ASSERT_EQ(manifest.records.size(), 1u);
  EXPECT_EQ(manifest.records[0].sha256, sha256Hex("build one")) << "recorded in lower case";
  EXPECT_EQ(manifest.records[0].file, "demo.so");
  EXPECT_EQ(manifest.records[0].abiVersion, 3u);
  // Only checks that installedAt was filled with a large positive time, not left at zero.
  EXPECT_GT(manifest.records[0].installedAt, 1700000000);
  EXPECT_FALSE(manifest.records[0].fileModified);
  ASSERT_EQ(manifest.policies.size(), 1u);
  EXPECT_EQ(manifest.policies[0].minSupportedVersion, "0.5");

  // Same id and file name with a new version and a lower-case digest: the reinstall must overwrite
  // demo.so and replace the existing record.
  const PluginCatalogEntry v2 = entryFor("/v2.so", sha256Hex("build two"), "2.0");
  ASSERT_TRUE(install(v2)) << error;
  ASSERT_TRUE(PluginRepo::recordInstall(folder, v2, error)) << error;
  EXPECT_EQ(readFile(folder + "/demo.so"), "build two");
  manifest = load();
  ASSERT_EQ(manifest.records.size(), 1u) << "replaced, not duplicated";
  EXPECT_EQ(manifest.records[0].version, "2.0");
  EXPECT_EQ(manifest.policies.size(), 1u);
  // Only the plugin and installed.json remain, so a reinstall leaves no part file or copy of the
  // old build behind.
  EXPECT_EQ(folderNames(folder), (std::vector<std::string>{"demo.so", "installed.json"}));
}

TEST_F(PluginInstallTest, DigestMismatchAndCancelKeepTheOldFile) {
  fs::create_directories(folder);
  ASSERT_TRUE(writeFile(folder + "/demo.so", "old build"));
  https.server.route("/evil.so", TestResponse::bytes("tampered"));
  const std::string expected = sha256Hex("genuine");
  // The entry expects the digest of "genuine" but the host serves "tampered", so the downloaded
  // bytes must be thrown away after hashing.
  EXPECT_FALSE(install(entryFor("/evil.so", expected)));
  EXPECT_EQ(error, "\"Demo\" failed its integrity check and was discarded (expected " + expected +
                       ", got " + sha256Hex("tampered") + ")");
  // On failure the output path is cleared and the existing demo.so is left as it was.
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(readFile(folder + "/demo.so"), "old build");

  // The host cancels after the first block has been written to the part file.
  TestResponse slow;
  // The counter is shared through a shared_ptr, so every copy of the stream callback made by the
  // server updates the same count.
  auto blocks = std::make_shared<std::atomic<int>>(0);
  // Called once per block. sent is the count before this call, so the second call sets the
  // repository's cancel flag. The host would otherwise send about 200 blocks of 64 KiB, so the
  // install can only end early through cancellation.
  slow.stream = [this, blocks](std::string& block) {
    const int sent = (*blocks)++;
    if (sent == 1) repo.cancel = true;
    block.assign(65536, 'x');
    return sent < 200;
  };
  https.server.route("/slow.so", slow);
  // A cancelled install reports just "cancelled" and, as with a digest failure, leaves the old
  // file untouched.
  EXPECT_FALSE(install(entryFor("/slow.so", expected)));
  EXPECT_EQ(error, "cancelled");
  EXPECT_EQ(readFile(folder + "/demo.so"), "old build");
  EXPECT_EQ(folderNames(folder), std::vector<std::string>{"demo.so"}) << "no part file is left";
}

TEST_F(PluginInstallTest, RefusalsBeforeAnyTransfer) {
  const std::string digest = sha256Hex("x");
  struct Case {
    // A captureless lambda converts to this plain function pointer; each one breaks a single field
    // of an otherwise valid entry.
    void (*change)(PluginCatalogEntry&);
    std::string error;
  };
  // Apart from the ABI and missing-build texts, each refusal is prefixed with the entry's display
  // name, and the file-name refusal reuses the validateFileName text.
  const std::vector<Case> cases = {
      {[](PluginCatalogEntry& e) { e.abiVersion = 2; },
       "\"Demo\" is built for plugin ABI 2; this build of selvane requires exactly 3"},
      {[](PluginCatalogEntry& e) { e.builds.pop_back(); }, "\"Demo\" has no build for linux/x64"},
      {[](PluginCatalogEntry& e) { e.builds[1].file = "../escape.so"; },
       "\"Demo\": file name contains a character outside [A-Za-z0-9._-]: \"../escape.so\""},
      {[](PluginCatalogEntry& e) { e.builds[1].sha256 = "abc"; }, "\"Demo\": sha256 must be 64 hexadecimal digits"},
      {[](PluginCatalogEntry& e) { e.builds[1].url = "http://127.0.0.1/x.so"; },
       "\"Demo\": refusing a non-https download URL: \"http://127.0.0.1/x.so\""},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh valid entry, so exactly one change is under test at a time.
    PluginCatalogEntry entry = entryFor("/x.so", digest);
    c.change(entry);
    EXPECT_FALSE(install(entry));
    EXPECT_EQ(error, c.error);
  }
  // No request reached the host, so every refusal above happens before any download starts.
  EXPECT_EQ(https.server.requestCount(), 0u);
  EXPECT_FALSE(fs::exists(folder)) << "the checks touch no file";

  ASSERT_TRUE(writeFile(dir.file("blocker"), "a file"));
  // A regular file sits where the plugins folder should be, so creating the directory fails and
  // install stops with that message.
  EXPECT_FALSE(repo.install(entryFor("/x.so", digest), dir.file("blocker"), path, error));
  EXPECT_EQ(error, "cannot create the plugins directory \"" + dir.file("blocker") + "\"");

  PluginCatalogEntry noId = entryFor("/x.so", digest);
  noId.id.clear();
  // recordInstall refuses an entry without an id rather than writing an anonymous record.
  EXPECT_FALSE(PluginRepo::recordInstall(folder, noId, error));
  EXPECT_EQ(error, "cannot record an install for a catalogue entry with no id");
}

TEST_F(PluginInstallTest, UnreadableManifestIsNeverOverwritten) {
  fs::create_directories(folder);
  // Truncated JSON, so the manifest cannot be parsed; neither writer below may replace it.
  const std::string unreadable = "{\"plugins\": [ {\"id\": \"kept\" \n";  // cut short
  ASSERT_TRUE(writeFile(folder + "/installed.json", unreadable));
  const PluginCatalogEntry entry = entryFor("/v1.so", sha256Hex("build one"));

  // rememberPolicies and recordInstall both read the manifest first and stop on a parse failure
  // instead of starting a new file.
  EXPECT_FALSE(PluginRepo::rememberPolicies(folder, {entry}, error));
  EXPECT_EQ(error, "plugin manifest: not valid JSON");
  EXPECT_FALSE(PluginRepo::recordInstall(folder, entry, error));
  EXPECT_EQ(error, "plugin manifest: not valid JSON");
  EXPECT_EQ(readFile(folder + "/installed.json"), unreadable);

  // An update whose record fails still reports the file it put in place.
  https.server.route("/v1.so", TestResponse::bytes("build one"));
  std::vector<PluginCatalogEntry> catalogue = {entry};
  // The update holds the id, the installed and offered versions, a reason text and a pointer into
  // catalogue, which must outlive the update and not reallocate.
  PluginUpdate update{"demo", "0.9", "1.0", "version 1.0 replaces the installed 0.9", &catalogue[0]};
  // applyUpdate installs the file and then records it; here the install succeeds and the record
  // fails, so it returns false but still sets path.
  EXPECT_FALSE(repo.applyUpdate(update, folder, path, error));
  EXPECT_EQ(path, folder + "/demo.so");
  EXPECT_EQ(error,
            "\"Demo\" was updated to 1.0, but its record could not be written: plugin manifest: not valid "
            "JSON. Running the update again will repair it.");
  EXPECT_EQ(readFile(folder + "/installed.json"), unreadable);

  // A plan without a catalogue entry is refused before any transfer, and path is cleared.
  update.entry = nullptr;
  EXPECT_FALSE(repo.applyUpdate(update, folder, path, error));
  EXPECT_EQ(error, "update plan for \"demo\" has no catalogue entry");
  EXPECT_TRUE(path.empty());
}

TEST_F(PluginInstallTest, RememberPoliciesKeepsRecords) {
  std::vector<ManifestRecord> records(1);
  records[0].id = "demo";
  records[0].version = "1";
  records[0].file = "demo.so";
  // Starts from a manifest with one record and no policies.
  ASSERT_TRUE(PluginRepo::saveManifest(folder, records, {}, error)) << error;
  // Adds a policy taken from a catalogue entry whose version is "3" without touching the existing
  // record.
  ASSERT_TRUE(PluginRepo::rememberPolicies(folder, {entryFor("/x", sha256Hex("x"), "3")}, error)) << error;
  const PluginManifest manifest = load();
  ASSERT_EQ(manifest.records.size(), 1u);
  ASSERT_EQ(manifest.policies.size(), 1u);
  EXPECT_EQ(manifest.policies[0].catalogueVersion, "3");
}

TEST(PluginRemoval, DeletesOnlyPluginFiles) {
  ScopedTempDir dir;
  std::string error;
  ASSERT_TRUE(writeFile(dir.file("a.so"), "a"));
  ASSERT_TRUE(writeFile(dir.file("b.so.disabled"), "b"));
  // A directory named like a plugin, used to show remove refuses anything that is not a regular
  // file.
  fs::create_directory(dir.file("d.so"));

  EXPECT_TRUE(PluginRepo::remove(dir.path(), "a.so", error)) << error;
  EXPECT_FALSE(fs::exists(dir.file("a.so")));
  // Removing an already deleted file fails with the same "not an installed plugin file" text, so
  // remove is not idempotent.
  EXPECT_FALSE(PluginRepo::remove(dir.path(), "a.so", error));
  EXPECT_EQ(error, "\"" + dir.file("a.so") + "\" is not an installed plugin file");
  EXPECT_FALSE(PluginRepo::remove(dir.path(), "d.so", error));
  EXPECT_EQ(error, "\"" + dir.file("d.so") + "\" is not an installed plugin file");
  // The name is validated before the folder path is joined, so this error carries no folder.
  EXPECT_FALSE(PluginRepo::remove(dir.path(), "../a.so", error));
  EXPECT_EQ(error, "file name contains a character outside [A-Za-z0-9._-]: \"../a.so\"");

  // The suffix must start with '.', stay short, use only letters, digits and dots, and not contain
  // "..". "." passes all of these, so it fails only because "b.so." does not exist.
  const std::vector<std::pair<std::string, std::string>> suffixes = {
      {"disabled", "quarantine suffix must be a short extension beginning with '.'"},
      {"", "quarantine suffix must be a short extension beginning with '.'"},
      {".abcdefghijklmnop", "quarantine suffix must be a short extension beginning with '.'"},
      {".dis_abled", "quarantine suffix contains a character outside [A-Za-z0-9.]"},
      {".dis/abled", "quarantine suffix contains a character outside [A-Za-z0-9.]"},
      {"..disabled", "quarantine suffix contains \"..\""},
      {".", "\"" + dir.file("b.so.") + "\" is not a disabled plugin file"},
  };
  for (const auto& [suffix, expected] : suffixes) {
    EXPECT_FALSE(PluginRepo::deleteDisabled(dir.path(), "b.so", suffix, error)) << suffix;
    EXPECT_EQ(error, expected) << suffix;
  }
  // With the quarantine suffix the call removes b.so.disabled, the file written above.
  EXPECT_TRUE(PluginRepo::deleteDisabled(dir.path(), "b.so", kQuarantineSuffix, error)) << error;
  EXPECT_FALSE(fs::exists(dir.file("b.so.disabled")));
}

}  // namespace
}  // namespace selvane::core
