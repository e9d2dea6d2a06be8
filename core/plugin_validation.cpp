/*
 * Validates a plugin descriptor in a fixed order: the descriptor's own fields first, then the
 * table of each declared capability bit in ascending bit order. findCapabilityTable locates each
 * table, which is checked for its size field, for its rates where it has them, and for non-null
 * function pointers. The first failing check returns its rejection code, so a plugin with several
 * faults reports only one. rejectionText maps codes to fixed text. describeRejection appends
 * numbers from the descriptor for a few codes, built by format into a fixed stack buffer.
 */
#include "core/plugin_validation.h"

#include <cstdarg>
#include <cstdio>

namespace selvane::core {

namespace {

// Each must equal the size field the plugin writes into the matching table. A mismatch gives that
// capability's size code before any other field of the table is read.
constexpr uint32_t kDescriptorSize = 56;
constexpr uint32_t kDecoderSize = 40;
constexpr uint32_t kIqSize = 64;
constexpr uint32_t kImageSize = 80;
constexpr uint32_t kTrackSize = 40;
constexpr uint32_t kPanelSize = 48;
constexpr uint32_t kHostClientSize = 16;
constexpr uint32_t kPresetSize = 24;
constexpr uint32_t kBasemapSize = 72;
constexpr uint32_t kTrackInfoSize = 48;

// Bits that make a plugin worth loading on their own (host client and presets only ride along).
constexpr uint32_t kPrimaryCapabilities = SELVANE_CAP_DECODER | SELVANE_CAP_IQ_DECODER |
                                          SELVANE_CAP_IMAGE_DECODER | SELVANE_CAP_TRACK_SOURCE |
                                          SELVANE_CAP_PANEL | SELVANE_CAP_BASEMAP |
                                          SELVANE_CAP_TRACK_INFO;

// True for a null pointer as well as an empty string, so both give the same rejection.
bool empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// 0 (any) or 1000..1000000 Hz; NaN fails both comparisons.
bool isAudioRate(double hz) {
  return hz == 0.0 || (hz >= SELVANE_AUDIO_RATE_MIN_HZ && hz <= SELVANE_AUDIO_RATE_MAX_HZ);
}

// Only the kind bit selects the cast; the size comparison that follows is what rejects a table
// whose layout differs from the host's.
template <typename Table>
const Table* tableOf(const PluginDescriptor& d, uint32_t bit) {
  return static_cast<const Table*>(findCapabilityTable(d, bit));
}

int checkDecoder(const PluginDescriptor& d) {
  auto* t = tableOf<DecoderTable>(d, SELVANE_CAP_DECODER);
  if (!t) return kPluginNoDecoderTable;
  if (t->size != kDecoderSize) return kPluginDecoderSize;
  // 0 means any rate; otherwise the range is 1000 to 1000000 Hz inclusive, so 500 Hz gives
  // kPluginDecoderRate while 48000 passes.
  if (t->rateHz != 0 && (t->rateHz < 1000 || t->rateHz > 1000000)) return kPluginDecoderRate;
  if (!t->create || !t->process || !t->readText || !t->destroy) return kPluginDecoderNullFunction;
  return 0;
}

int checkIqDecoder(const PluginDescriptor& d) {
  auto* t = tableOf<IqDecoderTable>(d, SELVANE_CAP_IQ_DECODER);
  if (!t) return kPluginNoIqTable;
  if (t->size != kIqSize) return kPluginIqSize;
  // Both rates must pass on their own, so a required 0 with a preferred 4000 Hz still fails, since
  // 4000 is below the deliverable minimum.
  if (!isDeliverableIqRate(t->requiredRateHz) || !isDeliverableIqRate(t->preferredRateHz))
    return kPluginIqRate;
  if (!t->create || !t->process || !t->readText || !t->destroy) return kPluginIqNullFunction;
  return 0;
}

int checkImageDecoder(const PluginDescriptor& d) {
  auto* t = tableOf<ImageDecoderTable>(d, SELVANE_CAP_IMAGE_DECODER);
  if (!t) return kPluginNoImageTable;
  if (t->size != kImageSize) return kPluginImageSize;
  if (t->input != SELVANE_IMAGE_INPUT_AUDIO && t->input != SELVANE_IMAGE_INPUT_IQ)
    return kPluginImageInput;
  // The declared input picks the rule: I/Q input uses the deliverable I/Q range, audio the
  // zero-or-audio-range rule. Example: audio input with a required 2000000 Hz fails because it is
  // above the audio maximum, though an I/Q image decoder could ask for it.
  bool ratesOk = t->input == SELVANE_IMAGE_INPUT_IQ
                     ? isDeliverableIqRate(t->requiredRateHz) && isDeliverableIqRate(t->preferredRateHz)
                     : isAudioRate(t->requiredRateHz) && isAudioRate(t->preferredRateHz);
  if (!ratesOk) return kPluginImageRate;
  if (!t->create || !t->process || !t->getImage || !t->releaseImage || !t->readText || !t->destroy)
    return kPluginImageNullFunction;
  return 0;
}

int checkTrackSource(const PluginDescriptor& d) {
  auto* t = tableOf<TrackSourceTable>(d, SELVANE_CAP_TRACK_SOURCE);
  if (!t) return kPluginNoTrackTable;
  if (t->size != kTrackSize) return kPluginTrackSize;
  // pollTracks is not required here; PluginServices::poll skips it when it is null.
  if (!t->create || !t->pollTargets || !t->destroy) return kPluginTrackNullFunction;
  return 0;
}

int checkPanel(const PluginDescriptor& d) {
  auto* t = tableOf<PanelTable>(d, SELVANE_CAP_PANEL);
  if (!t) return kPluginNoPanelTable;
  if (t->size != kPanelSize) return kPluginPanelSize;
  // A missing title fails with the same code as a null function.
  if (!t->create || !t->columns || !t->rows || !t->destroy || empty(t->title))
    return kPluginPanelIncomplete;
  return 0;
}

int checkHostClient(const PluginDescriptor& d) {
  auto* t = tableOf<HostClientTable>(d, SELVANE_CAP_HOST_CLIENT);
  if (!t) return kPluginNoHostClientTable;
  if (t->size != kHostClientSize) return kPluginHostClientSize;
  if (!t->attach) return kPluginHostClientNullAttach;
  return 0;
}

int checkPreset(const PluginDescriptor& d) {
  auto* t = tableOf<PresetTable>(d, SELVANE_CAP_PRESET);
  if (!t) return kPluginNoPresetTable;
  if (t->size != kPresetSize) return kPluginPresetSize;
  if (!t->count || !t->get) return kPluginPresetNullFunction;
  return 0;
}

int checkBasemap(const PluginDescriptor& d) {
  auto* t = tableOf<BasemapTable>(d, SELVANE_CAP_BASEMAP);
  if (!t) return kPluginNoBasemapTable;
  if (t->size != kBasemapSize) return kPluginBasemapSize;
  if (!t->create || !t->fetchTile || !t->releaseTile || !t->unused || !t->destroy)
    return kPluginBasemapNullFunction;
  if (empty(t->attribution)) return kPluginBasemapNoAttribution;
  // minZoom is bounded only through maxZoom >= minZoom; maxZoom is capped at SELVANE_MAX_ZOOM and
  // the tile edge must lie within the minimum and maximum edge.
  if (t->tileSize < SELVANE_TILE_MIN_EDGE || t->tileSize > SELVANE_TILE_MAX_EDGE ||
      t->maxZoom < t->minZoom || t->maxZoom > SELVANE_MAX_ZOOM)
    return kPluginBasemapGeometry;
  return 0;
}

int checkTrackInfo(const PluginDescriptor& d) {
  auto* t = tableOf<TrackInfoTable>(d, SELVANE_CAP_TRACK_INFO);
  if (!t) return kPluginNoTrackInfoTable;
  if (t->size != kTrackInfoSize) return kPluginTrackInfoSize;
  if (!t->create || !t->lookup || !t->release || !t->readText || !t->destroy)
    return kPluginTrackInfoNullFunction;
  return 0;
}

// Pairs a capability bit with the check run when a descriptor declares that bit.
struct CapabilityCheck {
  uint32_t bit;
  int (*check)(const PluginDescriptor&);
};

// In ascending bit order: that order decides which code a plugin with several faults gets.
constexpr CapabilityCheck kChecks[] = {
    {SELVANE_CAP_DECODER, checkDecoder},         {SELVANE_CAP_IQ_DECODER, checkIqDecoder},
    {SELVANE_CAP_IMAGE_DECODER, checkImageDecoder}, {SELVANE_CAP_TRACK_SOURCE, checkTrackSource},
    {SELVANE_CAP_PANEL, checkPanel},             {SELVANE_CAP_HOST_CLIENT, checkHostClient},
    {SELVANE_CAP_PRESET, checkPreset},           {SELVANE_CAP_BASEMAP, checkBasemap},
    {SELVANE_CAP_TRACK_INFO, checkTrackInfo},
};

// The printf format attribute lets the compiler check each call's arguments against its pattern.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
  char buf[256];
  va_list args;
  va_start(args, pattern);
  // vsnprintf cuts output longer than 255 characters and still terminates the buffer, so the
  // string returned below is the cut text.
  std::vsnprintf(buf, sizeof buf, pattern, args);
  va_end(args);
  return buf;
}

// The size field of the first table of that kind, for the size-mismatch details.
template <typename Table>
std::string sizeDetail(const PluginDescriptor& d, uint32_t bit, uint32_t hostSize) {
  auto* t = tableOf<Table>(d, bit);
  // Empty when no table of that kind is found, so the detail is simply left off.
  if (!t) return std::string();
  return format(" (host %u bytes, plugin %u)", hostSize, t->size);
}

}  // namespace

