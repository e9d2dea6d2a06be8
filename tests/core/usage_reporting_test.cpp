// The usage report: its JSON, the radio summary, the counters across launches, the session
// figures and the one POST per launch against a loopback sink.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "core/usage_report.h"
#include "core/usage_reporting.h"
#include "tests/support/tls_test_server.h"

namespace selvane::core {
namespace {

// 32 lower-case hexadecimal digits.
bool isInstallIdShape(const std::string& id) {
  // find_first_not_of returns npos only when every character is in the set, so any upper-case
  // digit fails.
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Keys come out sorted by bytes with no whitespace, including inside modes (AM before WFM); the
// 0xff byte becomes U+FFFD (EF BF BD), while the valid two-byte ä passes through unchanged.
TEST(UsageReportJson, CompactKeysInByteOrderAndInvalidUtf8Replaced) {
  UsageReport r;
  r.id = "0123456789abcdef0123456789abcdef";
  r.v = "0.59.0";
  r.os = "Linux 6.1.0 x86_64";
  r.arch = "x64";
  r.launches = 3;
  r.crashes = 1;
  r.sessionSec = 75;
  r.modes = {{"WFM", 60}, {"AM", 15}};
  r.panels = {"scanner", "updates"};
  // The literal is split so that the \xff escape stops there; otherwise the hex digit D in
  // "Decoder" would join the escape.
  r.plugins = {"Ais\xff" "Decoder 1.2", "K\xc3\xa4rtchen 0.1"};
  r.sdr = "rtlsdr";
  EXPECT_EQ(usageReportToJson(r),
            "{\"arch\":\"x64\",\"crashes\":1,\"id\":\"0123456789abcdef0123456789abcdef\",\"launches\":3,"
            "\"modes\":{\"AM\":15,\"WFM\":60},\"os\":\"Linux 6.1.0 x86_64\",\"panels\":[\"scanner\",\"updates\"],"
            "\"plugins\":[\"Ais\xef\xbf\xbd" "Decoder 1.2\",\"K\xc3\xa4rtchen 0.1\"],\"sdr\":\"rtlsdr\","
            "\"sessionSec\":75,\"v\":\"0.59.0\"}");
  // An empty session still writes every key, with {} and [].
  EXPECT_EQ(usageReportToJson(UsageReport{}),
            "{\"arch\":\"\",\"crashes\":0,\"id\":\"\",\"launches\":0,\"modes\":{},\"os\":\"\",\"panels\":[],"
            "\"plugins\":[],\"sdr\":\"\",\"sessionSec\":0,\"v\":\"\"}");
}

// The cases show that keys and values are trimmed, keys are matched without case, and results are
// lower-cased; serial, label and remote are dropped, and type counts only without a driver. A
// 33-character driver gives an empty summary while 32 passes; a path driver with a product holding
// a colon gives an empty summary.
TEST(UsageReportJson, RadioSummaryTable) {
  const std::string v33(33, 'x'), v32(32, 'y');
  const struct {
    std::string args, summary;
  } cases[] = {
      {"driver=rtlsdr,serial=00000001", "rtlsdr"},
      {"driver=hackrf,product=HackRF One,label=My desk radio", "hackrf hackrf one"},
      {"  Driver = AIRSPY ,serial=AB12", "airspy"},
      {"driver=" + v33, ""},
      {"driver=" + v32, v32},
      {"driver=uhd,type=UHD", "uhd"},
      {"driver=remote,remote=tcp://192.168.1.5:55132", "remote"},
      {"driver=/home/me/radio,product=x:1", ""},
      {"driver", ""},
      {"", ""},
      {",,type=b200,,", "b200"},
      {"\tproduct\t=\tLimeSDR Mini\t", "limesdr mini"},
  };
  for (const auto& c : cases) EXPECT_EQ(sdrSummary(c.args), c.summary) << c.args;
}

TEST(UsageReportJson, InstallIdsAreFreshLowerCaseHex) {
  const std::string a = newInstallId(), b = newInstallId();
  EXPECT_TRUE(isInstallIdShape(a)) << a;
  EXPECT_TRUE(isInstallIdShape(b)) << b;
  EXPECT_NE(a, b);
}

// Trace: 5.0 arms; 7.5 gives 2 and keeps 0.5; at 7.9 the total is 0.9, giving 0; at 8.0 it reaches
// 1.0, giving 1; 3.0 is below the last reading and re-arms; 4.0 gives 1.
TEST(UsageReportJson, SecondsAccumulatorKeepsTheFraction) {
  SecondsAccumulator acc;
  EXPECT_EQ(acc.take(5.0), 0u);  // not armed: arms at the reading
  EXPECT_EQ(acc.take(7.5), 2u);
  EXPECT_EQ(acc.take(7.9), 0u);
  EXPECT_EQ(acc.take(8.0), 1u);  // the half second left over counts toward this one
  EXPECT_EQ(acc.take(3.0), 0u);  // a clock that went back re-arms
  EXPECT_EQ(acc.take(4.0), 1u);
}

// A default record, which start treats as reporting on with no id stored yet.
UsageFields freshConfig() { return UsageFields{}; }

// nlohmann::json::parse throws on text that is not JSON, so an empty pending string fails the test
// here.
nlohmann::json pendingOf(const UsageFields& c) { return nlohmann::json::parse(c.telemetryPending); }

TEST(UsageReportingSession, FirstStartMakesAnIdAndStoresTheFirstReport) {
  UsageReporting usage;
  // 0.0 is the clock reading at start; fillRecord at 12.7 then credits 12 whole seconds to both
  // sessionSec and the WFM mode.
  usage.start(freshConfig(), "https://127.0.0.1:1/usage", 0.0);
  EXPECT_TRUE(usage.enabled);
  EXPECT_TRUE(isInstallIdShape(usage.installId)) << usage.installId;

  UsageSession session{"WFM", "driver=rtlsdr,serial=123", {"Decoder 1.0"}};
  UsageFields saved;
  usage.fillRecord(saved, session, 12.7);
  EXPECT_TRUE(saved.telemetryEnabled);
  EXPECT_EQ(saved.telemetryInstallId, usage.installId);
  EXPECT_EQ(saved.telemetryLaunches, 1u);
  EXPECT_EQ(saved.telemetryCrashes, 0u);
  const nlohmann::json j = pendingOf(saved);
  EXPECT_EQ(j["launches"], 1);
  EXPECT_EQ(j["crashes"], 0);
  EXPECT_EQ(j["id"], usage.installId);
  EXPECT_EQ(j["v"], "0.59.0");
  EXPECT_EQ(j["arch"], "x64");
  EXPECT_EQ(j["sessionSec"], 12);
  EXPECT_EQ(j["modes"], nlohmann::json({{"WFM", 12}}));
  EXPECT_EQ(j["sdr"], "rtlsdr");
  EXPECT_EQ(j["plugins"], nlohmann::json({"Decoder 1.0"}));
}

// Launches always go up by one (4 to 5); crashes go from 2 to 3 only when the stored record lacks
// a clean exit.
TEST(UsageReportingSession, CrashesCountOnlyAfterAnUncleanEnd) {
  for (const bool cleanExit : {true, false}) {
    UsageFields c;
    c.telemetryInstallId = std::string(32, 'a');
    c.telemetryLaunches = 4;
    c.telemetryCrashes = 2;
    c.telemetryCleanExit = cleanExit;
    UsageReporting usage;
    usage.start(c, "", 0.0);
    EXPECT_EQ(usage.launches, 5u);
    EXPECT_EQ(usage.crashes, cleanExit ? 2u : 3u);
    EXPECT_EQ(usage.installId, c.telemetryInstallId) << "a stored id is kept";
  }
}

// While reporting is off, launches still count (7 to 8) but no id is made, no seconds are
// credited, and the pending report is emptied, even when the record passed in held "stale".
TEST(UsageReportingSession, OffStoresNoReportButCountsOn) {
  UsageFields c;
  c.telemetryEnabled = false;
  c.telemetryLaunches = 7;
  c.telemetryPending = "{\"old\":1}";
  UsageReporting usage;
  usage.start(c, "https://127.0.0.1:1/usage", 0.0);
  EXPECT_TRUE(usage.installId.empty()) << "no id is made while reporting is off";
  UsageFields saved;
  saved.telemetryPending = "stale";
  usage.fillRecord(saved, UsageSession{"AM", "", {}}, 30.0);
  EXPECT_FALSE(saved.telemetryEnabled);
  EXPECT_EQ(saved.telemetryLaunches, 8u);
  EXPECT_EQ(saved.telemetryPending, "");
  EXPECT_TRUE(usage.modeSeconds.empty()) << "no seconds are credited while off";
}

// Three on and off rounds give three distinct ids, and each off clears the id.
TEST(UsageReportingSession, SwitchingOnMakesADifferentIdEachTime) {
  UsageReporting usage;
  std::set<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    usage.setEnabled(true);
    ASSERT_TRUE(usage.enabled);
    ids.insert(usage.installId);
    usage.setEnabled(false);
    EXPECT_FALSE(usage.enabled);
    EXPECT_TRUE(usage.installId.empty());
  }
  EXPECT_EQ(ids.size(), 3u);
}

TEST(UsageReportingSession, ModeSecondsPanelsAndPluginsAreBounded) {
  UsageReporting usage;
  usage.start(freshConfig(), "", 0.0);
  // A mode held for 2.5 s, then another: 2 s for the first, the half second goes to the second.
  UsageFields c;
  // Both calls write into the same record c; each credits the time since the previous reading to
  // that call's mode.
  usage.fillRecord(c, UsageSession{"NFM", "", {}}, 2.5);
  usage.fillRecord(c, UsageSession{"USB", "", {}}, 3.0);
  // Trace: 0 to 2.5 credits NFM with 2 and carries 0.5; 2.5 to 3.0 brings the carry to 1.0, which
  // is credited to USB.
  EXPECT_EQ(usage.modeSeconds, (std::map<std::string, std::uint64_t>{{"NFM", 2}, {"USB", 1}}));

  for (int i = 0; i < 17; ++i) {
    std::string name = "panel ";
    name += std::to_string(i);
    usage.notePanelUsed(name.c_str());
  }
  usage.notePanelUsed("panel 0");
  usage.notePanelUsed(nullptr);
  usage.notePanelUsed("");
  // At most 16 panels are kept, in first-use order: panel 16 onward and the later calls are not
  // added.
  ASSERT_EQ(usage.panels.size(), 16u);
  EXPECT_EQ(usage.panels.front(), "panel 0");
  EXPECT_EQ(usage.panels.back(), "panel 15");

  UsageSession many{"WFM", "", {}};
  for (int i = 0; i < 25; ++i) {
    // 16 bytes fit the longest entry, "p24 1.0", with its terminator.
    char entry[16];
    std::snprintf(entry, sizeof entry, "p%d 1.0", i);
    many.plugins.emplace_back(entry);
  }
  usage.fillRecord(c, many, 4.0);
  const nlohmann::json plugins = pendingOf(c)["plugins"];
  // Only the first 20 plugins go into the report, so p20 to p24 are dropped.
  ASSERT_EQ(plugins.size(), 20u);
  EXPECT_EQ(plugins[19], "p19 1.0");
}

// Waits until the server has seen n requests or the deadline passed.
bool waitForRequests(const testkit::TlsTestServer& server, size_t n) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server.requestCount() < n && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return server.requestCount() >= n;
}

TEST(UsageReportingSender, PostsTheStoredReportOnceAsWritten) {
  testkit::LoopbackHttps https;
  // The sink answers 204 with no body.
  https.server.route("/usage", testkit::TestResponse::noBody(204));
  UsageFields c;
  c.telemetryInstallId = std::string(32, 'b');
  c.telemetryPending = "{\"launches\":1,\"plugins\":[\"K\xc3\xa4rtchen 0.1\"]}";
  UsageReporting usage;
  usage.start(c, https.server.url("/usage"), 0.0);
  usage.start(c, https.server.url("/usage"), 0.0);  // never a second sender in one run
  usage.joinSender();
  ASSERT_TRUE(waitForRequests(https.server, 1));
  const auto requests = https.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/usage");
  // The body is the stored pending text byte for byte, including its UTF-8.
  EXPECT_EQ(requests[0].body, c.telemetryPending);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), "Orbalt-usage/1.0");
}

// Three setups send nothing: reporting off, a plain http URL, and an empty endpoint. Each
// UsageReporting is destroyed at the end of its block before the request count is read.
TEST(UsageReportingSender, NothingIsSentWhenOffOrNotHttps) {
  testkit::LoopbackHttps https;
  https.server.route("/usage", testkit::TestResponse::noBody(204));
  UsageFields c;
  c.telemetryInstallId = std::string(32, 'c');
  c.telemetryPending = "{\"launches\":1}";
  {
    UsageFields off = c;
    off.telemetryEnabled = false;
    UsageReporting usage;
    usage.start(off, https.server.url("/usage"), 0.0);
  }
  {
    UsageReporting usage;
    // Same server and port, but the http scheme means no request is made.
    usage.start(c, "http://127.0.0.1:" + std::to_string(https.server.port()) + "/usage", 0.0);
    usage.joinSender();
  }
  {
    UsageReporting usage;  // no endpoint built in and none set
    usage.start(c, "", 0.0);
  }
  EXPECT_EQ(https.server.requestCount(), 0u);
}

}  // namespace
}  // namespace selvane::core
