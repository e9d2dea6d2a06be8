// The plugin store's decisions without a window: the install rule, the lines a finished job
// leaves, refused starts, the job bodies and the test-run catalogue lines.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "gui/plugin_store.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/tls_test_server.h"

namespace selvane::gui {
namespace {

using core::PluginCatalogEntry;
using testkit::ScopedTempDir;

// Builds an entry that passes every install check: ABI 3 and marked compatible, MIT licence, no
// legal notice, and one linux/x64 build.
PluginCatalogEntry entryOf(const std::string& id) {
  PluginCatalogEntry e;
  e.id = id;
  e.name = "Name " + id;
  e.version = "1.0";
  e.licence = "MIT";
  e.abiVersion = 3;
  e.abiCompatible = true;
  e.builds = {{"linux", "x64", id + ".so", "https://127.0.0.1/" + id, std::string(64, 'a'), 0}};
  return e;
}

// Returns a future that is already ready, so poll() can collect a result at once without any
// worker thread.
template <typename T>
std::future<T> readyFuture(T value) {
  std::promise<T> promise;
  promise.set_value(std::move(value));
  return promise.get_future();
}

const InstalledTest kNothingInstalled = [](const PluginCatalogEntry&) { return false; };

TEST(PluginStoreRule, EveryTextInOrder) {
  PluginStore store;
  PluginCatalogEntry abi2 = entryOf("abi2");
  abi2.abiVersion = 2;
  PluginCatalogEntry windowsOnly = entryOf("win");
  windowsOnly.builds[0].os = "windows";
  PluginCatalogEntry noLicence = entryOf("nolicence");
  noLicence.licence.clear();
  noLicence.legalNotice = "read me";
  PluginCatalogEntry installed = entryOf("installed");
  installed.legalNotice = "read me";
  PluginCatalogEntry notice = entryOf("notice");
  notice.legalNotice = "read me";
  // Six entries, indexes 0 to 5, so index 6 lies past the end.
  store.catalogue = {abi2, windowsOnly, noLicence, installed, notice, entryOf("free")};
  const InstalledTest isInstalled = [](const PluginCatalogEntry& e) { return e.id == "installed"; };

  struct Case {
    int index;
    bool accepted;
    std::string text;
  };
  // The order of the cases fixes the order of the checks. Selection comes first, then ABI and
  // platform, then licence, then "already installed", and the legal notice last. An entry with no
  // notice is installable even when nothing was accepted.
  const std::vector<Case> cases = {
      {-1, true, "no plugin selected"},
      {6, true, "no plugin selected"},
      {0, true, "not compatible with this version (built for plugin ABI 2, this build requires exactly 3)"},
      {1, true, "no build for linux/x64"},
      {2, false, "the catalogue entry declares no licence"},
      {3, false, "already installed"},
      {4, false, "the legal notice must be acknowledged first"},
      {4, true, ""},
      {5, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store.installBlocker(c.index, c.accepted, isInstalled), c.text) << c.index;
  }
  // A running transfer outranks every check except selection: index 0 now reports the transfer and
  // not its ABI, while index 6 still reports no selection.
  store.installRunning = true;
  EXPECT_EQ(store.installBlocker(0, true, isInstalled), "a transfer is already in progress");
  EXPECT_EQ(store.installBlocker(6, true, isInstalled), "no plugin selected");
  store.installRunning = false;
  // A catalogue fetch in flight blocks installing just as an install does.
  store.catalogueFetchRunning = true;
  EXPECT_EQ(store.installBlocker(5, true, isInstalled), "a transfer is already in progress");
  store.catalogueFetchRunning = false;
}

TEST(PluginStorePoll, CatalogueResults) {
  EXPECT_EQ(catalogueStatusText(0), "0 plugins in the catalogue");
  EXPECT_EQ(catalogueStatusText(1), "1 plugin in the catalogue");
  EXPECT_EQ(catalogueStatusText(2), "2 plugins in the catalogue");

  PluginStore store;
  CatalogFetchResult loaded;
  loaded.ok = true;
  loaded.entries = {entryOf("a")};
  loaded.note = "the catalogue loaded, but ...";
  store.catalogueFetchRunning = true;
  store.catalogueFetchJob = readyFuture(loaded);
  // One poll moves the ready catalogue into the store. It clears the running flag and sets the
  // status count, and the result's note lands in catalogueError even though the fetch succeeded.
  StorePollOutcome outcome = store.poll();
  EXPECT_TRUE(outcome.catalogueCollected && outcome.catalogueLoaded && outcome.reloadPlugins);
  EXPECT_FALSE(store.catalogueFetchRunning);
  EXPECT_EQ(store.catalogue.size(), 1u);
  EXPECT_EQ(store.catalogueStatus, "1 plugin in the catalogue");
  EXPECT_EQ(store.catalogueError, "the catalogue loaded, but ...") << "entries, count and note together";

  // The future has been consumed, so a second poll has nothing to collect.
  outcome = store.poll();
  EXPECT_FALSE(outcome.catalogueCollected) << "a result is collected once";

  CatalogFetchResult failed;
  failed.error = "the server returned HTTP 404";
  store.catalogueFetchRunning = true;
  store.catalogueFetchJob = readyFuture(failed);
  // A failed fetch replaces the one-entry catalogue with its empty entries and asks for no plugin
  // reload.
  outcome = store.poll();
  EXPECT_TRUE(outcome.catalogueCollected);
  EXPECT_FALSE(outcome.catalogueLoaded || outcome.reloadPlugins);
  EXPECT_TRUE(store.catalogue.empty());
  EXPECT_EQ(store.catalogueError, "the server returned HTTP 404");
}

TEST(PluginStorePoll, InstallAndUpdateLines) {
  struct Case {
    PluginInstallResult result;
    bool reload;
    std::string report;
    std::string error;
  };
  // The fifth field chooses "Updated" over "Installed". A non-empty sixth field turns a success
  // into a warning that the record could not be written. A failure keeps its error text, and
  // whether a reload follows differs between the last two cases.
  const std::vector<Case> cases = {
      {{true, "Demo", "/p/demo.so", "", false, ""}, true, "Installed Demo to /p/demo.so", ""},
      {{true, "Demo", "/p/demo.so", "", true, ""}, true, "Updated Demo to /p/demo.so", ""},
      {{true, "Demo", "/p/demo.so", "", false, "plugin manifest: not valid JSON"},
       true,
       "Installed Demo to /p/demo.so",
       "Demo was installed, but its record could not be written: plugin manifest: not valid JSON. It "
       "will not be version-checked until that is repaired."},
      {{false, "Demo", "/p/demo.so", "\"Demo\" was updated to 2, but its record could not be written", true, ""},
       true,
       "",
       "\"Demo\" was updated to 2, but its record could not be written"},
      {{false, "Demo", "", "cancelled", false, ""}, false, "", "cancelled"},
  };
  for (const Case& c : cases) {
    PluginStore store;
    store.installReport = "earlier";
    store.installRunning = true;
    store.jobName = "Demo";
    store.installJob = readyFuture(c.result);
    const StorePollOutcome outcome = store.poll();
    EXPECT_EQ(outcome.reloadPlugins, c.reload) << c.result.error;
    EXPECT_FALSE(store.installRunning);
    EXPECT_TRUE(store.jobName.empty());
    // A result without a report leaves the earlier report in place, while the error is always
    // replaced.
    EXPECT_EQ(store.installReport, c.report.empty() ? "earlier" : c.report);
    EXPECT_EQ(store.installError, c.error);
  }
}

TEST(PluginStoreJobs, SecondStartChangesNothing) {
  ScopedTempDir dir;
  PluginStore store;
  store.catalogue = {entryOf("a")};
  store.selectedEntry = 0;
  store.installReport = "report";
  // While the catalogue job is marked running, each of the three starts is refused and touches no
  // store state.
  store.catalogueFetchRunning = true;  // a catalogue job is in flight
  store.repo.cancel = true;
  core::PluginUpdate update{"a", "0.9", "1.0", "reason", &store.catalogue[0]};
  EXPECT_FALSE(store.startCatalogFetch(dir.file("index.json"), dir.path()));
  EXPECT_FALSE(store.startInstall(entryOf("a"), dir.path()));
  EXPECT_FALSE(store.startUpdate(update, dir.path()));
  EXPECT_EQ(store.catalogue.size(), 1u);
  EXPECT_EQ(store.selectedEntry, 0);
  EXPECT_EQ(store.installReport, "report");
  EXPECT_TRUE(store.jobName.empty());
  EXPECT_FALSE(store.installRunning);
  EXPECT_FALSE(store.catalogueFetchJob.valid());
  EXPECT_TRUE(store.repo.cancel) << "a refused start leaves the flag alone";

  // With nothing running, an update whose catalogue entry pointer is null is still refused.
  store.catalogueFetchRunning = false;
  update.entry = nullptr;
  EXPECT_FALSE(store.startUpdate(update, dir.path())) << "an update without its entry";
  EXPECT_FALSE(store.installRunning);
}

TEST(PluginStoreJobs, CatalogueJobReadsLocalFilesAndRefusesOtherSchemes) {
  ScopedTempDir dir;
  const std::string folder = dir.file("plugins");
  ASSERT_TRUE(testkit::writeFile(dir.file("index.json"),
                                 R"({"schemaVersion":1,"plugins":[{"id":"a","name":"A","version":"2","minSupportedVersion":"1"}]})"));
  core::PluginRepo repo;
  CatalogFetchResult r = runCatalogueJob(repo, dir.file("index.json"), folder);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.entries.size(), 1u);
  EXPECT_TRUE(r.note.empty()) << r.note;
  core::PluginManifest manifest;
  std::string error;
  // A successful fetch writes the catalogue's version policies into the plugin folder's manifest:
  // one plugin with a minimum version gives one policy.
  ASSERT_TRUE(core::PluginRepo::loadManifest(folder, manifest, error)) << error;
  ASSERT_EQ(manifest.policies.size(), 1u) << "the catalogue's policies are remembered";

