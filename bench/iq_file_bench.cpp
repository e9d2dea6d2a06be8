// IQ file playback throughput: samples per second delivered by IqFileSource::read for both
// sample formats, reading a file that sits in the page cache (what playback sees after the first
// loop). Target: well above 100 MS/s, so file playback never limits the receiver.
#include <benchmark/benchmark.h>

#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "source/iq_file_source.h"

namespace {

void put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>(v >> 8);
}
void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

// A two-channel file of `frames` frames; tag 1 (PCM16) or 3 (float32).
std::string writeFile(uint16_t tag, size_t frames) {
  const uint16_t bits = tag == 1 ? 16 : 32;
  const uint32_t dataBytes = static_cast<uint32_t>(frames * 2 * bits / 8);
  std::string s = "RIFF";
  put32(s, dataBytes + 36);
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, tag);
  put16(s, 2);
  put32(s, 2000000);
  put32(s, 2000000u * 2 * bits / 8);
  put16(s, static_cast<uint16_t>(2 * bits / 8));
  put16(s, bits);
  s += "data";
  put32(s, dataBytes);
  std::string data(dataBytes, '\0');
  for (size_t i = 0; i < frames * 2; ++i) {
    if (tag == 1) {
      int16_t v = static_cast<int16_t>((i * 7919) & 0x7fff);
      std::memcpy(&data[i * 2], &v, 2);
    } else {
      float v = static_cast<float>(i % 1000) * 1e-3f - 0.5f;
      std::memcpy(&data[i * 4], &v, 4);
    }
  }
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("selvane_bench_" + std::to_string(::getpid()) + "_" +
                             std::to_string(tag) + ".wav")).string();
  std::ofstream(path, std::ios::binary).write((s + data).data(), static_cast<std::streamsize>(s.size() + data.size()));
  return path;
}

void readThroughput(benchmark::State& state, uint16_t tag) {
  const size_t frames = 4 << 20;  // 4 Mi frames: 16 MiB (PCM16) or 32 MiB (float32)
  const std::string path = writeFile(tag, frames);
  selvane::source::IqFileSource source;
  if (!source.open(path) || !source.start()) {
    state.SkipWithError(source.lastError());
    std::filesystem::remove(path);
    return;
  }
  const size_t block = static_cast<size_t>(state.range(0));
  std::vector<std::complex<float>> out(block);
  for (size_t i = 0; i < frames; i += block) source.read(out.data(), block);  // warm the cache
  for (auto _ : state) {
    benchmark::DoNotOptimize(source.read(out.data(), block));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(block));
  std::filesystem::remove(path);
}

void BM_IqFileReadPcm16(benchmark::State& state) { readThroughput(state, 1); }
void BM_IqFileReadFloat32(benchmark::State& state) { readThroughput(state, 3); }

}  // namespace

// 20000 samples: one 10 ms block of the source thread at 2 MS/s; 65536: a large request.
BENCHMARK(BM_IqFileReadPcm16)->Arg(20000)->Arg(65536);
BENCHMARK(BM_IqFileReadFloat32)->Arg(20000)->Arg(65536);
