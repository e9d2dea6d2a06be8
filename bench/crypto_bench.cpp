// Cost of the digests, the password derivation and a loopback HTTPS download.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/digest.h"
#include "core/https_get.h"
#include "platform/crypto.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/tls_test_server.h"

using namespace selvane;

// Incremental SHA-256 in the 65536-byte blocks that downloads and files arrive in.
static void BM_Sha256Blocks(benchmark::State& state) {
  std::vector<unsigned char> block(65536, 0x5A);
  for (auto _ : state) {
    platform::Sha256Context ctx;
    std::string error, digest;
    ctx.init(error);
    for (int i = 0; i < 16; ++i) ctx.update(block.data(), block.size(), error);
    ctx.finish(digest, error);
    benchmark::DoNotOptimize(digest);
  }
  // Each iteration hashes 16 blocks of 65536 bytes, which is 1048576 bytes, so the byte count is
  // iterations × 1 MiB.
  state.SetBytesProcessed(state.iterations() * 16 * 65536);
}
BENCHMARK(BM_Sha256Blocks);

static void BM_Sha256OfFile16MiB(benchmark::State& state) {
  // The 16777216-byte file is written once, outside the timed loop, so each iteration measures
  // only reading and hashing it through sha256OfFile.
  testkit::ScopedTempDir dir;
  const std::string path = dir.file("blob.bin");
  testkit::writeFile(path, std::string(16 << 20, 'q'));
  for (auto _ : state) {
    std::string digest, error;
    core::sha256OfFile(path, digest, error);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * (16 << 20));
}
BENCHMARK(BM_Sha256OfFile16MiB)->Unit(benchmark::kMillisecond);

// One web-password derivation: 600000 iterations, 32 key bytes.
static void BM_Pbkdf2Sha256Password(benchmark::State& state) {
  // The salt, password and 32-byte output are fixed, so every iteration repeats the same
  // 600000-round derivation.
  const unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  unsigned char key[32];
  for (auto _ : state) {
    std::string error;
    platform::pbkdf2Sha256("correct horse battery", salt, sizeof salt, 600000, key, sizeof key, error);
    benchmark::DoNotOptimize(key);
  }
}
// No byte or item count is set; the figure is milliseconds per derivation.
BENCHMARK(BM_Pbkdf2Sha256Password)->Unit(benchmark::kMillisecond);

// A 16 MiB body through the GET engine from a loopback TLS server.
static void BM_HttpsGetLoopback16MiB(benchmark::State& state) {
  // The loopback TLS server lives for the whole benchmark, and each iteration downloads the same
  // 16 MiB body from the one route.
  testkit::LoopbackHttps https;
  const std::size_t size = 16 << 20;
  https.server.route("/blob", testkit::TestResponse::bytes(std::string(size, 'b')));
  for (auto _ : state) {
    std::uint64_t received = 0;
    std::string error;
    // The sink stores nothing: it adds each chunk's length to received and returns true, so only
    // transport and TLS work is timed.
    const core::DownloadSink sink = [&](const std::uint8_t*, std::uint64_t n) {
      received += n;
      return true;
    };
    // A failed download flags the run with the error text instead of counting it as a normal
    // result.
    if (!core::httpsGet(https.server.url("/blob"), size, sink, nullptr, nullptr, error))
      state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(received);
  }
  state.SetBytesProcessed(state.iterations() * size);
}
// Wall-clock time is used because time spent waiting on the socket is not this thread's CPU time.
BENCHMARK(BM_HttpsGetLoopback16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
