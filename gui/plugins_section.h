#pragma once
// Window state of the Plugins section, the "Sound is muted" popup and the decoder output window.
#include <deque>
#include <string>

#include "gui/plugin_mute_state.h"
#include "gui/plugin_panel_rules.h"

namespace selvane::gui {

struct PluginsSection {
  PluginMuteState mute;
  std::string presetStatus;  // the last applied preset, shown in green
  std::deque<DecoderLogEntry> decoderLog;
  bool decoderFollow = true;
  bool decoderWindowOpen = false;
  bool decoderWindowAutoOpened = false;  // the first line of this run opened the window
  StableBlockHeight decodersBlock;  // the "Decoders" lines keep their height while their plugins stay
  int pendingPluginRemoval = -1;   // row whose "Remove" awaits confirmation
  int pendingBlockedRemoval = -1;  // blocked entry whose "Remove" awaits confirmation
};

}  // namespace selvane::gui
