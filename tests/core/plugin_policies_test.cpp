// Version policies: which installed plugins are disabled and the sentence that says why, the
// merge of catalogue policies, and the update plan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/plugin_repo.h"

namespace selvane::core {
namespace {

// The default abi of 3 is the value the cases below treat as compatible, since records built with
// 2 or 7 are disabled for ABI. Name and file are derived from the id so that messages can be
// checked.
ManifestRecord recordOf(const std::string& id, const std::string& version, std::uint32_t abi = 3) {
  ManifestRecord r;
  r.id = id;
  r.name = "Name " + id;
  r.version = version;
  r.file = id + ".so";
  r.abiVersion = abi;
  return r;
}

// Positional fields are id, known (true), minSupportedVersion, catalogueVersion and abiVersion
// (3).
ManifestPolicy policyOf(const std::string& id, const std::string& minimum, const std::string& catalogue) {
  return ManifestPolicy{id, true, minimum, catalogue, 3};
}

// Each entry has a single x64 build for the given os, with a 64-digit placeholder digest. The
// update plan below expects the default "linux" build to be usable and a "windows"-only entry to
// be passed over.
PluginCatalogEntry entryOf(const std::string& id, const std::string& version, std::uint32_t abi = 3,
                           const std::string& os = "linux") {
  PluginCatalogEntry e;
  e.id = id;
  e.name = "Entry " + id;
  e.version = version;
  e.abiVersion = abi;
  e.builds = {{os, "x64", id + ".so", "https://h/" + id, std::string(64, 'a'), 0}};
  return e;
}

// The ABI check comes before the version check: "p 9" with abi 2 is an ABI mismatch even though
// its policy is met. An abi of 0 is not a mismatch. With no name or version, the message falls
// back to the bare id.
TEST(PluginPolicies, DisabledTestAndMessages) {
  struct Case {
    ManifestRecord record;
    std::vector<ManifestPolicy> policies;
    QuarantineReason reason;
    std::string message;
  };
  ManifestRecord anonymous = recordOf("anon", "", 2);
  anonymous.name.clear();
  anonymous.file.clear();
  const std::string outdated = "Name p 1.2 is out of date and has been disabled. Version 1.10 or newer is required.";
  const std::string noNewer =
      " No newer version was in the last plugin catalogue seen, so check for updates or ask the "
      "plugin's author for a current build.";
  // Versions compare numerically by component: 1.2 is below 1.10, and 1.2 equals 1.2.0. A
  // catalogue version equal to the installed one, or empty, gives the "no newer version" sentence
  // instead of the "available" one. An empty minimum, an empty installed version, or a policy for
  // another id disables nothing.
  const std::vector<Case> cases = {
      {recordOf("p", "9", 2), {policyOf("p", "1", "9")}, QuarantineReason::AbiMismatch,
       "Name p 9 was built for a different version of Orbalt and has been disabled. It needs a new "
       "build from the plugin's author before it can be used again."},
      {anonymous, {}, QuarantineReason::AbiMismatch,
       "anon was built for a different version of Orbalt and has been disabled. It needs a new "
       "build from the plugin's author before it can be used again."},
      {recordOf("p", "1.2", 0), {policyOf("p", "1.10", "2.0")}, QuarantineReason::BelowMinimumVersion,
       outdated + " Version 2.0 is available - update it to use it again."},
      {recordOf("p", "1.2"), {policyOf("p", "1.10", "1.2")}, QuarantineReason::BelowMinimumVersion,
       outdated + noNewer},
      {recordOf("p", "1.2"), {policyOf("p", "1.10", "")}, QuarantineReason::BelowMinimumVersion,
       outdated + noNewer},
      {recordOf("p", "1.2"), {policyOf("p", "1.2.0", "2")}, QuarantineReason::None, ""},
      {recordOf("p", "1.2"), {policyOf("q", "5", "5")}, QuarantineReason::None, ""},
      {recordOf("p", "1.2"), {policyOf("p", "", "5")}, QuarantineReason::None, ""},
      {recordOf("p", ""), {policyOf("p", "5", "5")}, QuarantineReason::None, ""},
  };
  for (const Case& c : cases) {
    // When no policy has the record's id, findPolicy returns one with that id and known false (see
    // list[1] below). disabledReason and describeDisabled take that in place of a missing policy.
    const ManifestPolicy policy = PluginRepo::findPolicy(c.policies, c.record);
    EXPECT_EQ(PluginRepo::disabledReason(c.record, policy), c.reason) << c.message;
    EXPECT_EQ(PluginRepo::describeDisabled(c.record, policy), c.message);
  }

  // countDisabled and quarantineList agree (2 here). The list keeps record order and includes
  // "abi", which is disabled without any policy.
  const std::vector<ManifestRecord> records = {recordOf("ok", "2"), recordOf("old", "1"), recordOf("abi", "1", 7)};
  const std::vector<ManifestPolicy> policies = {policyOf("old", "1.5", "2.0")};
  EXPECT_EQ(PluginRepo::countDisabled(records, policies), 2u);
  const std::vector<QuarantineEntry> list = PluginRepo::quarantineList(records, policies);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].record.id, "old");
  EXPECT_EQ(list[0].reason, QuarantineReason::BelowMinimumVersion);
  EXPECT_EQ(list[0].policy.catalogueVersion, "2.0");
  EXPECT_EQ(list[1].record.id, "abi");
  EXPECT_FALSE(list[1].policy.known);
  EXPECT_EQ(list[1].policy.id, "abi");
  EXPECT_EQ(list[1].message, PluginRepo::describeDisabled(records[2], list[1].policy));
}

