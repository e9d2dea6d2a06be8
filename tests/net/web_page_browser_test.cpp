// The browser page in headless Chromium against the web server: the map with a status carrying tracks and
// a basemap (tiles answered the way the window answers them), and the page's rules fed by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <thread>

#include <nlohmann/json.hpp>

#include "net/web_image.h"
#include "net/web_server.h"
#include "tests/support/child_process.h"
#include "tests/support/headless_browser.h"

namespace selvane::net {
namespace {

// A 24-bit BMP of size x size in one colour.
std::vector<std::uint8_t> solidBmp(int size, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const std::uint32_t row = std::uint32_t(size) * 3;
  const std::uint32_t image = row * std::uint32_t(size);
  std::vector<std::uint8_t> out(54 + image, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = std::uint8_t(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, std::uint32_t(out.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, std::uint32_t(size));
  put32(22, std::uint32_t(size));
  out[26] = 1;
  out[28] = 24;
  put32(34, image);
  for (std::size_t i = 54; i + 2 < out.size(); i += 3) {
    out[i] = b;
    out[i + 1] = g;
    out[i + 2] = r;
  }
  return out;
}

// Screenshots for people to look at, kept in the build tree.
std::string screenshotPath(const std::string& name) {
  const std::string folder = std::string(SELVANE_BINARY_DIR) + "/screenshots";
  std::filesystem::create_directories(folder);
  return folder + "/" + name;
}

// Script errors and security-policy violations the browser reported.
std::string problemsText(testkit::HeadlessBrowser& browser) {
  browser.drainEvents();
  std::string text;
  for (const auto& p : browser.problems()) text += p + "\n";
  return text;
}

RadioStatus statusWithTracks(bool withBasemap) {
  RadioStatus s;
  s.running = true;
  s.mode = "NFM";
  s.sourceName = "Signal generator";
  const struct {
    const char* id;
    double lat, lon;
    std::uint32_t kind;
  } tracks[] = {{"AIR1", 51.5, -0.1, 1}, {"SHIP2", 51.2, 0.6, 2}, {"STN3", 51.9, -0.8, 3}};
  for (const auto& t : tracks) {
    StatusTrack track;
    track.id = t.id;
    track.label = std::string("label ") + t.id;
    track.latDeg = t.lat;
    track.lonDeg = t.lon;
    track.kind = t.kind;
    track.courseDeg = 45;
    track.altM = NAN;
    track.speedMps = 120;
    s.tracks.push_back(track);
  }
  s.basemap.active = withBasemap;
  s.basemap.attribution = "test tiles";
  return s;
}

class WebPageMapTest : public ::testing::Test {
 protected:
  void serve(bool withBasemap, const std::function<void(RadioStatus&)>& adjust = {}) {
    server.setStatusProvider([withBasemap, adjust] {
      RadioStatus s = statusWithTracks(withBasemap);
      if (adjust) adjust(s);
      return s;
    });
    WebServerConfig config;
    config.enabled = true;
    config.port = testkit::freeLoopbackPort();
    std::string error;
    ASSERT_TRUE(server.start(config, error)) << error;
    url = "http://127.0.0.1:" + std::to_string(config.port) + "/?view=map";
    // Answers tile requests as the window does once per frame.
    tilePump = std::thread([this] {
      while (!stopPump) {
        for (const TileRequest& t : server.takeTileRequests()) {
          server.putTile(t.z, t.x, t.y, solidBmp(256, 40, 90, 60));
          ++tilesAnswered;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
      }
    });
  }
  void TearDown() override {
    stopPump = true;
    if (tilePump.joinable()) tilePump.join();
  }

  WebServer server;
  std::string url;
  std::thread tilePump;
  std::atomic<bool> stopPump{false};
  std::atomic<int> tilesAnswered{0};
};

// Pixels of the map canvas whose colour is close to the given one.
std::string countColour(int r, int g, int b) {
  return "(() => { const c = document.getElementById('map'); const d = c.getContext('2d')"
         ".getImageData(0, 0, c.width, c.height).data; let n = 0; for (let i = 0; i < d.length; i += 4)"
         " if (Math.abs(d[i] - " + std::to_string(r) + ") < 12 && Math.abs(d[i + 1] - " + std::to_string(g) +
         ") < 12 && Math.abs(d[i + 2] - " + std::to_string(b) + ") < 12) n++; return n; })()";
}

TEST_F(WebPageMapTest, MapViewDrawsTracksOverTiles) {
  serve(true);
  testkit::HeadlessBrowser browser(1000, 700);
  std::string why;
  if (!browser.ready(why)) FAIL() << why;
  ASSERT_TRUE(browser.navigate(url));
  EXPECT_EQ(browser.evaluate("document.title"), "Orbalt - map");
  ASSERT_TRUE(browser.waitUntil("!document.getElementById('map-panel').hidden"));
  EXPECT_EQ(browser.evaluate("getComputedStyle(document.querySelector('.toolbar')).display"), "none");
  EXPECT_EQ(browser.evaluate("getComputedStyle(document.getElementById('scope')).display"), "none");
  // Tiles arrive after a "pending" answer and are drawn under the markers.
  EXPECT_TRUE(browser.waitUntil(countColour(40, 90, 60) + " > 10000", 20000));
  EXPECT_GT(tilesAnswered.load(), 0);
  EXPECT_TRUE(browser.waitUntil(countColour(0xff, 0x5a, 0x4a) + " > 20"));  // the aircraft
  EXPECT_TRUE(browser.waitUntil(countColour(0x4f, 0xd0, 0x8a) + " > 10"));  // the ship
  EXPECT_EQ(browser.evaluate("document.querySelectorAll('#track-list .track').length"), 3);
  EXPECT_EQ(browser.evaluate("document.querySelector('#track-list .track').textContent.includes('AIR1')"), true);

  // A click on a list row selects the track and zooms to it.
  browser.evaluate("document.querySelector('#track-list .track').click()");
  EXPECT_TRUE(browser.waitUntil("document.querySelector('#track-list .track.selected')"));

  // every tile of the new zoom, fetched at most three at a time after "pending" answers
  EXPECT_TRUE(browser.waitUntil(countColour(40, 90, 60) + " > 0.9 * document.getElementById('map').width"
                                " * document.getElementById('map').height", 30000));
  EXPECT_TRUE(browser.screenshot(screenshotPath("browser-map.png")));
  EXPECT_EQ(problemsText(browser), "");
}

TEST_F(WebPageMapTest, WithoutBasemapAGraticuleAndNoTileRequests) {
  serve(false);
  testkit::HeadlessBrowser browser(1000, 700);
  std::string why;
  if (!browser.ready(why)) FAIL() << why;
  ASSERT_TRUE(browser.navigate(url));
  ASSERT_TRUE(browser.waitUntil("!document.getElementById('map-panel').hidden"));
  EXPECT_TRUE(browser.waitUntil(countColour(0x1b, 0x21, 0x2b) + " > 500"));  // graticule lines
  EXPECT_TRUE(browser.waitUntil(countColour(0xff, 0x5a, 0x4a) + " > 20"));
  EXPECT_EQ(browser.evaluate(
                "performance.getEntriesByType('resource').filter(e => e.name.includes('/api/tile/')).length"),
            0);
  EXPECT_EQ(tilesAnswered.load(), 0);
}

// The page's rendering rules, fed one status by hand (polling stopped), and the requests it sends.
TEST(WebPageRules, StatusDrivenControlsAndRequests) {
  WebServer server;
  WebServerConfig config;
  config.enabled = true;
  config.port = testkit::freeLoopbackPort();
  std::string error;
  ASSERT_TRUE(server.start(config, error)) << error;
  testkit::HeadlessBrowser browser(1280, 900);
  std::string why;
  if (!browser.ready(why)) FAIL() << why;
  ASSERT_TRUE(browser.navigate("http://127.0.0.1:" + std::to_string(config.port) + "/"));
  ASSERT_TRUE(browser.waitUntil("!document.getElementById('app').hidden && state.status"));
  browser.evaluate(
      "stopPolling(); window.fake = Object.assign({}, state.status, {centerHz: 433920000, bandwidthHz: 11000,"
      "sourceKind: 'file', mode: 'USB', rdsSynced: true, pilotLocked: true, rdsPiValid: true, rdsPi: 49665,"
      "devices: [{label: 'Test device', args: 'driver=test'}]}); render(fake); true");

  const struct {
    const char* expression;
    nlohmann::json expected;
  } checks[] = {
      {"[...document.querySelectorAll('#freq .digit')].map(d => d.textContent).join('')", "0433920000"},
      {"document.querySelector('#freq .digit').classList.contains('lead')", true},
      {"document.querySelectorAll('#freq .digit')[1].classList.contains('lead')", false},
      {"BANDWIDTH_STOPS[Number(document.getElementById('bandwidth').value)]", 10000},
      {"document.getElementById('device').selectedOptions[0].textContent", "IQ file (choose in the app)"},
      {"document.getElementById('device').selectedOptions[0].disabled", true},
      {"document.getElementById('device').options.length", 3},
      {"document.getElementById('device-row').hidden", true},
      {"document.getElementById('deemph').disabled && document.getElementById('stereo').disabled", true},
      {"document.getElementById('rds').hidden", true},  // USB hides RDS
      {"render(Object.assign({}, fake, {mode: 'WFM', bandwidthHz: 12500})); "
       "document.getElementById('rds').textContent.includes('PI0xC201')", true},
      {"BANDWIDTH_STOPS[Number(document.getElementById('bandwidth').value)]", 12500},
      {"(() => { audio.leftover = null; const n = pcmSamples(new Uint8Array(4801)).length;"
       " const kept = audio.leftover !== null; audio.leftover = null; return [n, kept]; })()",
       nlohmann::json::array({2400, true})},
      {"(() => { audio.leftover = null; pcmSamples(new Uint8Array([0x34])); "
       "const s = pcmSamples(new Uint8Array([0x12, 0xff, 0x7f])); audio.leftover = null;"
       " return [s.length, Math.round(s[0] * 32767), s[1]]; })()",
       nlohmann::json::array({2, 0x1234, 1})},
  };
  for (const auto& c : checks) EXPECT_EQ(browser.evaluate(c.expression), c.expected) << c.expression;

  // Map rules: staleness, the fitted view, and tile columns wrapped across the antimeridian.
  const struct {
    const char* expression;
    nlohmann::json expected;
  } mapChecks[] = {
      {"Math.abs(trackOpacity({kind: 1, ageMs: 45000}) - 0.65) < 1e-9", true},
      {"trackOpacity({kind: 1, ageMs: 60000})", 0},
      {"trackOpacity({kind: 7, ageMs: 2700000}) === trackOpacity({kind: 3, ageMs: 2700000})", true},
      {"trackOpacity({kind: 7, ageMs: 1799999})", 1},
      {"fitView([{latDeg: 51.5, lonDeg: -0.1}], 1000, 500, false); [map.centreLat, map.centreLon, map.lonSpan].map(v => +v.toFixed(9))",
       nlohmann::json::array({51.5, -0.1, 2})},
      {"fitView([{latDeg: 51.5, lonDeg: -0.1}], 500, 1000, false); +map.lonSpan.toFixed(9)", 1},
      // The longitudes' shortest arc, across the antimeridian when that is where they lie close.
      {"longitudeArc([-0.1, 0.6, -0.8]).map(v => +v.toFixed(9))", nlohmann::json::array({-0.8, 0.6})},
      {"longitudeArc([179.9, -179.9, 175]).map(v => +v.toFixed(9))", nlohmann::json::array({175, 180.1})},
      {"longitudeArc([-170, 10, 100]).map(v => +v.toFixed(9))", nlohmann::json::array({10, 190})},
      {"(() => { map.tiles.clear(); map.user = true; map.centreLat = 0; map.centreLon = 179.5; map.lonSpan = 4;"
       " mapUpdate({tracks: [{id: 'a', label: '', latDeg: 0, lonDeg: 179.9, kind: 3, ageMs: 0, flags: 0}],"
       " basemap: {active: true, attribution: '', minZoom: 0, maxZoom: 19, tileSize: 256}});"
       " const keys = [...map.tiles.keys()].map(k => k.split('/').map(Number));"
       " const n = 2 ** keys[0][0];"
       " return keys.every(k => k[1] >= 0 && k[1] < n) && keys.some(k => k[1] === 0) && keys.some(k => k[1] === n - 1); })()",
       true},
      // Edge labels read as longitudes in -180..180; one that would run into another is left out.
      {"graticuleLabels(0, 179.8, 2, 1, 1000, 500, 1, t => 6 * t.length).map(l => l.text)",
       nlohmann::json::array({"0.50N", "-0.50N", "178.80E", "-179.20E"})},
      {"graticuleLabels(12, -0.05, 360, 180, 1000, 500, 1, t => 6 * t.length).map(l => l.text).slice(2)",
       nlohmann::json::array({"179.95E", "179.95E"})},
      {"graticuleLabels(0, 0, 360, 180, 1000, 500, 1, t => 6 * t.length).map(l => l.text).slice(2)",
       nlohmann::json::array({"-180.00E", "180.00E"})},
      {"graticuleLabels(0, -540.5, 1, 0.5, 1000, 500, 1, t => 6 * t.length).map(l => l.text).slice(2)",
       nlohmann::json::array({"179.00E", "-180.00E"})},
      {"graticuleLabels(0, 179.8, 2, 1, 80, 500, 1, t => 6 * t.length).map(l => l.text)",
       nlohmann::json::array({"0.50N", "-0.50N", "178.80E"})},
      {"graticuleLabels(0, 179.8, 2, 1, 1000, 500, 2, t => 12 * t.length).every(l => l.x >= 0 && l.x + l.w <= 1000)",
       true},
  };
  for (const auto& c : mapChecks) EXPECT_EQ(browser.evaluate(c.expression), c.expected) << c.expression;

  // A wheel-up over the hundred-megahertz digit asks for 533.92 MHz.
  browser.evaluate(
      "render(fake); document.querySelectorAll('#freq .digit')[1].dispatchEvent("
      "new WheelEvent('wheel', {deltaY: -100, bubbles: true, cancelable: true})); true");
  std::vector<ControlRequest> sent;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sent.empty() && std::chrono::steady_clock::now() < deadline) {
    sent = server.takeControlRequests();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(sent[0].centerHz.has_value());
  EXPECT_EQ(*sent[0].centerHz, 533920000.0);

  // "Listen" opens the audio stream and a second click closes it.
  browser.evaluate("document.getElementById('listen').click(); true");
  EXPECT_TRUE(browser.waitUntil("document.getElementById('listen').textContent === 'Stop audio'"));
  // Audio keeps flowing as the window feeds it; a closed stream is noticed at the next write.
  auto listenersBecome = [&](int n) {
    const std::vector<float> silence(960, 0.0f);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.audioListenerCount() != n && std::chrono::steady_clock::now() < until) {
      server.pushAudio(silence.data(), silence.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return server.audioListenerCount() == n;
  };
  EXPECT_TRUE(listenersBecome(1));
  browser.evaluate("document.getElementById('listen').click(); true");
  EXPECT_EQ(browser.evaluate("document.getElementById('listen').textContent"), "Listen");
  EXPECT_TRUE(listenersBecome(0));

  EXPECT_EQ(problemsText(browser), "");
}

// The control column's grip and the scope's handle set sizes that the next visit applies.
TEST(WebPageRules, LayoutHandlesAreRemembered) {
  WebServer server;
  WebServerConfig config;
  config.enabled = true;
  config.port = testkit::freeLoopbackPort();
  std::string error;
  ASSERT_TRUE(server.start(config, error)) << error;
  testkit::HeadlessBrowser browser(1280, 900);
  std::string why;
  if (!browser.ready(why)) FAIL() << why;
  const std::string url = "http://127.0.0.1:" + std::to_string(config.port) + "/";
  ASSERT_TRUE(browser.navigate(url));
  // Measured once the first status has filled the column (its scroll bar moves the grip).
  ASSERT_TRUE(browser.waitUntil("!document.getElementById('app').hidden && state.status"));
  browser.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))");
  const auto grip = browser.evaluate(
      "(() => { const r = document.getElementById('side-grip').getBoundingClientRect();"
      " return [r.left + r.width / 2, r.top + 200]; })()");
  ASSERT_TRUE(grip.is_array());
  const double x = grip[0], y = grip[1];
  ASSERT_TRUE(browser.mouse("mousePressed", x, y));
  ASSERT_TRUE(browser.mouse("mouseMoved", x + 45, y));
  ASSERT_TRUE(browser.mouse("mouseMoved", x + 90, y));
  ASSERT_TRUE(browser.mouse("mouseReleased", x + 90, y));
  EXPECT_EQ(browser.evaluate("localStorage.getItem('orbalt.sideW')"), "400px");
  // Too narrow is held at 220 px.
  const auto moved = browser.evaluate(
      "(() => { const r = document.getElementById('side-grip').getBoundingClientRect();"
      " return r.left + r.width / 2; })()");
  ASSERT_TRUE(moved.is_number());
  const double x2 = moved;
  ASSERT_TRUE(browser.mouse("mousePressed", x2, y));
  ASSERT_TRUE(browser.mouse("mouseMoved", x2 - 150, y));
  ASSERT_TRUE(browser.mouse("mouseMoved", x2 - 300, y));
  ASSERT_TRUE(browser.mouse("mouseReleased", x2 - 300, y));
  EXPECT_EQ(browser.evaluate("localStorage.getItem('orbalt.sideW')"), "220px");

  browser.evaluate("localStorage.setItem('orbalt.sideW', '360px'); localStorage.setItem('orbalt.splitSpec', '30.0%'); true");
  ASSERT_TRUE(browser.navigate(url));
  ASSERT_TRUE(browser.waitUntil("!document.getElementById('app').hidden"));
  EXPECT_EQ(browser.evaluate("document.getElementById('side').getBoundingClientRect().width"), 360);
  EXPECT_EQ(browser.evaluate("document.getElementById('spectrum').style.height"), "30%");
}

std::string serverUrl(WebServer& server, const std::function<RadioStatus()>& status) {
  server.setStatusProvider(status);
  WebServerConfig config;
  config.enabled = true;
  config.port = testkit::freeLoopbackPort();
  std::string error;
  if (!server.start(config, error)) return {};
  return "http://127.0.0.1:" + std::to_string(config.port) + "/";
}

// Centre of an element in CSS pixels of the viewport, after scrolling it into view.
std::pair<double, double> centreOf(testkit::HeadlessBrowser& browser, const std::string& id) {
  const auto r = browser.evaluate("(() => { const e = document.getElementById('" + id +
                                  "'); e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect();"
                                  " return [r.left + r.width / 2, r.top + r.height / 2]; })()");
  if (!r.is_array()) return {-1, -1};
  return {r[0].get<double>(), r[1].get<double>()};
}

void pause(testkit::HeadlessBrowser& browser, int ms) {
  browser.evaluate("new Promise(r => setTimeout(r, " + std::to_string(ms) + "))", ms + 5000);
}

void settleLayout(testkit::HeadlessBrowser& browser) {
  browser.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))");
}

std::vector<ControlRequest> waitForControl(WebServer& server) {
  std::vector<ControlRequest> sent;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sent.empty() && std::chrono::steady_clock::now() < deadline) {
    sent = server.takeControlRequests();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return sent;
}

// Three values typed into the scanner form survive the status polls until "Start scan" sends all
// of them; the form then follows the receiver again. An edit left alone stays however long the
// statuses keep coming, and gives way only when the receiver's own range changes.
TEST(WebPageRules, ScannerFormKeepsTypedValuesUntilSent) {
  std::mutex rangeLock;
  double range[3] = {88e6, 108e6, 25000};  // what the receiver's scanner holds
  WebServer server;  // stopped before the range it reads goes
  const std::string url = serverUrl(server, [&] {
    RadioStatus s;
    s.mode = "WFM";
    std::lock_guard<std::mutex> hold(rangeLock);
    s.scanStartHz = range[0];
    s.scanStopHz = range[1];
    s.scanStepHz = range[2];
    return s;
  });
  ASSERT_FALSE(url.empty());
  testkit::HeadlessBrowser browser(1280, 900);
  std::string why;
  if (!browser.ready(why)) FAIL() << why;
  ASSERT_TRUE(browser.navigate(url));
  ASSERT_TRUE(browser.waitUntil("!document.getElementById('app').hidden && state.status"));
  browser.evaluate("document.getElementById('sec-scanner').open = true");
  ASSERT_TRUE(browser.waitUntil("document.getElementById('scan-from').value === '88.000'"));

  auto typeInto = [&](const std::string& id, const std::string& text) {
    const auto [x, y] = centreOf(browser, id);
    ASSERT_TRUE(browser.click(x, y));
    ASSERT_EQ(browser.evaluate("document.activeElement.id"), id);
    browser.evaluate("document.activeElement.select()");
    ASSERT_TRUE(browser.typeText(text));
    pause(browser, 700);  // several status polls while the user moves on
  };
  const struct {
    const char* id;
    const char* text;
  } typed[] = {{"scan-from", "100"}, {"scan-to", "101.5"}, {"scan-step", "12.5"}};
  for (const auto& t : typed) typeInto(t.id, t.text);
  for (const auto& t : typed) EXPECT_EQ(browser.evaluate("document.getElementById('" + std::string(t.id) + "').value"), t.text);

  const auto [bx, by] = centreOf(browser, "scan-run");
  ASSERT_TRUE(browser.click(bx, by));
  const auto sent = waitForControl(server);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].scannerActive, std::optional<bool>(true));
  EXPECT_EQ(sent[0].scanStartHz, std::optional<double>(100e6));
  EXPECT_EQ(sent[0].scanStopHz, std::optional<double>(101.5e6));
  EXPECT_EQ(sent[0].scanStepHz, std::optional<double>(12500));
  // Sent: the boxes show what the receiver reports (this one keeps its old range).
  EXPECT_TRUE(browser.waitUntil("document.getElementById('scan-from').value === '88.000' &&"
                                " document.getElementById('scan-step').value === '25'", 3000));

