/*
 * Backs the fake decoder plugins. Each create function allocates a FakeDecoder, adds it to a
 * process-wide registry and returns its address as the opaque instance pointer. Every other table
 * function casts that pointer back and records what it was given. The registry owns the instances,
 * so destroy only counts, and the memory lives until resetFakeDecoders clears it. Optional hooks
 * let a test act inside process and retune. FakeDecoderKit wires these functions into the five ABI
 * tables.
 */
#include "tests/support/fake_decoders.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace selvane::testkit {

namespace {

// One lock guards the registry. The hooks below are read without it, from whichever thread calls
// process or retune.
std::mutex registryMutex;
std::vector<std::unique_ptr<FakeDecoder>> registry;
std::function<void(FakeDecoder&)> processHook;
std::function<void(FakeDecoder&)> retuneHook;

// The registry holds each instance through a unique_ptr, so the returned address stays valid as
// the vector grows, until resetFakeDecoders.
FakeDecoder* make(int kind, double rate, double centre) {
  auto d = std::make_unique<FakeDecoder>();
  d->kind = kind;
  d->createdRate = rate;
  d->createdCentre = centre;
  std::lock_guard<std::mutex> lock(registryMutex);
  registry.push_back(std::move(d));
  return registry.back().get();
}

FakeDecoder& self(void* inst) { return *static_cast<FakeDecoder*>(inst); }

void* createAudio(uint32_t rate) { return make(1, rate, 0); }
void* createIq(double rate, double centre) { return make(2, rate, centre); }
void* createImage(double rate, double centre) { return make(3, rate, centre); }
// Backs audioFailing: creation always yields null.
void* createNothing(uint32_t) { return nullptr; }

void process(void* inst, const float* samples, size_t count) {
  FakeDecoder& d = self(inst);
  d.samples += count;
  ++d.processCalls;
  d.firstSample = samples[0];
  if (processHook) processHook(d);
}

void retune(void* inst, double centre) {
  FakeDecoder& d = self(inst);
  d.retunes.push_back(centre);
  if (retuneHook) retuneHook(d);
}

int readText(void* inst, char* buffer, size_t capacity) {
  FakeDecoder& d = self(inst);
  std::lock_guard<std::mutex> lock(d.textMutex);
  // Endless mode never drains: each call fills min(capacity, endlessText) bytes with 'x'.
  if (d.endlessText > 0) {
    const size_t n = std::min(capacity, static_cast<size_t>(d.endlessText));
    std::memset(buffer, 'x', n);
    return static_cast<int>(n);
  }
  if (d.text.empty()) return 0;
  // Hands out at most readChunk bytes per call and erases them, so 20000 bytes with readChunk 8192
  // come out as 8192, 8192, 3616, then 0.
  const size_t n = std::min({capacity, d.readChunk, d.text.size()});
  std::memcpy(buffer, d.text.data(), n);
  d.text.erase(0, n);
  return static_cast<int>(n) + d.claimExtra;
}

void destroy(void* inst) { ++self(inst).destroyed; }

// Only a positive imageResult fills frame. Pixels come from framePixels when it holds data,
// otherwise from frame.pixels.
int getImage(void* inst, ImageFrame* frame) {
  FakeDecoder& d = self(inst);
  if (d.imageResult > 0) {
    *frame = d.frame;
    frame->pixels = d.framePixels.empty() ? d.frame.pixels : d.framePixels.data();
  }
  return d.imageResult;
}

void releaseImage(void* inst, ImageFrame*) { ++self(inst).releases; }

}  // namespace

FakeDecoderKit::FakeDecoderKit()
    : audio{sizeof(DecoderTable), 0, createAudio, process, readText, destroy},
      iq{sizeof(IqDecoderTable), 0, 0, 0, createIq, process, retune, readText, destroy},
      imageAudio{sizeof(ImageDecoderTable), SELVANE_IMAGE_INPUT_AUDIO, 0, 0, createImage, process,
                 retune, getImage, releaseImage, readText, destroy},
      imageIq{sizeof(ImageDecoderTable), SELVANE_IMAGE_INPUT_IQ, 0, 0, createImage, process, retune,
              getImage, releaseImage, readText, destroy},
      audioFailing{sizeof(DecoderTable), 0, createNothing, process, readText, destroy} {}

std::vector<FakeDecoder*> fakeDecoders() {
  std::lock_guard<std::mutex> lock(registryMutex);
  std::vector<FakeDecoder*> out;
  for (auto& d : registry) out.push_back(d.get());
  return out;
}

void resetFakeDecoders() {
  std::lock_guard<std::mutex> lock(registryMutex);
  registry.clear();
  processHook = nullptr;
  retuneHook = nullptr;
}

void setFakeProcessHook(std::function<void(FakeDecoder&)> hook) { processHook = std::move(hook); }
void setFakeRetuneHook(std::function<void(FakeDecoder&)> hook) { retuneHook = std::move(hook); }

}  // namespace selvane::testkit
