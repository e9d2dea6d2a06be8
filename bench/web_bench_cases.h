#pragma once
// The cases both web benchmarks measure beside nginx: each route polled by 8 and then 64
// keep-alive clients, once, timed by the benchmark itself.
#include <benchmark/benchmark.h>

namespace selvane::bench {

inline const char* const kWebBenchRoutes[] = {"/api/status", "/api/spectrum"};

inline void webRouteCases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"route", "clients"})
      ->Args({0, 8})
      ->Args({0, 64})
      ->Args({1, 8})
      ->Args({1, 64})
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace selvane::bench
