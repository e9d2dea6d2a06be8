// Version policies remembered from the catalogue, the plugins they rule out, and the updates
// the catalogue offers for installed plugins.
#include <algorithm>

#include "core/plugin_repo.h"

namespace selvane::core {

namespace {

// Marks the policy known so that disabledReason applies its minimum; the entry's own version is
// kept as catalogueVersion, which describeDisabled later offers as the upgrade.
ManifestPolicy policyOf(const PluginCatalogEntry& entry) {
  ManifestPolicy policy;
  policy.id = entry.id;
  policy.known = true;
  policy.minSupportedVersion = entry.minSupportedVersion;
  policy.catalogueVersion = entry.version;
  policy.abiVersion = entry.abiVersion;
  return policy;
}

// ABI 0 means the record never stated one and is let through; any other value must equal the
// host's exactly.
bool abiFits(std::uint32_t abi) { return abi == 0 || abi == kHostPluginAbiVersion; }

}  // namespace

// Every value other than AbiMismatch, None included, maps to "below-minimum-version".
const char* quarantineReasonWord(QuarantineReason reason) {
  return reason == QuarantineReason::AbiMismatch ? "abi-mismatch" : "below-minimum-version";
}

// Linear scan where the first match wins. The empty policy still carries the record's id, but
// known stays false, so disabledReason skips the version test for it.
ManifestPolicy PluginRepo::findPolicy(const std::vector<ManifestPolicy>& policies,
                                      const ManifestRecord& record) {
  for (const ManifestPolicy& p : policies) {
    if (p.id == record.id) return p;
  }
  ManifestPolicy none;
  none.id = record.id;
  return none;
}

void PluginRepo::updatePolicies(std::vector<ManifestPolicy>& policies,
                                const std::vector<PluginCatalogEntry>& catalogue) {
  for (const PluginCatalogEntry& entry : catalogue) {
    // Entries without an id cannot be matched to a record, so they add no policy.
    if (entry.id.empty()) continue;
    auto it = std::find_if(policies.begin(), policies.end(),
                           [&](const ManifestPolicy& p) { return p.id == entry.id; });
    // The whole policy is replaced, not merged field by field. If the catalogue lists an id twice,
    // the second entry finds the policy the first one appended and overwrites it, so the last
    // entry wins.
    if (it != policies.end()) {
      *it = policyOf(entry);
    } else {
      policies.push_back(policyOf(entry));
    }
  }
}

bool PluginRepo::rememberPolicies(const std::string& folder,
                                  const std::vector<PluginCatalogEntry>& catalogue,
                                  std::string& error) {
  PluginManifest manifest;
  // A manifest that is there but unreadable still holds records: saving over it would lose them.
  if (!loadManifest(folder, manifest, error)) return false;
  // A missing installed.json loads as empty, so the save below then writes only the merged
  // policies. Records pass through unchanged.
  updatePolicies(manifest.policies, catalogue);
  return saveManifest(folder, manifest.records, manifest.policies, error);
}

QuarantineReason PluginRepo::disabledReason(const ManifestRecord& record,
                                            const ManifestPolicy& policy) {
  // The ABI test runs first, so a record that fails both tests reports AbiMismatch. The version
  // test needs a known policy and both version texts; e.g. installed "1.2" against a minimum of
  // "1.10" compares 2 < 10 and gives BelowMinimumVersion.
  if (!abiFits(record.abiVersion)) return QuarantineReason::AbiMismatch;
  if (policy.known && !policy.minSupportedVersion.empty() && !record.version.empty() &&
      compareVersions(record.version, policy.minSupportedVersion) < 0) {
    return QuarantineReason::BelowMinimumVersion;
  }
  return QuarantineReason::None;
}

std::size_t PluginRepo::countDisabled(const std::vector<ManifestRecord>& records,
                                      const std::vector<ManifestPolicy>& policies) {
  return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [&](const ManifestRecord& r) {
    // findPolicy runs once per record, so the cost grows with records times policies.
    return disabledReason(r, findPolicy(policies, r)) != QuarantineReason::None;
  }));
}

