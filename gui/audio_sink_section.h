#pragma once
// The Sinks panel: the audio output devices and the output watchdog's state.
#include <string>
#include <vector>

#include "audio/audio_output.h"

namespace selvane::gui {

struct AudioSinkSection {
  std::vector<audio::AudioDeviceInfo> devices;
  int deviceIndex = -1;  // position in devices
  double checkTime = 0.0;
  int restarts = 0;
  std::string status;
};

}  // namespace selvane::gui
