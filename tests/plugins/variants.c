/* One library, copied under many file names: the file name picks the descriptor it returns, so
 * every rule of the loader's validation can be exercised without a build per case. A name not
 * listed below gives a small valid decoder named after the file. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "core/plugin_abi.h"

/* Every create stub returns this address, so each instance of every table is the same non-null
   handle, which the stubs never use. */
static int gInstance;

static void* SELVANE_CALL createAudio(uint32_t rateHz) { (void)rateHz; return &gInstance; }
static void* SELVANE_CALL createSampled(double rateHz, double centreHz) {
  (void)rateHz; (void)centreHz; return &gInstance;
}
static void* SELVANE_CALL createPlain(void) { return &gInstance; }
static void SELVANE_CALL process(void* inst, const float* samples, size_t count) {
  (void)inst; (void)samples; (void)count;
}
static void SELVANE_CALL retune(void* inst, double centreHz) { (void)inst; (void)centreHz; }
static int SELVANE_CALL readText(void* inst, char* buffer, size_t capacity) {
  (void)inst; (void)buffer; (void)capacity; return 0;
}
static void SELVANE_CALL destroy(void* inst) { (void)inst; }
static int SELVANE_CALL getImage(void* inst, ImageFrame* frame) { (void)inst; (void)frame; return 0; }
static void SELVANE_CALL releaseImage(void* inst, ImageFrame* frame) { (void)inst; (void)frame; }
static int SELVANE_CALL pollTargets(void* inst, Target* out, int capacity) {
  (void)inst; (void)out; (void)capacity; return 0;
}
static int SELVANE_CALL pollTracks(void* inst, Track* out, int capacity) {
  (void)inst; (void)out; (void)capacity; return 0;
}
static uint32_t SELVANE_CALL columns(void* inst,
                                     char names[SELVANE_PANEL_MAX_COLUMNS][SELVANE_PANEL_TEXT_BYTES]) {
  (void)inst; (void)names; return 0;
}
static int SELVANE_CALL rows(void* inst, PanelRow* out, int capacity) {
  (void)inst; (void)out; (void)capacity; return 0;
}
static void SELVANE_CALL attach(const HostApi* api) { (void)api; }
static uint32_t SELVANE_CALL presetCount(void) { return 0; }
static int SELVANE_CALL presetGet(uint32_t index, PluginPreset* out) {
  (void)index; (void)out; return 0;
}
/* Fails every tile with -1; lookup below likewise returns -1 for every key. */
static int SELVANE_CALL fetchTile(void* inst, uint32_t z, uint32_t x, uint32_t y, TileImage* out) {
  (void)inst; (void)z; (void)x; (void)y; (void)out; return -1;
}
static void SELVANE_CALL releaseTile(void* inst, TileImage* tile) { (void)inst; (void)tile; }
static void SELVANE_CALL unusedSlot(void* inst) { (void)inst; }
static int SELVANE_CALL lookup(void* inst, const char* key, uint32_t kind, TrackInfo* out) {
  (void)inst; (void)key; (void)kind; (void)out; return -1;
}
static void SELVANE_CALL release(void* inst, TrackInfo* info) { (void)inst; (void)info; }

/* Valid tables, copied into the variant's own before a case breaks one field. */
static const DecoderTable kDecoder = {40, 48000, createAudio, process, readText, destroy};
/* The templates hold the sizes that the *_size cases replace: iq_size turns this 64 into 56. */
static const IqDecoderTable kIq = {64, 0, 0.0, 0.0, createSampled, process, retune, readText,
                                   destroy};
static const ImageDecoderTable kImage = {80, SELVANE_IMAGE_INPUT_AUDIO, 0.0, 0.0, createSampled,
                                         process, retune, getImage, releaseImage, readText,
                                         destroy};