std::vector<QuarantineEntry> PluginRepo::quarantineList(const std::vector<ManifestRecord>& records,
                                                        const std::vector<ManifestPolicy>& policies) {
  std::vector<QuarantineEntry> list;
  for (const ManifestRecord& record : records) {
    ManifestPolicy policy = findPolicy(policies, record);
    const QuarantineReason reason = disabledReason(record, policy);
    if (reason == QuarantineReason::None) continue;
    // The message is built before the policy is moved into the entry, because it reads that
    // policy.
    std::string message = describeDisabled(record, policy);
    list.push_back(QuarantineEntry{record, std::move(policy), reason, std::move(message)});
  }
  return list;
}

std::string PluginRepo::describeDisabled(const ManifestRecord& record, const ManifestPolicy& policy) {
  const QuarantineReason reason = disabledReason(record, policy);
  if (reason == QuarantineReason::None) return std::string();
  // The label falls back from name to file to id, and the version is appended when known, e.g.
  // "Tuner 1.0".
  std::string label = !record.name.empty() ? record.name : !record.file.empty() ? record.file : record.id;
  if (!record.version.empty()) label += " " + record.version;

  if (reason == QuarantineReason::AbiMismatch) {
    return label +
           " was built for a different version of Orbalt and has been disabled. It needs a new "
           "build from the plugin's author before it can be used again.";
  }
  std::string text = label + " is out of date and has been disabled. Version " +
                     policy.minSupportedVersion + " or newer is required.";
  // An upgrade is offered only when the catalogue version is strictly newer than the installed
  // one: installed 1.0, minimum 1.2, catalogue 1.3 gives "Version 1.3 is available". An equal or
  // empty catalogue version takes the other branch.
  if (!policy.catalogueVersion.empty() && compareVersions(policy.catalogueVersion, record.version) > 0) {
    text += " Version " + policy.catalogueVersion + " is available - update it to use it again.";
  } else {
    text +=
        " No newer version was in the last plugin catalogue seen, so check for updates or ask the "
        "plugin's author for a current build.";
  }
  return text;
}

std::vector<PluginUpdate> PluginRepo::planUpdates(const std::vector<PluginCatalogEntry>& catalogue,
                                                  const std::vector<ManifestRecord>& records) {
  std::vector<PluginUpdate> plan;
  for (const PluginCatalogEntry& entry : catalogue) {
    if (entry.id.empty()) continue;
    auto record = std::find_if(records.begin(), records.end(),
                               [&](const ManifestRecord& r) { return r.id == entry.id; });
    // Only the first record with the id is considered. A file flagged missing gets no update even
    // when a newer version exists.
    if (record == records.end() || record->fileMissing) continue;
    // Unlike abiFits, an entry ABI of 0 is not accepted here: the catalogue build must state the
    // host's ABI exactly and offer a build for this platform.
    if (entry.abiVersion != kHostPluginAbiVersion || !findPlatformBuild(entry)) continue;
    const int order = compareVersions(entry.version, record->version);
    std::string reason;
    // A newer version is always an update. An equal version counts only when the installed build's
    // ABI does not fit, so the same version is offered as a rebuild. An older version is skipped.
    if (order > 0) {
      reason = "version " + entry.version + " replaces the installed " + record->version;
    } else if (order == 0 && !abiFits(record->abiVersion)) {
      reason = "the installed build does not work with this version of Orbalt; the catalogue has "
               "a rebuilt " + entry.version;
    } else {
      continue;
    }
    // &entry points into the caller's catalogue vector, so the plan must not outlive changes to
    // that vector.
    plan.push_back(PluginUpdate{entry.id, record->version, entry.version, std::move(reason), &entry});
  }
  return plan;
}

}  // namespace selvane::core