const void* findCapabilityTable(const PluginDescriptor& d, uint32_t bit) {
  if (!d.tables) return nullptr;
  // The scan is capped at SELVANE_MAX_TABLES even when tableCount is larger. Entries with a null
  // table are passed over, so a later entry of the same kind can be returned.
  uint32_t n = d.tableCount < SELVANE_MAX_TABLES ? d.tableCount : SELVANE_MAX_TABLES;
  for (uint32_t i = 0; i < n; ++i)
    if (d.tables[i].kind == bit && d.tables[i].table) return d.tables[i].table;
  return nullptr;
}

bool isDeliverableIqRate(double hz) {
  // Exactly 0 means any rate; NaN fails both comparisons and is refused.
  return hz == 0.0 || (hz >= SELVANE_IQ_RATE_MIN_HZ && hz <= SELVANE_IQ_RATE_MAX_HZ);
}

int validateDescriptor(const PluginDescriptor* d) {
  // A null descriptor is checked first, then the ABI version before the size, so a plugin built
  // for another ABI gets code 2 whatever its size.
  if (!d) return kPluginDeclined;
  if (d->abiVersion != SELVANE_PLUGIN_ABI_VERSION) return kPluginAbiVersion;
  if (d->size != kDescriptorSize) return kPluginDescriptorSize;
  if (empty(d->name)) return kPluginNoName;
  if (empty(d->version)) return kPluginNoVersion;
  // author may be an empty string but not null, unlike name, version and licence, which must be
  // non-empty.
  if (!d->author) return kPluginNullAuthor;
  if (empty(d->licence)) return kPluginNoLicence;
  if (d->capabilities == 0) return kPluginNoCapabilities;
  if (d->tableCount == 0 || d->tableCount > SELVANE_MAX_TABLES) return kPluginTableCount;
  if (!d->tables) return kPluginNoTables;
  // Bits with no entry in kChecks are passed over; declared bits are checked in kChecks order, and
  // the first nonzero code is returned.
  for (const CapabilityCheck& c : kChecks) {
    if (!(d->capabilities & c.bit)) continue;
    if (int code = c.check(*d)) return code;
  }
  // Example: a descriptor declaring only SELVANE_CAP_HOST_CLIENT and SELVANE_CAP_PRESET with valid
  // tables passes every check above and is still refused with kPluginOnlyUnknownCapabilities,
  // since neither bit is primary.
  if (!(d->capabilities & kPrimaryCapabilities)) return kPluginOnlyUnknownCapabilities;
  return kPluginAccepted;
}

