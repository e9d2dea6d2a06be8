/* Example I/Q decoder: follows retunes, and asks the host to tune from inside its processing,
 * the way a decoder that chases a signal would. */
#include <stdatomic.h>
#include <stdint.h>
#include <stdlib.h>

#include "core/plugin_abi.h"
#include "text_queue.h"

/* Where the decoder asks the receiver to go (a fixed frequency, so repeated asks settle). */
#define IQ_DECODER_TUNE_HZ 145500000.0

/* Set by attach and read inside process; it is atomic so the store and the load do not race. */
static _Atomic(const HostApi*) gHostApi = NULL;

typedef struct IqDecoder {
  double rateHz;
  double centreHz;
  uint64_t samples;
  uint64_t nextReport;
  int askedHost;
  TextQueue text;
} IqDecoder;

static void* SELVANE_CALL create(double sampleRateHz, double centreHz) {
  IqDecoder* d = (IqDecoder*)calloc(1, sizeof *d);
  if (!d) return NULL;
  d->rateHz = sampleRateHz;
  d->centreHz = centreHz;
  /* The rate is truncated to whole samples. A rate of 0 gives 0, which process takes as reporting
     turned off. */
  d->nextReport = (uint64_t)sampleRateHz;
  textQueuePrint(&d->text, "iq decoder ready at %.0f Hz, centre %.0f Hz", sampleRateHz, centreHz);
  return d;
}

/* Returns before setting askedHost when no host is attached yet, so process tries again on each
   call until attach has run; after one successful ask it never asks again. */
static void askHost(IqDecoder* d) {
  const HostApi* api = atomic_load(&gHostApi);
  if (!api) return;
  d->askedHost = 1;
  double centre = api->centreFrequency(api->context);
  double rate = api->sampleRate(api->context);
  int64_t clock = api->clockMs(api->context);
  int tune = api->requestTune(api->context, IQ_DECODER_TUNE_HZ);
  /* Only whether the clock exceeds the threshold is printed, never the clock value itself. */
  textQueuePrint(&d->text, "host centre %.0f Hz, rate %.0f Hz, clock %s", centre, rate,
                 clock > 1600000000000LL ? "set" : "unset");
  textQueuePrint(&d->text, "tune request %.0f Hz: %d", IQ_DECODER_TUNE_HZ, tune);
}

static void SELVANE_CALL process(void* instance, const float* iq, size_t count) {
  IqDecoder* d = (IqDecoder*)instance;
  (void)iq;
  if (!d->askedHost) askHost(d);
  d->samples += count;
  /* As in the audio example, at most one line is written per call, and nextReport moves up by one
     rate each time. */
  if (d->nextReport > 0 && d->samples >= d->nextReport) {
    textQueuePrint(&d->text, "iq samples %llu", (unsigned long long)d->samples);
    d->nextReport += (uint64_t)d->rateHz;
  }
}

/* Only records and logs the new centre; the sample count and report schedule carry on unchanged. */
static void SELVANE_CALL retune(void* instance, double centreHz) {
  IqDecoder* d = (IqDecoder*)instance;
  d->centreHz = centreHz;
  textQueuePrint(&d->text, "retuned to %.0f Hz", centreHz);
}

static int SELVANE_CALL readText(void* instance, char* buffer, size_t capacity) {
  return textQueueRead(&((IqDecoder*)instance)->text, buffer, capacity);
}

static void SELVANE_CALL destroy(void* instance) { free(instance); }

static void SELVANE_CALL attach(const HostApi* api) {
  /* A null pointer or a HostApi of another size is ignored, and any pointer stored earlier stays
     in place. */
  if (api && api->size == sizeof(HostApi)) atomic_store(&gHostApi, api);
}

static const IqDecoderTable kIq = {
    sizeof(IqDecoderTable), 0, 0.0, 2048000.0, create, process, retune, readText, destroy};
static const HostClientTable kHostClient = {sizeof(HostClientTable), 0, attach};

static uint32_t SELVANE_CALL presetCount(void) { return 1; }
/* Only index 0 exists. Fields not written here, such as the sample rate and flags, keep whatever
   the caller put in the record. */
static int SELVANE_CALL presetGet(uint32_t index, PluginPreset* out) {
  if (index != 0 || !out) return 0;
  memcpy(out->label, "2 m calling", 11);
  out->frequencyHz = IQ_DECODER_TUNE_HZ;
  out->mode = SELVANE_MODE_NFM;
  out->bandwidthHz = 20000.0;
  return 1;
}
static const PresetTable kPresetTable = {sizeof(PresetTable), 0, presetCount, presetGet};

static const CapabilityEntry kTables[] = {
    {SELVANE_CAP_IQ_DECODER, 0, &kIq},
    {SELVANE_CAP_HOST_CLIENT, 0, &kHostClient},
    {SELVANE_CAP_PRESET, 0, &kPresetTable},
};

/* The entry count of 3 and the capability mask must match kTables. */
static const PluginDescriptor kDescriptor = {
    sizeof(PluginDescriptor), SELVANE_PLUGIN_ABI_VERSION, "Test IQ Decoder", "0.9.1", "",
    "BSD-2-Clause", SELVANE_CAP_IQ_DECODER | SELVANE_CAP_HOST_CLIENT | SELVANE_CAP_PRESET, 3,
    kTables};

SELVANE_PLUGIN_EXPORT const PluginDescriptor* SELVANE_CALL
selvane_plugin_query(uint32_t hostAbiVersion) {
  return hostAbiVersion == SELVANE_PLUGIN_ABI_VERSION ? &kDescriptor : NULL;
}