  // Typed and left alone: 8 s of statuses later the boxes still hold what was typed.
  const struct {
    const char* id;
    const char* text;
  } leftAlone[] = {{"scan-from", "430"}, {"scan-to", "440"}, {"scan-step", "12.5"}};
  for (const auto& t : leftAlone) typeInto(t.id, t.text);
  browser.evaluate("document.activeElement.blur()");
  const auto statuses = browser.evaluate(
      "new Promise(r => { let n = 0, last = state.status; const t = setInterval(() => {"
      " if (state.status !== last) { n++; last = state.status; } }, 40);"
      " setTimeout(() => { clearInterval(t); r(n); }, 8000); })",
      15000);
  ASSERT_TRUE(statuses.is_number()) << browser.lastError();
  EXPECT_GE(statuses.get<int>(), 20);
  for (const auto& t : leftAlone)
    EXPECT_EQ(browser.evaluate("document.getElementById('" + std::string(t.id) + "').value"), t.text);
  EXPECT_TRUE(server.takeControlRequests().empty());
  // "Start scan" then scans what the boxes show.
  const auto [sx, sy] = centreOf(browser, "scan-run");
  ASSERT_TRUE(browser.click(sx, sy));
  const auto late = waitForControl(server);
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].scanStartHz, std::optional<double>(430e6));
  EXPECT_EQ(late[0].scanStopHz, std::optional<double>(440e6));
  EXPECT_EQ(late[0].scanStepHz, std::optional<double>(12500));

  // The receiver's range set from elsewhere replaces them.
  {
    std::lock_guard<std::mutex> hold(rangeLock);
    range[0] = 144.1e6;
    range[1] = 145.9e6;
    range[2] = 25000;
  }
  EXPECT_TRUE(browser.waitUntil("document.getElementById('scan-from').value === '144.100' &&"
                                " document.getElementById('scan-to').value === '145.900' &&"
                                " document.getElementById('scan-step').value === '25'", 3000));
}

