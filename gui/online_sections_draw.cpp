/*
 * Draws the online-services panels with Dear ImGui each frame: the update banner, the "Updates"
 * section and the "Usage reporting" section. What the banner and the state line say, and in which
 * tone, comes from updateBannerView and updatesStateLine; this code only lays that out and turns
 * clicks into calls on the update jobs (installNow, startDownload, setCheckEnabled) and on usage
 * reporting (setEnabled), or into flag changes (bannerDismissed, showFields). Tones become colours
 * through colourOf. The usage section also reports some of its items to the LayoutProbe by name.
 */
#include <imgui.h>

#include "app/product.h"
#include "core/update_check.h"
#include "core/usage_report.h"
#include "gui/online_sections.h"
#include "gui/updates_section.h"
#include "gui/wrapped_text.h"

namespace selvane::gui {
namespace {

// Fixed colours for red and amber text; the disabled and normal tones come from the current style
// instead.
const ImVec4 kRed(1.0f, 0.35f, 0.35f, 1.0f);
const ImVec4 kAmber(1.0f, 0.8f, 0.35f, 1.0f);

// Disabled and Normal read the live ImGui style, so they follow theme changes; Normal breaks out
// of the switch and gets the plain text colour.
ImVec4 colourOf(UpdateTone tone) {
  switch (tone) {
    case UpdateTone::Red:
      return kRed;
    case UpdateTone::Amber:
      return kAmber;
    case UpdateTone::Disabled:
      return ImGui::GetStyle().Colors[ImGuiCol_TextDisabled];
    case UpdateTone::Normal:
      break;
  }
  return ImGui::GetStyle().Colors[ImGuiCol_Text];
}

// Outside text (versions, notes, paths, error texts) is never a format string.
void wrappedIn(const ImVec4& colour, const std::string& text) {
  // The push and pop are paired, so the colour reaches only this one text.
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
}

void disabledText(const std::string& text) { wrappedIn(colourOf(UpdateTone::Disabled), text); }

// The width left in the current content region; the banner's buttons and progress bar are made
// this wide.
float fullWidth() { return ImGui::GetContentRegionAvail().x; }

}  // namespace

void drawUpdateBanner(core::OnlineServices& online) {
  core::UpdateJobs& jobs = online.updates;
  // The view is rebuilt every frame from the jobs and the running version; when it is not visible
  // nothing at all is drawn, not even the separator.
  const UpdateBannerView v = updateBannerView(jobs, app::productVersion());
  if (!v.visible) return;
  // Scopes the banner's widget ids so that its buttons cannot clash with same-labelled ones
  // elsewhere; popped at the end.
  ImGui::PushID("update_banner");
  wrappedIn(colourOf(v.headingTone), v.heading);
  disabledText(v.runningLine);
  for (const UpdateBannerView::Note& note : v.notes) {
    ImGui::Spacing();
    ImGui::TextUnformatted(note.title.c_str());
    for (const std::string& line : note.lines) {
      ImGui::Bullet();
      ImGui::TextWrapped("%s", line.c_str());
    }
  }
  ImGui::Spacing();
  switch (v.action) {
    case UpdateBannerView::Action::Downloading:
      ImGui::TextColored(kAmber, "Downloading...");
      // The progress is read with load() on every frame.
      ImGui::ProgressBar(jobs.progress.load(), ImVec2(fullWidth(), 0.0f));
      break;
    case UpdateBannerView::Action::Install:
      ImGui::TextWrapped("Downloaded and verified.");
      if (ImGui::Button("Install now and restart", ImVec2(fullWidth(), 0.0f))) jobs.installNow();
      disabledText(v.installerPath);
      break;
    case UpdateBannerView::Action::Download:
      // The download button stays on screen but greyed out when the view does not allow it;
      // BeginDisabled and EndDisabled must pair.
      ImGui::BeginDisabled(!v.downloadEnabled);
      if (ImGui::Button("Download update", ImVec2(fullWidth(), 0.0f))) jobs.startDownload();
      ImGui::EndDisabled();
      if (!v.sizeLine.empty()) disabledText(v.sizeLine);
      break;
  }
  // "Not now" only sets bannerDismissed; the Updates section's "Show it again" clears it.
  if (ImGui::SmallButton("Not now")) jobs.bannerDismissed = true;
  if (!v.statusText.empty()) wrappedIn(kRed, v.statusText);
  ImGui::Separator();
  ImGui::PopID();
}

void drawUpdatesSection(core::OnlineServices& online) {
  // While the header is collapsed nothing else is drawn and the panel is not noted as used.
  if (!ImGui::CollapsingHeader("Updates")) return;
  online.notePanelUsed("updates");
  core::UpdateJobs& jobs = online.updates;
  // The checkbox edits a local copy, so the setting changes only through setCheckEnabled.
  bool enabled = jobs.checkEnabled;
  if (ImGui::Checkbox("Check for updates at startup", &enabled)) jobs.setCheckEnabled(enabled);
  ImGui::TextWrapped("%s", updatesHelpText(core::updateServiceDomain()).c_str());
  disabledText(std::string("this build: ") + app::productVersion());
  const UpdatesStateLine line = updatesStateLine(jobs);
  if (!line.text.empty()) wrappedIn(colourOf(line.tone), line.text);
  if (line.showAgainButton && ImGui::SmallButton("Show it again")) jobs.bannerDismissed = false;
}

void drawUsageSection(core::OnlineServices& online, LayoutProbe& probe) {
  // The header is noted before the early return, so the probe sees it even when it is collapsed.
  const bool open = ImGui::CollapsingHeader("Usage reporting");
  probe.noteLastItem("usage_header");
  if (!open) return;
  online.notePanelUsed("usage reporting");
  // An empty endpoint shows only a note, with no controls.
  if (core::usageEndpoint().empty()) {
    ImGui::TextDisabled("Not available in this build.");
    return;
  }
  core::UsageReporting& usage = online.usage;
  ImGui::TextWrapped(
      "%s",
      "Anonymous counts only: version, operating system, how long sessions run, which modes and plugins get used, "
      "and which radio model. Never frequencies, never anything decoded, never your location, and no IP address is "
      "recorded.");
  ImGui::Spacing();
  // Same local-copy pattern as the update checkbox: the change goes through setEnabled.
  bool enabled = usage.enabled;
  if (ImGui::Checkbox("Send anonymous usage reports", &enabled)) usage.setEnabled(enabled);
  if (usage.enabled) {
    disabledText("Install id: " + usage.installId);
    disabledText("Sent once at start-up, describing the previous session.");
  } else {
    disabledText("Off. Nothing is transmitted.");
  }
  // Each click toggles the field list.
  if (ImGui::SmallButton("What exactly is sent?")) usage.showFields = !usage.showFields;
  probe.noteLastItem("usage_fields_button");
  if (usage.showFields) {
    online.notePanelUsed("privacy notice");
    ImGui::Indent();
    greyedText("id (random)  version  os  arch  launches  crashes");
    greyedText("session seconds  sdr model  modes used  panels  plugins");
    greyedText("See PRIVACY.md for the complete list and what is excluded.");
    probe.noteLastItem("usage_fields_end");
    ImGui::Unindent();
  }
}

}  // namespace selvane::gui
