#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "gui/scanner.h"

using namespace selvane::gui;

namespace {
// A scanner driving a fake tuner with a VFO offset; time and level are injected per tick.
struct Rig {
  Scanner s;
  ScannerSettings cfg;
  bool hasTuned = false;
  double tunedHz = 0;
  double centreHz = 100e6;
  double vfoHz = 25000;
  std::vector<double> visits;

  double tuned() const { return centreHz + vfoHz; }
  void tick(double nowMs, double levelDb, double squelchDb = -50) {
    ScannerTickInput in{nowMs, levelDb, squelchDb, tuned()};
    scannerTick(s, in, hasTuned, tunedHz, [this](double grid) {
      centreHz = grid - vfoHz;  // retune moves the centre and keeps the offset
      visits.push_back(tuned());
      return tuned();
    });
  }
};
}  // namespace

TEST(Scanner, ConfigureNormalises) {
  struct Case {
    ScannerSettings in, out;
  } cases[] = {
      {{108e6, 88e6, 100000, 50, 2000, 500}, {88e6, 108e6, 100000, 50, 2000, 500}},
      {{88e6, 108e6, 0, 50, 2000, 500}, {88e6, 108e6, 1000, 50, 2000, 500}},
      {{88e6, 108e6, -5, -1, NAN, -3}, {88e6, 108e6, 1000, 0, 0, 0}},
      {{88e6, 108e6, NAN, 10, 20, 30}, {88e6, 108e6, 1000, 10, 20, 30}},
  };
  for (Case& c : cases) {
    Scanner s;
    configureScanner(s, c.in);
    EXPECT_EQ(c.in.start, c.out.start);
    EXPECT_EQ(c.in.stop, c.out.stop);
    EXPECT_EQ(c.in.step, c.out.step);
    EXPECT_EQ(s.stepHz, c.out.step);
    EXPECT_EQ(s.dwellMs, c.out.dwellMs);
    EXPECT_EQ(s.holdMs, c.out.holdMs);
    EXPECT_EQ(s.resumeMs, c.out.resumeMs);
    EXPECT_EQ(s.state, Scanner::kIdle);  // configuring an idle scanner does not start it
  }
  EXPECT_STREQ(scannerStateName(2), "Paused (signal)");
  EXPECT_STREQ(scannerStateName(7), "?");
}

TEST(Scanner, VisitsEveryChannelAndWraps) {
  Rig r;
  configureScanner(r.s, r.cfg);
  startScanner(r.s, 0);
  double t = 0;
  for (int i = 0; i < 202 * 2 + 1; ++i) r.tick(t += 30, -90);  // dwell 50 ms: a step every second tick
  ASSERT_GE(r.visits.size(), 202u);
  std::set<long long> distinct;
  for (size_t i = 0; i < 201; ++i) distinct.insert(std::llround(r.visits[i]));
  EXPECT_EQ(distinct.size(), 201u);
  EXPECT_DOUBLE_EQ(r.visits[0], 88e6);
  EXPECT_NEAR(r.visits[200], 108e6, 1e-3);  // stopHz itself is visited
  EXPECT_DOUBLE_EQ(r.visits[201], 88e6);    // then it wraps
}

TEST(Scanner, PauseHoldResumeTimeline) {
  Rig r;
  configureScanner(r.s, r.cfg);
  startScanner(r.s, 0);
  r.tick(10, -90);  // tunes step 0
  ASSERT_EQ(r.visits.size(), 1u);
  r.tick(20, -50);  // equal to the threshold: not busy
  EXPECT_EQ(r.s.state, Scanner::kScanning);
  r.tick(30, -40);
  EXPECT_EQ(r.s.state, Scanner::kPaused);
  r.tick(5000, -40);  // stays while the signal lasts
  EXPECT_EQ(r.s.state, Scanner::kPaused);
  r.tick(5010, -90);
  EXPECT_EQ(r.s.state, Scanner::kHolding);
  r.tick(6000, -90);
  r.tick(7009, -90);  // 1999 ms into the hold
  EXPECT_EQ(r.s.state, Scanner::kHolding);
  r.tick(7010, -90);
  EXPECT_EQ(r.s.state, Scanner::kScanning);
  r.tick(7300, -90);
  r.tick(7509, -90);  // resume wait 500 ms not yet over
  EXPECT_EQ(r.visits.size(), 1u);
  r.tick(7510, -90);
  EXPECT_EQ(r.visits.size(), 2u);
  // A signal during the hold goes back to paused.
  r.tick(7520, -40);
  r.tick(7530, -90);
  r.tick(7540, -40);
  EXPECT_EQ(r.s.state, Scanner::kPaused);
}

TEST(Scanner, ManualRetuneStopsAndEditRestarts) {
  Rig r;
  configureScanner(r.s, r.cfg);
  startScanner(r.s, 0);
  r.tick(10, -90);
  r.tick(100, -90);
  ASSERT_EQ(r.visits.size(), 2u);
  r.vfoHz += 12500;  // the user moves the VFO
  r.tick(110, -90);
  EXPECT_EQ(r.s.state, Scanner::kIdle);

  Rig e;
  configureScanner(e.s, e.cfg);
  startScanner(e.s, 0);
  for (double t = 10; t < 400; t += 30) e.tick(t, -90);
  ASSERT_GT(e.s.index, 2u);
  e.cfg.step = 200000;
  configureScanner(e.s, e.cfg);
  EXPECT_EQ(e.s.index, 0u);
  EXPECT_TRUE(e.s.retunePending);
  e.hasTuned = false;
  e.tick(410, -90);
  EXPECT_DOUBLE_EQ(e.visits.back(), 88e6);
}
