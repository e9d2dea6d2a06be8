// Remote change requests applied to the window object without a screen, read back through the
// status the window publishes for the servers.
#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "gui/app_window.h"
#include "gui/remote_apply_rules.h"
#include "tests/support/child_process.h"
#include "tests/support/line_client.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_temp_dir.h"

namespace selvane::gui {
namespace {

using net::ControlRequest;

// Mode indexes as a request carries them (the engine's numbering).
constexpr int kWfm = 1, kAm = 2, kUsb = 4;

// Applies the request, publishes the status, and reads it back through the same published object
// the servers use. By default the request is stamped at 1000 ms.
net::RadioStatus applied(AppWindow& w, const ControlRequest& r, double nowMs = 1000.0) {
  w.applyRemoteRequest(r, nowMs);
  w.publishStatus();
  return w.remote().published().status();
}

// Web access on a free loopback port, without a password.
void startWebOnLoopback(RemoteBridge& remote) {
  // All fields are set before applyWebSettings, which acts on them together. The port comes from a
  // free loopback port so parallel runs do not collide.
  remote.web.enabled = true;
  remote.web.bindAddress = "127.0.0.1";
  remote.web.port = testkit::freeLoopbackPort();
  remote.applyWebSettings();
}

// A mode change resets the bandwidth to that mode's default (AM 10000, WFM 150000). A bandwidth in
// the same request overrides it, is raised to the 3 kHz floor, or is lowered to 0.9 of the channel
// rate.
TEST(RemoteApply, ModeResetsTheBandwidthAndBandwidthStaysWithinLimits) {
  AppWindow w("", false);
  ControlRequest am;
  am.mode = kAm;
  net::RadioStatus s = applied(w, am);
  EXPECT_EQ(s.mode, "AM");
  EXPECT_EQ(s.bandwidthHz, 10000.0);

  // Copying the AM request resends the mode with the bandwidth. 6000 Hz still wins, so the
  // explicit bandwidth is applied after the mode's default.
  ControlRequest amNarrow = am;
  amNarrow.bandwidthHz = 6000.0;
  s = applied(w, amNarrow);
  EXPECT_EQ(s.bandwidthHz, 6000.0);
  EXPECT_EQ(w.bandwidthIndex(), 4);

  ControlRequest usb;
  usb.mode = kUsb;
  usb.bandwidthHz = 2400.0;  // below the 3 kHz floor
  s = applied(w, usb);
  EXPECT_EQ(s.mode, "USB");
  EXPECT_EQ(s.bandwidthHz, 3000.0);

  ControlRequest wfm;
  wfm.mode = kWfm;
  s = applied(w, wfm);
  EXPECT_EQ(s.bandwidthHz, 150000.0);
  // This request carries no mode, so WFM stays and only the bandwidth is raised to the ceiling.
  ControlRequest wide;
  wide.bandwidthHz = 1e7;
  s = applied(w, wide);
  const double limit = 0.9 * w.receiver().channelRateHz();
  EXPECT_EQ(s.bandwidthHz, limit);
  EXPECT_EQ(w.receiver().bandwidthHz(), limit);
  EXPECT_EQ(w.bandwidthIndex(), 0) << "0.9 of the WFM channel rate is nearest to 200 kHz";
}

// The offset limit is half the sample rate less half the bandwidth, applied in both directions.
TEST(RemoteApply, VfoOffsetIsHeldInsideTheCapturedBand) {
  AppWindow w("", false);
  ASSERT_EQ(w.receiver().sampleRateHz(), 2e6);
  ControlRequest r;
  r.vfoOffsetHz = 2e6;
  EXPECT_EQ(applied(w, r).vfoOffsetHz, 925000.0);  // 1 MHz less half of 150 kHz
  r.vfoOffsetHz = -2e6;
  EXPECT_EQ(applied(w, r).vfoOffsetHz, -925000.0);
  // The offset is limited with the bandwidth of the same request.
  r.vfoOffsetHz = 2e6;
  // With 100 kHz in the same request the limit is 1e6 − 50000 = 950000. The new bandwidth is
  // therefore in place before the offset is clamped.
  r.bandwidthHz = 100000.0;
  EXPECT_EQ(applied(w, r).vfoOffsetHz, 950000.0);
  // Clearing the request drops the bandwidth field. An offset well inside the limit passes
  // unchanged.
  r = {};
  r.vfoOffsetHz = 12345.0;
  EXPECT_EQ(applied(w, r).vfoOffsetHz, 12345.0);
}

// When one edge is requested and it comes within 10 dB of the other edge, the requested edge gives
// way. For example, a min of −50 against a max of −45 becomes −55, and a max of −105 against a min
// of −110 becomes −100. Gaps of 10 dB or more are kept as sent.
TEST(RemoteApply, DisplayRangeKeepsTenDecibelsBetweenItsEdges) {
  struct Case {
    std::optional<double> dbMin, dbMax;
    float curMin, curMax, wantMin, wantMax;
  };
  const Case cases[] = {
      {-50.0, std::nullopt, -110.0f, -45.0f, -55.0f, -45.0f},
      {std::nullopt, -100.0, -110.0f, 0.0f, -110.0f, -100.0f},
      {std::nullopt, -105.0, -110.0f, 0.0f, -110.0f, -100.0f},
      {-80.0, -20.0, -110.0f, 0.0f, -80.0f, -20.0f},
      {-30.0, std::nullopt, -110.0f, 0.0f, -30.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const DisplayRange r = remoteDisplayRange(c.dbMin, c.dbMax, c.curMin, c.curMax);
    EXPECT_EQ(r.dbMin, c.wantMin);
    EXPECT_EQ(r.dbMax, c.wantMax);
  }
  // The same rule applies through a window request, starting from the window's own −110 dB
  // minimum.
  AppWindow w("", false);
  ControlRequest r;
  r.dbMax = -105.0;
  const net::RadioStatus s = applied(w, r);
  EXPECT_EQ(s.dbMin, -110.0f);
  EXPECT_EQ(s.dbMax, -100.0f);
}

TEST(RemoteApply, AudioSettingsReachTheWindowAndTheReceiver) {
  AppWindow w("", false);
  ControlRequest r;
  r.squelchDb = -72.5;
  r.volume = 0.25;
  r.deemphasisIndex = 2;
  r.stereoEnabled = false;
  r.nrEnabled = true;
  r.nrStrength = 0.75;
  r.notchEnabled = true;
  r.notchFreqHz = 1500.0;
  r.notchQ = 12.0;
  r.autoNotch = true;
  const net::RadioStatus s = applied(w, r);
  EXPECT_EQ(s.squelchDb, -72.5f);
  EXPECT_EQ(w.receiver().squelchDb(), -72.5f);
  EXPECT_EQ(s.volume, 0.25f);
  EXPECT_EQ(s.deemphasisIndex, 2);
  // De-emphasis index 2 leaves the receiver with a 0 µs time constant.
  EXPECT_EQ(w.receiver().deemphasisUs(), 0.0);
  EXPECT_FALSE(s.stereoEnabled);
  EXPECT_FALSE(w.receiver().stereoEnabled());
  EXPECT_TRUE(s.nrEnabled);
  EXPECT_EQ(s.nrStrength, 0.75f);
  EXPECT_TRUE(s.notchEnabled);
  EXPECT_EQ(s.notchFreqHz, 1500.0);
  EXPECT_EQ(s.notchQ, 12.0);
  EXPECT_TRUE(s.autoNotch);
}

TEST(RemoteApply, CentreFrequencyRetunesTheSource) {
  AppWindow w("", false);
  ControlRequest r;
  r.centerHz = 145.5e6;
  const net::RadioStatus s = applied(w, r);
  EXPECT_EQ(s.centerHz, 145.5e6);
  EXPECT_EQ(w.receiver().activeSource()->centerFrequencyHz(), 145.5e6);
}

// An unmatched device does not stop the rest of the request. The error is reported, the signal
// generator stays selected at index 0, and volume, centre and mode still apply.
TEST(RemoteApply, UnknownDeviceIsLeftOutWhileTheRestOfTheRequestApplies) {
  AppWindow w("", false);
  const double before = w.receiver().activeSource()->centerFrequencyHz();
  ControlRequest r;
  r.sourceKind = "soapy";
  r.soapyArgs = "driver=nothing";
  r.volume = 0.75;
  r.centerHz = before + 1e6;
  r.mode = kAm;
  r.antenna = "RX";  // belongs to the device: nothing to set it on
  const net::RadioStatus s = applied(w, r);
  EXPECT_EQ(s.sourceError, kNoMatchingDevice);
  EXPECT_EQ(s.sourceKind, "siggen");
  EXPECT_EQ(w.sourceIndex(), 0) << "no other source was chosen in its place";
  EXPECT_EQ(s.volume, 0.75f);
  EXPECT_EQ(w.receiver().audioOutput().volume(), 0.75f);
  EXPECT_EQ(s.centerHz, before + 1e6);
  EXPECT_EQ(s.mode, "AM");
}

// Acknowledging the notice with no catalogue loaded gives an explanatory error. It starts no
// catalogue fetch, so the busy flag stays off and the list stays empty.
TEST(RemoteApply, InstallWithoutACatalogueSaysWhy) {
  AppWindow w("", false);
  ControlRequest r;
  r.pluginInstall = "acars";
  r.acknowledgeNotice = true;
  const net::RadioStatus s = applied(w, r);
  EXPECT_EQ(s.installError, "no catalogue entry with that id; fetch the catalogue and try again");
  EXPECT_FALSE(s.catalogueBusy);
  EXPECT_TRUE(s.catalogue.empty());
}

// The panel holds 108 and 88 MHz in reverse order. Starting the scanner orders them and converts
// them to Hz, and the request's time becomes the scanner's last tick.
TEST(RemoteApply, ScannerStartsOverTheOrderedPanelRange) {
  AppWindow w("", false);
  w.scannerSettings().start = 108.0;
  w.scannerSettings().stop = 88.0;
  ControlRequest r;
  r.scanStepHz = 200000.0;
  r.scannerActive = true;
  net::RadioStatus s = applied(w, r, 5000.0);
  EXPECT_TRUE(s.scannerActive);
  EXPECT_EQ(s.scannerState, "scanning");
  EXPECT_EQ(w.scanner().startHz, 88e6);
  EXPECT_EQ(w.scanner().stopHz, 108e6);
  EXPECT_EQ(w.scanner().stepHz, 200000.0);
  EXPECT_EQ(w.scanner().lastTickMs, 5000.0);
  EXPECT_EQ(s.scanStartHz, 88e6);
  EXPECT_EQ(s.scanStepHz, 200000.0);

  // Stopping while also sending a new start frequency stores it in the published settings only.
  // The running scanner's own start stays at 88e6.
  r = {};
  r.scanStartHz = 144e6;  // stored for the next start only
  r.scannerActive = false;
  s = applied(w, r);
  EXPECT_FALSE(s.scannerActive);
  EXPECT_EQ(s.scannerState, "idle");
  EXPECT_EQ(s.scanStartHz, 144e6);
  EXPECT_EQ(w.scanner().startHz, 88e6);
}

TEST(RemoteCat, ClientsTuneTheWindowAndReadTheirChangeBack) {
  AppWindow w("", false);
  RemoteBridge& remote = w.remote();
  remote.catEnabled = true;
  remote.catPort = 0;  // any free port
  // The CAT server is started or stopped here, following catEnabled and catPort.
  remote.refreshCatServer();
  ASSERT_TRUE(remote.catServer().isRunning()) << remote.catError;
  w.publishStatus();

  testkit::LineClient client(remote.catServer().port());
  ASSERT_TRUE(client.connected());
  // Far from the centre: a new centre. Then a mode with its passband.
  ASSERT_TRUE(client.send("F 433920000\nM AM 6000\n"));
  // Each command is acknowledged as soon as it arrives. The window only acts on it at the next
  // applyRemoteCommandsAt.
  EXPECT_EQ(client.readLines(2), "RPRT 0\nRPRT 0\n");
  w.applyRemoteCommandsAt(0.0);
  w.publishStatus();
  net::RadioStatus s = remote.published().status();
  // The tuned frequency is the centre plus the VFO offset, so it is checked as their sum.
  EXPECT_EQ(s.centerHz + s.vfoOffsetHz, 433920000.0);
  EXPECT_EQ(s.mode, "AM");
  ASSERT_TRUE(client.send("f\nm\n"));
  // "f" answers one line, and "m" answers two lines (mode, then passband), giving three lines in
  // all.
  EXPECT_EQ(client.readLines(3), "433920000\nAM\n6000\n");

  // A restart on a port another program holds fails with the server's text.
  const std::uint16_t taken = remote.catServer().port();
  // The first window's server keeps the port. A second window asking for that exact port cannot
  // bind it and reports the server's error text.
  client.close();
  AppWindow other("", false);
  other.remote().catEnabled = true;
  other.remote().catPort = taken;
  other.remote().refreshCatServer();
  EXPECT_FALSE(other.remote().catServer().isRunning());
  EXPECT_NE(other.remote().catError.find("could not bind port"), std::string::npos)
      << other.remote().catError;

  // Disabling CAT stops the server and clears the earlier error.
  remote.catEnabled = false;
  remote.refreshCatServer();
  EXPECT_FALSE(remote.catServer().isRunning());
  EXPECT_TRUE(remote.catError.empty());
}

// The CAT command is sent before the web post, yet it wins on centre. Order within a frame follows
// the source, web then CAT, not the arrival time.
TEST(RemoteCat, WebRequestsComeFirstSoTheCatChangeOfTheSameFrameWins) {
  AppWindow w("", false);
  RemoteBridge& remote = w.remote();
  startWebOnLoopback(remote);
  ASSERT_TRUE(remote.webRunning()) << remote.webPanel.error;
  remote.catEnabled = true;
  remote.catPort = 0;
  remote.refreshCatServer();
  ASSERT_TRUE(remote.catServer().isRunning()) << remote.catError;
  w.publishStatus();

  testkit::LineClient cat(remote.catServer().port());
  ASSERT_TRUE(cat.send("F 433920000\n"));
  EXPECT_EQ(cat.readLines(1), "RPRT 0\n");
  httplib::Client web("127.0.0.1", remote.web.port);
  auto r = web.Post("/api/control", R"({"centerHz":145500000,"squelchDb":-33})", "application/json");
  ASSERT_TRUE(r);
  // 202 means the control request was queued. Nothing changes until the window applies commands.
  EXPECT_EQ(r->status, 202);

  w.applyRemoteCommandsAt(0.0);
  w.publishStatus();
  const net::RadioStatus s = remote.published().status();
  EXPECT_EQ(s.centerHz + s.vfoOffsetHz, 433920000.0) << "the CAT request came last";
  EXPECT_EQ(s.squelchDb, -33.0f) << "the web request was applied too";

  // The status route serves what the window published.
  auto status = web.Get("/api/status");
  ASSERT_TRUE(status);
  EXPECT_EQ(nlohmann::json::parse(status->body)["squelchDb"], -33.0);
}

// Counts the files renamed into a folder, by name: each atomic save of a file is one rename.
class RenameCounter {
 public:
  // The watch is non-blocking, so count reads only the events already queued and never waits.
  // IN_MOVED_TO reports files renamed into the folder.
  explicit RenameCounter(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
  }
  ~RenameCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  RenameCounter(const RenameCounter&) = delete;
  RenameCounter& operator=(const RenameCounter&) = delete;
  bool ok() const { return fd_ >= 0; }
  // Drains every pending event into the per-name tally, then returns the total for name. Counts
  // add up across calls, and an unseen name gives 0.
  int count(const std::string& name) {
    // Aligned for inotify_event so the cast below reads a properly aligned header.
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    // With IN_NONBLOCK, read returns −1 once the queue is empty, which ends the loop.
    while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        // Only events that carry a file name are counted.
        if (e->len > 0) ++renames_[e->name];
        // Each record is the fixed header followed by len bytes of padded name.
        p += sizeof(inotify_event) + e->len;
      }
    }
    return renames_[name];
  }

