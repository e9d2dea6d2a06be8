// Per-frame work of the settings: the autosave's change test and the band-plan look-ups.
#include <benchmark/benchmark.h>

#include <string>

#include "app/band_plan.h"
#include "app/config.h"
#include "platform/folders.h"

namespace {

using selvane::app::BandPlan;
using selvane::app::Config;

// Two identical configs are the autosave's usual per-frame case; equality is confirmed only after
// every compared field matches, so this measures the comparison at its longest.
void BM_ConfigsEqualUnchanged(benchmark::State& state) {
  Config a;
  a.pluginsStopped = {"one.so", "two.so", "three.so"};
  a.webPasswordRecord = std::string(120, 'r');
  Config b = a;
  for (auto _ : state) {
    benchmark::DoNotOptimize(selvane::app::configsEqual(a, b));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConfigsEqualUnchanged);

BandPlan shippedPlan() {
  BandPlan plan;
  std::string error;
  // The bench runs from build/bench; the shipped plans are copied to build/resources.
  plan.loadFolder(selvane::platform::executableFolder() + "/../resources/bandplans", error);
  // The load error is not checked; the "segments" counter shows how many segments were actually
  // loaded.
  return plan;
}

void BM_BandPlanAt(benchmark::State& state) {
  const BandPlan plan = shippedPlan();
  double hz = 100e6;
  for (auto _ : state) {
    benchmark::DoNotOptimize(plan.at(hz));
    // Steps of 12.5 kHz from 100 MHz, wrapping at 2.5 GHz to 100 kHz, so the look-ups range over
    // the plan instead of repeating one frequency.
    hz += 12500.0;
    if (hz > 2.5e9) hz = 100e3;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["segments"] = static_cast<double>(plan.segments.size());
}
BENCHMARK(BM_BandPlanAt);

void BM_BandPlanVisibleSegments(benchmark::State& state) {
  const BandPlan plan = shippedPlan();
  for (auto _ : state) {
    // A 2 MHz window around 100 MHz; passing the data pointer to DoNotOptimize keeps the returned
    // list from being optimised away.
    auto visible = plan.visibleSegments(99e6, 101e6);
    benchmark::DoNotOptimize(visible.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BandPlanVisibleSegments);

}  // namespace
