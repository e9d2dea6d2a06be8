/* Example audio decoder: reports what it hears as text and offers tuning presets. */
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include "core/plugin_abi.h"
#include "text_queue.h"

/* peak is the largest absolute sample since the last report. nextReport is the total sample count
   at which the next report line is due. */
typedef struct AudioDecoder {
  uint32_t rateHz;
  uint64_t samples;
  uint64_t nextReport;
  float peak;
  TextQueue text;
} AudioDecoder;

/* calloc zeroes the counters, the peak and the queue length, so the text queue starts empty.
   Setting nextReport to the rate puts the first report one second in: at 48000 Hz, after 48000
   samples. */
static void* SELVANE_CALL create(uint32_t sampleRateHz) {
  AudioDecoder* d = (AudioDecoder*)calloc(1, sizeof *d);
  if (!d) return NULL;
  d->rateHz = sampleRateHz;
  d->nextReport = sampleRateHz;
  textQueuePrint(&d->text, "audio decoder ready at %u Hz", sampleRateHz);
  /* Decoded text is data, never a format: a host must print this line as it stands. */
  textQueuePrint(&d->text, "%s", "format check %n%s %d");
  return d;
}

/* At most one report is written per call, and nextReport then moves up by one rate. For example, a
   single call of 100000 samples at 48000 Hz reports once and sets nextReport to 96000, so the next
   call reports again at once. */
static void SELVANE_CALL process(void* instance, const float* samples, size_t count) {
  AudioDecoder* d = (AudioDecoder*)instance;
  for (size_t i = 0; i < count; ++i) {
    float a = fabsf(samples[i]);
    if (a > d->peak) d->peak = a;
  }
  d->samples += count;
  if (d->samples >= d->nextReport) {
    textQueuePrint(&d->text, "heard %llu samples, peak %.3f", (unsigned long long)d->samples,
                   (double)d->peak);
    d->nextReport += d->rateHz;
    d->peak = 0.0f;
  }
}

/* Drains up to capacity bytes of queued lines; bytes that do not fit stay queued for the next
   call. */
static int SELVANE_CALL readText(void* instance, char* buffer, size_t capacity) {
  return textQueueRead(&((AudioDecoder*)instance)->text, buffer, capacity);
}

static void SELVANE_CALL destroy(void* instance) { free(instance); }

static const DecoderTable kDecoder = {sizeof(DecoderTable), 48000, create, process, readText,
                                      destroy};

/* A listening preset, one that keeps the mode, a centre preset with a device rate, and one the
 * host must ignore (no frequency). */
typedef struct PresetFixture {
  const char* label;
  double frequencyHz;
  uint32_t mode;
  double bandwidthHz;
  double sampleRateHz;
  uint32_t flags;
} PresetFixture;

static const PresetFixture kPresets[] = {
    {"Marine 16", 156.8e6, SELVANE_MODE_NFM, 12500.0, 0.0, 0},
    {"", 162.55e6, 9, 0.0, 0.0, 0},
    {"Broadcast", 100.0e6, SELVANE_MODE_WFM, 180000.0, 2.4e6, SELVANE_PRESET_CENTRE},
    {"No frequency", 0.0, SELVANE_MODE_AM, 10000.0, 0.0, 0},
};

static uint32_t SELVANE_CALL presetCount(void) {
  return (uint32_t)(sizeof kPresets / sizeof kPresets[0]);
}

/* Rejects an out-of-range index, a null record, or a record whose size differs from this build's
   PluginPreset. The label copy is capped at the field's size, and an empty label copies nothing,
   so the caller's label bytes stay as they were. */
static int SELVANE_CALL presetGet(uint32_t index, PluginPreset* out) {
  if (index >= presetCount() || !out || out->size != sizeof(PluginPreset)) return 0;
  const PresetFixture* p = &kPresets[index];
  size_t n = strlen(p->label);
  memcpy(out->label, p->label, n < sizeof out->label ? n : sizeof out->label);
  out->frequencyHz = p->frequencyHz;
  out->mode = p->mode;
  out->bandwidthHz = p->bandwidthHz;
  out->sampleRateHz = p->sampleRateHz;
  out->flags = p->flags;
  return 1;
}

static const PresetTable kPresetTable = {sizeof(PresetTable), 0, presetCount, presetGet};

/* The descriptor's entry count of 2 and its capability mask must agree with this array. */
static const CapabilityEntry kTables[] = {
    {SELVANE_CAP_DECODER, 0, &kDecoder},
    {SELVANE_CAP_PRESET, 0, &kPresetTable},
};

static const PluginDescriptor kDescriptor = {
    sizeof(PluginDescriptor), SELVANE_PLUGIN_ABI_VERSION, "Test Audio Decoder", "1.2.0",
    "Orbalt test kit", "MIT", SELVANE_CAP_DECODER | SELVANE_CAP_PRESET, 2, kTables};

/* Only an exact ABI version match gets the descriptor; any other host version gets NULL. */
SELVANE_PLUGIN_EXPORT const PluginDescriptor* SELVANE_CALL
selvane_plugin_query(uint32_t hostAbiVersion) {
  return hostAbiVersion == SELVANE_PLUGIN_ABI_VERSION ? &kDescriptor : NULL;
}
