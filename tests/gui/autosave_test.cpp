/*
 * Drives autosaveStep with a two-field record and a fake save. A change starts a two-second wait,
 * and a later change restarts it. Returning to the saved value cancels the wait, and a failed save
 * is retried two seconds later. The fixture keeps saved, pending and changedAt between calls,
 * because autosaveStep updates them.
 */
#include "gui/autosave.h"

#include <gtest/gtest.h>

#include <vector>

namespace selvane::gui {
namespace {

// A record with one field that takes part in the change test and one that does not (like the
// update-check flag of the real configuration).
struct Record {
  int value = 0;
  bool ignored = false;
};

class AutosaveTest : public ::testing::Test {
 protected:
  // Only value counts in the equality test. The save callback records each record it receives and
  // reports saveWorks as its result.
  AutosaveStep step(const Record& live, double now) {
    return autosaveStep(
        live, saved, pending, changedAt, now,
        [](const Record& a, const Record& b) { return a.value == b.value; },
        [this](const Record& r) {
          writes.push_back(r);
          return saveWorks;
        });
  }

  Record saved, pending;
  // -1 means no change is waiting.
  double changedAt = -1.0;
  bool saveWorks = true;
  std::vector<Record> writes;
};

TEST_F(AutosaveTest, WritesTwoSecondsAfterTheLastChange) {
  EXPECT_EQ(step({1}, 10.0), AutosaveStep::Waiting);
  EXPECT_EQ(step({1}, 11.0), AutosaveStep::Waiting);
  EXPECT_EQ(step({2}, 11.5), AutosaveStep::Waiting);  // a second change 1.5 s later restarts
  EXPECT_EQ(step({2}, 13.4), AutosaveStep::Waiting);
  EXPECT_TRUE(writes.empty());
  // 13.5 is exactly two seconds after the last change at 11.5.
  EXPECT_EQ(step({2}, 13.5), AutosaveStep::Saved);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].value, 2);
  EXPECT_EQ(saved.value, 2);
  EXPECT_EQ(changedAt, -1.0);
  EXPECT_EQ(step({2}, 20.0), AutosaveStep::Clean);
  EXPECT_EQ(writes.size(), 1u);
}

TEST_F(AutosaveTest, ReturningToTheSavedStateCancelsThePendingWrite) {
  step({5}, 1.0);
  EXPECT_EQ(step({0}, 2.0), AutosaveStep::Clean);
  EXPECT_EQ(changedAt, -1.0);
  EXPECT_EQ(step({0}, 10.0), AutosaveStep::Clean);
  EXPECT_TRUE(writes.empty());
}

TEST_F(AutosaveTest, FieldsOutsideTheChangeTestDoNotStartTheTimer) {
  Record live;
  live.ignored = true;
  EXPECT_EQ(step(live, 1.0), AutosaveStep::Clean);
  EXPECT_EQ(step(live, 5.0), AutosaveStep::Clean);
  EXPECT_TRUE(writes.empty());
  // ... but are written along with the next real change.
  live.value = 3;
  step(live, 6.0);
  EXPECT_EQ(step(live, 8.0), AutosaveStep::Saved);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_TRUE(writes[0].ignored);
}

TEST_F(AutosaveTest, AFailedWriteIsRetriedTwoSecondsLater) {
  saveWorks = false;
  step({7}, 0.0);
  // Two seconds after the change the save is attempted and fails, so saved keeps its old value.
  EXPECT_EQ(step({7}, 2.0), AutosaveStep::SaveFailed);
  EXPECT_EQ(saved.value, 0);
  EXPECT_EQ(step({7}, 3.9), AutosaveStep::Waiting);
  EXPECT_EQ(writes.size(), 1u);
  saveWorks = true;
  EXPECT_EQ(step({7}, 4.0), AutosaveStep::Saved);
  EXPECT_EQ(writes.size(), 2u);
  EXPECT_EQ(saved.value, 7);
}

}  // namespace
}  // namespace selvane::gui
