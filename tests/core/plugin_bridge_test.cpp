// The window's plugin management without a window: reload with the installed manifest enforced,
// the mute list, and the per-plugin choices.
#include "core/plugin_bridge.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/plugin_manifest.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/test_plugins.h"

namespace selvane::core {
namespace {

namespace fs = std::filesystem;

// installed.json recording blocked.so as built for another plugin ABI.
void recordOutdated(const std::string& folder) {
  ManifestRecord r;
  r.id = "old";
  r.file = "blocked.so";
  r.version = "1.0";
  // Recording ABI 2 for blocked.so is what makes the reload block that file and rename it with a
  // .disabled suffix instead of loading it.
  r.abiVersion = 2;
  testkit::writeFile(folder + "/installed.json", manifestToJson({r}, {}));
}

TEST(PluginBridge, ReloadDisablesBlockedBuildsAndLoadsTheRest) {
  testkit::ScopedTempDir dir;
  ASSERT_TRUE(testkit::copyTestPlugin("iq_decoder.so", dir.path()));
  // variant.so is copied under the name blocked.so so that it matches the manifest record by file
  // name.
  ASSERT_TRUE(testkit::copyTestPlugin("templates/variant.so", dir.path(), "blocked.so"));
  recordOutdated(dir.path());
  PluginBridge bridge;
  bridge.reloadFrom(dir.path());
  // Blocking succeeded: the error is empty, one plugin is listed as blocked, the file was renamed,
  // and only iq_decoder.so was loaded.
  EXPECT_EQ(bridge.enforceError(), "");
  ASSERT_EQ(bridge.blockedPlugins().size(), 1u);
  EXPECT_TRUE(fs::exists(dir.file("blocked.so.disabled")));
  ASSERT_EQ(bridge.host().plugins().size(), 1u);
  EXPECT_EQ(pluginId(bridge.host().plugins()[0]), "iq_decoder.so");
  ASSERT_EQ(bridge.muteEntries().size(), 1u);
  EXPECT_TRUE(bridge.muteEntries()[0].mutes);  // an IQ decoder mutes by default
  EXPECT_EQ(bridge.muteEntries()[0].presets.size(), 1u);

  // The next reload gives the file its name back first, then disables it again.
  bridge.reloadFrom(dir.path());
  EXPECT_TRUE(fs::exists(dir.file("blocked.so.disabled")));
  // Only the disabled name exists after the second reload, so both the rename back and the new
  // rename happened.
  EXPECT_FALSE(fs::exists(dir.file("blocked.so")));
}

TEST(PluginBridge, FailedDisableLoadsNothingAndLeavesNoMute) {
  testkit::ScopedTempDir dir;
  ASSERT_TRUE(testkit::copyTestPlugin("iq_decoder.so", dir.path()));
  PluginBridge bridge;
  bridge.reloadFrom(dir.path());
  ASSERT_EQ(bridge.muteEntries().size(), 1u);

  ASSERT_TRUE(testkit::copyTestPlugin("templates/variant.so", dir.path(), "blocked.so"));
  recordOutdated(dir.path());
  // A non-empty directory already at blocked.so.disabled makes the rename fail. The bridge then
  // loads no plugins at all and drops the mute entry left from the first reload.
  fs::create_directories(dir.file("blocked.so.disabled/keep"));
  bridge.reloadFrom(dir.path());
  EXPECT_NE(bridge.enforceError().find("so NO plugins were loaded this time."), std::string::npos)
      << bridge.enforceError();
  EXPECT_TRUE(bridge.host().plugins().empty());
  EXPECT_TRUE(bridge.muteEntries().empty());
}

TEST(PluginBridge, UnreadableManifestIsReported) {
  testkit::ScopedTempDir dir;
  // The manifest is broken JSON; only the manifest error is checked here.
  testkit::writeFile(dir.file("installed.json"), "{ not json");
  PluginBridge bridge;
  bridge.reloadFrom(dir.path());
  EXPECT_FALSE(bridge.manifestError().empty());
}

TEST(PluginBridge, ChoicesKeepOnlyWhatDiffersFromTheDefault) {
  testkit::ScopedTempDir dir;
  ASSERT_TRUE(testkit::copyTestPlugin("iq_decoder.so", dir.path()));
  ASSERT_TRUE(testkit::copyTestPlugin("audio_decoder.so", dir.path()));
  PluginBridge bridge;
  bridge.reloadFrom(dir.path());
  // The test relies on audio_decoder.so being listed before iq_decoder.so; the id check below
  // guards that order.
  const LoadedPlugin& audio = bridge.host().plugins()[0];
  const LoadedPlugin& iq = bridge.host().plugins()[1];
  ASSERT_EQ(pluginId(iq), "iq_decoder.so");

  // muteOverride lists only plugins whose muting differs from their default. Unmuting the IQ
  // decoder, which mutes by default, adds it. Muting it again removes it. Muting the audio decoder
  // adds that one instead.
  bridge.setPluginMuting(iq, false);
  EXPECT_EQ(bridge.choices().muteOverride, std::vector<std::string>{"iq_decoder.so"});
  EXPECT_FALSE(bridge.isPluginMuting(iq));
  bridge.setPluginMuting(iq, true);
  EXPECT_TRUE(bridge.choices().muteOverride.empty());
  bridge.setPluginMuting(audio, true);
  EXPECT_EQ(bridge.choices().muteOverride, std::vector<std::string>{"audio_decoder.so"});
  EXPECT_TRUE(bridge.muteEntries()[0].mutes);

  // Stopping the same id twice leaves one entry, and an empty id is ignored. Index 1 of
  // muteEntries is the IQ decoder, so its running flag goes false.
  bridge.setPluginStopped("iq_decoder.so", true);
  bridge.setPluginStopped("iq_decoder.so", true);
  EXPECT_EQ(bridge.choices().stopped, std::vector<std::string>{"iq_decoder.so"});
  EXPECT_FALSE(bridge.muteEntries()[1].running);
  bridge.setPluginStopped("", true);
  EXPECT_EQ(bridge.choices().stopped.size(), 1u);
  bridge.setPluginStopped("iq_decoder.so", false);
  EXPECT_TRUE(bridge.choices().stopped.empty());

  // Allowing tuning twice leaves one entry, and the choice reaches the services, which answer
  // isTuneAllowed from it.
  bridge.setPluginTuneAllowed("iq_decoder.so", true);
  bridge.setPluginTuneAllowed("iq_decoder.so", true);
  EXPECT_EQ(bridge.choices().tuneAllowed, std::vector<std::string>{"iq_decoder.so"});
  EXPECT_TRUE(bridge.services().isTuneAllowed("iq_decoder.so"));
  bridge.setPluginTuneAllowed("iq_decoder.so", false);
  EXPECT_TRUE(bridge.choices().tuneAllowed.empty());
}

}  // namespace
}  // namespace selvane::core
