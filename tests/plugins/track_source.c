/* Example track source: a few targets of every kind (and two the host must drop), one path, a
 * panel listing them, and a tune request made from the GUI thread's poll. Built with
 * TRACK_SOURCE_ALONE it has no panel, so the map is the only window it opens. */
#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/plugin_abi.h"

/* Requested by each TrackSource instance on its first pollTargets after attach; the panel note
   writes the same frequency out as "1090 MHz", so the two must change together. */
#define TRACK_SOURCE_TUNE_HZ 1090000000.0

/* Stays NULL until attach accepts a table whose size field equals sizeof(HostApi); while NULL,
   pollTargets still delivers targets but makes no tune request. */
static _Atomic(const HostApi*) gHostApi = NULL;
/* The host's answer to the last tune request, shown by the panel; 1 = not asked yet. */
static atomic_int gLastTuneResult = 1;

/* One fixture target, copied field by field into the host's Target by pollTargets; panelRows shows
   its id, label and kind. */
typedef struct TargetFixture {
  const char* id;
  const char* label;
  double latDeg, lonDeg, altM, courseDeg, speedMps;
  uint64_t ageMs;
  uint32_t kind, flags;
} TargetFixture;

/* The third id fills all 24 bytes with no NUL; the last two lie off the map. */
static const TargetFixture kTargets[] = {
    {"4CA2D1", "EIN123", 53.4213, -6.2701, 10668.0, 270.0, 231.5, 1500, SELVANE_TARGET_AIRCRAFT, 0},
    {"235009802", "", 50.9000, -1.4000, NAN, 45.0, 6.2, 20000, SELVANE_TARGET_SHIP,
     SELVANE_TARGET_EMPHASISED},
    {"ABCDEFGHIJKLMNOPQRSTUVWX", "Beacon", 51.5000, -0.1200, NAN, NAN, NAN, 0,
     SELVANE_TARGET_STATION, 0},
    {"BALLOON7", "Sonde", 52.0000, 0.5000, 21000.0, 90.0, 12.0, 400000, SELVANE_TARGET_OTHER, 0},
    {"OFFMAP", "North of the pole", 91.0, 0.0, NAN, NAN, NAN, 0, SELVANE_TARGET_STATION, 0},
    {"NANLON", "Nowhere", 10.0, NAN, NAN, NAN, NAN, 0, SELVANE_TARGET_STATION, 0},
};
#define TARGET_COUNT (sizeof kTargets / sizeof kTargets[0])

/* The last point equals the first target's latitude and longitude, and pollTracks lends this
   static array to the host by pointer rather than copying it. */
static const TrackPoint kAircraftPath[] = {
    {53.30, -5.90}, {53.35, -6.05}, {53.40, -6.20}, {53.4213, -6.2701}};

/* Per-instance state: askedTune starts at 0 from calloc and is set once the tune request has been
   sent, so each instance asks at most once. */
typedef struct TrackSource {
  int askedTune;
} TrackSource;

/* Copies min(strlen(text), size) bytes and writes no terminator, so a text as long as the field
   fills it completely, as the 24-character third id does, and a longer text is cut at size bytes. */
static void copyText(char* out, size_t size, const char* text) {
  size_t n = strlen(text);
  memcpy(out, text, n < size ? n : size); /* fixed fields need no NUL when full */
}

static void* SELVANE_CALL create(void) {
  TrackSource* s = (TrackSource*)calloc(1, sizeof *s);
  return s;
}

/* Sends the tune request if this instance has not yet done so, then copies fixtures in order until
   capacity is reached and returns the count: capacity 4 gives the first four targets, capacity 0
   or less gives 0, and 6 or more gives all six, including the two the host must drop. */
static int SELVANE_CALL pollTargets(void* instance, Target* out, int capacity) {
  TrackSource* s = (TrackSource*)instance;
  const HostApi* api = atomic_load(&gHostApi);
  /* With no host attached yet, askedTune stays 0, so a poll after a later attach still makes the
     request; the answer is stored for panelRows to show. */
  if (api && !s->askedTune) {
    s->askedTune = 1;
    atomic_store(&gLastTuneResult, api->requestTune(api->context, TRACK_SOURCE_TUNE_HZ));
  }
  int n = 0;
  for (size_t i = 0; i < TARGET_COUNT && n < capacity; ++i, ++n) {
    const TargetFixture* t = &kTargets[i];
    copyText(out[n].id, sizeof out[n].id, t->id);
    copyText(out[n].label, sizeof out[n].label, t->label);
    out[n].latDeg = t->latDeg;
    out[n].lonDeg = t->lonDeg;
    out[n].altM = t->altM;
    out[n].courseDeg = t->courseDeg;
    out[n].speedMps = t->speedMps;
    out[n].ageMs = t->ageMs;
    out[n].kind = t->kind;
    out[n].flags = t->flags;
  }
  return n;
}

static int SELVANE_CALL pollTracks(void* instance, Track* out, int capacity) {
  (void)instance;
  /* Both tracks or none: a capacity below 2 yields 0 rather than a partial list. */
  if (capacity < 2) return 0;
  copyText(out[0].id, sizeof out[0].id, "4CA2D1");
  out[0].kind = (int32_t)SELVANE_TARGET_AIRCRAFT;
  out[0].points = kAircraftPath;
  out[0].pointCount = (uint32_t)(sizeof kAircraftPath / sizeof kAircraftPath[0]);
  copyText(out[1].id, sizeof out[1].id, "235009802"); /* no points: skipped by the host */
  out[1].kind = (int32_t)SELVANE_TARGET_SHIP;
  return 2;
}

