/*
 * Orbalt plugin interface, ABI version 3.
 *
 * Plugins are shared libraries that export one function, selvane_plugin_query, returning a
 * descriptor that lists the plugin's capability tables. Every record below is a binary layout:
 * x86-64, little-endian, natural alignment, 8-byte pointers and size_t, 32-bit int. Sizes and
 * key offsets are checked at compile time in C and C++.
 *
 * Rules that hold for every record:
 *  - Texts are NUL-terminated UTF-8, except fixed character arrays, which are read up to their
 *    first NUL or their full length, whichever comes first.
 *  - Reserved bytes are written as 0 by whoever fills the record and ignored by the reader.
 *  - A table's first field is its own size in bytes; the host requires an exact match.
 *  - A record the plugin fills for the host that begins with a size field is zeroed by the host,
 *    which sets the size before the call.
 *  - An instance is an opaque pointer made by a table's create (null = failed to start) and passed
 *    back as the first argument of that table's other functions. The host calls destroy exactly
 *    once for every non-null instance and never uses an instance after its destroy.
 *  - The host keeps the capability-table pointers while the library stays loaded and copies only
 *    the descriptor's four texts and its capability bits: tables, and the texts they point to,
 *    must stay valid while the library is loaded.
 *
 * This header is self-contained: it needs only the C standard library.
 */