 private:
  int fd_;
  std::map<std::string, int> renames_;
};

class RemoteApplyFiles : public ::testing::Test {
 protected:
  // Points APPDATA and HOME at the temp folder and unsets USERPROFILE, so settings such as
  // orbalt/bookmarks.json land under the temp folder.
  void SetUp() override {
    env_.set("APPDATA", dir_.path().c_str());
    env_.set("HOME", dir_.path().c_str());
    env_.set("USERPROFILE", nullptr);
  }
  // dir_ is declared before env_, so it is built first and destroyed after env_.
  testkit::ScopedTempDir dir_;
  testkit::ScopedEnv env_;
};

TEST_F(RemoteApplyFiles, RecordingStartsOnceAndStops) {
  AppWindow w("", false);
  ControlRequest r;
  r.recordIq = false;  // nothing records: nothing changes
  net::RadioStatus s = applied(w, r);
  EXPECT_FALSE(s.iqRecording);
  EXPECT_TRUE(s.recordError.empty());

  r.recordIq = true;
  r.recordAudio = true;
  applied(w, r);
  s = applied(w, r);  // a second start while the takes run starts nothing new
  EXPECT_TRUE(s.iqRecording);
  EXPECT_TRUE(s.audioRecording);
  EXPECT_TRUE(s.recordError.empty()) << s.recordError;
  // Exactly two files, one per take, show that the repeated start opened nothing new.
  size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(s.recordDir))
    files += e.is_regular_file();
  EXPECT_EQ(files, 2u);

