#pragma once
// Tune requests from threads other than the GUI thread, held for the start of the next frame.
// A newer request replaces an older one that has not been taken yet.
#include <mutex>
#include <optional>

namespace selvane::gui {

class RetuneQueue {
 public:
  void post(double centerHz) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = centerHz;
  }
  std::optional<double> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<double> out = pending_;
    pending_.reset();
    return out;
  }

 private:
  std::mutex mutex_;
  std::optional<double> pending_;
};

}  // namespace selvane::gui
