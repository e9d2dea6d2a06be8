#pragma once
// How far the web audio stream has been fed from the receiver's recent-audio ring.
#include <cstdint>
#include <vector>

namespace selvane::gui {

struct WebAudioFeed {
  uint64_t framesFed = 0;
  std::vector<float> scratch;
};

}  // namespace selvane::gui