  r.recordIq = false;
  r.recordAudio = false;
  s = applied(w, r);
  EXPECT_FALSE(s.iqRecording);
  EXPECT_FALSE(s.audioRecording);
}

TEST_F(RemoteApplyFiles, BookmarksAreAddedTunedAndRemovedAndSaved) {
  AppWindow w(dir_.file("config.json"), false);
  ControlRequest tune;
  tune.centerHz = 118e6;
  tune.vfoOffsetHz = 100000.0;
  tune.mode = kAm;
  applied(w, tune);

  ControlRequest add;
  add.bookmarkAdd = "Tower";
  applied(w, add);
  net::RadioStatus s = applied(w, add);  // the same name again gets a number
  ASSERT_EQ(s.bookmarks.size(), 2u);
  EXPECT_EQ(s.bookmarks[0].name, "Tower");
  EXPECT_EQ(s.bookmarks[1].name, "Tower (2)");
  // A bookmark stores the tuned frequency (118e6 + 100000) with the current mode and that mode's
  // bandwidth (AM 10000).
  EXPECT_EQ(s.bookmarks[0].freqHz, 118.1e6);
  EXPECT_EQ(s.bookmarks[0].mode, "AM");
  EXPECT_EQ(s.bookmarks[0].bandwidthHz, 10000.0);
  const std::string saved = testkit::readFile(dir_.file("orbalt/bookmarks.json"));
  EXPECT_NE(saved.find("Tower (2)"), std::string::npos);

  // Tuning a bookmark keeps the VFO offset and brings back its mode.
  ControlRequest other;
  other.centerHz = 90e6;
  other.mode = kWfm;
  applied(w, other);
  ControlRequest recall;
  recall.bookmarkTune = 0;
  s = applied(w, recall);
  // The first bookmark is recalled after moving to 90 MHz WFM. The sum returns to 118.1 MHz and
  // the mode to AM.
  EXPECT_EQ(s.centerHz + s.vfoOffsetHz, 118.1e6);
  EXPECT_EQ(s.mode, "AM");
  recall.bookmarkTune = 5;  // past the end: nothing
  EXPECT_EQ(applied(w, recall).centerHz, s.centerHz);

  ControlRequest remove;
  remove.bookmarkRemove = 0;
  s = applied(w, remove);
  ASSERT_EQ(s.bookmarks.size(), 1u);
  EXPECT_EQ(s.bookmarks[0].name, "Tower (2)");
  // An out-of-range index removes nothing.
  remove.bookmarkRemove = 7;
  EXPECT_EQ(applied(w, remove).bookmarks.size(), 1u);
}

