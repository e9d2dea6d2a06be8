#pragma once
// State and decisions of the window's "Web access" section, kept apart from its drawing so they
// can be tested without a window. The settings being edited live in a WebServerConfig beside
// this state; every function here runs on the GUI thread.
#include <string>
#include <vector>

#include "net/web_server.h"

namespace selvane::gui {

struct WebAccessSection {
  enum Reach { thisMachine = 0, everyInterface = 1, specificAddress = 2 };

  int reachChoice = thisMachine;
  int portField = 8073;
  char userField[64] = "admin";
  char passwordField[128] = {};
  char confirmField[128] = {};
  std::string error;   // shown in red in place of the status lines
  std::string status;  // where the server serves, after a successful apply
  bool settingsDirty = false;
  std::vector<std::string> addresses;  // this machine's IPv4 addresses, fetched once
  bool addressesLoaded = false;
};

// Size of the "Reachable from" box: wide enough for its longest choice (the text after the frame
// padding, then the arrow button), at most the whole line; the label goes on its own line above
// the box when the two do not fit side by side.
struct ReachBoxLayout {
  float width = 0.0f;
  bool labelAbove = false;
};
ReachBoxLayout reachBoxLayout(float longestChoiceWidth, float labelWidth, float framePaddingX,
                              float arrowWidth, float itemSpacingX, float available);

// The section's fields follow settings read from config.json.
void loadWebFields(WebAccessSection& section, const net::WebServerConfig& config);

int clampWebPort(int port);
// Edits made in the section; each marks the settings dirty.
void editWebEnabled(WebAccessSection& section, net::WebServerConfig& config, bool enabled);
void editWebReach(WebAccessSection& section, net::WebServerConfig& config, int choice);
void editWebPort(WebAccessSection& section, net::WebServerConfig& config, int typed);
void editWebUser(WebAccessSection& section, net::WebServerConfig& config);

// Starts, restarts or stops the server with the edited settings.
void applyWebSettings(WebAccessSection& section, const net::WebServerConfig& config,
                      net::WebServer& server);
// Makes (or, for an empty text, clears) the password record, signs everybody out and applies.
void setWebPassword(WebAccessSection& section, net::WebServerConfig& config, net::WebServer& server,
                    const std::string& password);
// "Set password": the two fields must match; both are wiped afterwards either way.
void submitWebPasswordFields(WebAccessSection& section, net::WebServerConfig& config,
                             net::WebServer& server);

}  // namespace selvane::gui