// updatePolicies overwrites a matching policy in place and keeps any id the catalogue omits
// ("gone"). It appends new ids at the end and skips entries with no id. Every field is replaced,
// including an empty minimum and the entry's abiVersion.
TEST(PluginPolicies, MergeOverwritesByIdAndKeepsTheRest) {
  std::vector<ManifestPolicy> policies = {policyOf("gone", "1", "1"), policyOf("a", "1.5", "2")};
  PluginCatalogEntry a1 = entryOf("a", "3", 3);
  PluginCatalogEntry a2 = entryOf("a", "4", 2);  // later repeat wins
  PluginCatalogEntry b = entryOf("b", "1");
  b.minSupportedVersion = "0.9";
  PluginCatalogEntry noId = entryOf("", "1");
  // "a" appears twice, so the second entry (version 4, abi 2) is the one stored.
  PluginRepo::updatePolicies(policies, {a1, noId, b, a2});
  ASSERT_EQ(policies.size(), 3u);
  EXPECT_EQ(policies[0].id, "gone");
  EXPECT_EQ(policies[1].id, "a");
  EXPECT_EQ(policies[1].minSupportedVersion, "") << "an empty minimum clears the stored one";
  EXPECT_EQ(policies[1].catalogueVersion, "4");
  EXPECT_EQ(policies[1].abiVersion, 2u);
  EXPECT_EQ(policies[2].id, "b");
  EXPECT_TRUE(policies[2].known);
  EXPECT_EQ(policies[2].minSupportedVersion, "0.9");
}

// planUpdates proposes an update when the catalogue has a usable build that is either a strictly
// newer version or a fitting build replacing an ABI-mismatched install. It skips "same" (2 equals
// 2.0), "older", "abi2" (the catalogue build also has abi 2), "winonly", the record whose file is
// missing, and "absent", which is not installed.
TEST(PluginPolicies, UpdatePlan) {
  ManifestRecord missing = recordOf("missing", "1");
  missing.fileMissing = true;
  const std::vector<ManifestRecord> records = {recordOf("newer", "1.9"), recordOf("rebuilt", "2", 2),
                                               recordOf("same", "2"),   recordOf("older", "3"),
                                               recordOf("abi2", "1"),   recordOf("winonly", "1"),
                                               missing};
  const std::vector<PluginCatalogEntry> catalogue = {
      entryOf("absent", "9"),       entryOf("older", "2.9"), entryOf("abi2", "2", 2),
      entryOf("winonly", "2", 3, "windows"), entryOf("missing", "2"), entryOf("same", "2.0"),
      entryOf("rebuilt", "2.0"),    entryOf("newer", "1.10")};
  const std::vector<PluginUpdate> plan = PluginRepo::planUpdates(catalogue, records);
  // The plan follows catalogue order rather than record order, so "rebuilt" (catalogue[6]) comes
  // before "newer" (catalogue[7]).
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0].id, "rebuilt");
  EXPECT_EQ(plan[0].installedVersion, "2");
  EXPECT_EQ(plan[0].catalogueVersion, "2.0");
  EXPECT_EQ(plan[0].reason,
            "the installed build does not work with this version of Orbalt; the catalogue has a rebuilt 2.0");
  // entry points into the catalogue vector passed in, so the plan is only usable while that vector
  // is alive and unchanged.
  EXPECT_EQ(plan[0].entry, &catalogue[6]);
  EXPECT_EQ(plan[1].id, "newer");
  EXPECT_EQ(plan[1].reason, "version 1.10 replaces the installed 1.9");
  EXPECT_EQ(plan[1].entry, &catalogue[7]);
}

}  // namespace
}  // namespace selvane::core