  // A corrupt installed.json does not fail the fetch. It only adds a note that the policies could
  // not be saved.
  ASSERT_TRUE(testkit::writeFile(folder + "/installed.json", "not json"));
  r = runCatalogueJob(repo, dir.file("index.json"), folder);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.note,
            "the catalogue loaded, but its plugin version policy could not be saved, so it will not be "
            "remembered: plugin manifest: not valid JSON");

  r = runCatalogueJob(repo, "file://" + dir.file("index.json"), folder);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "refusing a non-https catalogue URL: \"file://" + dir.file("index.json") + "\"");
  EXPECT_TRUE(r.entries.empty());

  r = runCatalogueJob(repo, "", folder);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error,
            "no plugin catalogue is configured: enter an https:// address or the path of a local index.json");

  r = runCatalogueJob(repo, dir.file("catalogue/index.json"), folder);
  EXPECT_FALSE(r.ok);
  // rfind with position 0 checks that the error begins with the prefix, since the rest names the
  // missing path.
  EXPECT_EQ(r.error.rfind("cannot read the catalogue file ", 0), 0u) << r.error;
}

TEST(PluginStoreJobs, StartedFetchIsCollectedByThePoll) {
  // Serves a one-route catalogue over HTTPS on the loopback address so that the real fetch path
  // runs.
  testkit::LoopbackHttps https;
  https.server.route("/index.json", testkit::TestResponse::text(R"({"schemaVersion":1,"plugins":[]})"));
  ScopedTempDir dir;
  PluginStore store;
  // A stale cancel flag must not stop the new fetch; the loaded result asserted below shows it ran
  // through.
  store.repo.cancel = true;  // left over from an earlier Cancel
  store.installError = "old";
  ASSERT_TRUE(store.startCatalogFetch(https.server.url("/index.json"), dir.path()));
  EXPECT_TRUE(store.catalogueFetchRunning);
  // Starting a fetch clears the previous install error.
  EXPECT_TRUE(store.installError.empty());
  StorePollOutcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 5 ms until the worker's result is collected, giving up after 30 seconds.
  while (!outcome.catalogueCollected && std::chrono::steady_clock::now() < deadline) {
    outcome = store.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(outcome.catalogueLoaded) << store.catalogueError;
  EXPECT_EQ(store.catalogueStatus, "0 plugins in the catalogue");
}

TEST(PluginStoreDump, CatalogueLines) {
  PluginStore store;
  PluginCatalogEntry notice = entryOf("notice");
  notice.legalNotice = "read me";
  notice.licence = "GPL \"v3\"";
  PluginCatalogEntry installed = entryOf("installed");
  PluginCatalogEntry old = entryOf("old");
  old.abiVersion = 2;
  old.abiCompatible = false;
  store.catalogue = {notice, installed, old};
  const InstalledTest isInstalled = [](const PluginCatalogEntry& e) { return e.id == "installed"; };
  // Each entry's line shows its blocker twice: with the notice unaccepted (install) and accepted
  // (installAcked), and "ok" where nothing blocks. The licence is printed inside quotes without
  // escaping its own quotes.
  EXPECT_EQ(catalogueDumpLines(store, 7, isInstalled),
            (std::vector<std::string>{
                "plugin catalogue: frame=7 entries=3\n",
                "plugin entry: id=notice abi=3 compatible=1 installed=0 legal=1 licence=\"GPL \"v3\"\" "
                "install=blocked(the legal notice must be acknowledged first) installAcked=ok\n",
                "plugin entry: id=installed abi=3 compatible=1 installed=1 legal=0 licence=\"MIT\" "
                "install=blocked(already installed) installAcked=blocked(already installed)\n",
                "plugin entry: id=old abi=2 compatible=0 installed=0 legal=0 licence=\"MIT\" "
                "install=blocked(not compatible with this version (built for plugin ABI 2, this build "
                "requires exactly 3)) installAcked=blocked(not compatible with this version (built for "
                "plugin ABI 2, this build requires exactly 3))\n"}));

  store.catalogueError = "the server returned HTTP 500";
  // A catalogue error replaces the whole dump with one FAILED line, even though three entries are
  // still held.
  EXPECT_EQ(catalogueDumpLines(store, 12, isInstalled),
            std::vector<std::string>{"plugin catalogue: FAILED frame=12 the server returned HTTP 500\n"});
}

TEST(PluginStoreRows, LabelsAndSelection) {
  PluginCatalogEntry e = entryOf("a");
  // Tags follow the name and version after two spaces. A 300-character name is cut so that the
  // whole label is 255 characters.
  EXPECT_EQ(catalogueRowLabel(e, true), "Name a 1.0  [installed]");
  EXPECT_EQ(catalogueRowLabel(e, false), "Name a 1.0");
  e.abiCompatible = false;
  EXPECT_EQ(catalogueRowLabel(e, false), "Name a 1.0  [incompatible]");
  e.name = std::string(300, 'n');
  EXPECT_EQ(catalogueRowLabel(e, false).size(), 255u);

  PluginStore store;
  store.legalNoticeAccepted = true;
  store.installReport = "r";
  store.installError = "e";
  // Selecting stores the index without checking it against the empty catalogue, withdraws the
  // earlier acceptance and clears the report and error.
  store.select(2);
  EXPECT_EQ(store.selectedEntry, 2);
  EXPECT_FALSE(store.legalNoticeAccepted);
  EXPECT_TRUE(store.installReport.empty() && store.installError.empty());
}

}  // namespace
}  // namespace selvane::gui
