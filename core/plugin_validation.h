#pragma once
// Checks a plugin's descriptor against the plugin interface before anything of it is used, and
// words the reasons for refusing it.
#include <string>

#include "core/plugin_abi.h"

namespace selvane::core {

// Rejection codes of validateDescriptor; 0 means accepted. The numbers are shown to users and
// kept stable (4, 10 and 32 are not assigned).
enum PluginRejection : int {
  kPluginAccepted = 0,
  kPluginDeclined = 1,
  kPluginAbiVersion = 2,
  kPluginDescriptorSize = 3,
  kPluginNoName = 5,
  kPluginNoVersion = 6,
  kPluginNullAuthor = 7,
  kPluginNoLicence = 8,
  kPluginNoCapabilities = 9,
  kPluginNoDecoderTable = 11,
  kPluginDecoderSize = 12,
  kPluginDecoderRate = 13,
  kPluginDecoderNullFunction = 14,
  kPluginNoIqTable = 15,
  kPluginIqSize = 16,
  kPluginIqRate = 17,
  kPluginIqNullFunction = 18,
  kPluginTableCount = 19,
  kPluginNoTables = 20,
  kPluginOnlyUnknownCapabilities = 21,
  kPluginNoImageTable = 22,
  kPluginImageSize = 23,
  kPluginImageInput = 24,
  kPluginImageRate = 25,
  kPluginImageNullFunction = 26,
  kPluginNoTrackTable = 27,
  kPluginTrackSize = 28,
  kPluginTrackNullFunction = 29,
  kPluginNoPanelTable = 30,
  kPluginPanelSize = 31,
  kPluginPanelIncomplete = 33,
  kPluginNoHostClientTable = 34,
  kPluginHostClientSize = 35,
  kPluginHostClientNullAttach = 36,
  kPluginNoPresetTable = 37,
  kPluginPresetSize = 38,
  kPluginPresetNullFunction = 39,
  kPluginNoBasemapTable = 40,
  kPluginBasemapSize = 41,
  kPluginBasemapNullFunction = 42,
  kPluginBasemapNoAttribution = 43,
  kPluginBasemapGeometry = 44,
  kPluginNoTrackInfoTable = 45,
  kPluginTrackInfoSize = 46,
  kPluginTrackInfoNullFunction = 47,
};

// The first table listed for a capability bit with a non-null pointer among the first
// tableCount entries (at most 32); null when there is none or the descriptor lists no tables.
const void* findCapabilityTable(const PluginDescriptor& d, uint32_t bit);

// Checks in a fixed order; the first failing check decides. 0 = accepted.
int validateDescriptor(const PluginDescriptor* d);

// The text of a rejection code ("unknown rejection" for codes without one).
const char* rejectionText(int code);

// rejectionText followed, for some codes and when d is not null, by a detail in parentheses.
std::string describeRejection(int code, const PluginDescriptor* d);

// Exactly 0, or 8000 to 61440000 Hz inclusive (NaN is not).
bool isDeliverableIqRate(double hz);

}  // namespace selvane::core
