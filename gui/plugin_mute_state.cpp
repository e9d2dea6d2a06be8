/*
 * Steps the plugin mute once per frame. stepPluginMute finds whether the tuning has just left a
 * matched preset, moves the popup on through nextMutePopupState, and keeps the owners of the last
 * matched frame so that the popup and the banner can name them. releasePluginMute and
 * keepPluginMute apply the popup's two answers.
 */
#include "gui/plugin_mute_state.h"

namespace selvane::gui {

MutePopupState nextMutePopupState(const MutePopupState& previous, bool matched, bool leftPreset,
                                  bool ownerStillMuting, const std::vector<std::string>& ownerNames,
                                  const std::vector<std::string>& ownerIds) {
  // On a muting preset the popup closes; leaving one opens it only while an owner still mutes.
  if (matched) return MutePopupState{};
  if (leftPreset) {
    if (ownerStillMuting) return MutePopupState{true, ownerNames, ownerIds};
    return MutePopupState{};
  }
  // An open popup closes by itself once no owner mutes any more.
  if (previous.open && !ownerStillMuting) return MutePopupState{};
  return previous;
}

bool stepPluginMute(PluginMuteState& s, const MuteFrameFacts& f) {
  const bool leftPreset = s.presetMatched && !f.matched;
  if (leftPreset && f.ownerStillMuting) s.muteHeld = true;
  const bool wasOpen = s.popup.open;
  // It is given the owners from the last matched frame, before they are replaced or cleared below.
  s.popup = nextMutePopupState(s.popup, f.matched, leftPreset, f.ownerStillMuting, s.ownerNames,
                               s.ownerIds);
  // popupPending is set only on the frame where the popup goes from closed to open.
  if (s.popup.open && !wasOpen) s.popupPending = true;
  if (!s.popup.open) s.popupPending = false;
  s.presetMatched = f.matched;
  if (f.matched || !f.ownerStillMuting) s.muteHeld = false;
  if (f.matched) {
    s.ownerNames = f.matchNames;
    s.ownerIds = f.matchIds;
    return true;
  }
  // When the mute is held but nothing is matched, the owners are kept for the banner; otherwise
  // they are forgotten.
  if (s.muteHeld) return true;
  s.ownerNames.clear();
  s.ownerIds.clear();
  return false;
}

bool showsMuteBanner(const PluginMuteState& s) { return s.muteHeld && !s.ownerNames.empty(); }

void releasePluginMute(PluginMuteState& s) {
  s.muteHeld = false;
  s.ownerNames.clear();
  s.ownerIds.clear();
  s.popup = MutePopupState{};
  s.popupPending = false;
  s.presetMatched = false;
}

void keepPluginMute(PluginMuteState& s) {
  s.muteHeld = true;
  s.popup = MutePopupState{};
}

}  // namespace selvane::gui
