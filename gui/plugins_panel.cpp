// The Plugins section of the menu column, the "Sound is muted" popup and the decoder output
// window. Texts from plugins are drawn as text, never used as a format.
#include <imgui.h>

#include <algorithm>
#include <optional>

#include "core/plugin_presets.h"
#include "core/plugin_repo.h"
#include "gui/app_window.h"
#include "gui/wrapped_text.h"
#include "gui/hover_tooltip.h"
#include "gui/plugin_preset_rules.h"
#include "gui/plugin_windows.h"
#include "gui/window_helpers.h"

namespace selvane::gui {

namespace {

// kAmber marks warnings (a decoder not decoding, a stopped plugin, a refused tune request), kRed
// failures (an unloaded plugin, enforce or manifest errors, blocked entries) and kGreen the last
// applied preset.
const ImVec4 kAmber(1.0f, 0.8f, 0.35f, 1.0f);
const ImVec4 kRed(1.0f, 0.35f, 0.35f, 1.0f);
const ImVec4 kGreen(0.55f, 0.9f, 0.55f, 1.0f);

void greyed(const std::string& text) { greyedText(text); }

// The heading goes through TextUnformatted, so a '%' in it is drawn as it stands.
void separatorText(const char* text) {
  ImGui::Separator();
  ImGui::TextUnformatted(text);
}

void tooltip(const std::string& text) { tooltipOnHover(text.c_str()); }

}  // namespace

// Draws, in order: the folder and Rescan, blocked entries, the Decoders block, tune grants and the
// installed rows. Actions that change the plugin lists are applied only after the last row is
// drawn.
void AppWindow::drawPluginsPanel() {
  const core::PluginManifest& manifest = plugins_.manifest();
  // The disabled count is taken before the header, so the label shows it even while the section is
  // collapsed.
  const size_t disabled = core::PluginRepo::countDisabled(manifest.records, manifest.policies);
  const bool open = ImGui::CollapsingHeader(pluginsHeaderLabel(disabled).c_str());
  testRun_.layoutProbe.noteLastItem("plugins_header");
  if (!open) return;
  notePanelUsed("plugins");
  // When no folder is set, its problem text is shown in its place.
  greyed(plugins_.folder().empty() ? plugins_.folderProblem() : plugins_.folder());
  if (ImGui::Button("Rescan", ImVec2(-1.0f, 0.0f))) reloadPlugins();
  drawBlockedPluginEntry();

  const std::vector<core::DecoderStatus> statuses = plugins_.runner().statusSnapshot();
  if (!statuses.empty()) {
    separatorText("Decoders");
    const float top = ImGui::GetCursorPosY();
    // The key is the available width in whole pixels, followed by one plugin id per line. For
    // example, a width of 310.6 with plugins "a" and "b" gives "310\na\nb". A new width or a new
    // set of plugins gives a new key.
    std::string key = std::to_string(static_cast<int>(ImGui::GetContentRegionAvail().x));
    for (const auto& st : statuses) {
      key += '\n' + st.pluginId;
      // Only decoders that are not decoding print their message.
      if (st.state != core::DecoderStatus::decoding) wrappedText(kAmber, st.message);
    }
    if (plugins_.runner().activeCount() == 0) {
      greyed("No decoder is running.");
    } else {
      const char* label = pluginsUi_.decoderWindowOpen ? "Hide decoder output" : "Show decoder output";
      if (ImGui::Button(label, ImVec2(-1.0f, 0.0f)))
        pluginsUi_.decoderWindowOpen = !pluginsUi_.decoderWindowOpen;
      if (!pluginsUi_.decoderLog.empty())
        greyed(lineCountText(pluginsUi_.decoderLog.size(), " decoded"));
    }
    // The block's height is passed with its key to stableBlockHeight. When the kept height is
    // larger, the cursor moves down by the difference, so the controls below stay where they were.
    const float measured = ImGui::GetCursorPosY() - top;
    const float kept = stableBlockHeight(pluginsUi_.decodersBlock, key, measured);
    if (kept > measured) ImGui::SetCursorPosY(top + kept);
  }

  drawTuneGrants();

  separatorText("Installed");
  const std::vector<core::LoadedPlugin>& records = plugins_.host().plugins();
  if (records.empty()) {
    greyed("No plugins installed");
    return;
  }

  // Actions that change the lists being drawn are carried out after the last row.
  int muteChangeRow = -1;
  bool muteChangeValue = false;
  std::string startStopId;
  bool startStopStopped = false;
  std::string removeId;
  for (size_t k = 0; k < records.size(); ++k) {
    const core::LoadedPlugin& r = records[k];
    // Pushing the row index gives each row's "Remove", "Start" and checkbox their own ImGui ids.
    // Blocked entries use 1000+k instead.
    ImGui::PushID(static_cast<int>(k));
    const std::string id = core::pluginId(r);
    const bool stopped = plugins_.isPluginStopped(id);
    if (r.loaded) {
      wrappedText(r.name + " " + r.version);
      if (stopped) wrappedText(kAmber, "Stopped - loaded, but running nothing");
      if (!r.author.empty()) greyed("by " + r.author);
      greyed("licence: " + r.licence);
      // There is one full-width button per offered preset. It is noted for the layout probe as
      // "preset:<id>:<index>".
      for (const core::OfferedPreset& p : core::offeredPresets(r.preset)) {
        const bool clicked =
            ImGui::Button(presetButtonLabel(p.preset, r.name, p.index).c_str(), ImVec2(-1.0f, 0.0f));
        testRun_.layoutProbe.noteLastItem(("preset:" + id + ":" + std::to_string(p.index)).c_str());
        // A preset applies at once, unlike the actions that are deferred to the end.
        if (clicked) applyPluginPreset(r, p.preset);
        tooltip(presetTooltip(p.preset));
      }
    } else {
      // An unloaded record shows its id in red, followed by its load error.
      wrappedText(kRed, id);
      wrappedText(r.error);
    }
    // pendingPluginRemoval holds the row index awaiting confirmation. "Confirm delete" records the
    // id for removal and "Cancel" clears it, and both reset the index to -1.
    if (pluginsUi_.pendingPluginRemoval == static_cast<int>(k)) {
      wrappedText("Delete " + id + "?");
      if (ImGui::Button("Confirm delete")) {
        removeId = id;
        pluginsUi_.pendingPluginRemoval = -1;
      }
      ImGui::SameLine();
      if (ImGui::Button("Cancel##rm")) pluginsUi_.pendingPluginRemoval = -1;
    } else if (ImGui::SmallButton("Remove")) {
      pluginsUi_.pendingPluginRemoval = static_cast<int>(k);
    }
    if (r.loaded) {
      ImGui::SameLine();
      // startStopStopped holds the wanted state. Pressing "Stop" on a running plugin records true,
      // and pressing "Start" on a stopped one records false.
      if (ImGui::SmallButton(stopped ? "Start" : "Stop")) {
        startStopId = id;
        startStopStopped = !stopped;
      }
      tooltip(stopped ? "Create this plugin's decoders, map targets and windows again"
                      : "Destroy this plugin's decoders, map targets and windows. It stays "
                        "installed, and stays stopped until you start it.");
      // The checkbox edits a local copy. Only the row and the new value are kept, and
      // setPluginMuting runs after the loop.
      bool mutes = plugins_.isPluginMuting(r);
      if (ImGui::Checkbox("Mute audio while running", &mutes)) {
        muteChangeRow = static_cast<int>(k);
        muteChangeValue = mutes;
      }
      tooltip("Silence the speakers and the web audio stream while this plugin is actually "
              "decoding and the receiver is on one of its presets. A stopped or idle plugin "
              "silences nothing. The volume setting is not touched.");
    }
    ImGui::Separator();
    ImGui::PopID();
  }

  // The list is read again, and the recorded row is used only while it is still below the current
  // size.
  const std::vector<core::LoadedPlugin>& now = plugins_.host().plugins();
  if (muteChangeRow >= 0 && static_cast<size_t>(muteChangeRow) < now.size())
    plugins_.setPluginMuting(now[static_cast<size_t>(muteChangeRow)], muteChangeValue);
  if (!startStopId.empty()) {
    // refreshPluginRunner follows the stopped flag, so the decoders are created or destroyed to
    // match.
    plugins_.setPluginStopped(startStopId, startStopStopped);
    refreshPluginRunner();
  }
  if (!pluginsUi_.presetStatus.empty()) wrappedText(kGreen, pluginsUi_.presetStatus);
  // The store's install lines (removals report there too), unless the open browser drew them.
  if (!store_.browserShown) drawPluginStoreStatus();
  if (!removeId.empty()) removeInstalledPlugin(removeId);
}

// Errors come first, then the "Disabled" list. Each entry is matched by record id against the
// updates planned from the store catalogue and the manifest. A delete and an update chosen in this
// frame are applied after the loop, the delete first.
void AppWindow::drawBlockedPluginEntry() {
  if (!plugins_.enforceError().empty()) wrappedText(kRed, plugins_.enforceError());
  // An unreadable installed.json blocks nothing; say so rather than look like "no blocks".
  if (!plugins_.manifestError().empty()) wrappedText(kRed, plugins_.manifestError());
  const std::vector<core::QuarantineEntry>& blocked = plugins_.blockedPlugins();
  if (blocked.empty()) return;
  separatorText("Disabled");
  std::string deleteFile;
  const std::vector<core::PluginUpdate> updates =
      core::PluginRepo::planUpdates(store_.catalogue, plugins_.manifest().records);
  std::optional<core::PluginUpdate> updateChoice;
  for (size_t k = 0; k < blocked.size(); ++k) {
    const core::QuarantineEntry& e = blocked[k];
    // The offset keeps these ids apart from the installed rows' ids 0..k.
    ImGui::PushID(static_cast<int>(1000 + k));
    wrappedText(kRed, e.message);
    const auto update = std::find_if(updates.begin(), updates.end(),
                                     [&](const core::PluginUpdate& u) { return u.id == e.record.id; });
    if (update != updates.end()) {
      // "Update" stays disabled while the store is busy.
      ImGui::BeginDisabled(store_.busy());
      if (ImGui::SmallButton("Update")) updateChoice = *update;
      ImGui::EndDisabled();
    } else {
      greyed("Open \"Plugin store\", press \"Get plugins\", then Browse, to fetch the update.");
    }
    if (pluginsUi_.pendingBlockedRemoval == static_cast<int>(k)) {
      wrappedText("Delete " + e.record.file + "?");
      if (ImGui::Button("Confirm delete")) {
        deleteFile = e.record.file;
        pluginsUi_.pendingBlockedRemoval = -1;
      }
      ImGui::SameLine();
      if (ImGui::Button("Cancel##rmblocked")) pluginsUi_.pendingBlockedRemoval = -1;
    } else if (ImGui::SmallButton("Remove")) {
      pluginsUi_.pendingBlockedRemoval = static_cast<int>(k);
    }
    ImGui::Separator();
    ImGui::PopID();
  }
  if (!deleteFile.empty()) deleteBlockedPlugin(deleteFile);
  // The update points into the store's catalogue, which the start copies from.
  if (updateChoice) startUpdate(*updateChoice);
}

// Rows come from the installed plugins and the tune-allowed choices, and no rows means no section.
void AppWindow::drawTuneGrants() {
  const core::PluginServices& services = plugins_.services();
  const std::vector<TuneGrantRow> rows =
      tuneGrantRows(plugins_.host().plugins(), plugins_.choices().tuneAllowed);
  if (rows.empty()) return;
  separatorText("Receiver control");
  const std::string refused = services.lastRefused();
  // The refusal note shows only while the refused id is still not allowed, so ticking that
  // plugin's box hides it.
  if (!refused.empty() && !services.isTuneAllowed(refused)) wrappedText(kAmber, refusedTuneText(refused));
  wrappedText("A ticked plugin may move the receiver's centre frequency \xE2\x80\x94 that is how a "
               "satellite tracker follows Doppler. Off by default.");
  const std::vector<std::string> requesters = services.requesters();
  for (size_t r = 0; r < rows.size(); ++r) {
    ImGui::PushID(static_cast<int>(r));
    // The label (name and file name) is drawn as wrapped text beside the box, so that a long one
    // stays readable; a click on it ticks the box as a checkbox label would.
    bool allowed = services.isTuneAllowed(rows[r].id);
    bool changed = ImGui::Checkbox("##grant", &allowed);
    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
    wrappedText(rows[r].label);
    if (ImGui::IsItemClicked()) {
      allowed = !allowed;
      changed = true;
    }
    // setPluginTuneAllowed runs once for a change, whether it came from the box or from the label.
    if (changed) setPluginTuneAllowed(rows[r].id, allowed);
    // The note depends on whether the plugin is installed and whether it is among the current
    // requesters.
    greyed(tuneGrantNote(rows[r].installed, core::containsString(requesters, rows[r].id)));
    ImGui::PopID();
  }
}

// A pending flag opens the modal once and is then cleared. The modal is re-centred on the work
// area every frame. When there is nothing left to ask about (popup.open false or no names), it
// closes itself.
void AppWindow::drawMutePopup() {
  if (pluginsUi_.mute.popupPending) {
    ImGui::OpenPopup("Sound is muted##mute_popup");
    pluginsUi_.mute.popupPending = false;
  }
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f,
                                 viewport->WorkPos.y + viewport->WorkSize.y * 0.5f),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal("Sound is muted##mute_popup", nullptr,
                              ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize))
    return;
  const MutePopupState& popup = pluginsUi_.mute.popup;
  const std::string names = mutedByList(popup.names);
  if (popup.open && !names.empty()) {
    wrappedText(names + " is still running and is muting the audio.");
    wrappedText("Stop it so sound resumes?");
    ImGui::Spacing();
    std::string stopLabel = "Stop " + names + " and resume sound";
    // A long list of names is cut to 255 bytes for the button label.
    if (stopLabel.size() > 255) stopLabel.resize(255);
    const bool stop = ImGui::Button(stopLabel.c_str());
    testRun_.layoutProbe.noteLastItem("mute_popup_stop");
    if (stop) {
      // stopMutingPlugins gets its own copy of the ids, not a reference into pluginsUi_.mute.
      stopMutingPlugins(std::vector<std::string>(popup.ids));
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool keep = ImGui::Button("Keep it running");
    testRun_.layoutProbe.noteLastItem("mute_popup_keep");
    if (keep) {
      keepPluginMute(pluginsUi_.mute);
      ImGui::CloseCurrentPopup();
    }
  } else {
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// The first log line of a run opens the window once. The auto-opened flag stops it reopening after
// the user closes it. "###decoderout" keeps the window id fixed, and End runs whether or not Begin
// reported the window shown.
void AppWindow::drawDecoderOutput() {
  PluginsSection& ui = pluginsUi_;
  if (!ui.decoderLog.empty() && !ui.decoderWindowAutoOpened) {
    ui.decoderWindowOpen = true;
    ui.decoderWindowAutoOpened = true;
  }
  if (!ui.decoderWindowOpen) return;
  notePanelUsed("decoded");
  // No separate viewports here: the window opens inside the main window, cascaded after the
  // other plugin windows.
  placePluginWindow(pluginWindows_, "decoderout", kDecoderOutputW, kDecoderOutputH);
  const bool shown = ImGui::Begin("Decoder output###decoderout", &ui.decoderWindowOpen);
  noteCurrentWindow("window:decoderout");
  if (shown) {
    ImGui::Checkbox("Follow", &ui.decoderFollow);
    ImGui::SameLine();
    if (ImGui::SmallButton("Clear##declog")) ui.decoderLog.clear();
    ImGui::SameLine();
    greyed(lineCountText(ui.decoderLog.size()));
    ImGui::BeginChild("##decoderlog", ImVec2(0.0f, 0.0f), true, ImGuiWindowFlags_HorizontalScrollbar);
    if (ui.decoderLog.empty()) greyed("Listening...");
    for (const DecoderLogEntry& e : ui.decoderLog) {
      // The source goes through "%s" and the text is drawn unformatted, so plugin text is never
      // read as a format.
      ImGui::TextDisabled("%s", e.source.c_str());
      ImGui::SameLine();
      ImGui::TextUnformatted(e.text.c_str());
    }
    // Follow scrolls only when the view is already within 1 px of the bottom, so a reader who
    // scrolled up is not pulled down.
    if (ui.decoderFollow && ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f)
      ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
  }
  ImGui::End();
}

}  // namespace selvane::gui
