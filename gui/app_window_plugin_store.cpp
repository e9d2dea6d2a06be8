// The window's side of the plugin store: starting and collecting its jobs, the install rule with
// the window's view of what is installed, the "Get plugins" panel and the test-run catalogue lines.
// Catalogue text comes from outside, so it is drawn as text and never used as a format.
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "gui/app_window.h"
#include "gui/wrapped_text.h"

namespace selvane::gui {
namespace {

// Colours for the store's lines: the error colour for fetch and install errors and the
// not-compatible mark, the warning colour for the busy line and the legal notice heading, and the
// good colour for the install report.
const ImVec4 kErrorColour(1.0f, 0.35f, 0.35f, 1.0f);
const ImVec4 kWarningColour(1.0f, 0.8f, 0.35f, 1.0f);
const ImVec4 kGoodColour(0.35f, 1.0f, 0.45f, 1.0f);

void dimmed(const std::string& text) { greyedText(text); }

// Draws a rule and then the heading as unformatted text, so a heading is never read as a format
// string.
void separatorText(const char* text) {
  ImGui::Separator();
  ImGui::TextUnformatted(text);
}

// Gives the width left in the current content region, so buttons and fields given this width
// stretch across the panel.
float fullWidth() { return ImGui::GetContentRegionAvail().x; }

}  // namespace

// Fetches from the committed catalogueUrl, not from the input buffer, so text still being typed in
// the address field is never contacted.
void AppWindow::startCatalogFetch() { store_.startCatalogFetch(store_.catalogueUrl, plugins_.folder()); }

void AppWindow::startInstall(core::PluginCatalogEntry entry) {
  store_.startInstall(std::move(entry), plugins_.folder());
}

void AppWindow::startUpdate(const core::PluginUpdate& update) {
  store_.startUpdate(update, plugins_.folder());
}

// Collects whatever the store's jobs finished since the last poll and acts on the outcome: it
// stamps the check time, reloads the plugin host after a change on disk, and in a test run prints
// the catalogue.
void AppWindow::pollPluginJobs() {
  const StorePollOutcome outcome = store_.poll();
  if (outcome.catalogueLoaded) {
    // Whole seconds since the system clock's epoch; duration_cast truncates, so 12.9 s past a
    // second counts as 12.
    pluginSettings_.lastUpdateCheck = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
  }
  if (outcome.reloadPlugins) reloadPlugins();
  // Prints only when a plugin test URL was given, so a normal run writes nothing to stdout here.
  if (outcome.catalogueCollected && !testRun_.pluginTestUrl.empty()) dumpCatalogue();
}

// An empty string means the entry may be installed; any other text is the reason shown beside the
// disabled button. The lambda lets the store judge "installed" with the window's view of the host
// and the manifest.
std::string AppWindow::pluginInstallBlocker(int index, bool noticeAccepted) const {
  return store_.installBlocker(index, noticeAccepted,
                               [this](const core::PluginCatalogEntry& e) { return isCatalogueEntryInstalled(e); });
}

void AppWindow::dumpCatalogue() const {
  const auto installed = [this](const core::PluginCatalogEntry& e) { return isCatalogueEntryInstalled(e); };
  // fputs adds no newline, so any line break comes from the line text itself.
  for (const std::string& line : catalogueDumpLines(store_, testRun_.frameIndex, installed)) {
    std::fputs(line.c_str(), stdout);
  }
  // Flushed at once so a process reading stdout gets the lines without waiting for the buffer to
  // fill.
  std::fflush(stdout);
}

void AppWindow::drawPluginBrowser() {
  separatorText("Get plugins");
  wrappedText("Nothing is downloaded, and the catalogue is not contacted, until you press Browse.");

  ImGui::SetNextItemWidth(fullWidth());
  // sizeof gives the capacity of catalogueUrlInput only while it is a character array; as a
  // pointer it would give the pointer's size.
  ImGui::InputTextWithHint("##catalogue_url", "catalogue index.json URL", store_.catalogueUrlInput,
                           sizeof store_.catalogueUrlInput);
  // The typed address takes effect only when the field loses focus after an edit, not on each
  // keystroke.
  if (ImGui::IsItemDeactivatedAfterEdit()) store_.catalogueUrl = store_.catalogueUrlInput;
  if (ImGui::IsItemHovered()) {
    // The text is passed through "%s" so nothing in it is read as a format.
    ImGui::SetTooltip("%s",
                      "An https:// catalogue, or a path to a local index.json.\n"
                      "Plugin downloads are always https and always sha256-verified.");
  }
  if (store_.catalogueUrl.empty()) dimmed("No plugin catalogue is configured: enter an https:// address or the path of a local index.json.");

  // Browse and Refresh are offered only while no job runs; the label turns to Refresh once a
  // catalogue has entries.
  if (!store_.busy()) {
    if (ImGui::Button(store_.catalogue.empty() ? "Browse catalogue" : "Refresh catalogue",
                      ImVec2(fullWidth(), 0.0f))) {
      startCatalogFetch();
    }
  } else {
    const std::string what =
        store_.installRunning ? "Downloading " + store_.jobName + "..." : std::string("Fetching catalogue...");
    wrappedText(kWarningColour, what);
    // An empty overlay string stops the bar from drawing its own percentage text.
    ImGui::ProgressBar(store_.repo.progress.load(), ImVec2(fullWidth(), 0.0f), "");
    if (ImGui::Button("Cancel", ImVec2(fullWidth(), 0.0f))) store_.cancelTransfer();
  }

  if (!store_.catalogueError.empty()) wrappedText(kErrorColour, store_.catalogueError);
  if (!store_.catalogueStatus.empty()) dimmed(store_.catalogueStatus);

  // Worked out again on every draw from the current catalogue and the manifest's records.
  const std::vector<core::PluginUpdate> updates =
      core::PluginRepo::planUpdates(store_.catalogue, plugins_.manifest().records);
  if (!updates.empty()) {
    separatorText("Updates available");
    for (std::size_t i = 0; i < updates.size(); ++i) {
      const core::PluginUpdate& update = updates[i];
      // Update rows take IDs from 2000 up, while catalogue rows use their index from 0 up: update
      // 0 is ID 2000 and catalogue row 0 is ID 0.
      ImGui::PushID(static_cast<int>(2000 + i));
      const std::string name =
          update.entry && !update.entry->name.empty() ? update.entry->name : update.id;
      wrappedText(name + " " + update.installedVersion + " -> " + update.catalogueVersion);
      dimmed(update.reason);
      // Update buttons stay disabled while a fetch or install runs, so a second job cannot be
      // started.
      ImGui::BeginDisabled(store_.busy());
      if (ImGui::Button("Update", ImVec2(fullWidth(), 0.0f))) startUpdate(update);
      ImGui::EndDisabled();
      ImGui::PopID();
    }
  }

  // The install error and report are drawn under the selected row; when no row is selected they
  // are drawn once after the list instead.
  bool statusDrawn = false;
  for (std::size_t i = 0; i < store_.catalogue.size(); ++i) {
    const core::PluginCatalogEntry& entry = store_.catalogue[i];
    const int index = static_cast<int>(i);
    ImGui::PushID(index);
    // The label is outside text: an empty visible label keeps "##" in a name from being read as
    // an identifier, and the text is drawn over the row.
    const float rowX = ImGui::GetCursorPosX();
    if (ImGui::Selectable("##row", store_.selectedEntry == index)) store_.select(index);
    if (testRun_.layoutProbe.enabled()) testRun_.layoutProbe.noteLastItem(("store_row_" + std::to_string(index)).c_str());
    // Moves the cursor back to the row's start, so the label is drawn over the selectable and not
    // after it.
    ImGui::SameLine(rowX);
    const std::string label = catalogueRowLabel(entry, isCatalogueEntryInstalled(entry));
    // The begin and end pointers draw the label as plain text of that exact length.
    ImGui::TextUnformatted(label.c_str(), label.c_str() + label.size());
    dimmed("by " + (entry.author.empty() ? std::string("(unknown)") : entry.author) + " | licence: " +
           (entry.licence.empty() ? std::string("(none declared)") : entry.licence));
    if (!entry.abiCompatible) wrappedText(kErrorColour, "not compatible with this version");
    if (store_.selectedEntry == index) {
      drawPluginBrowserEntry(index);
      drawPluginStoreStatus();
      statusDrawn = true;
    }
    ImGui::PopID();
  }
  if (!statusDrawn) drawPluginStoreStatus();
}

// An index outside the catalogue draws nothing.
void AppWindow::drawPluginBrowserEntry(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= store_.catalogue.size()) return;
  const core::PluginCatalogEntry& entry = store_.catalogue[static_cast<std::size_t>(index)];
  ImGui::Separator();
  wrappedText(entry.name + " " + entry.version);
  dimmed("by " + (entry.author.empty() ? std::string("(unknown)") : entry.author));
  wrappedText("Licence: " + (entry.licence.empty() ? std::string("(none declared)") : entry.licence));
  // The description is preferred and the summary is used only when the description is empty.
  const std::string& about = entry.description.empty() ? entry.summary : entry.description;
  if (!about.empty()) wrappedText(about);
  if (!entry.homepage.empty()) dimmed(entry.homepage);
  // The size is shown only for a build for this platform with a non-zero size, in units of
  // 1,000,000 bytes: 2,500,000 bytes shows as " | 2.50 MB".
  if (const core::PluginBuild* build = core::findPlatformBuild(entry); build && build->sizeBytes != 0) {
    char size[64];
    std::snprintf(size, sizeof size, " | %.2f MB", static_cast<double>(build->sizeBytes) / 1000000.0);
    dimmed(build->file + size);
  }
  if (!entry.legalNotice.empty()) {
    ImGui::Separator();
    ImGui::TextColored(kWarningColour, "Legal notice");
    wrappedText(entry.legalNotice);
    // One acceptance flag is kept in the store, not one per entry.
    ImGui::Checkbox("I have read this notice and accept responsibility", &store_.legalNoticeAccepted);
    testRun_.layoutProbe.noteLastItem("store_notice");
  }
  // Judged with the checkbox's current state, so ticking it can clear a blocker that came from the
  // notice.
  const std::string blocker = pluginInstallBlocker(index, store_.legalNoticeAccepted);
  ImGui::BeginDisabled(!blocker.empty());
  if (ImGui::Button("Install", ImVec2(fullWidth(), 0.0f))) startInstall(entry);
  testRun_.layoutProbe.noteLastItem("store_install");
  ImGui::EndDisabled();
  if (!blocker.empty()) dimmed("Install disabled: " + blocker);
  ImGui::Separator();
}

// Drawn once per browser draw: under the selected row, or at the end of the list.
void AppWindow::drawPluginStoreStatus() {
  if (!store_.installError.empty()) wrappedText(kErrorColour, store_.installError);
  if (!store_.installReport.empty()) wrappedText(kGoodColour, store_.installReport);
}

}  // namespace selvane::gui
