/*
 * Holds the Web access section's logic. It maps a WebServerConfig into the section's fields,
 * applies each edit to both the fields and the config, and starts or stops the server. Every edit
 * sets settingsDirty. applyWebSettings clears that flag together with error and status, then fills
 * one of the two from the outcome. Passwords pass through fixed char buffers that are zeroed once
 * used.
 */
#include "gui/web_access_section.h"

#include <algorithm>
#include <cstring>

#include "net/web_password.h"

namespace selvane::gui {
namespace {

// The compiler must perform writes through a volatile pointer even when the buffer is never read
// again, which is not so for a plain memset.
void wipe(char* buffer, std::size_t size) {
  volatile char* p = buffer;
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

void copyUser(char (&field)[64], const std::string& user) {
  // Names longer than 63 bytes are cut, and the field always ends with a terminator.
  const std::size_t n = std::min(user.size(), sizeof field - 1);
  std::memcpy(field, user.data(), n);
  field[n] = 0;
}

}  // namespace

ReachBoxLayout reachBoxLayout(float longestChoiceWidth, float labelWidth, float framePaddingX,
                              float arrowWidth, float itemSpacingX, float available) {
  ReachBoxLayout layout;
  // Frame padding on both sides plus text plus arrow: 4+120+4+19 = 147. With a label of 80,
  // spacing of 8 and 300 available, 235 fits, so the label stays beside the box.
  const float needed = framePaddingX + longestChoiceWidth + framePaddingX + arrowWidth;
  layout.width = std::min(needed, available);
  layout.labelAbove = layout.width + itemSpacingX + labelWidth > available;
  return layout;
}

void loadWebFields(WebAccessSection& section, const net::WebServerConfig& config) {
  section.portField = config.port;
  // Anything neither loopback nor all-interfaces counts as a specific address. bindAddress itself
  // is left as read.
  if (net::isLoopbackAddress(config.bindAddress))
    section.reachChoice = WebAccessSection::thisMachine;
  else if (net::isAllInterfacesAddress(config.bindAddress))
    section.reachChoice = WebAccessSection::everyInterface;
  else
    section.reachChoice = WebAccessSection::specificAddress;
  copyUser(section.userField, config.username);
}

int clampWebPort(int port) { return std::clamp(port, net::kMinWebPort, net::kMaxWebPort); }

void editWebEnabled(WebAccessSection& section, net::WebServerConfig& config, bool enabled) {
  config.enabled = enabled;
  section.settingsDirty = true;
}

void editWebReach(WebAccessSection& section, net::WebServerConfig& config, int choice) {
  section.reachChoice = choice;
  // Only the two fixed choices write an address. Choosing specificAddress keeps whatever
  // bindAddress already holds.
  if (choice == WebAccessSection::thisMachine) config.bindAddress = "127.0.0.1";
  if (choice == WebAccessSection::everyInterface) config.bindAddress = "0.0.0.0";
  section.settingsDirty = true;
}

void editWebPort(WebAccessSection& section, net::WebServerConfig& config, int typed) {
  // The port is clamped before the field and the config take it, so the two agree.
  section.portField = clampWebPort(typed);
  config.port = section.portField;
  section.settingsDirty = true;
}

void editWebUser(WebAccessSection& section, net::WebServerConfig& config) {
  // strnlen bounds the read to the 64-byte buffer even when no terminator is present.
  config.username = std::string(section.userField, strnlen(section.userField, sizeof section.userField));
  section.settingsDirty = true;
}

void applyWebSettings(WebAccessSection& section, const net::WebServerConfig& config,
                      net::WebServer& server) {
  section.error.clear();
  section.status.clear();
  section.settingsDirty = false;
  // A disabled config stops the server and leaves both status and error empty.
  if (!config.enabled) {
    server.stop();
    return;
  }
  std::string error;
  if (!server.start(config, error)) {
    section.error = error;
    return;
  }
  // The status reports the port the server says it bound, not config.port.
  const std::string port = std::to_string(server.boundPort());
  if (server.bindInfo().reachableOffMachine)
    section.status = "serving on port " + port + " to every machine on your network";
  else
    section.status = "serving at http://127.0.0.1:" + port;
}

void setWebPassword(WebAccessSection& section, net::WebServerConfig& config, net::WebServer& server,
                    const std::string& password) {
  section.error.clear();
  // An empty password removes the record. If a record cannot be made, the function returns before
  // sessions are cleared or anything is applied, and config keeps its old record.
  if (password.empty()) {
    config.passwordRecord.clear();
  } else {
    net::PasswordRecord record;
    std::string error;
    if (!net::makePasswordRecord(password, record, error)) {
      section.error = error;
      return;
    }
    config.passwordRecord = net::formatPasswordRecord(record);
  }
  // Existing sign-ins are ended before the new settings are applied.
  server.clearSessions();
  applyWebSettings(section, config, server);
}

void submitWebPasswordFields(WebAccessSection& section, net::WebServerConfig& config,
                             net::WebServer& server) {
  const std::size_t a = strnlen(section.passwordField, sizeof section.passwordField);
  const std::size_t b = strnlen(section.confirmField, sizeof section.confirmField);
  // Equal lengths and equal bytes are required. Two empty fields match and clear the password.
  if (a == b && std::memcmp(section.passwordField, section.confirmField, a) == 0) {
    std::string password(section.passwordField, a);
    // The fields are wiped before setWebPassword runs, so they are empty even if it fails. The
    // local copy is wiped after the call.
    wipe(section.passwordField, sizeof section.passwordField);
    wipe(section.confirmField, sizeof section.confirmField);
    setWebPassword(section, config, server, password);
    wipe(password.data(), password.size());
  } else {
    section.error = "the two passwords do not match";
    wipe(section.passwordField, sizeof section.passwordField);
    wipe(section.confirmField, sizeof section.confirmField);
  }
}

}  // namespace selvane::gui
