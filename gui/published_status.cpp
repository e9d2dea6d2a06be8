#include "gui/published_status.h"

#include <utility>

namespace selvane::gui {

PublishedStatus::PublishedStatus() {
  status_.update([](auto& current) { current = std::make_shared<const net::RadioStatus>(); });
  spectrum_.update([](auto& current) { current = std::make_shared<const net::SpectrumSnapshot>(); });
}

void PublishedStatus::publish(net::RadioStatus&& status, const std::vector<float>& binsDb,
                              std::uint64_t seq, double centerHz, double spanHz) {
  std::shared_ptr<const net::RadioStatus> next = std::make_shared<const net::RadioStatus>(std::move(status));
  if (seq != spectrumSeq_) {
    auto row = std::make_shared<net::SpectrumSnapshot>();
    row->seq = seq;
    row->bins = binsDb;
    row->centerHz = centerHz;
    row->spanHz = spanHz;
    std::shared_ptr<const net::SpectrumSnapshot> held = std::move(row);
    spectrum_.update([&](auto& current) { current.swap(held); });
    spectrumSeq_ = seq;
  }
  status_.update([&](auto& current) { current.swap(next); });
  // After the status: a reader that sees this number finds this status or a newer one.
  generation_.fetch_add(1, std::memory_order_release);
  // The previous snapshots are freed here (or by the last thread holding one), outside the lock.
}

net::RadioStatus PublishedStatus::status() const { return *status_.read(); }

bool PublishedStatus::spectrumSince(net::SpectrumSnapshot& snapshot) const {
  const net::SpectrumSnapshot& current = *spectrum_.read();
  if (current.seq == 0 || snapshot.seq >= current.seq) return false;
  snapshot.seq = current.seq;
  snapshot.centerHz = current.centerHz;
  snapshot.spanHz = current.spanHz;
  snapshot.bins = current.bins;
  return true;
}

}  // namespace selvane::gui
