// Texts of the side column: the font with the dash is loaded (and its absence does not stop the
// window), and the long CAT, web, usage and footer lines wrap inside the column instead of running
// past its edge. Each run saves screenshots under the build's "screenshots" folder for people to
// look at.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "live_window.h"

namespace selvane::testing {
namespace {

const char kFontNote[] = "texts show ASCII only";

// password "correct horse" (10000 rounds)
const char kRecord[] =
    "pbkdf2-sha256$10000$AAECAwQFBgcICQoLDA0ODw==$5RUHDgNTp9sBOWGYS4e6u57cz/Sq3/TQgaDP/8MW6L8=";

// A loopback port held by a listening socket of this test, so that the window's servers cannot
// bind it.
class BusyPort {
 public:
  BusyPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 1) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port_ = ntohs(addr.sin_port);
  }
  ~BusyPort() { release(); }
  int port() const { return port_; }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

std::string screenshotPath(const std::string& name) {
  const std::string folder = std::string(SELVANE_BINARY_DIR) + "/screenshots";
  std::filesystem::create_directories(folder);
  return folder + "/" + name;
}

// Opens a section whose header the layout file names (scrolling the column first, since the
// remote sections sit low in it) and waits until the named item inside it is drawn.
void openSection(LiveWindow& window, const std::string& header, const std::string& inside) {
  Rect h, r;
  ASSERT_TRUE(window.waitFor(header, h));
  ASSERT_TRUE(window.wheel(h.cx(), 300, 10));
  window.settle();
  ASSERT_TRUE(window.waitFor(header, h));
  ASSERT_TRUE(window.click(h.cx(), h.cy()));
  ASSERT_TRUE(window.waitFor(inside, r)) << "a click at " << h.cx() << "," << h.cy() << " opens " << header;
}

// A text item whose right edge lies past its section's header ran past the column's edge.
void expectInsideColumn(LiveWindow& window, const std::string& header, const std::string& item) {
  Rect h, r;
  ASSERT_TRUE(window.waitFor(header, h));
  ASSERT_TRUE(window.waitFor(item, r));
  EXPECT_LE(r.x1, h.x1) << item << " ends at x " << r.x1 << ", the column at " << h.x1;
}

void scrollColumnToEnd(LiveWindow& window) {
  Rect footer;
  ASSERT_TRUE(window.waitFor("footer1", footer));
  ASSERT_TRUE(window.wheel(footer.cx(), footer.y0 - 100, 40));
  window.settle();
}

RunOptions testRun(const std::string& config) {
  RunOptions opt;
  opt.args = {"--frames", "1000000"};
  opt.env["SELVANE_CONFIG_TEST"] = config;
  opt.unset = {"SELVANE_DECODE_TEST", "SELVANE_SCREENSHOT", "SELVANE_UI_FONT"};
  return opt;
}

TEST(WindowTexts, BindErrorsAndTheCatWarningWrapInsideTheColumn) {
  ScopedTempDir home;
  BusyPort busy;
  ASSERT_NE(busy.port(), 0);
  const std::string config = home.file("config.json");
  writeFile(config, nlohmann::json{{"schemaVersion", 1},
                                   {"catEnabled", true},
                                   {"catBindAll", true},
                                   {"catPort", busy.port()},
                                   {"webEnabled", true},
                                   {"webBindAddress", "127.0.0.1"},
                                   {"webPort", busy.port()},
                                   {"webPasswordRecord", kRecord}}
                        .dump(4));
  LiveWindow window(testRun(config), home.path());
  openSection(window, "web_header", "web_status_end");
  scrollColumnToEnd(window);
  EXPECT_TRUE(window.capture(screenshotPath("window-texts-web-bind-error.png")));
  openSection(window, "cat_header", "cat_status");
  scrollColumnToEnd(window);
  EXPECT_TRUE(window.capture(screenshotPath("window-texts-cat-bind-error.png")));
  expectInsideColumn(window, "cat_header", "cat_warning");
  expectInsideColumn(window, "cat_header", "cat_status");
  expectInsideColumn(window, "web_header", "web_status_end");

  // With the port free and the server on loopback only, the listening line (with its counts).
  busy.release();
  Rect bindAll;
  ASSERT_TRUE(window.waitFor("cat_bind_all", bindAll));
  ASSERT_TRUE(window.click(bindAll.x0 + 8, bindAll.cy()));
  window.settle();
  Rect warning;
  EXPECT_FALSE(window.waitFor("cat_warning", warning, 1000)) << "the warning goes with the tick";
  expectInsideColumn(window, "cat_header", "cat_status");
  EXPECT_TRUE(window.capture(screenshotPath("window-texts-cat-listening.png")));

  RunResult r = window.stop();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find(kFontNote), std::string::npos) << r.err;
  const nlohmann::json saved = nlohmann::json::parse(readFile(config), nullptr, false);
  EXPECT_EQ(saved["catBindAll"], false);
}

