/* Example image decoder: paints a colour test card one row per 1024 audio samples and starts a
 * new picture when one is finished. */
#include <stdint.h>
#include <stdlib.h>

#include "core/plugin_abi.h"
#include "text_queue.h"

#define CARD_WIDTH 64u
#define CARD_HEIGHT 48u
#define SAMPLES_PER_ROW 1024u

/* rows runs from 0 to CARD_HEIGHT and counts the rows painted so far. pendingSamples keeps the
   samples short of a full row between calls. sequence numbers the pictures from 1. */
typedef struct ImageDecoder {
  uint8_t pixels[CARD_WIDTH * CARD_HEIGHT * 3];
  uint32_t rows;
  uint32_t pendingSamples;
  uint64_t sequence;
  TextQueue text;
} ImageDecoder;

/* Colours come from the position only: red is x*4, at most 252, and green is y*5, at most 235.
   Blue is sequence*40, cast to a byte, so it wraps every few pictures. */
static void paintRow(ImageDecoder* d, uint32_t y) {
  for (uint32_t x = 0; x < CARD_WIDTH; ++x) {
    uint8_t* p = d->pixels + (y * CARD_WIDTH + x) * 3;
    p[0] = (uint8_t)(x * 4);
    p[1] = (uint8_t)(y * 5);
    p[2] = (uint8_t)(d->sequence * 40);
  }
}

static void* SELVANE_CALL create(double sampleRateHz, double centreHz) {
  ImageDecoder* d = (ImageDecoder*)calloc(1, sizeof *d);
  if (!d) return NULL;
  d->sequence = 1;
  textQueuePrint(&d->text, "image decoder ready at %.0f Hz (centre %.0f)", sampleRateHz, centreHz);
  return d;
}

/* Each 1024 samples paint one row. For example, 2500 samples paint two rows and keep 452 for the
   next call. */
static void SELVANE_CALL process(void* instance, const float* samples, size_t count) {
  ImageDecoder* d = (ImageDecoder*)instance;
  (void)samples;
  d->pendingSamples += (uint32_t)count;
  while (d->pendingSamples >= SAMPLES_PER_ROW) {
    d->pendingSamples -= SAMPLES_PER_ROW;
    /* The reset happens only when a row after a finished card is due, so a complete picture stays
       readable through getImage until more samples arrive. */
    if (d->rows == CARD_HEIGHT) {
      d->rows = 0;
      ++d->sequence;
    }
    paintRow(d, d->rows++);
    if (d->rows == CARD_HEIGHT)
      textQueuePrint(&d->text, "picture %llu complete", (unsigned long long)d->sequence);
  }
}

/* Returns 0 until the first row is painted. A partial picture reports only its painted rows as its
   height. */
static int SELVANE_CALL getImage(void* instance, ImageFrame* frame) {
  ImageDecoder* d = (ImageDecoder*)instance;
  if (d->rows == 0) return 0;
  frame->width = CARD_WIDTH;
  frame->height = d->rows;
  frame->format = SELVANE_PIXELS_RGB8;
  frame->stride = CARD_WIDTH * 3;
  frame->complete = d->rows == CARD_HEIGHT;
  frame->sequence = d->sequence;
  /* The frame points into the instance's own buffer and no copy is made, which is why releaseImage
     does nothing. */
  frame->pixels = d->pixels;
  return 1;
}

static void SELVANE_CALL releaseImage(void* instance, ImageFrame* frame) {
  (void)instance;
  (void)frame;
}

static int SELVANE_CALL readText(void* instance, char* buffer, size_t capacity) {
  return textQueueRead(&((ImageDecoder*)instance)->text, buffer, capacity);
}

static void SELVANE_CALL destroy(void* instance) { free(instance); }

static const ImageDecoderTable kImage = {sizeof(ImageDecoderTable), SELVANE_IMAGE_INPUT_AUDIO,
                                         0.0, 48000.0, create, process, NULL, getImage,
                                         releaseImage, readText, destroy};

static const CapabilityEntry kTables[] = {{SELVANE_CAP_IMAGE_DECODER, 0, &kImage}};

static const PluginDescriptor kDescriptor = {
    sizeof(PluginDescriptor), SELVANE_PLUGIN_ABI_VERSION, "Test Image Decoder", "2.0.0",
    "Orbalt test kit", "MIT", SELVANE_CAP_IMAGE_DECODER, 1, kTables};

SELVANE_PLUGIN_EXPORT const PluginDescriptor* SELVANE_CALL
selvane_plugin_query(uint32_t hostAbiVersion) {
  return hostAbiVersion == SELVANE_PLUGIN_ABI_VERSION ? &kDescriptor : NULL;
}