// Two tracks either side of the antimeridian fit as neighbours: the view centres between them
// instead of spanning the whole world with the two at opposite edges.
TEST(WebPageRules, FitAcrossTheAntimeridianKeepsNeighboursTogether) {
  for (const bool withBasemap : {false, true}) {
    SCOPED_TRACE(withBasemap ? "Mercator" : "equirectangular");
    WebServer server;
    const std::string url = serverUrl(server, [withBasemap] {
      RadioStatus s = statusWithTracks(withBasemap);
      s.tracks.resize(2);
      s.tracks[0].latDeg = 10;
      s.tracks[0].lonDeg = 179.9;
      s.tracks[1].latDeg = 10.2;
      s.tracks[1].lonDeg = -179.9;
      return s;
    });
    ASSERT_FALSE(url.empty());
    testkit::HeadlessBrowser browser(1366, 768);
    std::string why;
    if (!browser.ready(why)) FAIL() << why;
    ASSERT_TRUE(browser.navigate(url + "?view=map"));
    ASSERT_TRUE(browser.waitUntil("map.hits.length === 2"));
    const auto placed = browser.evaluate(
        "(() => { const c = document.getElementById('map'); const w = c.clientWidth, h = c.clientHeight;"
        " return {w, h, span: map.lonSpan, hits: map.hits.map(p => [p.x - w / 2, p.y - h / 2])}; })()");
    ASSERT_TRUE(placed.is_object()) << browser.lastError();
    EXPECT_LT(placed["span"].get<double>(), 5) << placed.dump();
    const double w = placed["w"], h = placed["h"];
    for (const auto& p : placed["hits"]) {
      EXPECT_LT(std::abs(p[0].get<double>()), 0.25 * w) << placed.dump();
      EXPECT_LT(std::abs(p[1].get<double>()), 0.25 * h) << placed.dump();
    }
    const auto& a = placed["hits"][0];
    const auto& b = placed["hits"][1];
    EXPECT_LT(std::hypot(a[0].get<double>() - b[0].get<double>(), a[1].get<double>() - b[1].get<double>()), 0.5 * w)
        << placed.dump();
    // west of the antimeridian on the left
    EXPECT_LT(a[0].get<double>(), b[0].get<double>()) << placed.dump();
  }
}

