#include "gui/published_status.h"

namespace selvane::gui {

void PublishedStatus::publish(net::RadioStatus&& status, const std::vector<float>& binsDb,
                              std::uint64_t seq, double centerHz, double spanHz) {
  net::RadioStatus old;  // the previous status is freed after the lock is released
  std::lock_guard<std::mutex> lock(mutex_);
  old = std::move(status_);
  status_ = std::move(status);
  generation_.fetch_add(1, std::memory_order_release);
  if (seq != spectrum_.seq) {
    spectrum_.seq = seq;
    spectrum_.bins = binsDb;
    spectrum_.centerHz = centerHz;
    spectrum_.spanHz = spanHz;
  }
}

net::RadioStatus PublishedStatus::status() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

bool PublishedStatus::spectrumSince(net::SpectrumSnapshot& snapshot) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (spectrum_.seq == 0 || snapshot.seq >= spectrum_.seq) return false;
  snapshot.seq = spectrum_.seq;
  snapshot.centerHz = spectrum_.centerHz;
  snapshot.spanHz = spectrum_.spanHz;
  snapshot.bins = spectrum_.bins;
  return true;
}

}  // namespace selvane::gui