// A flood of remote bookmark adds within one frame is written once, after the last of them.
TEST_F(RemoteApplyFiles, AFrameOfBookmarkAddsWritesTheFileOnce) {
  // The settings folder must exist before the rename watch below can be placed on it.
  const std::string settings = dir_.path() + "/orbalt";
  std::filesystem::create_directories(settings);
  AppWindow w(dir_.file("config.json"), false);
  RemoteBridge& remote = w.remote();
  startWebOnLoopback(remote);
  ASSERT_TRUE(remote.webRunning()) << remote.webPanel.error;
  w.publishStatus();

  httplib::Client web("127.0.0.1", remote.web.port);
  // 64 adds are only queued here. Each one is accepted with 202 and none is applied yet.
  for (int i = 0; i < 64; ++i) {
    const auto r = web.Post("/api/control", R"({"bookmarkAdd":"Station )" + std::to_string(i) + R"("})",
                            "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 202) << r->body;
  }
  // The watches are set after the posts and before the frame, so they count only renames made
  // while applying.
  RenameCounter renames(settings);
  RenameCounter configRenames(dir_.path());
  ASSERT_TRUE(renames.ok() && configRenames.ok());
  w.applyRemoteCommandsAt(0.0);
  // One rename means one atomic save of bookmarks.json for all 64 adds.
  EXPECT_EQ(renames.count("bookmarks.json"), 1);
  EXPECT_EQ(configRenames.count("config.json"), 0) << "settings are saved by the autosave after the frame";

  app::BookmarkList saved;
  std::string error;
  // The single save holds all 64 bookmarks under distinct names, including the first and the last
  // sent.
  ASSERT_TRUE(saved.load(settings + "/bookmarks.json", error)) << error;
  ASSERT_EQ(saved.size(), 64u);
  std::set<std::string> names;
  for (std::size_t i = 0; i < saved.size(); ++i) names.insert(saved[i].name);
  EXPECT_EQ(names.size(), 64u);
  EXPECT_EQ(names.count("Station 0") + names.count("Station 63"), 2u);

  // A frame without bookmark changes writes nothing.
  w.applyRemoteCommandsAt(0.0);
  EXPECT_EQ(renames.count("bookmarks.json"), 1);
}

}  // namespace
}  // namespace selvane::gui