const char* rejectionText(int code) {
  // The cases are the PluginRejection values written as numbers; any number missing from the
  // switch gets the default text.
  switch (code) {
    case 0: return "accepted";
    case 1: return "the plugin declined this host version (its query returned null)";
    case 2: return "built against a different plugin ABI version";
    case 3: return "plugin descriptor size does not match this host's";
    case 5: return "descriptor has no name";
    case 6: return "descriptor has no version string";
    case 7: return "descriptor has a null author (use \"\" if unknown)";
    case 8: return "descriptor declares no licence, which this host requires";
    case 9: return "descriptor declares no capabilities";
    case 11: return "declares SELVANE_CAP_DECODER but supplies no decoder table";
    case 12: return "decoder table size does not match this host's";
    case 13: return "decoder requests an implausible audio sample rate";
    case 14: return "decoder table has a null function pointer";
    case 15: return "declares SELVANE_CAP_IQ_DECODER but supplies no IQ decoder table";
    case 16: return "IQ decoder table size does not match this host's";
    case 17: return "IQ decoder requests a sample rate this host cannot deliver";
    case 18: return "IQ decoder table has a null function pointer (only retune may be null)";
    case 19: return "descriptor declares an implausible number of capability tables";
    case 20: return "descriptor declares capabilities but supplies no capability table";
    case 21:
      return "every capability it declares is one this host does not know - it was built for a "
             "newer version of Orbalt";
    case 22: return "declares SELVANE_CAP_IMAGE_DECODER but supplies no image decoder table";
    case 23: return "image decoder table size does not match this host's";
    case 24: return "image decoder declares neither audio nor IQ input";
    case 25: return "image decoder asks for a sample rate this host cannot deliver";
    case 26: return "image decoder table has a null function pointer";
    case 27: return "declares SELVANE_CAP_TRACK_SOURCE but supplies no track table";
    case 28: return "track source table size does not match this host's";
    case 29: return "track source table has a null function pointer";
    case 30: return "declares SELVANE_CAP_PANEL but supplies no panel table";
    case 31: return "panel table size does not match this host's";
    case 33: return "panel table has a null function pointer or no window title";
    case 34: return "declares SELVANE_CAP_HOST_CLIENT but supplies no table";
    case 35: return "host-client table size does not match this host's";
    case 36: return "host-client table has a null attach pointer";
    case 37: return "declares SELVANE_CAP_PRESET but supplies no table";
    case 38: return "preset table size does not match this host's";
    case 39: return "preset table has a null function pointer";
    case 40: return "declares SELVANE_CAP_BASEMAP but supplies no table";
    case 41: return "basemap table size does not match this host's";
    case 42: return "basemap table has a null function pointer";
    case 43: return "basemap supplies no attribution string, which map imagery licences require";
    case 44: return "basemap declares an unusable tile size or zoom range";
    case 45: return "declares SELVANE_CAP_TRACK_INFO but supplies no table";
    case 46: return "track-info table size does not match this host's";
    case 47: return "track-info table has a null function pointer";
    default: return "unknown rejection";
  }
}

