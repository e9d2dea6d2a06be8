// The browser page in headless Chromium against the real program on the signal generator.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "live_window.h"
#include "tests/support/child_process.h"
#include "tests/support/headless_browser.h"

namespace selvane::testing {
namespace {

// password "correct horse" (10000 rounds)
const char kRecord[] =
    "pbkdf2-sha256$10000$AAECAwQFBgcICQoLDA0ODw==$5RUHDgNTp9sBOWGYS4e6u57cz/Sq3/TQgaDP/8MW6L8=";

// Screenshots for people to look at, kept in the build tree.
std::string screenshotPath(const std::string& name) {
  const std::string folder = std::string(SELVANE_BINARY_DIR) + "/screenshots";
  std::filesystem::create_directories(folder);
  return folder + "/" + name;
}

// The program with web access on a free loopback port, serving from its own config.json.
class ServedReceiver {
 public:
  explicit ServedReceiver(const std::string& passwordRecord) : port(testkit::freeLoopbackPort()) {
    std::filesystem::create_directories(home.file("orbalt"));
    nlohmann::json cfg = {{"schemaVersion", 1},         {"webEnabled", true},
                          {"webBindAddress", "127.0.0.1"}, {"webPort", port},
                          {"webUsername", "admin"},     {"webPasswordRecord", passwordRecord},
                          {"mode", "WFM"}};
    writeFile(home.file("orbalt/config.json"), cfg.dump(4));
    RunOptions options;
    options.env["SELVANE_DECODE_TEST"] = "1";
    window = std::make_unique<LiveWindow>(options, home.path());
  }

