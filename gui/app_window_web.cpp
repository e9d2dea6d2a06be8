// The "Web access" section of the menu column.
#include <imgui.h>

#include <algorithm>

#include "gui/app_window.h"
#include "gui/web_access_section.h"

namespace selvane::gui {
namespace {

// Used both for errors and for the warning that the page is reachable from the network.
const ImVec4 kWebErrorColour(1.0f, 0.35f, 0.35f, 1.0f);

// An error line hides every other status line. Otherwise a running server shows its status and
// counts, while a stopped one shows "not serving" only when enabled.
void drawWebStatusLines(const WebAccessSection& section, const net::WebServerConfig& config,
                        const net::WebServer& server) {
  if (!section.error.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, kWebErrorColour);
    ImGui::TextWrapped("%s", section.error.c_str());
    ImGui::PopStyleColor();
    return;
  }
  if (server.isRunning()) {
    ImGui::TextWrapped("%s", section.status.c_str());
    const net::WebAccessCheck info = server.bindInfo();
    if (info.reachableOffMachine) {
      ImGui::TextColored(kWebErrorColour, "reachable from your network");
      // One line for each local IPv4 address, each with the port the server actually bound.
      for (const std::string& address : section.addresses)
        ImGui::TextDisabled("http://%s:%d", address.c_str(), server.boundPort());
      ImGui::TextWrapped(
          "This link is plain HTTP: the password is sent unencrypted, so use it on a network you "
          "trust. To reach it from the internet, put it behind something that terminates TLS "
          "rather than forwarding this port.");
    }
    // Sessions are counted only when the server requires a login.
    if (info.authRequired)
      ImGui::TextDisabled("%d browser session(s)", static_cast<int>(server.sessionCount()));
    if (server.audioListenerCount() != 0)
      ImGui::TextDisabled("%d listening to audio", server.audioListenerCount());
  } else if (config.enabled) {
    ImGui::TextDisabled("not serving");
  }
}

}  // namespace

void AppWindow::drawWebAccessPanel() {
  const bool open = ImGui::CollapsingHeader("Web access");
  testRun_.layoutProbe.noteLastItem("web_header");
  if (!open) return;
  notePanelUsed("web");
  WebAccessSection& section = remote_.webPanel;
  net::WebServerConfig& config = remote_.web;
  net::WebServer& server = remote_.webServer;
  // The local addresses are read once, on the first opening of the section, so later interface
  // changes are not picked up.
  if (!section.addressesLoaded) {
    section.addresses = net::localIpv4Addresses();
    section.addressesLoaded = true;
  }

  // The checkbox edits a copy; editWebEnabled decides what reaches the config.
  bool enabled = config.enabled;
  if (ImGui::Checkbox("Serve a browser page", &enabled)) editWebEnabled(section, config, enabled);

  const char* reachNames[] = {"This machine only", "Every network interface", "A specific address"};
  // The specific-address option is listed only while it is already chosen, so it cannot be picked
  // from the list.
  const int reachCount = section.reachChoice == WebAccessSection::specificAddress ? 3 : 2;
  float longest = 0.0f;
  // The combo width comes from the longest listed name, so hiding the third entry can narrow it.
  for (int i = 0; i < reachCount; ++i) longest = std::max(longest, ImGui::CalcTextSize(reachNames[i]).x);
  const ImGuiStyle& style = ImGui::GetStyle();
  const ReachBoxLayout reach =
      reachBoxLayout(longest, ImGui::CalcTextSize("Reachable from").x, style.FramePadding.x,
                     ImGui::GetFrameHeight(), style.ItemInnerSpacing.x, ImGui::GetContentRegionAvail().x);
  if (reach.labelAbove) ImGui::TextUnformatted("Reachable from");
  ImGui::SetNextItemWidth(reach.width);
  // The "###webreach" ID stays the same whether the label sits above or beside, so the open state
  // survives a layout change.
  if (ImGui::BeginCombo(reach.labelAbove ? "###webreach" : "Reachable from###webreach",
                        reachNames[section.reachChoice])) {
    for (int i = 0; i < reachCount; ++i) {
      // Picking the current choice again is ignored.
      if (ImGui::Selectable(reachNames[i], i == section.reachChoice) && i != section.reachChoice)
        editWebReach(section, config, i);
    }
    ImGui::EndCombo();
  }
  if (section.reachChoice == WebAccessSection::specificAddress)
    ImGui::TextDisabled("address: %s", config.bindAddress.c_str());

  int port = section.portField;
  if (ImGui::InputInt("Port##web", &port, 1, 100)) editWebPort(section, config, port);
  if (ImGui::InputText("User name", section.userField, sizeof section.userField))
    editWebUser(section, config);

  const bool hasPassword = !config.passwordRecord.empty();
  ImGui::TextDisabled("%s", hasPassword ? "a password is set" : "no password set");
  // The typed passwords are handed over only by the Set password button.
  ImGui::InputText("Password", section.passwordField, sizeof section.passwordField,
                   ImGuiInputTextFlags_Password);
  ImGui::InputText("Confirm", section.confirmField, sizeof section.confirmField,
                   ImGuiInputTextFlags_Password);
  if (ImGui::Button("Set password")) submitWebPasswordFields(section, config, server);
  if (hasPassword) {
    ImGui::SameLine();
    // Clearing is done by setting an empty password.
    if (ImGui::Button("Clear password")) setWebPassword(section, config, server, "");
  }

  ImGui::Separator();
  const bool dirty = section.settingsDirty;
  // Apply stays disabled until a setting has changed; "###webapply" keeps one ID while its label
  // switches.
  ImGui::BeginDisabled(!dirty);
  if (ImGui::Button(dirty ? "Apply###webapply" : "Applied###webapply"))
    applyWebSettings(section, config, server);
  ImGui::EndDisabled();
  testRun_.layoutProbe.noteLastItem("web_apply");

  drawWebStatusLines(section, config, server);
  testRun_.layoutProbe.noteLastItem("web_status_end");
}

}  // namespace selvane::gui
