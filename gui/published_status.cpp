#include "gui/published_status.h"

#include <utility>

namespace selvane::gui {

PublishedStatus::PublishedStatus()
    : status_(std::make_shared<const net::RadioStatus>()),
      spectrum_(std::make_shared<const net::SpectrumSnapshot>()) {}

void PublishedStatus::publish(net::RadioStatus&& status, const std::vector<float>& binsDb,
                              std::uint64_t seq, double centerHz, double spanHz) {
  std::shared_ptr<const net::RadioStatus> next = std::make_shared<const net::RadioStatus>(std::move(status));
  std::shared_ptr<const net::SpectrumSnapshot> row;
  if (seq != spectrumSeq_) {
    auto fresh = std::make_shared<net::SpectrumSnapshot>();
    fresh->seq = seq;
    fresh->bins = binsDb;
    fresh->centerHz = centerHz;
    fresh->spanHz = spanHz;
    row = std::move(fresh);
    spectrumSeq_ = seq;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    status_.swap(next);
    if (row) spectrum_.swap(row);
    generation_.fetch_add(1, std::memory_order_release);
  }
  // The previous snapshots are freed here (or by the last reader), outside the lock.
}

net::RadioStatus PublishedStatus::status() const {
  std::shared_ptr<const net::RadioStatus> current;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    current = status_;
  }
  return *current;
}

bool PublishedStatus::spectrumSince(net::SpectrumSnapshot& snapshot) const {
  std::shared_ptr<const net::SpectrumSnapshot> current;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    current = spectrum_;
  }
  if (current->seq == 0 || snapshot.seq >= current->seq) return false;
  snapshot.seq = current->seq;
  snapshot.centerHz = current->centerHz;
  snapshot.spanHz = current->spanHz;
  snapshot.bins = current->bins;
  return true;
}

}  // namespace selvane::gui