TEST(WindowTexts, PasswordRefusalAndUsageListWrapInsideTheColumn) {
  ScopedTempDir home;
  const std::string config = home.file("config.json");
  writeFile(config, nlohmann::json{{"schemaVersion", 1},
                                   {"webEnabled", true},
                                   {"webBindAddress", "0.0.0.0"},
                                   {"webPort", testkit::freeLoopbackPort()}}
                        .dump(4));
  RunOptions opt = testRun(config);
  // An endpoint makes the section show its list; with no pending report nothing is sent.
  opt.env["ORBALT_TELEMETRY_URL"] = "https://127.0.0.1:9/usage";
  LiveWindow window(opt, home.path());
  openSection(window, "web_header", "web_status_end");
  openSection(window, "usage_header", "usage_fields_button");
  scrollColumnToEnd(window);
  Rect button;
  ASSERT_TRUE(window.waitFor("usage_fields_button", button));
  ASSERT_TRUE(window.click(button.cx(), button.cy()));
  Rect fields;
  ASSERT_TRUE(window.waitFor("usage_fields_end", fields));
  scrollColumnToEnd(window);
  EXPECT_TRUE(window.capture(screenshotPath("window-texts-refusal-usage.png")));
  expectInsideColumn(window, "web_header", "web_status_end");
  expectInsideColumn(window, "usage_header", "usage_fields_end");
  RunResult r = window.stop();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find(kFontNote), std::string::npos) << r.err;
}

TEST(WindowTexts, TheSourceAndBandLineWrapsInsideTheColumn) {
  // Tuned to 1090.3 MHz (the VFO's 300 kHz above the centre), in "ADS-B / Mode S 1090 MHz":
  // "Signal generator | " and the name take more than the column.
  ScopedTempDir home;
  const std::string config = home.file("config.json");
  writeFile(config,
            nlohmann::json{{"schemaVersion", 1}, {"centerHz", 1090e6}, {"bandPlanOverlay", true}}.dump(4));
  LiveWindow window(testRun(config), home.path());
  Rect line1, line2;
  ASSERT_TRUE(window.waitFor("footer1", line1));
  window.settle();
  EXPECT_TRUE(window.capture(screenshotPath("window-texts-footer-band.png")));
  expectInsideColumn(window, "radio_header", "footer1");
  ASSERT_TRUE(window.waitFor("footer1", line1));
  EXPECT_GE(line1.y1 - line1.y0, 26) << "the line takes two rows of text";
  // The rate line follows below it, whole, inside the 720-pixel window.
  ASSERT_TRUE(window.waitFor("footer2", line2));
  EXPECT_GE(line2.y0, line1.y1);
  EXPECT_LE(line2.y1, 720);
  EXPECT_GE(line2.y1 - line2.y0, 13);
  RunResult r = window.stop();
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(WindowTexts, StartsWithTheBuiltInFontWhenTheFontFileIsMissing) {
  ScopedTempDir home;
  RunOptions opt;
  opt.args = {"--frames", "5"};
  opt.env["SELVANE_UI_FONT"] = home.file("no-such-font.ttf");
  opt.unset = {"SELVANE_DECODE_TEST", "SELVANE_SCREENSHOT"};
  RunResult r = runSelvane(opt, home.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("selvane: rendered 5 frames\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("selvane: cannot read " + home.file("no-such-font.ttf") + "; " + kFontNote), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace selvane::testing
