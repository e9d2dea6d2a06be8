#pragma once
// The audio mute that decoding plugins hold while the receiver sits on one of their presets,
// and the "Sound is muted" question asked when the tuning leaves such a preset while the plugin
// still decodes. Pure state, stepped once per frame by the window.
#include <string>
#include <vector>

namespace selvane::gui {

struct MutePopupState {
  bool open = false;
  std::vector<std::string> names;  // the owners' plugin names
  std::vector<std::string> ids;    // their ids
};

// matched: a muting preset is matched now. leftPreset: one was matched in the previous frame and
// is not now. ownerStillMuting: one of the owners still decodes and mutes.
MutePopupState nextMutePopupState(const MutePopupState& previous, bool matched, bool leftPreset,
                                  bool ownerStillMuting, const std::vector<std::string>& ownerNames,
                                  const std::vector<std::string>& ownerIds);

struct PluginMuteState {
  bool presetMatched = false;  // a muting preset was matched in the previous frame
  bool muteHeld = false;       // the mute is held after the tuning left a muting preset
  MutePopupState popup;
  bool popupPending = false;  // the popup has just opened; the drawing opens the modal once
  std::vector<std::string> ownerNames;
  std::vector<std::string> ownerIds;
};

// What the frame found: the presets matched at the present tuning (each owner once) and whether
// one of the present owners (state.ownerIds, before this step) still decodes and mutes.
struct MuteFrameFacts {
  bool matched = false;
  std::vector<std::string> matchNames;
  std::vector<std::string> matchIds;
  bool ownerStillMuting = false;
};

// One frame of the mute; returns whether the receiver's audio is muted.
bool stepPluginMute(PluginMuteState& state, const MuteFrameFacts& facts);

// The transport bar's "Sound muted by ..." with "Stop plugin": only while the mute is held after
// the tuning left the preset, not while the receiver sits on the plugin's muting preset.
bool showsMuteBanner(const PluginMuteState& state);

// After the owners were stopped: nothing held, no owners, popup closed.
void releasePluginMute(PluginMuteState& state);

// The user keeps the owners running: the mute stays held while one of them decodes and mutes.
void keepPluginMute(PluginMuteState& state);

}  // namespace selvane::gui