  // True once the server answers.
  bool serving() {
    httplib::Client client("127.0.0.1", port);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (client.Get("/api/session")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

  ScopedTempDir home;
  int port;
  std::unique_ptr<LiveWindow> window;
};

// The bootstrap installs Chromium, so a browser that does not come up is a failure.
#define REQUIRE_BROWSER(browser)                   \
  do {                                             \
    std::string why;                               \
    if (!(browser).ready(why)) FAIL() << why;      \
  } while (0)

// Script errors and security-policy violations the browser reported.
std::string problemsText(testkit::HeadlessBrowser& browser) {
  browser.drainEvents();
  std::string text;
  for (const auto& p : browser.problems()) text += p + "\n";
  return text;
}

TEST(BrowserPage, SignInBoxThenTheReceiverPage) {
  ServedReceiver receiver(kRecord);
  ASSERT_TRUE(receiver.serving());
  testkit::HeadlessBrowser browser;
  REQUIRE_BROWSER(browser);

  ASSERT_TRUE(browser.navigate(receiver.url()));
  ASSERT_TRUE(browser.waitUntil("!document.getElementById('signin').hidden"));
  EXPECT_EQ(browser.evaluate("document.getElementById('app').hidden"), true);
  EXPECT_EQ(browser.evaluate("document.title"), "Orbalt");

  // A wrong password shows the server's reason under the form.
  browser.evaluate(
      "document.getElementById('signin-user').value = 'admin';"
      "document.getElementById('signin-pass').value = 'not it';"
      "document.getElementById('signin-button').click()");
  ASSERT_TRUE(browser.waitUntil("document.getElementById('signin-error').textContent !== ''"));
  EXPECT_EQ(browser.evaluate("document.getElementById('signin-error').textContent"),
            "wrong user name or password");

  browser.evaluate(
      "document.getElementById('signin-pass').value = 'correct horse';"
      "document.getElementById('signin-button').click()");
  ASSERT_TRUE(browser.waitUntil("!document.getElementById('app').hidden"));
  EXPECT_EQ(browser.evaluate("document.getElementById('signin').hidden"), true);
  EXPECT_EQ(browser.evaluate("document.getElementById('signin-pass').value"), "");
  EXPECT_EQ(browser.evaluate("document.getElementById('signout').hidden"), false);

  // Signing out brings the form back.
  browser.evaluate("document.getElementById('signout').click()");
  ASSERT_TRUE(browser.waitUntil("!document.getElementById('signin').hidden"));
  EXPECT_EQ(problemsText(browser), "");
}

// Centre of an element in CSS pixels, from the page's own layout.
bool centreOf(testkit::HeadlessBrowser& browser, const std::string& selector, double& x, double& y) {
  const auto r = browser.evaluate("(() => { const r = document.querySelector(" + nlohmann::json(selector).dump() +
                                  ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()");
  if (!r.is_array()) return false;
  x = r[0];
  y = r[1];
  return true;
}

const char kStatusPolls[] =
    "performance.getEntriesByType('resource').filter(e => e.name.endsWith('/api/status')).length";

TEST(BrowserPage, MainViewFollowsTheReceiver) {
  ServedReceiver receiver("");
  ASSERT_TRUE(receiver.serving());
  testkit::HeadlessBrowser browser(1280, 900);
  REQUIRE_BROWSER(browser);
  ASSERT_TRUE(browser.navigate(receiver.url()));
  ASSERT_TRUE(browser.waitUntil("document.querySelector('#modes button.lit')"));
  EXPECT_EQ(browser.evaluate("document.getElementById('signin').hidden"), true);
  EXPECT_EQ(browser.evaluate("document.getElementById('signout').hidden"), true);

  // A real click on "USB": the page posts the mode and the lit button follows the status.
  double x = 0, y = 0;
  ASSERT_TRUE(centreOf(browser, "#modes button[data-mode=USB]", x, y));
  ASSERT_TRUE(browser.click(x, y));
  EXPECT_TRUE(browser.waitUntil("document.querySelector('#modes button.lit').dataset.mode === 'USB'"));
  EXPECT_EQ(browser.evaluate("document.getElementById('deemph').disabled"), true);
  EXPECT_EQ(browser.evaluate("document.getElementById('stereo').disabled"), true);

  // The spectrum trace and the waterfall rows are drawn.
  const char* litPixels =
      "((id) => { const c = document.getElementById(id); const d = c.getContext('2d')"
      ".getImageData(0, 0, c.width, c.height).data; let n = 0;"
      "for (let i = 0; i < d.length; i += 4) if (d[i + 3] && (d[i] || d[i + 1] || d[i + 2])) n++; return n; })";
  EXPECT_TRUE(browser.waitUntil(std::string(litPixels) + "('spectrum') > 500"));
  EXPECT_TRUE(browser.waitUntil(std::string(litPixels) + "('waterfall') > 500"));

  // A box the user is typing in is not overwritten by the next polls.
  browser.evaluate("(() => { const c = document.getElementById('centre'); c.focus(); c.value = '123.456'; })()");
  const int before = browser.evaluate(kStatusPolls).get<int>();
  ASSERT_TRUE(browser.waitUntil(std::string(kStatusPolls) + " >= " + std::to_string(before + 3)));
  EXPECT_EQ(browser.evaluate("document.getElementById('centre').value"), "123.456");
  browser.evaluate("document.getElementById('centre').blur()");
  EXPECT_TRUE(browser.waitUntil("document.getElementById('centre').value !== '123.456'"));

  EXPECT_TRUE(browser.screenshot(screenshotPath("browser-main.png")));
  EXPECT_EQ(problemsText(browser), "");
}

TEST(BrowserPage, PhoneLayoutIsOneColumnWithinTheScreen) {
  ServedReceiver receiver("");
  ASSERT_TRUE(receiver.serving());
  testkit::HeadlessBrowser browser(390, 844);
  REQUIRE_BROWSER(browser);
  ASSERT_TRUE(browser.setViewport(390, 844, 3, true));
  ASSERT_TRUE(browser.navigate(receiver.url()));
  ASSERT_TRUE(browser.waitUntil("document.querySelector('#modes button.lit')"));
  browser.evaluate("new Promise(r => setTimeout(r, 500))");

  EXPECT_EQ(browser.evaluate("document.documentElement.scrollWidth <= window.innerWidth"), true);
  // Toolbar, main area, control column and status strip follow each other downwards.
  EXPECT_EQ(browser.evaluate(
                "(() => { const top = (s) => document.querySelector(s).getBoundingClientRect().top;"
                "return top('.toolbar') < top('.main') && top('.main') < top('.side') && top('.side') < top('.status'); })()"),
            true);
  // Nothing visible sticks out to the right.
  EXPECT_EQ(browser.evaluate(
                "[...document.querySelectorAll('#app *')].filter(e => { const r = e.getBoundingClientRect();"
                "return r.width > 0 && r.right > window.innerWidth + 0.5; }).map(e => e.id || e.className).join(' ')"),
            "");
  EXPECT_TRUE(browser.screenshot(screenshotPath("browser-phone.png")));
  EXPECT_EQ(problemsText(browser), "");
}

}  // namespace
}  // namespace selvane::testing
