#pragma once
// Set-ups that a loaded machine now and then spoils for reasons outside the code under test. A
// PortAudio set-up right after a JACK test server came up, for one, sometimes finds no JACK
// device although the server already shows its ports; a set-up a moment later finds it.
#include <chrono>
#include <thread>

namespace selvane::testkit {

// Calls make() until usable(result) holds, at most `attempts` times, 250 ms apart; returns the
// last result (the test then asserts what it needs of it).
template <typename Make, typename Usable>
auto makeUntil(Make make, Usable usable, int attempts = 20) -> decltype(make()) {
  auto made = make();
  for (int i = 1; i < attempts && !usable(made); ++i) {
    made = decltype(made)();  // the spoilt one goes first
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    made = make();
  }
  return made;
}

}  // namespace selvane::testkit
