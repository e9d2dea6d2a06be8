/* Example basemap with track details: synthetic 256-pixel tiles (one colour per tile, a dark
 * frame) and a small table of aircraft details. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/plugin_abi.h"
#include "text_queue.h"

#define TILE_EDGE 256u

/* The tile source keeps no state; the one-byte allocation only gives the host a non-null instance
   to pass back. */
static void* SELVANE_CALL create(void) { return calloc(1, 1); }

/* Tiles at x = 2^z - 1 on the deepest zoom fail, so hosts see every answer. */
static int SELVANE_CALL fetchTile(void* instance, uint32_t z, uint32_t x, uint32_t y,
                                  TileImage* out) {
  (void)instance;
  /* Zoom above 18 fails. At zoom 18 the last column, x = 262143, fails as well, so a host meets
     both answers. */
  if (z > 18 || (z == 18 && x == (1u << 18) - 1)) return -1;
  /* The pixel buffer belongs to the caller until it hands the tile back to releaseTile. */
  uint8_t* pixels = (uint8_t*)malloc(TILE_EDGE * TILE_EDGE * 3);
  if (!pixels) return -1;
  for (uint32_t row = 0; row < TILE_EDGE; ++row) {
    for (uint32_t col = 0; col < TILE_EDGE; ++col) {
      uint8_t* p = pixels + (row * TILE_EDGE + col) * 3;
      int frame = row < 2 || col < 2;
      /* Tiles differ by x and y only through these modular tints: x = 5 gives 60 + 185 % 160 = 85.
         The two outer rows and columns stay at 40 as the frame. */
      p[0] = frame ? 40 : (uint8_t)(60 + (x * 37) % 160);
      p[1] = frame ? 40 : (uint8_t)(60 + (y * 53) % 160);
      p[2] = frame ? 40 : (uint8_t)(90 + z * 8);
    }
  }
  out->width = TILE_EDGE;
  out->height = TILE_EDGE;
  out->format = SELVANE_PIXELS_RGB8;
  out->stride = TILE_EDGE * 3;
  out->pixels = pixels;
  return SELVANE_TILE_READY;
}

static void SELVANE_CALL releaseTile(void* instance, TileImage* tile) {
  (void)instance;
  /* Clearing the pointer after freeing means a second release of the same tile frees NULL, which
     does nothing. */
  free((void*)tile->pixels);
  tile->pixels = NULL;
}

static void SELVANE_CALL unusedSlot(void* instance) { (void)instance; }

static void SELVANE_CALL destroy(void* instance) { free(instance); }

/* pendingAsked makes "PENDING" answer not-yet only on its first lookup in each instance; later
   lookups treat it as unknown. */
typedef struct InfoLookup {
  TextQueue text;
  int pendingAsked;
} InfoLookup;

static void* SELVANE_CALL infoCreate(void) { return calloc(1, sizeof(InfoLookup)); }

/* "4CA2D1" is known; "PENDING" answers "not yet" once; anything else is unknown. */
static int SELVANE_CALL lookup(void* instance, const char* key, uint32_t kind, TrackInfo* out) {
  InfoLookup* l = (InfoLookup*)instance;
  if (!key) return -1;
  if (strcmp(key, "PENDING") == 0 && !l->pendingAsked) {
    l->pendingAsked = 1;
    return SELVANE_INFO_NOT_YET;
  }
  if (strcmp(key, "4CA2D1") != 0 || kind != SELVANE_TARGET_AIRCRAFT) {
    /* %.24s caps the echoed key at 24 characters, so a long key cannot push the line past the
       queue's line buffer. */
    textQueuePrint(&l->text, "no details for %.24s", key);
    return -1;
  }
  /* Every answer is a string literal, so release has nothing to free. */
  out->registration = "EI-TST";
  out->type = "A320";
  out->typeDetail = "Airbus A320-214";
  out->reservedText = "";
  out->operatorName = "Test Air";
  out->country = "Ireland";
  textQueuePrint(&l->text, "details for %s: EI-TST", key);
  return SELVANE_INFO_FOUND;
}

static void SELVANE_CALL release(void* instance, TrackInfo* info) {
  (void)instance;
  (void)info;
}

static int SELVANE_CALL infoReadText(void* instance, char* buffer, size_t capacity) {
  return textQueueRead(&((InfoLookup*)instance)->text, buffer, capacity);
}

static const BasemapTable kBasemap = {sizeof(BasemapTable), 0, "Synthetic test imagery", 0, 18,
                                      TILE_EDGE, 0, create, fetchTile, releaseTile, unusedSlot,
                                      destroy};
/* Both tables share destroy, because each instance is a single calloc block that free releases. */
static const TrackInfoTable kInfo = {sizeof(TrackInfoTable), 0, infoCreate, lookup, release,
                                     infoReadText, destroy};

static const CapabilityEntry kTables[] = {
    {SELVANE_CAP_BASEMAP, 0, &kBasemap},
    {SELVANE_CAP_TRACK_INFO, 0, &kInfo},
};

static const PluginDescriptor kDescriptor = {
    sizeof(PluginDescriptor), SELVANE_PLUGIN_ABI_VERSION, "Test Basemap", "1.0.0",
    "Orbalt test kit", "CC0-1.0", SELVANE_CAP_BASEMAP | SELVANE_CAP_TRACK_INFO, 2, kTables};

SELVANE_PLUGIN_EXPORT const PluginDescriptor* SELVANE_CALL
selvane_plugin_query(uint32_t hostAbiVersion) {
  return hostAbiVersion == SELVANE_PLUGIN_ABI_VERSION ? &kDescriptor : NULL;
}