std::string describeRejection(int code, const PluginDescriptor* d) {
  std::string text = rejectionText(code);
  // Without a descriptor only the fixed text is returned. Details are added for the ABI version,
  // the descriptor, decoder, I/Q and image sizes, the table count, the I/Q rates and the
  // unknown-capabilities code; every other code gets none.
  if (!d) return text;
  switch (code) {
    case kPluginAbiVersion:
      text += format(" (host requires exactly %u, plugin reports %u) - rebuild the plugin against "
                     "this host's plugin_abi",
                     SELVANE_PLUGIN_ABI_VERSION, d->abiVersion);
      break;
    case kPluginDescriptorSize:
      text += format(" (host %u bytes, plugin %u)", kDescriptorSize, d->size);
      break;
    case kPluginDecoderSize:
      text += sizeDetail<DecoderTable>(*d, SELVANE_CAP_DECODER, kDecoderSize);
      break;
    case kPluginIqSize:
      text += sizeDetail<IqDecoderTable>(*d, SELVANE_CAP_IQ_DECODER, kIqSize);
      break;
    case kPluginIqRate:
      // Rates are printed with %.6g, so 2400000 Hz shows as 2.4e+06.
      if (auto* t = tableOf<IqDecoderTable>(*d, SELVANE_CAP_IQ_DECODER))
        text += format(" (required %.6g Hz, preferred %.6g Hz; 0 or %.6g..%.6g Hz)",
                       t->requiredRateHz, t->preferredRateHz, SELVANE_IQ_RATE_MIN_HZ,
                       SELVANE_IQ_RATE_MAX_HZ);
      break;
    case kPluginTableCount:
      text += format(" (%u declared, limit %u)", d->tableCount, SELVANE_MAX_TABLES);
      break;
    case kPluginOnlyUnknownCapabilities:
      text += format(" (it declares only 0x%08X, and this host knows none of those)",
                     d->capabilities & 0xFFFFFE00u);
      break;
    case kPluginImageSize:
      text += sizeDetail<ImageDecoderTable>(*d, SELVANE_CAP_IMAGE_DECODER, kImageSize);
      break;
    default:
      break;
  }
  return text;
}

}  // namespace selvane::core
