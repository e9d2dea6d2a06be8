/*
 * Tests the web-access settings section by loading settings into its fields and making edits that
 * clamp values and mark settings dirty. It applies them to a real WebServer and submits passwords
 * through its fields. The fixture enables the config on a free loopback port, so an apply really
 * starts a server. Each test gets its own section, config and server.
 */
#include "gui/web_access_section.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/child_process.h"

namespace selvane::gui {
namespace {

class WebAccessSectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config.enabled = true;
    // A free port for each test lets the server bind without clashing with anything else
    // listening.
    config.port = testkit::freeLoopbackPort();
  }
  // Copies into the section's fixed 128-byte fields; the test strings are short.
  void typePasswords(const char* a, const char* b) {
    std::strcpy(section.passwordField, a);
    std::strcpy(section.confirmField, b);
  }
  // Checks every byte of the buffer, not only the first, to show that the whole field was wiped.
  static bool zeroed(const char (&field)[128]) {
    for (char c : field)
      if (c) return false;
    return true;
  }

  WebAccessSection section;
  net::WebServerConfig config;
  net::WebServer server;
};

// A username of 80 characters is cut to 63 in its field. Ports are clamped to 1024 .. 65535. An
// empty bind address loads as every interface, and "localhost" as this machine.
TEST_F(WebAccessSectionTest, FieldsFollowLoadedSettingsAndClampEdits) {
  net::WebServerConfig loaded;
  loaded.bindAddress = "192.168.1.7";
  loaded.port = 9000;
  loaded.username = std::string(80, 'u');
  loadWebFields(section, loaded);
  EXPECT_EQ(section.reachChoice, WebAccessSection::specificAddress);
  EXPECT_EQ(section.portField, 9000);
  EXPECT_EQ(std::strlen(section.userField), 63u);
  editWebReach(section, loaded, WebAccessSection::thisMachine);
  EXPECT_EQ(loaded.bindAddress, "127.0.0.1");
  EXPECT_TRUE(section.settingsDirty);
  editWebReach(section, loaded, WebAccessSection::everyInterface);
  EXPECT_EQ(loaded.bindAddress, "0.0.0.0");

  editWebPort(section, loaded, 80);
  EXPECT_EQ(section.portField, 1024);
  EXPECT_EQ(loaded.port, 1024);
  editWebPort(section, loaded, 70000);
  EXPECT_EQ(loaded.port, 65535);
  loaded.bindAddress = "";
  loadWebFields(section, loaded);
  EXPECT_EQ(section.reachChoice, WebAccessSection::everyInterface);
  loaded.bindAddress = "localhost";
  loadWebFields(section, loaded);
  EXPECT_EQ(section.reachChoice, WebAccessSection::thisMachine);
}

// Edits only change the config and mark it dirty; the server follows only when the settings are
// applied.
TEST_F(WebAccessSectionTest, ApplyStartsAndStopsTheServer) {
  editWebEnabled(section, config, true);
  applyWebSettings(section, config, server);
  EXPECT_FALSE(section.settingsDirty);
  EXPECT_EQ(section.error, "");
  EXPECT_EQ(section.status, "serving at http://127.0.0.1:" + std::to_string(config.port));
  EXPECT_TRUE(server.isRunning());

  editWebEnabled(section, config, false);
  EXPECT_TRUE(server.isRunning());  // until applied
  applyWebSettings(section, config, server);
  EXPECT_FALSE(server.isRunning());
  EXPECT_EQ(section.status, "");
}

// Mismatched or short passwords leave the stored record as it was, but both fields are still
// wiped. Two empty fields clear the record, and with the config enabled the server then starts.
TEST_F(WebAccessSectionTest, PasswordFieldsMustMatchAndAreWiped) {
  config.passwordRecord = "pbkdf2-sha256$10000$old";
  typePasswords("first password", "second password");
  submitWebPasswordFields(section, config, server);
  EXPECT_EQ(section.error, "the two passwords do not match");
  EXPECT_TRUE(zeroed(section.passwordField) && zeroed(section.confirmField));
  EXPECT_EQ(config.passwordRecord, "pbkdf2-sha256$10000$old");
  EXPECT_FALSE(server.isRunning());

  typePasswords("short", "short");
  submitWebPasswordFields(section, config, server);
  EXPECT_EQ(section.error, "password must be at least 8 characters");
  EXPECT_EQ(config.passwordRecord, "pbkdf2-sha256$10000$old");

  typePasswords("", "");  // both empty: clears the password
  submitWebPasswordFields(section, config, server);
  EXPECT_EQ(config.passwordRecord, "");
  EXPECT_TRUE(server.isRunning());
}

// Reaching every interface with a password serves with authentication required, and the stored
// record is 90 characters long. Clearing the password stops the server, because binding every
// interface needs one.
TEST_F(WebAccessSectionTest, PasswordOnEveryInterfaceThenCleared) {
  editWebReach(section, config, WebAccessSection::everyInterface);
  typePasswords("a long password", "a long password");
  submitWebPasswordFields(section, config, server);
  ASSERT_EQ(section.error, "");
  EXPECT_EQ(config.passwordRecord.size(), 90u);
  EXPECT_TRUE(server.isRunning());
  EXPECT_TRUE(server.bindInfo().authRequired);
  EXPECT_TRUE(server.bindInfo().reachableOffMachine);
  EXPECT_EQ(section.status,
            "serving on port " + std::to_string(config.port) + " to every machine on your network");

  setWebPassword(section, config, server, "");
  EXPECT_FALSE(server.isRunning());
  EXPECT_EQ(section.error,
            "set a password before allowing access from other machines \xE2\x80\x94 binding 0.0.0.0 "
            "would let anyone on the network tune and listen through this receiver");
  EXPECT_EQ(section.status, "");
}

// The box holds its longest choice whole (the combo shows its text from the frame padding up to
// the arrow button); the label moves above it when both do not fit on one line.
TEST(ReachBoxLayout, FitsTheLongestChoiceAndMovesTheLabelWhenNeeded) {
  // 7-pixel characters: "Every network interface" 161 px, "Reachable from" 98 px; padding 4,
  // arrow 19, spacing 4, so the box needs 188 px and the label 102 more beside it.
  const struct {
    float available;
    float width;
    bool labelAbove;
  } cases[] = {
      {400.0f, 188.0f, false},  // room for both
      {290.0f, 188.0f, false},  // exactly enough
      {280.0f, 188.0f, true},   // the menu column: the label goes above the whole box
      {150.0f, 150.0f, true},   // narrower than the choice: the whole line
  };
  // 290 is exactly 188 + 102, so both still fit on one line. With 150 available the box takes the
  // whole line instead of its 188 px.
  for (const auto& c : cases) {
    const ReachBoxLayout layout = reachBoxLayout(161.0f, 98.0f, 4.0f, 19.0f, 4.0f, c.available);
    EXPECT_EQ(layout.width, c.width) << c.available;
    EXPECT_EQ(layout.labelAbove, c.labelAbove) << c.available;
  }
}

}  // namespace
}  // namespace selvane::gui