static const TrackSourceTable kTrack = {40, 0, createPlain, pollTargets, pollTracks, destroy};
static const PanelTable kPanel = {48, 0, "Variant", createPlain, columns, rows, destroy};
static const HostClientTable kHostClient = {16, 0, attach};
static const PresetTable kPreset = {24, 0, presetCount, presetGet};
static const BasemapTable kBasemap = {72, 0, "Variant imagery", 0, 18, 256, 0, createPlain,
                                      fetchTile, releaseTile, unusedSlot, destroy};
static const TrackInfoTable kInfo = {48, 0, createPlain, lookup, release, readText, destroy};

/* Working copies. build overwrites each one from its template on every query, so a field broken
   for one stem never carries into the next query. */
static DecoderTable gDecoder;
static IqDecoderTable gIq;
static ImageDecoderTable gImage;
static TrackSourceTable gTrack;
static PanelTable gPanel;
static HostClientTable gHostClient;
static PresetTable gPreset;
static BasemapTable gBasemap;
static TrackInfoTable gInfo;

/* Room for 40 entries. The most any case adds is the 33 of table_count_33, and use and list write
   without a bound check. */
static CapabilityEntry gEntries[40];
static PluginDescriptor gDescriptor;
/* File name of this library without its directory and last extension. The descriptor's name points
   here, so it also names the default decoder. */
static char gStem[256];

/* Declares the capability and lists its table (table may be null: an empty entry). */
static void use(uint32_t kind, const void* table) {
  /* Each call appends at index tableCount and then bumps it, so entries keep call order; the
     capability bit is ORed in, so a kind that repeats is declared once. */
  gDescriptor.capabilities |= kind;
  gEntries[gDescriptor.tableCount].kind = kind;
  gEntries[gDescriptor.tableCount].table = table;
  ++gDescriptor.tableCount;
}

/* Lists a table without declaring its capability. */
static void list(uint32_t kind, const void* table) {
  gEntries[gDescriptor.tableCount].kind = kind;
  gEntries[gDescriptor.tableCount].table = table;
  ++gDescriptor.tableCount;
}

static int is(const char* name) { return strcmp(gStem, name) == 0; }

/* dladdr on the address of gStem, a symbol of this library, yields the path this copy was loaded
   from: "dir/iq_size.so" gives "iq_size", and "lib.so.1" gives "lib.so". If dladdr fails, the stem
   is empty. */
static void readStem(void) {
  Dl_info info;
  const char* path = "";
  if (dladdr((const void*)gStem, &info) && info.dli_fname) path = info.dli_fname;
  const char* base = strrchr(path, '/');
  base = base ? base + 1 : path;
  /* strncpy copies at most 255 bytes and pads the rest with NULs, so the last byte of gStem keeps
     its zero and the stem stays terminated. */
  strncpy(gStem, base, sizeof gStem - 1);
  char* dot = strrchr(gStem, '.');
  /* A leading dot is kept, so ".hidden" stays whole instead of becoming empty. */
  if (dot && dot != gStem) *dot = '\0';
}

/* Resets every working table and the descriptor, then tests the stem against the cases in order;
   the first case that returns decides. Cases that only break a field fall through to the final
   decoder entry, so decoder_rate_999, for example, yields one decoder entry with rateHz 999. */
