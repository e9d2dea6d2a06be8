/*
 * Tests for PluginServices and the free helpers around it. rebuild creates one instance per
 * track-source or panel table and hands each host client a HostApi table. poll copies targets,
 * tracks and panel rows into host-owned vectors, dropping invalid entries and capping counts.
 * requestTune checks, in order, whether the plugin is allowed, the frequency and the tune hook,
 * and returns a code for each. The fake plugin functions are plain C pointers with no user data,
 * so they read and count through the global `fake`, which SetUp resets before each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "core/host_api.h"
#include "core/host_tuning.h"
#include "core/muting_presets.h"
#include "core/plugin_services.h"
#include "core/runner_call_scope.h"
#include "tests/support/fake_decoders.h"

using namespace selvane::core;
using selvane::testkit::fakePlugin;

namespace {

// Quiet NaN, used to check that non-finite coordinates and frequencies are refused.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A scripted track source and panel.
struct FakeSource {
  std::vector<Target> targets;
  // -100 means "report the number copied". Other values let a test make the plugin report an error
  // (-1) or claim more than it wrote (5000).
  int targetResult = -100;  // when not -100, returned in place of the count
  std::vector<Track> tracks;
  std::vector<TrackPoint> points;
  uint32_t columns = 2;
  std::vector<PanelRow> rows;
  int creates = 0, destroys = 0;
  std::vector<const HostApi*> attached;
};
// Global because the table functions get only an instance pointer. create returns the address of
// `tag` as that instance.
FakeSource fake;
int tag;

void* create() { ++fake.creates; return &tag; }
void destroy(void*) { ++fake.destroys; }
int pollTargets(void*, Target* out, int capacity) {
  // Copies at most `capacity` entries, so the capacity poll passes in bounds what is read.
  const int n = std::min<int>(capacity, fake.targets.size());
  std::copy_n(fake.targets.begin(), n, out);
  return fake.targetResult != -100 ? fake.targetResult : n;
}
int pollTracks(void*, Track* out, int capacity) {
  const int n = std::min<int>(capacity, fake.tracks.size());
  std::copy_n(fake.tracks.begin(), n, out);
  return n;
}
// Writes only slots 0 and 1 but returns fake.columns as the count. The tests expect unwritten
// slots to read as empty and the unterminated slot 1 to stop at its 32 bytes.
uint32_t columns(void*, char names[8][32]) {
  std::strcpy(names[0], "Call");
  std::memset(names[1], 'w', 32);  // a full slot without NUL
  return fake.columns;
}
int rows(void*, PanelRow* out, int capacity) {
  const int n = std::min<int>(capacity, fake.rows.size());
  std::copy_n(fake.rows.begin(), n, out);
  return n;
}
void attach(const HostApi* api) { fake.attached.push_back(api); }

// Each table starts with its own size. kSourceNoTracks leaves pollTracks null to check that poll
// skips it.
const TrackSourceTable kSource = {sizeof(TrackSourceTable), 0, create, pollTargets, pollTracks, destroy};
const TrackSourceTable kSourceNoTracks = {sizeof(TrackSourceTable), 0, create, pollTargets, nullptr, destroy};
const PanelTable kPanel = {sizeof(PanelTable), 0, "Stations", create, columns, rows, destroy};
const HostClientTable kClient = {sizeof(HostClientTable), 0, attach};

Target target(const char* id, double lat, double lon, uint64_t age = 0, uint32_t kind = 1) {
  Target t{};
  // strncpy does not add a NUL when `id` fills the field. The 24-byte id case relies on this.
  std::strncpy(t.id, id, sizeof t.id);
  t.latDeg = lat;
  t.lonDeg = lon;
  t.ageMs = age;
  t.kind = kind;
  return t;
}

class PluginServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { fake = FakeSource{}; }
  PluginServices services;
};

}  // namespace

// Traced: "a" at latitude 90 and "d" at longitude -180 are kept, so both bounds are inclusive. "b"
// just past 90, the NaN "c" and "e" at 180.5 are dropped. The 24-byte id with no NUL is kept and
// read as 24 'i's. That leaves 3 targets, in input order.
TEST_F(PluginServicesTest, PollKeepsTargetsInsideTheWorld) {
  auto p = fakePlugin("T");
  p.trackSource = &kSource;
  services.rebuild({p});
  char fullId[24];
  std::memset(fullId, 'i', 24);
  Target full = target("", 1, 1);
  std::memcpy(full.id, fullId, 24);
  fake.targets = {target("a", 90, 0),         target("b", 90.0000001, 0), target("c", kNaN, 0),
                  target("d", 0, -180),       target("e", 0, 180.5),      full};
  services.poll();
  ASSERT_EQ(services.targets().size(), 3u);
  EXPECT_EQ(targetId(services.targets()[0].target), "a");
  EXPECT_EQ(targetId(services.targets()[1].target), "d");
  EXPECT_EQ(targetId(services.targets()[2].target), std::string(24, 'i'));
  // source is the plugin's name and sourceId is its id, which fakePlugin builds as name plus
  // ".so".
  EXPECT_EQ(services.targets()[0].source, "T");
  EXPECT_EQ(services.targets()[0].sourceId, "T.so");

  fake.targets.assign(5000, target("x", 0, 0));
  services.poll();
  // 5000 offered, but only the 4000 the capacity allows are taken.
  EXPECT_EQ(services.targets().size(), 4000u);
  fake.targetResult = -1;
  services.poll();
  // A negative result empties the list rather than keeping the previous poll's targets.
  EXPECT_TRUE(services.targets().empty());
  fake.targetResult = 5000;  // over-reported: cut to the capacity
  services.poll();
  // A count above what was copied is clamped to the capacity.
  EXPECT_EQ(services.targets().size(), 4000u);
}

// Plugin q shares fake.tracks but has no pollTracks, so only p's tracks count. Of p's three
// tracks, the empty one and the one with null points are dropped. The long one is cut from 25000
// to 20000 points.
TEST_F(PluginServicesTest, PollCopiesTracksAndRows) {
  auto p = fakePlugin("T");
  p.trackSource = &kSource;
  p.panel = &kPanel;
  auto q = fakePlugin("N");
  q.trackSource = &kSourceNoTracks;
  services.rebuild({p, q});
  fake.points.assign(25000, TrackPoint{1, 2});
  Track long_{};
  std::strcpy(long_.id, "a");
  long_.kind = 2;
  long_.points = fake.points.data();
  long_.pointCount = 25000;
  Track empty = long_;
  empty.pointCount = 0;
  Track null = long_;
  null.points = nullptr;
  fake.tracks = {long_, empty, null};
  PanelRow row{};
  row.kind = 1;
  fake.rows.assign(3, row);
  services.poll();
  ASSERT_EQ(services.tracks().size(), 1u);  // the source without pollTracks adds none
  EXPECT_EQ(services.tracks()[0].points.size(), 20000u);
  EXPECT_EQ(services.tracks()[0].kind, 2);
  ASSERT_EQ(services.panels().size(), 1u);
  EXPECT_EQ(services.panels()[0].title, "Stations");
  EXPECT_EQ(services.panels()[0].columns, (std::vector<std::string>{"Call", std::string(32, 'w')}));
  EXPECT_EQ(services.panels()[0].rows.size(), 3u);
  fake.rows.clear();
  services.poll();
  // Rows are replaced on each poll, so an empty answer clears the panel's rows.
  EXPECT_TRUE(services.panels()[0].rows.empty());
}

// Columns are read at rebuild, with no poll needed. A count of 0 still yields the one written
// name. A count of 9 is cut to 8, and slot 7, never written, reads as "".
TEST_F(PluginServicesTest, PanelColumnCountIsClamped) {
  auto p = fakePlugin("P");
  p.panel = &kPanel;
  fake.columns = 0;
  services.rebuild({p});
  EXPECT_EQ(services.panels()[0].columns, std::vector<std::string>{"Call"});
  fake.columns = 9;
  services.rebuild({p});
  EXPECT_EQ(services.panels()[0].columns.size(), 8u);
  EXPECT_EQ(services.panels()[0].columns[7], "");
}

// "S.so" is stopped, so only p is instantiated: once for its track source and once for its panel,
// giving 2 creates. The second rebuild destroys those two. clear destroys the two made by that
// rebuild, so each instance is destroyed exactly once.
TEST_F(PluginServicesTest, RebuildSkipsStoppedAndDestroysOnce) {
  auto p = fakePlugin("T");
  p.trackSource = &kSource;
  p.panel = &kPanel;
  auto s = fakePlugin("S");
  s.trackSource = &kSource;
  services.setStoppedPlugins({"S.so"});
  services.rebuild({p, s});
  EXPECT_EQ(fake.creates, 2);
  services.rebuild({p, s});
  EXPECT_EQ(fake.destroys, 2);
  services.clear();
  EXPECT_EQ(fake.destroys, 4);
  EXPECT_TRUE(services.panels().empty());
}

// Codes seen here: -1 for not allowed, stopped or empty id, -2 for an out-of-range or NaN
// frequency, -3 for no tune hook, and 0 for success. The first call passes 1e12 and still gets -1,
// so permission is checked before the frequency.
TEST_F(PluginServicesTest, TuneRequestCodesAndOrder) {
  std::vector<double> tuned;
  services.setStoppedPlugins({"stopped.so"});
  // Not allowed: refused whatever the frequency, and remembered as a requester.
  EXPECT_EQ(services.requestTune("a.so", 1e12), -1);
  EXPECT_EQ(services.lastRefused(), "a.so");
  EXPECT_EQ(services.requesters(), std::vector<std::string>{"a.so"});
  // Stopped: refused before it becomes a requester.
  EXPECT_EQ(services.requestTune("stopped.so", 1e6), -1);
  EXPECT_EQ(services.lastRefused(), "stopped.so");
  EXPECT_EQ(services.requesters(), std::vector<std::string>{"a.so"});
  // Allowed without a hook: cannot tune.
  services.setTuneAllowed("a.so", true);
  // Granting twice leaves one entry in allowedIds.
  services.setTuneAllowed("a.so", true);
  EXPECT_EQ(services.allowedIds(), std::vector<std::string>{"a.so"});
  EXPECT_EQ(services.requestTune("a.so", 1e6), -3);
  // Argument order is centre, rate, tune, clock, matching the later setHooks call.
  services.setHooks(nullptr, nullptr, [&](double hz) { tuned.push_back(hz); return 0; }, nullptr);
  for (double bad : {0.0, 1e12, -5.0, kNaN}) EXPECT_EQ(services.requestTune("a.so", bad), -2) << bad;
  EXPECT_EQ(services.requestTune("a.so", 145e6), 0);
  EXPECT_EQ(tuned, std::vector<double>{145e6});
  // A successful request does not add a second copy of the requester.
  EXPECT_EQ(services.requesters(), std::vector<std::string>{"a.so"});
  services.setTuneAllowed("a.so", false);
  EXPECT_EQ(services.requestTune("a.so", 1e6), -1);
  EXPECT_FALSE(services.isTuneAllowed(""));
  services.setTuneAllowed("", true);
  // The empty id is refused even after a grant: isTuneAllowed("") stays false.
  EXPECT_EQ(services.requestTune("", 1e6), -1);
  services.clear();
  EXPECT_TRUE(services.requesters().empty());
  EXPECT_EQ(services.lastRefused(), "");
}

// Each rebuild calls attach again, so there are two tables. Both answer through hooks set after
// they were handed out, which shows the hooks are looked up at call time. A null or unknown
// context gets -4 from requestTune and 0.0 from centreFrequency. After clear, every table answers
// that way.
TEST_F(PluginServicesTest, HostApiThroughContexts) {
  auto p = fakePlugin("H");
  p.hostClient = &kClient;
  p.trackSource = &kSource;
  services.rebuild({p});
  services.rebuild({p});
  ASSERT_EQ(fake.attached.size(), 2u);
  const HostApi* api = fake.attached[0];
  EXPECT_EQ(api->size, 48u);
  EXPECT_EQ(api->centreFrequency(api->context), 0.0);  // no hooks yet
  EXPECT_EQ(api->clockMs(api->context), 0);
  services.setHooks([] { return 7e6; }, [] { return 2e6; }, [](double) { return 0; }, [] { return int64_t{42}; });
  services.setTuneAllowed("H.so", true);
  // An earlier table stays usable after a rebuild.
  EXPECT_EQ(api->centreFrequency(api->context), 7e6);
  EXPECT_EQ(api->sampleRate(api->context), 2e6);
  EXPECT_EQ(api->clockMs(api->context), 42);
  EXPECT_EQ(api->requestTune(api->context, 1e6), 0);
  EXPECT_EQ(api->requestTune(nullptr, 1e6), -4);
  int bogus = 0;
  EXPECT_EQ(api->requestTune(&bogus, 1e6), -4);
  EXPECT_EQ(api->centreFrequency(&bogus), 0.0);
  // Cleared: the tables stay readable and answer "no context".
  services.clear();
  for (const HostApi* a : fake.attached) {
    EXPECT_EQ(a->requestTune(a->context, 1e6), -4);
    EXPECT_EQ(a->centreFrequency(a->context), 0.0);
    EXPECT_EQ(a->sampleRate(a->context), 0.0);
    EXPECT_EQ(a->clockMs(a->context), 0);
  }
}

// tune returns -3 until publish is called with the last argument true. On the creating thread
// outside a RunnerCallScope, the callback runs at once. Inside a scope or on another thread, the
// request is queued, and only the latest queued frequency is kept. takeQueuedTune returns false
// once the queue is empty.
TEST(HostTuningHooks, AnswersFromPublishedValuesAndQueuesOffTheGuiThread) {
  HostTuning tuning;
  std::vector<double> now;
  HostHooks hooks = makeHostHooks(tuning, std::this_thread::get_id(), [&](double hz) { now.push_back(hz); });
  EXPECT_EQ(hooks.tune(1e6), -3);  // nothing published yet: no usable source
  tuning.publish(100e6, 2.4e6, true);
  EXPECT_EQ(hooks.centre(), 100e6);
  EXPECT_EQ(hooks.rate(), 2.4e6);
  // clock must give a large positive millisecond count, not zero.
  EXPECT_GT(hooks.clock(), int64_t{1600000000000});

  EXPECT_EQ(hooks.tune(1e6), 0);  // GUI thread, outside the runner: at once
  EXPECT_EQ(now, std::vector<double>{1e6});
  double queued = 0;
  EXPECT_FALSE(tuning.takeQueuedTune(queued));
  {
    RunnerCallScope inside;  // a decoder function on the GUI thread: queued
    EXPECT_EQ(hooks.tune(2e6), 0);
  }
  std::thread([&] { EXPECT_EQ(hooks.tune(3e6), 0); }).join();  // another thread: queued
  EXPECT_EQ(now.size(), 1u);
  ASSERT_TRUE(tuning.takeQueuedTune(queued));
  EXPECT_EQ(queued, 3e6);  // the later request replaced the earlier one
  EXPECT_FALSE(tuning.takeQueuedTune(queued));
  tuning.publish(100e6, 0, false);
  EXPECT_EQ(hooks.tune(1e6), -3);
}

// With ages 1000 (kind 1), 60000 (kind 1) and 10 (kind 3), "b" is stale, so 2 targets are fresh.
// Tracks are matched to targets by both id and source. A track whose target is stale is hidden
// with alpha 0. A track with no matching target is shown at full alpha.
TEST(TargetSets, FreshCountsAndTracks) {
  std::vector<HostTarget> targets = {{target("a", 0, 0, 1000, 1), "P", "P.so"},
                                     {target("b", 0, 0, 60000, 1), "P", "P.so"},
                                     {target("c", 0, 0, 10, 3), "Q", "Q.so"}};
  EXPECT_EQ(countFreshTargets(targets), 2u);
  HostTrack t;
  t.id = "b";
  t.source = "P";
  Freshness f = isTrackTargetFresh(t, targets);
  EXPECT_FALSE(f.visible);
  EXPECT_EQ(f.alpha, 0.0f);
  t.source = "Q";  // same id, other source: no target
  f = isTrackTargetFresh(t, targets);
  EXPECT_TRUE(f.visible);
  EXPECT_EQ(f.alpha, 1.0f);

  std::vector<HostTarget> stale = {targets[1]};
  HostTrack own;
  own.id = "b";
  own.source = "P";
  EXPECT_FALSE(hasFreshTargets(stale, {own}));
  // A track without its target counts as fresh, so the set has something to show. Empty targets
  // with empty tracks does not.
  EXPECT_TRUE(hasFreshTargets(stale, {t}));  // a track without its target counts
  EXPECT_TRUE(hasFreshTargets(targets, {}));
  EXPECT_FALSE(hasFreshTargets({}, {}));
}

// Traced: listening 5000 Hz above Narrow's frequency matches and 5001 does not. Listening 10000 Hz
// below Wide's frequency matches and 10001 does not. The entry whose last flag is true matches the
// centre frequency 300e6 but not a listen frequency of 300e6. Idle, whose first flag is false,
// never appears.
TEST(MutingPresets, ToleranceAndReference) {
  PluginMuteEntry narrow{"n.so", "Narrow", true, true, {{100e6, 6000, false}}};
  PluginMuteEntry wide{"w.so", "Wide", true, true, {{200e6, 20000, false}}};
  PluginMuteEntry centre{"c.so", "Centre", true, true, {{0, 0, false}, {300e6, 0, true}}};
  PluginMuteEntry idle{"i.so", "Idle", false, true, {{100e6, 0, false}}};
  const std::vector<PluginMuteEntry> entries = {narrow, wide, centre, idle};
  struct Case {
    double centreHz, listenHz;
    std::vector<std::string> names;
  } cases[] = {
      {0, 100e6 + 5000, {"Narrow"}},
      {0, 100e6 + 5001, {}},
      {0, 200e6 - 10000, {"Wide"}},
      {0, 200e6 - 10001, {}},
      {300e6, 0, {"Centre"}},
      {0, 300e6, {}},
  };
  for (const Case& c : cases) {
    const double freqs[2] = {c.centreHz, c.listenHz};
    const MutingMatch m = matchMutingPresets(entries, freqs);
    EXPECT_EQ(m.names, c.names) << c.centreHz << " " << c.listenHz;
    EXPECT_EQ(m.matched, !c.names.empty());
  }
  // Empty ids in the list are passed over. "i.so" names only the idle entry, so it reports no
  // muting.
  EXPECT_TRUE(isAnyNamedPluginMuting(entries, {"", "w.so"}));
  EXPECT_FALSE(isAnyNamedPluginMuting(entries, {"i.so", ""}));
  // 0x3 counts as an IQ decoder capability and 0x1 alone does not.
  EXPECT_TRUE(hasIqDecoderCapability(0x3));
  EXPECT_FALSE(hasIqDecoderCapability(0x1));
}