#ifndef SELVANE_PLUGIN_ABI_H
#define SELVANE_PLUGIN_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define SELVANE_EXTERN_C extern "C"
extern "C" {
#else
#define SELVANE_EXTERN_C
#endif

/* Calling convention of every function in this interface: the platform's native C convention,
 * so the macro is empty on every 64-bit target this interface supports. */
#define SELVANE_CALL

/* Marks the one function a plugin exports. Build plugins with hidden visibility by default. */
#if defined(_WIN32)
#define SELVANE_PLUGIN_EXPORT SELVANE_EXTERN_C __declspec(dllexport)
#elif defined(__GNUC__) || defined(__clang__)
#define SELVANE_PLUGIN_EXPORT SELVANE_EXTERN_C __attribute__((visibility("default")))
#else
#define SELVANE_PLUGIN_EXPORT SELVANE_EXTERN_C
#endif

#define SELVANE_PLUGIN_ABI_VERSION 3u
#define SELVANE_PLUGIN_QUERY_SYMBOL "selvane_plugin_query"

/* Capability bits. Bits above SELVANE_CAP_TRACK_INFO are unknown to this host and ignored. */
#define SELVANE_CAP_DECODER 0x1u
#define SELVANE_CAP_IQ_DECODER 0x2u
#define SELVANE_CAP_IMAGE_DECODER 0x4u
#define SELVANE_CAP_TRACK_SOURCE 0x8u
#define SELVANE_CAP_PANEL 0x10u
#define SELVANE_CAP_HOST_CLIENT 0x20u
#define SELVANE_CAP_PRESET 0x40u
#define SELVANE_CAP_BASEMAP 0x80u
#define SELVANE_CAP_TRACK_INFO 0x100u

/* Limits the host enforces. */
#define SELVANE_MAX_TABLES 32u
#define SELVANE_AUDIO_RATE_MIN_HZ 1000.0
#define SELVANE_AUDIO_RATE_MAX_HZ 1000000.0
#define SELVANE_IQ_RATE_MIN_HZ 8000.0
#define SELVANE_IQ_RATE_MAX_HZ 61440000.0
#define SELVANE_IMAGE_MAX_EDGE 16384u
#define SELVANE_IMAGE_MAX_PIXELS 67108864u
#define SELVANE_TILE_MIN_EDGE 64u
#define SELVANE_TILE_MAX_EDGE 1024u
#define SELVANE_MAX_ZOOM 24u
#define SELVANE_MAX_TRACK_POINTS 20000u
#define SELVANE_PANEL_MAX_COLUMNS 8
#define SELVANE_PANEL_TEXT_BYTES 32
#define SELVANE_MAX_PRESETS 16u

/* ImageDecoderTable.input */
#define SELVANE_IMAGE_INPUT_AUDIO 1u
#define SELVANE_IMAGE_INPUT_IQ 2u

/* ImageFrame.format and TileImage.format */
#define SELVANE_PIXELS_GREY8 1u
#define SELVANE_PIXELS_RGB8 2u

/* Target.kind and Track.kind; any other value is drawn like a station. */
#define SELVANE_TARGET_AIRCRAFT 1u
#define SELVANE_TARGET_SHIP 2u
#define SELVANE_TARGET_STATION 3u
#define SELVANE_TARGET_OTHER 4u
/* Target.flags */
#define SELVANE_TARGET_EMPHASISED 0x1u

/* PanelRow.kind and PanelRow.flags */
#define SELVANE_ROW_TEXT 0u
#define SELVANE_ROW_NOTE 1u
#define SELVANE_ROW_SEPARATOR 2u
#define SELVANE_ROW_GREEN 0x1u
#define SELVANE_ROW_AMBER 0x2u
#define SELVANE_ROW_DIMMED 0x4u

/* PluginPreset.mode; any other value leaves the receiver's mode alone. */
#define SELVANE_MODE_NFM 1u
#define SELVANE_MODE_WFM 2u
#define SELVANE_MODE_AM 3u
#define SELVANE_MODE_DSB 4u
#define SELVANE_MODE_USB 5u
#define SELVANE_MODE_CW 6u
#define SELVANE_MODE_LSB 7u
#define SELVANE_MODE_RAW 8u
/* PluginPreset.flags: frequencyHz is the centre frequency (clear: the listening frequency). */
#define SELVANE_PRESET_CENTRE 0x1u

/* BasemapTable.fetchTile results (any other value: failed). */
#define SELVANE_TILE_NOT_YET 0
#define SELVANE_TILE_READY 1

/* TrackInfoTable.lookup results (any other value: nothing is known about this key). */
#define SELVANE_INFO_NOT_YET 0
#define SELVANE_INFO_FOUND 1

/*
 * HostApi.requestTune results.
 *  0  accepted. On the host's GUI thread (outside a decoder call) the receiver is retuned before
 *     the call returns; from any other thread, or from inside a decoder function, the frequency is
 *     queued and applied at the start of the GUI thread's next frame. A later request from any
 *     plugin before that frame replaces the queued one.
 * -1  refused: the plugin is stopped, or the user has not allowed it to tune.
 * -2  the frequency is not in the open range (0, 1e12) Hz.
 * -3  the receiver cannot be tuned now (no usable source).
 * -4  bad context.
 */
#define SELVANE_TUNE_ACCEPTED 0
#define SELVANE_TUNE_REFUSED (-1)
#define SELVANE_TUNE_OUT_OF_RANGE (-2)
#define SELVANE_TUNE_UNAVAILABLE (-3)
#define SELVANE_TUNE_BAD_CONTEXT (-4)

/* ---- Records that cross the boundary ------------------------------------------------------ */

/* A capability table of one kind; kind holds exactly one capability bit. */
typedef struct CapabilityEntry {
  uint32_t kind;
  uint32_t reserved;
  const void* table;
} CapabilityEntry;

/* Returned by selvane_plugin_query. */
typedef struct PluginDescriptor {
  uint32_t size;         /* 56 */
  uint32_t abiVersion;   /* 3 */
  const char* name;      /* display name; not empty */
  const char* version;   /* not empty */
  const char* author;    /* "" when unknown */
  const char* licence;   /* not empty */
  uint32_t capabilities; /* set of SELVANE_CAP_ bits; not 0 */
  uint32_t tableCount;   /* 1 to 32 */
  const CapabilityEntry* tables;
} PluginDescriptor;

/* Written by pollTargets into a host array zeroed before every call. */
typedef struct Target {
  char id[24];    /* unique within the plugin */
  char label[40]; /* empty: show the id */
  double latDeg;  /* -90 to 90 */
  double lonDeg;  /* -180 to 180 */
  double altM;    /* NaN = unknown */
  double courseDeg;
  double speedMps;
  uint64_t ageMs; /* since last heard */
  uint32_t kind;  /* SELVANE_TARGET_ */
  uint32_t flags; /* SELVANE_TARGET_EMPHASISED */
} Target;

typedef struct TrackPoint {
  double latDeg;
  double lonDeg;
} TrackPoint;

/* Written by pollTracks into a zeroed host array; points are copied before pollTracks returns. */
typedef struct Track {
  char id[24]; /* the target this path belongs to */
  int32_t kind;
  int32_t reserved;
  const TrackPoint* points;
  uint32_t pointCount; /* at most SELVANE_MAX_TRACK_POINTS are used */
  uint32_t reserved2;
} Track;

/* Written by a panel's rows into a zeroed host array. */
typedef struct PanelRow {
  uint32_t kind;  /* SELVANE_ROW_TEXT, _NOTE or _SEPARATOR */
  uint32_t flags; /* SELVANE_ROW_ colour bits */
  char text[SELVANE_PANEL_MAX_COLUMNS][SELVANE_PANEL_TEXT_BYTES];
} PanelRow;

typedef struct PluginPreset {
  uint32_t size;       /* 96, set by the host */
  char label[48];      /* empty: the plugin's name */
  uint32_t reserved;
  double frequencyHz;  /* in (0, 1e12) or the preset is ignored */
  uint32_t mode;       /* SELVANE_MODE_ */
  uint32_t reserved2;
  double bandwidthHz;  /* <= 0: leave it */
  double sampleRateHz; /* <= 0: leave it */
  uint32_t flags;      /* SELVANE_PRESET_CENTRE */
  uint32_t reserved3;
} PluginPreset;

typedef struct TileImage {
  uint32_t size;   /* 32, set by the host */
  uint32_t width;  /* must equal the table's tileSize */
  uint32_t height; /* must equal the table's tileSize */
  uint32_t format; /* SELVANE_PIXELS_RGB8 only */
  uint32_t stride; /* at least 3 * width */
  uint32_t reserved;
  const uint8_t* pixels; /* top row first; valid until releaseTile */
} TileImage;

/* Texts are null or "" when unknown and stay valid until release. */
typedef struct TrackInfo {
  uint32_t size; /* 56, set by the host */
  uint32_t reserved;
  const char* registration;
  const char* type;
  const char* typeDetail; /* shown in place of type when not empty */
  const char* reservedText;
  const char* operatorName;
  const char* country;
} TrackInfo;

typedef struct ImageFrame {
  uint32_t size;     /* 40, set by the host */
  uint32_t width;    /* 1 to 16384 */
  uint32_t height;   /* 1 to 16384; width * height at most 67108864 */
  uint32_t format;   /* SELVANE_PIXELS_GREY8 or SELVANE_PIXELS_RGB8 */
  uint32_t stride;   /* at least width * bytes per pixel */
  uint32_t complete; /* non-zero when the picture is finished */
  uint64_t sequence; /* the plugin's picture number */
  const uint8_t* pixels; /* top row first; valid until releaseImage */
} ImageFrame;

/* ---- Host API, handed to host-client plugins ---------------------------------------------- */

/* The four functions may be called on any thread between attach and the next reload of the
 * plugins folder, also concurrently. Pass context back as their first argument. */
typedef struct HostApi {
  uint32_t size; /* 48 */
  uint32_t reserved;
  void* context;
  /* Receiver centre frequency in Hz; 0 when the host cannot tell. */
  double(SELVANE_CALL* centreFrequency)(void* context);
  /* Receiver I/Q sample rate in Hz; 0 when the host cannot tell. */
  double(SELVANE_CALL* sampleRate)(void* context);
  /* Asks the host to move the centre frequency; SELVANE_TUNE_ results above. */
  int(SELVANE_CALL* requestTune)(void* context, double centreHz);
  /* Wall-clock milliseconds since 1970-01-01 00:00 UTC; 0 when the host cannot tell. */
  int64_t(SELVANE_CALL* clockMs)(void* context);
} HostApi;

/* ---- Capability tables -------------------------------------------------------------------- */

/*
 * readText, common to the decoder, IQ decoder, image decoder and track-info tables: copy up to
 * capacity bytes of pending output text into buffer (no NUL needed) and return the number of
 * bytes copied; 0 or less means nothing is pending. The host calls again while the result is
 * positive, so a plugin must eventually return 0. Lines end with "\n" and may be split.
 */
typedef int(SELVANE_CALL* SelvaneReadTextFn)(void* instance, char* buffer, size_t capacity);
typedef void(SELVANE_CALL* SelvaneDestroyFn)(void* instance);
typedef void(SELVANE_CALL* SelvaneRetuneFn)(void* instance, double centreHz);

/* Mono demodulated audio in, text out. */
typedef struct DecoderTable {
  uint32_t size;   /* 40 */
  uint32_t rateHz; /* 0 = any, else 1000 to 1000000 */
  void*(SELVANE_CALL* create)(uint32_t sampleRateHz);
  void(SELVANE_CALL* process)(void* instance, const float* samples, size_t count);
  SelvaneReadTextFn readText;
  SelvaneDestroyFn destroy;
} DecoderTable;

/* Raw complex baseband in (count complex samples, I then Q), text out. */
typedef struct IqDecoderTable {
  uint32_t size; /* 64 */
  uint32_t reserved;
  double requiredRateHz;  /* 0 = any, else 8000 to 61440000 */
  double preferredRateHz; /* same range; validated only */
  void*(SELVANE_CALL* create)(double sampleRateHz, double centreHz);
  void(SELVANE_CALL* process)(void* instance, const float* iq, size_t count);
  SelvaneRetuneFn retune; /* may be null */
  SelvaneReadTextFn readText;
  SelvaneDestroyFn destroy;
} IqDecoderTable;

/* Audio or I/Q in, pictures and text out. */
typedef struct ImageDecoderTable {
  uint32_t size;  /* 80 */
  uint32_t input; /* SELVANE_IMAGE_INPUT_AUDIO or SELVANE_IMAGE_INPUT_IQ */
  double requiredRateHz;  /* 0 = any; else the audio or I/Q rate range of the input */
  double preferredRateHz; /* same rule; validated only */
  /* centreHz is 0.0 for audio input. */
  void*(SELVANE_CALL* create)(double sampleRateHz, double centreHz);
  void(SELVANE_CALL* process)(void* instance, const float* samples, size_t count);
  SelvaneRetuneFn retune; /* may be null; I/Q input only */
  /* > 0 when frame describes a picture; releaseImage follows every such call. */
  int(SELVANE_CALL* getImage)(void* instance, ImageFrame* frame);
  void(SELVANE_CALL* releaseImage)(void* instance, ImageFrame* frame);
  SelvaneReadTextFn readText;
  SelvaneDestroyFn destroy;
} ImageDecoderTable;

/* Positions and paths for the map, polled once per frame on the GUI thread. */
typedef struct TrackSourceTable {
  uint32_t size; /* 40 */
  uint32_t reserved;
  void*(SELVANE_CALL* create)(void);
  int(SELVANE_CALL* pollTargets)(void* instance, Target* out, int capacity);
  int(SELVANE_CALL* pollTracks)(void* instance, Track* out, int capacity); /* may be null */
  SelvaneDestroyFn destroy;
} TrackSourceTable;

/* A table of text rows shown in a window of its own. */
typedef struct PanelTable {
  uint32_t size; /* 48 */
  uint32_t reserved;
  const char* title; /* window title; not empty */
  void*(SELVANE_CALL* create)(void);
  /* Fills up to eight column names; returns the number of columns. */
  uint32_t(SELVANE_CALL* columns)(void* instance,
                                  char names[SELVANE_PANEL_MAX_COLUMNS][SELVANE_PANEL_TEXT_BYTES]);
  int(SELVANE_CALL* rows)(void* instance, PanelRow* out, int capacity);
  SelvaneDestroyFn destroy;
} PanelTable;

/* Receives the host API; rides along with one of the other capabilities. */
typedef struct HostClientTable {
  uint32_t size; /* 16 */
  uint32_t reserved;
  void(SELVANE_CALL* attach)(const HostApi* api);
} HostClientTable;

/* Tuning presets; no instance. Rides along with one of the other capabilities. */
typedef struct PresetTable {
  uint32_t size; /* 24 */
  uint32_t reserved;
  uint32_t(SELVANE_CALL* count)(void);
  /* 1 when out was filled. */
  int(SELVANE_CALL* get)(uint32_t index, PluginPreset* out);
} PresetTable;

/* Map tiles on the Web Mercator grid: 2^z x 2^z tiles, x eastwards from the antimeridian,
 * y southwards from the north. */
typedef struct BasemapTable {
  uint32_t size; /* 72 */
  uint32_t reserved;
  const char* attribution; /* not empty */
  uint32_t minZoom;
  uint32_t maxZoom;  /* minZoom <= maxZoom <= 24 */
  uint32_t tileSize; /* 64 to 1024 */
  uint32_t reserved2;
  void*(SELVANE_CALL* create)(void);
  /* SELVANE_TILE_READY (out filled), SELVANE_TILE_NOT_YET, anything else: failed. */
  int(SELVANE_CALL* fetchTile)(void* instance, uint32_t z, uint32_t x, uint32_t y, TileImage* out);
  void(SELVANE_CALL* releaseTile)(void* instance, TileImage* tile);
  void(SELVANE_CALL* unused)(void* instance); /* must be non-null; never called */
  SelvaneDestroyFn destroy;
} BasemapTable;

/* Details of a target, looked up by its id and kind. */
typedef struct TrackInfoTable {
  uint32_t size; /* 48 */
  uint32_t reserved;
  void*(SELVANE_CALL* create)(void);
  /* SELVANE_INFO_FOUND (out filled), SELVANE_INFO_NOT_YET, anything else: unknown key. */
  int(SELVANE_CALL* lookup)(void* instance, const char* key, uint32_t kind, TrackInfo* out);
  void(SELVANE_CALL* release)(void* instance, TrackInfo* info);
  SelvaneReadTextFn readText;
  SelvaneDestroyFn destroy;
} TrackInfoTable;

/* The one export: returns the descriptor for the host's ABI version, or null to decline. The
 * host calls it once per load with SELVANE_PLUGIN_ABI_VERSION. A plugin defines it as
 *   SELVANE_PLUGIN_EXPORT const PluginDescriptor* SELVANE_CALL
 *   selvane_plugin_query(uint32_t hostAbiVersion) { ... } */
typedef const PluginDescriptor*(SELVANE_CALL* SelvanePluginQueryFn)(uint32_t hostAbiVersion);
SELVANE_PLUGIN_EXPORT const PluginDescriptor* SELVANE_CALL
selvane_plugin_query(uint32_t hostAbiVersion);

/* ---- Layout checks ------------------------------------------------------------------------ */

#ifdef __cplusplus
#define SELVANE_ABI_CHECK(cond, what) static_assert(cond, what)
#else
#define SELVANE_ABI_CHECK(cond, what) _Static_assert(cond, what)
#endif

SELVANE_ABI_CHECK(sizeof(void*) == 8 && sizeof(size_t) == 8 && sizeof(int) == 4,
                  "64-bit platform with 32-bit int required");

SELVANE_ABI_CHECK(sizeof(CapabilityEntry) == 16, "CapabilityEntry size");
SELVANE_ABI_CHECK(offsetof(CapabilityEntry, table) == 8, "CapabilityEntry.table");

SELVANE_ABI_CHECK(sizeof(PluginDescriptor) == 56, "PluginDescriptor size");
SELVANE_ABI_CHECK(offsetof(PluginDescriptor, abiVersion) == 4, "PluginDescriptor.abiVersion");
SELVANE_ABI_CHECK(offsetof(PluginDescriptor, name) == 8, "PluginDescriptor.name");
SELVANE_ABI_CHECK(offsetof(PluginDescriptor, version) == 16, "PluginDescriptor.version");
SELVANE_ABI_CHECK(offsetof(PluginDescriptor, author) == 24, "PluginDescriptor.author");
SELVANE_ABI_CHECK(offsetof(PluginDescriptor, licence) == 32, "PluginDescriptor.licence");
SELVANE_ABI_CHECK(offsetof(PluginDescriptor, capabilities) == 40, "PluginDescriptor.capabilities");
SELVANE_ABI_CHECK(offsetof(PluginDescriptor, tableCount) == 44, "PluginDescriptor.tableCount");
SELVANE_ABI_CHECK(offsetof(PluginDescriptor, tables) == 48, "PluginDescriptor.tables");

SELVANE_ABI_CHECK(sizeof(DecoderTable) == 40, "DecoderTable size");
SELVANE_ABI_CHECK(offsetof(DecoderTable, rateHz) == 4, "DecoderTable.rateHz");
SELVANE_ABI_CHECK(offsetof(DecoderTable, create) == 8, "DecoderTable.create");
SELVANE_ABI_CHECK(offsetof(DecoderTable, process) == 16, "DecoderTable.process");
SELVANE_ABI_CHECK(offsetof(DecoderTable, readText) == 24, "DecoderTable.readText");
SELVANE_ABI_CHECK(offsetof(DecoderTable, destroy) == 32, "DecoderTable.destroy");

SELVANE_ABI_CHECK(sizeof(IqDecoderTable) == 64, "IqDecoderTable size");
SELVANE_ABI_CHECK(offsetof(IqDecoderTable, requiredRateHz) == 8, "IqDecoderTable.requiredRateHz");
SELVANE_ABI_CHECK(offsetof(IqDecoderTable, preferredRateHz) == 16, "IqDecoderTable.preferredRateHz");
SELVANE_ABI_CHECK(offsetof(IqDecoderTable, create) == 24, "IqDecoderTable.create");
SELVANE_ABI_CHECK(offsetof(IqDecoderTable, process) == 32, "IqDecoderTable.process");
SELVANE_ABI_CHECK(offsetof(IqDecoderTable, retune) == 40, "IqDecoderTable.retune");
SELVANE_ABI_CHECK(offsetof(IqDecoderTable, readText) == 48, "IqDecoderTable.readText");
SELVANE_ABI_CHECK(offsetof(IqDecoderTable, destroy) == 56, "IqDecoderTable.destroy");

SELVANE_ABI_CHECK(sizeof(ImageDecoderTable) == 80, "ImageDecoderTable size");
SELVANE_ABI_CHECK(offsetof(ImageDecoderTable, input) == 4, "ImageDecoderTable.input");
SELVANE_ABI_CHECK(offsetof(ImageDecoderTable, requiredRateHz) == 8, "ImageDecoderTable.requiredRateHz");
SELVANE_ABI_CHECK(offsetof(ImageDecoderTable, preferredRateHz) == 16,
                  "ImageDecoderTable.preferredRateHz");
SELVANE_ABI_CHECK(offsetof(ImageDecoderTable, create) == 24, "ImageDecoderTable.create");
SELVANE_ABI_CHECK(offsetof(ImageDecoderTable, process) == 32, "ImageDecoderTable.process");
SELVANE_ABI_CHECK(offsetof(ImageDecoderTable, retune) == 40, "ImageDecoderTable.retune");
SELVANE_ABI_CHECK(offsetof(ImageDecoderTable, getImage) == 48, "ImageDecoderTable.getImage");
SELVANE_ABI_CHECK(offsetof(ImageDecoderTable, releaseImage) == 56, "ImageDecoderTable.releaseImage");
SELVANE_ABI_CHECK(offsetof(ImageDecoderTable, readText) == 64, "ImageDecoderTable.readText");
SELVANE_ABI_CHECK(offsetof(ImageDecoderTable, destroy) == 72, "ImageDecoderTable.destroy");

SELVANE_ABI_CHECK(sizeof(TrackSourceTable) == 40, "TrackSourceTable size");
SELVANE_ABI_CHECK(offsetof(TrackSourceTable, create) == 8, "TrackSourceTable.create");
SELVANE_ABI_CHECK(offsetof(TrackSourceTable, pollTargets) == 16, "TrackSourceTable.pollTargets");
SELVANE_ABI_CHECK(offsetof(TrackSourceTable, pollTracks) == 24, "TrackSourceTable.pollTracks");
SELVANE_ABI_CHECK(offsetof(TrackSourceTable, destroy) == 32, "TrackSourceTable.destroy");

SELVANE_ABI_CHECK(sizeof(PanelTable) == 48, "PanelTable size");
SELVANE_ABI_CHECK(offsetof(PanelTable, title) == 8, "PanelTable.title");
SELVANE_ABI_CHECK(offsetof(PanelTable, create) == 16, "PanelTable.create");
SELVANE_ABI_CHECK(offsetof(PanelTable, columns) == 24, "PanelTable.columns");
SELVANE_ABI_CHECK(offsetof(PanelTable, rows) == 32, "PanelTable.rows");
SELVANE_ABI_CHECK(offsetof(PanelTable, destroy) == 40, "PanelTable.destroy");

SELVANE_ABI_CHECK(sizeof(HostClientTable) == 16, "HostClientTable size");
SELVANE_ABI_CHECK(offsetof(HostClientTable, attach) == 8, "HostClientTable.attach");

SELVANE_ABI_CHECK(sizeof(PresetTable) == 24, "PresetTable size");
SELVANE_ABI_CHECK(offsetof(PresetTable, count) == 8, "PresetTable.count");
SELVANE_ABI_CHECK(offsetof(PresetTable, get) == 16, "PresetTable.get");

SELVANE_ABI_CHECK(sizeof(BasemapTable) == 72, "BasemapTable size");
SELVANE_ABI_CHECK(offsetof(BasemapTable, attribution) == 8, "BasemapTable.attribution");
SELVANE_ABI_CHECK(offsetof(BasemapTable, minZoom) == 16, "BasemapTable.minZoom");
SELVANE_ABI_CHECK(offsetof(BasemapTable, maxZoom) == 20, "BasemapTable.maxZoom");
SELVANE_ABI_CHECK(offsetof(BasemapTable, tileSize) == 24, "BasemapTable.tileSize");
SELVANE_ABI_CHECK(offsetof(BasemapTable, create) == 32, "BasemapTable.create");
SELVANE_ABI_CHECK(offsetof(BasemapTable, fetchTile) == 40, "BasemapTable.fetchTile");
SELVANE_ABI_CHECK(offsetof(BasemapTable, releaseTile) == 48, "BasemapTable.releaseTile");
SELVANE_ABI_CHECK(offsetof(BasemapTable, unused) == 56, "BasemapTable.unused");
SELVANE_ABI_CHECK(offsetof(BasemapTable, destroy) == 64, "BasemapTable.destroy");

SELVANE_ABI_CHECK(sizeof(TrackInfoTable) == 48, "TrackInfoTable size");
SELVANE_ABI_CHECK(offsetof(TrackInfoTable, create) == 8, "TrackInfoTable.create");
SELVANE_ABI_CHECK(offsetof(TrackInfoTable, lookup) == 16, "TrackInfoTable.lookup");
SELVANE_ABI_CHECK(offsetof(TrackInfoTable, release) == 24, "TrackInfoTable.release");
SELVANE_ABI_CHECK(offsetof(TrackInfoTable, readText) == 32, "TrackInfoTable.readText");
SELVANE_ABI_CHECK(offsetof(TrackInfoTable, destroy) == 40, "TrackInfoTable.destroy");

SELVANE_ABI_CHECK(sizeof(HostApi) == 48, "HostApi size");
SELVANE_ABI_CHECK(offsetof(HostApi, context) == 8, "HostApi.context");
SELVANE_ABI_CHECK(offsetof(HostApi, centreFrequency) == 16, "HostApi.centreFrequency");
SELVANE_ABI_CHECK(offsetof(HostApi, sampleRate) == 24, "HostApi.sampleRate");
SELVANE_ABI_CHECK(offsetof(HostApi, requestTune) == 32, "HostApi.requestTune");
SELVANE_ABI_CHECK(offsetof(HostApi, clockMs) == 40, "HostApi.clockMs");

SELVANE_ABI_CHECK(sizeof(Target) == 120, "Target size");
SELVANE_ABI_CHECK(offsetof(Target, label) == 24, "Target.label");
SELVANE_ABI_CHECK(offsetof(Target, latDeg) == 64, "Target.latDeg");
SELVANE_ABI_CHECK(offsetof(Target, lonDeg) == 72, "Target.lonDeg");
SELVANE_ABI_CHECK(offsetof(Target, altM) == 80, "Target.altM");
SELVANE_ABI_CHECK(offsetof(Target, courseDeg) == 88, "Target.courseDeg");
SELVANE_ABI_CHECK(offsetof(Target, speedMps) == 96, "Target.speedMps");
SELVANE_ABI_CHECK(offsetof(Target, ageMs) == 104, "Target.ageMs");
SELVANE_ABI_CHECK(offsetof(Target, kind) == 112, "Target.kind");
SELVANE_ABI_CHECK(offsetof(Target, flags) == 116, "Target.flags");

SELVANE_ABI_CHECK(sizeof(Track) == 48, "Track size");
SELVANE_ABI_CHECK(offsetof(Track, kind) == 24, "Track.kind");
SELVANE_ABI_CHECK(offsetof(Track, reserved) == 28, "Track.reserved");
SELVANE_ABI_CHECK(offsetof(Track, points) == 32, "Track.points");
SELVANE_ABI_CHECK(offsetof(Track, pointCount) == 40, "Track.pointCount");

SELVANE_ABI_CHECK(sizeof(TrackPoint) == 16, "TrackPoint size");
SELVANE_ABI_CHECK(offsetof(TrackPoint, lonDeg) == 8, "TrackPoint.lonDeg");

SELVANE_ABI_CHECK(sizeof(PanelRow) == 264, "PanelRow size");
SELVANE_ABI_CHECK(offsetof(PanelRow, flags) == 4, "PanelRow.flags");
SELVANE_ABI_CHECK(offsetof(PanelRow, text) == 8, "PanelRow.text");

SELVANE_ABI_CHECK(sizeof(PluginPreset) == 96, "PluginPreset size");
SELVANE_ABI_CHECK(offsetof(PluginPreset, label) == 4, "PluginPreset.label");
SELVANE_ABI_CHECK(offsetof(PluginPreset, frequencyHz) == 56, "PluginPreset.frequencyHz");
SELVANE_ABI_CHECK(offsetof(PluginPreset, mode) == 64, "PluginPreset.mode");
SELVANE_ABI_CHECK(offsetof(PluginPreset, bandwidthHz) == 72, "PluginPreset.bandwidthHz");
SELVANE_ABI_CHECK(offsetof(PluginPreset, sampleRateHz) == 80, "PluginPreset.sampleRateHz");
SELVANE_ABI_CHECK(offsetof(PluginPreset, flags) == 88, "PluginPreset.flags");

SELVANE_ABI_CHECK(sizeof(TileImage) == 32, "TileImage size");
SELVANE_ABI_CHECK(offsetof(TileImage, width) == 4, "TileImage.width");
SELVANE_ABI_CHECK(offsetof(TileImage, height) == 8, "TileImage.height");
SELVANE_ABI_CHECK(offsetof(TileImage, format) == 12, "TileImage.format");
SELVANE_ABI_CHECK(offsetof(TileImage, stride) == 16, "TileImage.stride");
SELVANE_ABI_CHECK(offsetof(TileImage, pixels) == 24, "TileImage.pixels");

SELVANE_ABI_CHECK(sizeof(TrackInfo) == 56, "TrackInfo size");
SELVANE_ABI_CHECK(offsetof(TrackInfo, registration) == 8, "TrackInfo.registration");
SELVANE_ABI_CHECK(offsetof(TrackInfo, type) == 16, "TrackInfo.type");
SELVANE_ABI_CHECK(offsetof(TrackInfo, typeDetail) == 24, "TrackInfo.typeDetail");
SELVANE_ABI_CHECK(offsetof(TrackInfo, reservedText) == 32, "TrackInfo.reservedText");
SELVANE_ABI_CHECK(offsetof(TrackInfo, operatorName) == 40, "TrackInfo.operatorName");
SELVANE_ABI_CHECK(offsetof(TrackInfo, country) == 48, "TrackInfo.country");

SELVANE_ABI_CHECK(sizeof(ImageFrame) == 40, "ImageFrame size");
SELVANE_ABI_CHECK(offsetof(ImageFrame, width) == 4, "ImageFrame.width");
SELVANE_ABI_CHECK(offsetof(ImageFrame, height) == 8, "ImageFrame.height");
SELVANE_ABI_CHECK(offsetof(ImageFrame, format) == 12, "ImageFrame.format");
SELVANE_ABI_CHECK(offsetof(ImageFrame, stride) == 16, "ImageFrame.stride");
SELVANE_ABI_CHECK(offsetof(ImageFrame, complete) == 20, "ImageFrame.complete");
SELVANE_ABI_CHECK(offsetof(ImageFrame, sequence) == 24, "ImageFrame.sequence");
SELVANE_ABI_CHECK(offsetof(ImageFrame, pixels) == 32, "ImageFrame.pixels");

#undef SELVANE_ABI_CHECK

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SELVANE_PLUGIN_ABI_H */
