#pragma once
// In-process decoder plugins for runner tests and benchmarks: plain ABI tables whose functions
// record what they are given, and the records that carry them. Every instance made by a
// `create` is listed until reset().
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/plugin_abi.h"
#include "core/plugin_tables.h"

namespace selvane::testkit {

struct FakeDecoder {
  int kind = 0;  // 1 audio, 2 I/Q, 3 image
  double createdRate = 0;
  double createdCentre = 0;
  std::atomic<uint64_t> samples{0};
  std::atomic<uint64_t> processCalls{0};
  std::atomic<int> destroyed{0};
  std::vector<double> retunes;
  float firstSample = 0;  // of the last block

  std::mutex textMutex;
  std::string text;        // pending output; readText hands it out in pieces
  size_t readChunk = 8192;  // bytes per readText call
  int claimExtra = 0;       // added to readText's result (a plugin that over-reports)
  int endlessText = 0;      // readText keeps returning this many bytes of "x" forever

  // Image decoders: the frame getImage reports (result 0 = none).
  int imageResult = 0;
  ImageFrame frame{};
  std::vector<uint8_t> framePixels;
  std::atomic<int> releases{0};

  void addText(const std::string& s) {
    std::lock_guard<std::mutex> lock(textMutex);
    text += s;
  }
};

struct FakeDecoderKit {
  // Tables; tests change rate fields or swap functions as they need.
  DecoderTable audio;
  IqDecoderTable iq;
  ImageDecoderTable imageAudio;
  ImageDecoderTable imageIq;
  DecoderTable audioFailing;  // create returns null

  FakeDecoderKit();
};

// A loaded plugin named name, with the id name + ".so" and no tables yet.
inline core::PluginTables fakePlugin(const std::string& name) {
  core::PluginTables p;
  p.id = name + ".so";
  p.name = name;
  p.loaded = true;
  return p;
}

// Instances made since the last reset, oldest first.
std::vector<FakeDecoder*> fakeDecoders();
// Frees every instance (destroyed or not) and clears the hooks below.
void resetFakeDecoders();
// Runs inside every process / retune call (after recording), on the calling thread.
void setFakeProcessHook(std::function<void(FakeDecoder&)> hook);
void setFakeRetuneHook(std::function<void(FakeDecoder&)> hook);

}  // namespace selvane::testkit