static const PluginDescriptor* build(void) {
  readStem();
  gDecoder = kDecoder;
  gIq = kIq;
  gImage = kImage;
  gTrack = kTrack;
  gPanel = kPanel;
  gHostClient = kHostClient;
  gPreset = kPreset;
  gBasemap = kBasemap;
  gInfo = kInfo;
  memset(gEntries, 0, sizeof gEntries);
  /* Base descriptor: name is gStem, with no capabilities and tableCount 0. Every case then adds
     its entries through use or list. */
  PluginDescriptor base = {56, 3, gStem, "1.0", "Orbalt test kit", "MIT", 0, 0, gEntries};
  gDescriptor = base;

  /* Faults inside the query, or a descriptor the host cannot even read. */
  if (is("fault_segv")) { volatile int* volatile nowhere = NULL; *nowhere = 1; return NULL; }
  if (is("fault_ill")) { __builtin_trap(); }
  /* Integer division by zero through volatile operands, so the division is actually performed
     inside the query. */
  if (is("fault_fpe")) { volatile int seven = 7, zero = 0; volatile int r = seven / zero; (void)r; return NULL; }
  /* Returns a non-null pointer that points at no descriptor of this library. */
  if (is("garbage_descriptor")) return (const PluginDescriptor*)(uintptr_t)0x10;
  /* A complete decoder descriptor, except that name points at no string. */
  if (is("garbage_name")) { use(SELVANE_CAP_DECODER, &gDecoder); gDescriptor.name = (const char*)(uintptr_t)0x18; return &gDescriptor; }

  /* The descriptor itself. */
  if (is("declines")) return NULL;
  /* Changes both the ABI version and the size, and adds a decoder entry so that nothing else is
     missing. */
  if (is("abi_version_2")) { gDescriptor.abiVersion = 2; gDescriptor.size = 48; use(SELVANE_CAP_DECODER, &gDecoder); return &gDescriptor; }
  if (is("descriptor_size")) { gDescriptor.size = 48; use(SELVANE_CAP_DECODER, &gDecoder); return &gDescriptor; }
  /* These metadata cases change one field each and then fall through to the default decoder entry
     at the end of build. */
  if (is("null_name")) gDescriptor.name = NULL;
  if (is("empty_name")) gDescriptor.name = "";
  if (is("no_version")) gDescriptor.version = "";
  if (is("null_author")) gDescriptor.author = NULL;
  if (is("empty_author")) gDescriptor.author = "";
  if (is("no_licence")) gDescriptor.licence = NULL;
  /* Lists a decoder table while capabilities stays 0. */
  if (is("no_capabilities")) { list(SELVANE_CAP_DECODER, &gDecoder); return &gDescriptor; }
  /* Declares a decoder but lists no entries, so tableCount stays 0. */
  if (is("table_count_0")) { gDescriptor.capabilities = SELVANE_CAP_DECODER; return &gDescriptor; }
  if (is("table_count_33")) {
    for (int i = 0; i < 33; ++i) use(SELVANE_CAP_DECODER, &gDecoder);
    return &gDescriptor;
  }
  if (is("null_tables")) { use(SELVANE_CAP_DECODER, &gDecoder); gDescriptor.tables = NULL; return &gDescriptor; }
  /* The only bit declared and listed is 0x200, with the decoder table behind it. */
  if (is("unknown_caps_only")) { gDescriptor.capabilities = 0x200; list(0x200, &gDecoder); return &gDescriptor; }
  if (is("unknown_bit_with_decoder")) { use(SELVANE_CAP_DECODER, &gDecoder); gDescriptor.capabilities |= 0x200; return &gDescriptor; }
  /* Declares host client and preset and nothing else, with both tables intact. */
  if (is("host_client_and_preset_only")) { use(SELVANE_CAP_HOST_CLIENT, &gHostClient); use(SELVANE_CAP_PRESET, &gPreset); return &gDescriptor; }

  /* Audio decoder. */
  if (is("decoder_null_entry_first")) { use(SELVANE_CAP_DECODER, NULL); use(SELVANE_CAP_DECODER, &gDecoder); return &gDescriptor; }
  /* The single entry has kind 3, while capabilities declares only the decoder bit. */
  if (is("kind_3_entry")) { gDescriptor.capabilities = SELVANE_CAP_DECODER; list(0x3, &gDecoder); return &gDescriptor; }
  /* Declares a decoder but lists only an I/Q table. */
  if (is("no_decoder_table")) { gDescriptor.capabilities = SELVANE_CAP_DECODER; list(SELVANE_CAP_IQ_DECODER, &gIq); return &gDescriptor; }
  /* The decoder field cases fall through to the default entry, which uses the changed gDecoder;
     decoder_rate_any sets rateHz to 0. */
  if (is("decoder_size")) gDecoder.size = 48;
  if (is("decoder_rate_999")) gDecoder.rateHz = 999;
  if (is("decoder_rate_1000")) gDecoder.rateHz = 1000;
  if (is("decoder_rate_1000000")) gDecoder.rateHz = 1000000;
  if (is("decoder_rate_1000001")) gDecoder.rateHz = 1000001;
  if (is("decoder_rate_any")) gDecoder.rateHz = 0;
  if (is("decoder_null_fn")) gDecoder.readText = NULL;

  /* I/Q decoder. */
  if (strncmp(gStem, "iq_", 3) == 0 || is("no_iq_table")) {
    if (is("no_iq_table")) { gDescriptor.capabilities = SELVANE_CAP_IQ_DECODER; list(SELVANE_CAP_DECODER, &gDecoder); return &gDescriptor; }
    if (is("iq_size")) gIq.size = 56;
    if (is("iq_rate_7999")) gIq.requiredRateHz = 7999.9;
    if (is("iq_rate_nan")) gIq.preferredRateHz = NAN;
    /* The required rate is set to 61440000, while the preferred rate drops as low as 8000. */
    if (is("iq_rate_max")) { gIq.requiredRateHz = 61440000.0; gIq.preferredRateHz = 8000.0; }
    if (is("iq_rate_above_max")) gIq.preferredRateHz = 61440001.0;
    if (is("iq_null_retune")) gIq.retune = NULL;
    if (is("iq_null_fn")) gIq.destroy = NULL;
    use(SELVANE_CAP_IQ_DECODER, &gIq);
    return &gDescriptor;
  }

  /* Image decoder. */
  if (strncmp(gStem, "image_", 6) == 0 || is("no_image_table")) {
    /* The comma expression adds the decoder entry and then returns &gDescriptor, while
       capabilities names only the image decoder. */
    if (is("no_image_table")) { gDescriptor.capabilities = SELVANE_CAP_IMAGE_DECODER; return list(SELVANE_CAP_DECODER, &gDecoder), &gDescriptor; }
    if (is("image_size")) gImage.size = 72;
    if (is("image_input_3")) gImage.input = 3;
    /* Switches the input to I/Q with a required rate of 1000.0, against 8000.0 in the next case. */
    if (is("image_iq_rate_1000")) { gImage.input = SELVANE_IMAGE_INPUT_IQ; gImage.requiredRateHz = 1000.0; }
    if (is("image_iq_rate_8000")) { gImage.input = SELVANE_IMAGE_INPUT_IQ; gImage.requiredRateHz = 8000.0; }
    if (is("image_audio_rate_8000")) gImage.requiredRateHz = 8000.0;
    if (is("image_audio_rate_999")) gImage.preferredRateHz = 999.0;
    if (is("image_audio_rate_nan")) gImage.requiredRateHz = NAN;
    if (is("image_null_fn")) gImage.getImage = NULL;
    if (is("image_null_retune")) gImage.retune = NULL;
    use(SELVANE_CAP_IMAGE_DECODER, &gImage);
    return &gDescriptor;
  }

  /* Track source and panel. */
  if (is("no_track_table")) { gDescriptor.capabilities = SELVANE_CAP_TRACK_SOURCE; list(SELVANE_CAP_PANEL, &gPanel); return &gDescriptor; }
  /* Each of these breaks one field of a lone track source entry. */
  if (is("track_size") || is("track_null_fn") || is("track_null_tracks")) {
    if (is("track_size")) gTrack.size = 48;
    if (is("track_null_fn")) gTrack.pollTargets = NULL;
    if (is("track_null_tracks")) gTrack.pollTracks = NULL;
    use(SELVANE_CAP_TRACK_SOURCE, &gTrack);
    return &gDescriptor;
  }
  /* Declares a panel next to an intact track source but lists no panel table. */
  if (is("no_panel_table")) { use(SELVANE_CAP_TRACK_SOURCE, &gTrack); gDescriptor.capabilities |= SELVANE_CAP_PANEL; return &gDescriptor; }
  /* A lone panel entry with one field broken, and no track source declared. */
  if (is("panel_size") || is("panel_no_title") || is("panel_empty_title") || is("panel_null_fn")) {
    if (is("panel_size")) gPanel.size = 40;
    if (is("panel_no_title")) gPanel.title = NULL;
    if (is("panel_empty_title")) gPanel.title = "";
    if (is("panel_null_fn")) gPanel.columns = NULL;
    use(SELVANE_CAP_PANEL, &gPanel);
    return &gDescriptor;
  }

  /* Host client and presets ride along with a decoder. */
  if (is("no_host_client_table") || is("host_client_size") || is("host_client_null_attach")) {
    /* The decoder entry comes first, then the host client entry; no_host_client_table declares the
       capability with a null table pointer. */
    use(SELVANE_CAP_DECODER, &gDecoder);
    if (is("host_client_size")) gHostClient.size = 24;
    if (is("host_client_null_attach")) gHostClient.attach = NULL;
    use(SELVANE_CAP_HOST_CLIENT, is("no_host_client_table") ? NULL : &gHostClient);
    return &gDescriptor;
  }
  /* Same shape for presets: the decoder entry first, then the preset entry, which is null for
     no_preset_table. */
  if (is("no_preset_table") || is("preset_size") || is("preset_null_fn")) {
    use(SELVANE_CAP_DECODER, &gDecoder);
    if (is("preset_size")) gPreset.size = 16;
    if (is("preset_null_fn")) gPreset.get = NULL;
    use(SELVANE_CAP_PRESET, is("no_preset_table") ? NULL : &gPreset);
    return &gDescriptor;
  }

  /* Basemap and track details. */
  if (strncmp(gStem, "basemap_", 8) == 0 || is("no_basemap_table")) {
    /* An unknown basemap_ stem keeps the template unchanged; no_basemap_table declares the
       capability with a null table. */
    if (is("basemap_size")) gBasemap.size = 64;
    if (is("basemap_null_slot")) gBasemap.unused = NULL;
    if (is("basemap_no_attribution")) gBasemap.attribution = "";
    if (is("basemap_tile_63")) gBasemap.tileSize = 63;
    if (is("basemap_tile_1025")) gBasemap.tileSize = 1025;
    if (is("basemap_zoom_reversed")) { gBasemap.minZoom = 5; gBasemap.maxZoom = 4; }
    if (is("basemap_zoom_25")) gBasemap.maxZoom = 25;
    if (is("basemap_tile_64_zoom_24")) { gBasemap.tileSize = 64; gBasemap.minZoom = 24; gBasemap.maxZoom = 24; }
    use(SELVANE_CAP_BASEMAP, is("no_basemap_table") ? NULL : &gBasemap);
    return &gDescriptor;
  }
  /* As with basemap, a prefix match with an unknown suffix yields the unchanged template. */
  if (strncmp(gStem, "track_info_", 11) == 0 || is("no_track_info_table")) {
    if (is("track_info_size")) gInfo.size = 56;
    if (is("track_info_null_fn")) gInfo.release = NULL;
    use(SELVANE_CAP_TRACK_INFO, is("no_track_info_table") ? NULL : &gInfo);
    return &gDescriptor;
  }

  /* Reached by every stem that no case returned for, including the field-only cases above and
     names not listed: one decoder entry, named after the stem. */
  use(SELVANE_CAP_DECODER, &gDecoder);
  return &gDescriptor;
}

SELVANE_PLUGIN_EXPORT const PluginDescriptor* SELVANE_CALL
selvane_plugin_query(uint32_t hostAbiVersion) {
  /* A mismatched host ABI gets NULL before build runs, so the stem is not even read. */
  if (hostAbiVersion != SELVANE_PLUGIN_ABI_VERSION) return NULL;
  return build();
}