// At phone width the map panel sits between the waterfall and the control column with a usable
// height, also when a desktop visit stored small splitter sizes.
TEST(WebPageRules, PhoneLayoutGivesTheMapRoom) {
  WebServer server;
  const std::string url = serverUrl(server, [] { return statusWithTracks(false); });
  ASSERT_FALSE(url.empty());
  testkit::HeadlessBrowser browser(390, 844);
  std::string why;
  if (!browser.ready(why)) FAIL() << why;
  ASSERT_TRUE(browser.setViewport(390, 844, 2, true));

  const struct {
    const char* name;
    const char* storage;
  } cases[] = {
      {"fresh", "localStorage.clear()"},
      {"desktop sizes stored",
       "localStorage.setItem('orbalt.splitPanels', '120'); localStorage.setItem('orbalt.mapH', '180')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(browser.navigate(url));
    browser.evaluate(std::string(c.storage) + "; true");
    ASSERT_TRUE(browser.navigate(url));
    ASSERT_TRUE(browser.waitUntil("!document.getElementById('map-panel').hidden"));
    EXPECT_TRUE(browser.waitUntil(countColour(0xff, 0x5a, 0x4a) + " > 20"));  // the aircraft is drawn
    settleLayout(browser);
    const auto layout = browser.evaluate(
        "(() => { const r = (id) => document.getElementById(id).getBoundingClientRect();"
        " return {w: innerWidth, h: innerHeight, map: r('map').height, mapW: r('map').width,"
        " panelTop: r('map-panel').top, panelBottom: r('map-panel').bottom, fallBottom: r('waterfall').bottom,"
        " sideTop: r('side').top}; })()");
    ASSERT_TRUE(layout.is_object()) << browser.lastError();
    EXPECT_EQ(layout["w"], 390);
    const double need = std::min(layout["w"].get<double>(), 0.6 * layout["h"].get<double>());
    EXPECT_GE(layout["map"].get<double>(), need - 0.5) << layout.dump();
    EXPECT_GE(layout["mapW"].get<double>(), 300) << layout.dump();
    EXPECT_GE(layout["panelTop"].get<double>(), layout["fallBottom"].get<double>()) << layout.dump();
    EXPECT_LE(layout["panelBottom"].get<double>(), layout["sideTop"].get<double>()) << layout.dump();
  }
  EXPECT_TRUE(browser.screenshot(screenshotPath("browser-phone-map.png"), true));
  EXPECT_EQ(problemsText(browser), "");
}

// Every panel (map, pictures, decoder text) ends above the status strip in common window sizes:
// the panels are fitted under the scope instead of running under the strip where nothing scrolls
// to them. On a phone the page scrolls and the panels sit above the control column.
TEST(WebPageRules, PanelsEndAboveTheStatusStrip) {
  WebServer server;
  WebImage picture;
  picture.plugin = "fax";
  picture.width = picture.height = 320;
  picture.complete = true;
  picture.revision = 1;
  picture.bmp = solidBmp(320, 200, 200, 200);
  server.setImages({picture});
  const std::string url = serverUrl(server, [] {
    RadioStatus s = statusWithTracks(false);
    s.mode = "WFM";
    s.rdsSynced = true;  // the RDS box takes its share of the main area too
    for (int i = 0; i < 40; ++i) s.decoded.push_back({"decoder", "line " + std::to_string(i)});
    StatusImage image;
    image.plugin = "fax";
    image.width = image.height = 320;
    image.complete = true;
    image.revision = 1;
    s.images.push_back(image);
    return s;
  });
  ASSERT_FALSE(url.empty());

  const struct {
    int width, height;
    double scale;
    bool phone;
  } windows[] = {{1366, 768, 1, false}, {1280, 720, 1, false}, {390, 844, 2, true}};
  for (const auto& w : windows) {
    const std::string name = std::to_string(w.width) + "x" + std::to_string(w.height);
    SCOPED_TRACE(name);
    testkit::HeadlessBrowser browser(w.width, w.height);
    std::string why;
    if (!browser.ready(why)) FAIL() << why;
    if (w.phone) ASSERT_TRUE(browser.setViewport(w.width, w.height, w.scale, true));
    ASSERT_TRUE(browser.navigate(url));
    ASSERT_TRUE(browser.waitUntil("!document.getElementById('map-panel').hidden &&"
                                  " !document.getElementById('images-panel').hidden &&"
                                  " !document.getElementById('decoded-panel').hidden &&"
                                  " !document.getElementById('rds').hidden"));
    EXPECT_TRUE(browser.waitUntil(countColour(0xff, 0x5a, 0x4a) + " > 20"));  // the map is drawn
    settleLayout(browser);
    const auto layout = browser.evaluate(
        "(() => { const r = (e) => e.getBoundingClientRect(); const main = document.getElementById('main');"
        " const out = {inner: innerHeight, statusTop: r(document.getElementById('statusbar')).top, main: main.clientHeight,"
        " mainContent: main.scrollHeight, scope: r(document.getElementById('scope')).height,"
        " map: r(document.getElementById('map')).height,"
        " canvasBottom: r(document.getElementById('map')).bottom, panels: {},"
        " decodedAtEnd: (t => t.scrollHeight - t.scrollTop - t.clientHeight <= 24)(document.getElementById('decoded'))};"
        " for (const p of document.querySelectorAll('#panels > .panel')) out.panels[p.id] = r(p).bottom;"
        " return out; })()");
    ASSERT_TRUE(layout.is_object()) << browser.lastError();
    const double statusTop = layout["statusTop"];
    EXPECT_LE(layout["canvasBottom"].get<double>(), statusTop) << layout.dump();
    for (const auto& [id, bottom] : layout["panels"].items()) EXPECT_LE(bottom.get<double>(), statusTop) << id;
    // fitted, not hidden: the map keeps a usable height and the scope its own
    EXPECT_GE(layout["map"].get<double>(), 180) << layout.dump();
    EXPECT_GE(layout["scope"].get<double>(), 199.5) << layout.dump();
    if (!w.phone) EXPECT_LE(layout["mainContent"].get<double>(), layout["main"].get<double>()) << layout.dump();
    EXPECT_EQ(layout["decodedAtEnd"], true) << "the decoder text still shows its newest line";
    EXPECT_TRUE(browser.screenshot(screenshotPath("browser-panels-" + name + ".png")));
    EXPECT_EQ(problemsText(browser), "");
  }
}

// A window too short for the scope and the panels scrolls the main area to them.
TEST(WebPageRules, ShortWindowScrollsToThePanels) {
  WebServer server;
  const std::string url = serverUrl(server, [] { return statusWithTracks(false); });
  ASSERT_FALSE(url.empty());
  testkit::HeadlessBrowser browser(1280, 420);
  std::string why;
  if (!browser.ready(why)) FAIL() << why;
  ASSERT_TRUE(browser.setViewport(1280, 420));
  ASSERT_TRUE(browser.navigate(url));
  ASSERT_TRUE(browser.waitUntil("!document.getElementById('map-panel').hidden"));
  settleLayout(browser);
  const auto layout = browser.evaluate(
      "(() => { const main = document.getElementById('main'); main.scrollTop = main.scrollHeight;"
      " return new Promise(done => requestAnimationFrame(() => done({"
      " statusTop: document.getElementById('statusbar').getBoundingClientRect().top,"
      " map: document.getElementById('map').getBoundingClientRect().height,"
      " mapBottom: document.getElementById('map-panel').getBoundingClientRect().bottom}))); })()");
  ASSERT_TRUE(layout.is_object()) << browser.lastError();
  EXPECT_GE(layout["map"].get<double>(), 180) << layout.dump();
  EXPECT_LE(layout["mapBottom"].get<double>(), layout["statusTop"].get<double>()) << layout.dump();
}

// Every size the splitters set comes back to the pixel after a reload.
TEST(WebPageRules, SplittersRestoreExactly) {
  WebServer server;
  const std::string url = serverUrl(server, [] { return statusWithTracks(false); });
  ASSERT_FALSE(url.empty());
  testkit::HeadlessBrowser browser(1280, 900);
  std::string why;
  if (!browser.ready(why)) FAIL() << why;
  const std::string ready =
      "!document.getElementById('map-panel').hidden && !document.getElementById('split-panels').hidden";
  ASSERT_TRUE(browser.navigate(url));
  ASSERT_TRUE(browser.waitUntil(ready));
  settleLayout(browser);
  // Draws a few spectrum rows first so the canvases carry bitmaps of their current size.
  pause(browser, 300);

  auto drag = [&](const std::string& id, double dx, double dy) {
    const auto r = browser.evaluate("(() => { const r = document.getElementById('" + id +
                                    "').getBoundingClientRect(); return [r.left + r.width / 2, r.top + Math.min(r.height / 2, 200)]; })()");
    ASSERT_TRUE(r.is_array());
    const double x = r[0], y = r[1];
    ASSERT_TRUE(browser.mouse("mousePressed", x, y));
    ASSERT_TRUE(browser.mouse("mouseMoved", x + dx / 2, y + dy / 2));
    ASSERT_TRUE(browser.mouse("mouseMoved", x + dx, y + dy));
    ASSERT_TRUE(browser.mouse("mouseReleased", x + dx, y + dy));
    settleLayout(browser);
  };
  drag("split-scope", 0, 37);
  drag("side-grip", 53, 0);
  drag("split-panels", 0, -71);
  pause(browser, 300);

  const std::string sizes =
      "(() => { const r = (id) => document.getElementById(id).getBoundingClientRect();"
      " return {spectrum: r('spectrum').height, waterfall: r('waterfall').height, scope: r('scope').height,"
      " side: r('side').width, panels: r('panels').height, map: r('map').height, mapW: r('map').width}; })()";
  const auto before = browser.evaluate(sizes);
  ASSERT_TRUE(before.is_object());
  for (const char* key : {"orbalt.splitSpec", "orbalt.splitPanels", "orbalt.mapH", "orbalt.sideW"})
    EXPECT_TRUE(browser.evaluate("localStorage.getItem('" + std::string(key) + "')").is_string()) << key;

  ASSERT_TRUE(browser.navigate(url));
  ASSERT_TRUE(browser.waitUntil(ready));
  settleLayout(browser);
  pause(browser, 300);
  const auto after = browser.evaluate(sizes);
  EXPECT_EQ(after, before) << "before " << before.dump() << "\nafter  " << after.dump() << "\nstored "
                           << browser.evaluate("JSON.stringify(localStorage)").dump();
  EXPECT_TRUE(browser.screenshot(screenshotPath("browser-desktop.png")));
}

// Map, pictures and decoder text together: the map keeps a canvas a map can be read on, its
// track list beside it (narrowed) or under it, and the pictures and the decoder text fill the
// row the map sets, short windows included. Stored splitter sizes are shown, not rewritten.
TEST(WebPageRules, MapKeepsItsRoomBesidePicturesAndDecoded) {
  WebServer server;
  WebImage picture;
  picture.plugin = "wefax";
  picture.width = 64;
  picture.height = 39;
  picture.complete = true;
  picture.revision = 1;
  picture.bmp = solidBmp(64, 200, 200, 200);
  server.setImages({picture});
  const std::string url = serverUrl(server, [] {
    RadioStatus s = statusWithTracks(false);
    for (int i = 0; i < 3; ++i) s.decoded.push_back({"decoder", "line " + std::to_string(i)});
    StatusImage image;
    image.plugin = "wefax";
    image.width = 64;
    image.height = 39;
    image.complete = true;
    image.revision = 1;
    s.images.push_back(image);
    return s;
  });
  ASSERT_FALSE(url.empty());

  const struct {
    int width, height;
    const char* storage;  // splitter sizes a visit stored
  } windows[] = {
      {1366, 768, ""},
      {1280, 720, ""},
      {1920, 1080, ""},
      {1280, 720, "localStorage.setItem('orbalt.sideW', '420px')"},
      {1280, 900, "localStorage.setItem('orbalt.splitPanels', '330'); localStorage.setItem('orbalt.mapH', '290')"},
      {1024, 768, ""},
      {1280, 420, ""},
  };
  for (const auto& w : windows) {
    const std::string name = std::to_string(w.width) + "x" + std::to_string(w.height) + (*w.storage ? "-stored" : "");
    SCOPED_TRACE(name + " " + w.storage);
    testkit::HeadlessBrowser browser(w.width, w.height);
    std::string why;
    if (!browser.ready(why)) FAIL() << why;
    ASSERT_TRUE(browser.setViewport(w.width, w.height));
    ASSERT_TRUE(browser.navigate(url));
    browser.evaluate("localStorage.clear(); " + std::string(w.storage) + "; true");
    const auto storedBefore = browser.evaluate("JSON.stringify(localStorage)");
    ASSERT_TRUE(browser.navigate(url));
    ASSERT_TRUE(browser.waitUntil("!document.getElementById('map-panel').hidden &&"
                                  " !document.getElementById('images-panel').hidden &&"
                                  " !document.getElementById('decoded-panel').hidden"));
    EXPECT_TRUE(browser.waitUntil(countColour(0xff, 0x5a, 0x4a) + " > 20"));  // the map is drawn
    settleLayout(browser);
    pause(browser, 300);  // a few statuses more: the layout holds still under them
    const auto layout = browser.evaluate(
        "(() => { const r = (id) => document.getElementById(id).getBoundingClientRect();"
        " const inner = (id) => { const e = document.getElementById(id), b = r(id), c = getComputedStyle(e);"
        "   return b.bottom - parseFloat(c.borderBottomWidth) - parseFloat(c.paddingBottom); };"
        " const m = r('map'), l = r('track-list');"
        " return {mapW: m.width, mapH: m.height, mapBitmap: document.getElementById('map').width,"
        " listBeside: l.left >= m.right && l.top < m.bottom, listUnder: l.top >= m.bottom && l.left < m.right,"
        " listW: l.width, listRows: document.querySelectorAll('#track-list .track').length,"
        " mapPanelRight: r('map-panel').right, listRight: l.right, listBottom: l.bottom, mapPanelInner: inner('map-panel'),"
        " decodedBottom: r('decoded').bottom, decodedPanelInner: inner('decoded-panel'),"
        " statusTop: r('statusbar').top, panelsBottom: r('panels').bottom}; })()");
    ASSERT_TRUE(layout.is_object()) << browser.lastError();
    EXPECT_GE(layout["mapW"].get<double>(), 300) << layout.dump();
    EXPECT_GE(layout["mapH"].get<double>(), 180) << layout.dump();
    EXPECT_NEAR(layout["mapBitmap"].get<double>(), layout["mapW"].get<double>(), 1) << "the canvas is drawn at its size";
    EXPECT_NE(layout["listBeside"], layout["listUnder"]) << layout.dump();
    EXPECT_EQ(layout["listRows"], 3);
    EXPECT_GE(layout["listW"].get<double>(), 140) << layout.dump();
    EXPECT_LE(layout["listRight"].get<double>(), layout["mapPanelRight"].get<double>()) << layout.dump();
    EXPECT_LE(layout["listBottom"].get<double>(), layout["mapPanelInner"].get<double>() + 0.5) << layout.dump();
    // the decoder text's box reaches the bottom of its panel
    EXPECT_NEAR(layout["decodedBottom"].get<double>(), layout["decodedPanelInner"].get<double>(), 1) << layout.dump();
    if (w.height >= 720) {
      EXPECT_LE(layout["panelsBottom"].get<double>(), layout["statusTop"].get<double>()) << layout.dump();
    }
    EXPECT_EQ(browser.evaluate("JSON.stringify(localStorage)"), storedBefore);
    browser.evaluate("(() => { const m = document.getElementById('main'); m.scrollTop = m.scrollHeight; return true; })()");
    settleLayout(browser);
    EXPECT_TRUE(browser.screenshot(screenshotPath("browser-map-room-" + name + ".png")));
    EXPECT_EQ(problemsText(browser), "");
  }
}

// Where the track list goes for a map body of a given size: beside the canvas while the canvas
// keeps 300 px, narrowing from 230 down to 140 px; under it when the body is narrower, in what
// the height leaves beside the canvas's least 180 px (at most 96 px); beside again when that is
// less than a row.
TEST(WebPageRules, TrackListPlacementByBodySize) {
  WebServer server;
  const std::string url = serverUrl(server, [] { return statusWithTracks(false); });
  ASSERT_FALSE(url.empty());
  testkit::HeadlessBrowser browser(1280, 900);
  std::string why;
  if (!browser.ready(why)) FAIL() << why;
  ASSERT_TRUE(browser.navigate(url));
  ASSERT_TRUE(browser.waitUntil("typeof trackListPlacement === 'function'"));
  const struct {
    int width;
    const char* height;
    bool under;
    int listWidth, listHeight;
  } cases[] = {{1200, "Infinity", false, 230, 0}, {767, "300", false, 230, 0}, {494, "300", false, 148, 0},
               {448, "300", false, 140, 0},       {447, "Infinity", true, 0, 96}, {447, "250", true, 0, 62},
               {447, "232", true, 0, 44},         {447, "231", false, 140, 0},   {323, "100", false, 140, 0}};
  for (const auto& c : cases) {
    const std::string call = "trackListPlacement(" + std::to_string(c.width) + ", " + c.height + ")";
    EXPECT_EQ(browser.evaluate(call),
              nlohmann::json({{"under", c.under}, {"listWidth", c.listWidth}, {"listHeight", c.listHeight}}))
        << call;
  }
}

// The step box shows the receiver's step with its decimals, and "Start scan" without an edit
// sends that step back unchanged.
TEST(WebPageRules, ScannerStepKeepsItsDecimals) {
  std::mutex stepLock;
  double stepHz = 12500;
  WebServer server;
  const std::string url = serverUrl(server, [&] {
    RadioStatus s;
    s.mode = "NFM";
    s.scanStartHz = 118e6;
    s.scanStopHz = 137e6;
    std::lock_guard<std::mutex> hold(stepLock);
    s.scanStepHz = stepHz;
    return s;
  });
  ASSERT_FALSE(url.empty());
  testkit::HeadlessBrowser browser(1280, 900);
  std::string why;
  if (!browser.ready(why)) FAIL() << why;
  ASSERT_TRUE(browser.navigate(url));
  ASSERT_TRUE(browser.waitUntil("!document.getElementById('app').hidden && state.status"));
  browser.evaluate("document.getElementById('sec-scanner').open = true");

  const struct {
    double hz;
    const char* shown;
  } steps[] = {{12500, "12.5"}, {8330, "8.33"}, {100000, "100"}, {6250, "6.25"}, {8333.333, "8.333"},
               {5000.0000001, "5"}, {250, "0.25"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.shown);
    EXPECT_EQ(browser.evaluate("stepKhzText(" + nlohmann::json(step.hz).dump() + ")"), step.shown);
  }
  EXPECT_EQ(browser.evaluate("stepKhzText(null)"), "-");

  for (const double hz : {12500.0, 8330.0}) {
    SCOPED_TRACE(hz);
    {
      std::lock_guard<std::mutex> hold(stepLock);
      stepHz = hz;
    }
    const std::string shown = browser.evaluate("stepKhzText(" + nlohmann::json(hz).dump() + ")");
    ASSERT_TRUE(browser.waitUntil("document.getElementById('scan-step').value === '" + shown + "'", 3000));
    if (hz == 12500) {
      browser.evaluate("document.getElementById('scan-run').scrollIntoView({block: 'center'}); true");
      EXPECT_TRUE(browser.screenshot(screenshotPath("browser-scanner-step.png")));
    }
    const auto [x, y] = centreOf(browser, "scan-run");
    ASSERT_TRUE(browser.click(x, y));
    const auto sent = waitForControl(server);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].scanStepHz, std::optional<double>(hz));
    EXPECT_EQ(sent[0].scanStartHz, std::optional<double>(118e6));
    pause(browser, 600);  // the form settles back to the receiver's values
  }
}

