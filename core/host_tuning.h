#pragma once
// The receiver's tuning as plugins see it through the host API. Plugins ask from any thread,
// also from inside decoder functions that run under the DSP and runner locks, so the answers come
// from values the GUI thread publishes (on every retune, source change and frame) and never from
// the receiver's locks. A tune request that cannot be carried out at once waits here for the GUI
// thread's next frame.
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace selvane::core {

class HostTuning {
 public:
  // GUI thread: the active source's centre, the receiver's I/Q rate, and whether the source can
  // be tuned now (its rate is above 0).
  void publish(double centreHz, double rateHz, bool usable);

  double centreHz() const { return centreHz_.load(std::memory_order_acquire); }
  double rateHz() const { return rateHz_.load(std::memory_order_acquire); }
  bool usable() const { return usable_.load(std::memory_order_acquire); }

  // Any thread: remembers a centre frequency for the GUI thread; a later request replaces an
  // earlier one that has not been applied yet.
  void queueTune(double centreHz);
  // GUI thread, once per frame: the waiting request, if any.
  bool takeQueuedTune(double& centreHz);

 private:
  std::atomic<double> centreHz_{0.0};
  std::atomic<double> rateHz_{0.0};
  std::atomic<bool> usable_{false};
  static constexpr double kNothingQueued = __builtin_nan("");
  std::atomic<double> queuedHz_{kNothingQueued};
};

// The four hooks of the plugin services, answering from `tuning`.
struct HostHooks {
  std::function<double()> centre;
  std::function<double()> rate;
  std::function<int(double)> tune;
  std::function<int64_t()> clock;
};

// tune(hz): -3 when the source cannot be tuned now; on `guiThread` outside a runner-locked plugin
// call `retuneNow(hz)` runs at once; anywhere else the request is queued in `tuning`. Both give 0.
// `tuning` must outlive the hooks.
HostHooks makeHostHooks(HostTuning& tuning, std::thread::id guiThread,
                        std::function<void(double)> retuneNow);

// Wall-clock milliseconds since 1970-01-01 00:00 UTC.
int64_t wallClockMs();

}  // namespace selvane::core
