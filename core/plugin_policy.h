#pragma once
// Records of the version policies: why an installed plugin is disabled, and one planned update.
#include <string>

#include "core/plugin_catalogue.h"
#include "core/plugin_manifest.h"

namespace selvane::core {

enum class QuarantineReason {
  None = 0,
  BelowMinimumVersion = 1,  // older than the catalogue's oldest supported version
  AbiMismatch = 2,          // recorded plugin ABI is neither 0 (unstated) nor the host's
};

// The word the test-run status lines print for a reason.
const char* quarantineReasonWord(QuarantineReason reason);

struct QuarantineEntry {
  ManifestRecord record;
  ManifestPolicy policy;  // the empty policy (known false) when none is held for the id
  QuarantineReason reason = QuarantineReason::None;
  std::string message;
};

struct PluginUpdate {
  std::string id;
  std::string installedVersion;
  std::string catalogueVersion;
  std::string reason;
  // The entry the update was planned from, inside the list given to planUpdates; valid only
  // while that list is unchanged. Not owned.
  const PluginCatalogEntry* entry = nullptr;
};

}  // namespace selvane::core