static void SELVANE_CALL destroy(void* instance) { free(instance); }

#ifndef TRACK_SOURCE_ALONE
/* The panel keeps no state: the instance is a one-byte zeroed block that no panel function reads
   and that panelDestroy frees. */
static void* SELVANE_CALL panelCreate(void) { return calloc(1, 1); }

static uint32_t SELVANE_CALL panelColumns(
    void* instance, char names[SELVANE_PANEL_MAX_COLUMNS][SELVANE_PANEL_TEXT_BYTES]) {
  (void)instance;
  static const char* const kColumns[] = {"Id", "Label", "Kind"};
  for (int i = 0; i < 3; ++i) copyText(names[i], SELVANE_PANEL_TEXT_BYTES, kColumns[i]);
  return 3;
}

static const char* kindName(uint32_t kind) {
  switch (kind) {
    case SELVANE_TARGET_AIRCRAFT: return "aircraft";
    case SELVANE_TARGET_SHIP: return "ship";
    case SELVANE_TARGET_STATION: return "station";
    default: return "other";
  }
}

/* The panel shows the first four targets, a separator and the answer to the tune request. */
static int SELVANE_CALL panelRows(void* instance, PanelRow* out, int capacity) {
  (void)instance;
  /* Indexed by target: aircraft green, ship amber, station dimmed, the fourth target with no flag. */
  static const uint32_t kRowFlags[] = {SELVANE_ROW_GREEN, SELVANE_ROW_AMBER, SELVANE_ROW_DIMMED, 0};
  int n = 0;
  /* Rows are added only while room remains, in the order targets, separator, note; with capacity 3
     only three target rows come back, with neither separator nor note. */
  for (int i = 0; i < 4 && n < capacity; ++i, ++n) {
    out[n].kind = SELVANE_ROW_TEXT;
    out[n].flags = kRowFlags[i];
    copyText(out[n].text[0], SELVANE_PANEL_TEXT_BYTES, kTargets[i].id);
    copyText(out[n].text[1], SELVANE_PANEL_TEXT_BYTES, kTargets[i].label);
    copyText(out[n].text[2], SELVANE_PANEL_TEXT_BYTES, kindName(kTargets[i].kind));
  }
  if (n < capacity) out[n++].kind = SELVANE_ROW_SEPARATOR;
  if (n < capacity) {
    out[n].kind = SELVANE_ROW_NOTE;
    int tune = atomic_load(&gLastTuneResult);
    /* 1 is the initial value of gLastTuneResult, so here it reads as not yet asked. */
    if (tune == 1)
      copyText(out[n].text[0], SELVANE_PANEL_TEXT_BYTES, "no tune request yet");
    else
      snprintf(out[n].text[0], SELVANE_PANEL_TEXT_BYTES, "tune 1090 MHz: %d", tune);
    ++n;
  }
  return n;
}

static void SELVANE_CALL panelDestroy(void* instance) { free(instance); }
#endif

/* A null table, or one whose size differs from sizeof(HostApi), is ignored, and any table accepted
   earlier stays in place. */
static void SELVANE_CALL attach(const HostApi* api) {
  if (api && api->size == sizeof(HostApi)) atomic_store(&gHostApi, api);
}

static const TrackSourceTable kTracks = {sizeof(TrackSourceTable), 0, create, pollTargets,
                                         pollTracks, destroy};
static const HostClientTable kHostClient = {sizeof(HostClientTable), 0, attach};

#ifdef TRACK_SOURCE_ALONE
#define TRACK_SOURCE_NAME "Test Lone Track Source"
#define TRACK_SOURCE_PANEL 0u
#else
#define TRACK_SOURCE_NAME "Test Track Source"
#define TRACK_SOURCE_PANEL SELVANE_CAP_PANEL
static const PanelTable kPanel = {sizeof(PanelTable), 0, "Test Targets", panelCreate,
                                  panelColumns, panelRows, panelDestroy};
#endif

/* The panel entry exists only in the build with a panel, matching the TRACK_SOURCE_PANEL bit in
   the descriptor's capabilities. */
static const CapabilityEntry kTables[] = {
    {SELVANE_CAP_TRACK_SOURCE, 0, &kTracks},
#ifndef TRACK_SOURCE_ALONE
    {SELVANE_CAP_PANEL, 0, &kPanel},
#endif
    {SELVANE_CAP_HOST_CLIENT, 0, &kHostClient},
};

static const PluginDescriptor kDescriptor = {
    sizeof(PluginDescriptor), SELVANE_PLUGIN_ABI_VERSION, TRACK_SOURCE_NAME, "3.1.4",
    "Orbalt test kit", "Apache-2.0",
    SELVANE_CAP_TRACK_SOURCE | TRACK_SOURCE_PANEL | SELVANE_CAP_HOST_CLIENT,
    (uint32_t)(sizeof kTables / sizeof kTables[0]), kTables};

SELVANE_PLUGIN_EXPORT const PluginDescriptor* SELVANE_CALL
selvane_plugin_query(uint32_t hostAbiVersion) {
  /* Any ABI version other than the one compiled in gets NULL, so the host sees no descriptor at
     all. */
  return hostAbiVersion == SELVANE_PLUGIN_ABI_VERSION ? &kDescriptor : NULL;
}
