#pragma once
// The status and spectrum row the window hands to the servers. One writer (the GUI thread,
// once per frame) and any number of server threads reading copies. Each publish is an immutable
// snapshot: the frame holds a lock only to swap the pointers, and each reading thread keeps the
// pointers it took last and takes that lock again only after a publish, copying outside it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "net/read_mostly.h"
#include "net/remote_records.h"

namespace selvane::gui {

class PublishedStatus {
 public:
  PublishedStatus();
  // Moves the status in. The spectrum row is copied only when seq differs from the one held.
  void publish(net::RadioStatus&& status, const std::vector<float>& binsDb, std::uint64_t seq,
               double centerHz, double spanHz);
  // The status provider of both servers.
  net::RadioStatus status() const;
  // The spectrum provider: the caller's snapshot seq holds the newest row it has seen. Fills the
  // snapshot and returns true only when a newer (non-zero) row exists.
  bool spectrumSince(net::SpectrumSnapshot& snapshot) const;
  // Counts publishes; it moves on together with the status, so a reader that sees a number
  // gets that status or a newer one from status(). The web server keys its serialised body on it.
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

 private:
  net::ReadMostly<std::shared_ptr<const net::RadioStatus>> status_;
  net::ReadMostly<std::shared_ptr<const net::SpectrumSnapshot>> spectrum_;
  std::atomic<std::uint64_t> generation_{0};
  std::uint64_t spectrumSeq_ = 0;  // the writer's own note of the row held
};

}  // namespace selvane::gui
