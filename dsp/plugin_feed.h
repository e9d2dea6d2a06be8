#pragma once
// What the receiver's chain hands to the plugin decoders. The plugin runner (core layer)
// implements it; the engine sits below the core layer and so only knows this interface.
#include <complex>
#include <cstddef>

namespace selvane::dsp {

class PluginFeed {
 public:
  // Every block's raw I/Q at the I/Q rate, on the DSP thread under the receiver's DSP lock.
  virtual void feedIq(const std::complex<float>* iq, size_t count) = 0;
  // The block's mono channel audio at 48000 Hz (before AGC, squelch, filters and mute).
  virtual void feedAudio(const float* samples, size_t count) = 0;

 protected:
  ~PluginFeed() = default;
};

}  // namespace selvane::dsp