// On Web Mercator the fit holds every track inside the canvas, polar ones included, with the
// rule of the plain fit as its lower bound.
TEST_F(WebPageMapTest, MercatorFitHoldsPolarTracks) {
  serve(true, [](RadioStatus& s) {
    const double lats[] = {85.5, 89.9, -84};
    for (std::size_t i = 0; i < s.tracks.size(); ++i) s.tracks[i].latDeg = lats[i];
  });
  testkit::HeadlessBrowser browser(1000, 700);
  std::string why;
  if (!browser.ready(why)) FAIL() << why;
  ASSERT_TRUE(browser.navigate(url));
  ASSERT_TRUE(browser.waitUntil("map.hits.length === 3"));

  // The rule on its own: each case's tracks lie inside the canvas, at least the margin in.
  const struct {
    const char* tracks;  // [lat, lon] pairs
    int width, height;
    double ratio;
  } cases[] = {
      {"[[85.5, -0.1], [89.9, 0.6], [-84, -0.8]]", 740, 503, 1},
      {"[[85.5, -0.1], [89.9, 0.6], [-84, -0.8]]", 1480, 1006, 2},
      {"[[85.5, -0.1], [89.9, 0.6], [-84, -0.8]]", 2000, 300, 1},
      {"[[-89, 10], [-80, 12]]", 1000, 200, 1},
      {"[[70, 179], [60, -179]]", 300, 600, 1},
      {"[[0, -170], [80, 170], [-60, 0]]", 900, 400, 1},
      {"[[89.9, 0]]", 600, 400, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tracks) + " on " + std::to_string(c.width) + "x" + std::to_string(c.height));
    const auto worst = browser.evaluate(
        "(() => { const w = " + std::to_string(c.width) + ", h = " + std::to_string(c.height) +
        ", ratio = " + std::to_string(c.ratio) + "; const tracks = " + c.tracks +
        ".map(([latDeg, lonDeg]) => ({latDeg, lonDeg}));"
        " fitView(tracks, w, h, true, ratio);"
        " const p = {mercator: true, width: w, height: h, pixelsPerWorld: w * 360 / map.lonSpan};"
        " return Math.min(...tracks.map(t => { const [x, y] = project(p, t.latDeg, t.lonDeg);"
        "   return Math.min(x / Math.min(16 * ratio, w / 4), (w - x) / Math.min(16 * ratio, w / 4),"
        "     y / Math.min(16 * ratio, h / 4), (h - y) / Math.min(16 * ratio, h / 4)); })); })()");
    ASSERT_TRUE(worst.is_number()) << browser.lastError();
    EXPECT_GE(worst.get<double>(), 1 - 1e-6) << "a track lies closer to an edge than the margin";
  }
  // A track far from the poles keeps the plain fit: a 1-degree box around it.
  EXPECT_EQ(browser.evaluate("fitView([{latDeg: 51.5, lonDeg: -0.1}], 1000, 500, true, 1);"
                             " [map.centreLat, map.centreLon, map.lonSpan].map(v => +v.toFixed(6))"),
            browser.evaluate("[51.5, -0.1, +Math.max(1, (mercatorY(51) - mercatorY(52)) * 720).toFixed(6)]"));

  // The popped-out map: every marker on the canvas, and a wheel notch out widens the view.
  browser.evaluate("map.user = false; mapDraw(); true");
  // every tile of the view drawn under them
  EXPECT_TRUE(browser.waitUntil("[...map.tiles.values()].filter(t => t.used === map.drawCounter - 1)"
                                ".every(t => t.state === 'ready')", 30000));
  EXPECT_TRUE(browser.screenshot(screenshotPath("browser-map-polar.png")));
  const auto placed = browser.evaluate(
      "(() => { const c = document.getElementById('map');"
      " return {w: c.clientWidth, h: c.clientHeight, span: map.lonSpan, hits: map.hits.map(p => [p.x, p.y])}; })()");
  ASSERT_TRUE(placed.is_object()) << browser.lastError();
  for (const auto& hit : placed["hits"]) {
    EXPECT_GE(hit[0].get<double>(), 0) << placed.dump();
    EXPECT_LE(hit[0].get<double>(), placed["w"].get<double>()) << placed.dump();
    EXPECT_GE(hit[1].get<double>(), 0) << placed.dump();
    EXPECT_LE(hit[1].get<double>(), placed["h"].get<double>()) << placed.dump();
  }
  browser.evaluate(
      "(() => { const c = document.getElementById('map'), r = c.getBoundingClientRect();"
      " c.dispatchEvent(new WheelEvent('wheel', {deltaY: 100, clientX: r.left + r.width / 2,"
      " clientY: r.top + r.height / 2, bubbles: true, cancelable: true})); return true; })()");
  EXPECT_GE(browser.evaluate("map.lonSpan").get<double>(), placed["span"].get<double>() - 1e-9);
  EXPECT_EQ(problemsText(browser), "");
}

}  // namespace
}  // namespace selvane::net
