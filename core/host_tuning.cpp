/*
 * Keeps the tuning values in atomics that the GUI thread publishes and the plugin hooks read, and
 * holds one pending tune request in a NaN-marked atomic that the GUI thread drains each frame.
 */
#include "core/host_tuning.h"

#include <chrono>
#include <cmath>
#include <utility>

#include "core/runner_call_scope.h"

namespace selvane::core {

void HostTuning::publish(double centreHz, double rateHz, bool usable) {
  centreHz_.store(centreHz, std::memory_order_release);
  rateHz_.store(rateHz, std::memory_order_release);
  usable_.store(usable, std::memory_order_release);
}

void HostTuning::queueTune(double centreHz) {
  if (std::isnan(centreHz)) return;  // NaN marks "nothing queued"
  queuedHz_.store(centreHz, std::memory_order_release);
}

bool HostTuning::takeQueuedTune(double& centreHz) {
  // The exchange takes and clears the request in one step, so each request is applied at most
  // once; a request queued after this waits for the next frame.
  const double hz = queuedHz_.exchange(kNothingQueued, std::memory_order_acq_rel);
  if (std::isnan(hz)) return false;
  centreHz = hz;
  return true;
}

HostHooks makeHostHooks(HostTuning& tuning, std::thread::id guiThread,
                        std::function<void(double)> retuneNow) {
  HostHooks hooks;
  hooks.centre = [&tuning] { return tuning.centreHz(); };
  hooks.rate = [&tuning] { return tuning.rateHz(); };
  hooks.tune = [&tuning, guiThread, retuneNow = std::move(retuneNow)](double hz) {
    if (!tuning.usable()) return -3;
    // Any other thread, a runner-locked call or an empty retuneNow queues the request instead.
    if (std::this_thread::get_id() == guiThread && !insideRunnerCall() && retuneNow)
      retuneNow(hz);
    else
      tuning.queueTune(hz);
    return 0;
  };
  hooks.clock = [] { return wallClockMs(); };
  return hooks;
}

int64_t wallClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace selvane::core
