// The plugin audio mute: the popup's transitions as a truth table of all inputs, and the mute
// through the user's stories (leave a preset while decoding, keep running, stop, go idle).
#include "gui/plugin_mute_state.h"

#include <gtest/gtest.h>

namespace selvane::gui {
namespace {

const std::vector<std::string> kOwnerNames = {"Owner"};
const std::vector<std::string> kOwnerIds = {"owner.so"};

TEST(PluginMutePopup, TruthTableOfAllInputs) {
  enum Result { kClosed, kOpenWithOwners, kPreviousKept };
  // previous open, matched, left preset, owner still muting -> result
  const struct {
    bool open, matched, left, still;
    Result result;
  } rows[] = {
      {false, false, false, false, kPreviousKept}, {false, false, false, true, kPreviousKept},
      {false, false, true, false, kClosed},        {false, false, true, true, kOpenWithOwners},
      {false, true, false, false, kClosed},        {false, true, false, true, kClosed},
      {false, true, true, false, kClosed},         {false, true, true, true, kClosed},
      {true, false, false, false, kClosed},        {true, false, false, true, kPreviousKept},
      {true, false, true, false, kClosed},         {true, false, true, true, kOpenWithOwners},
      {true, true, false, false, kClosed},         {true, true, false, true, kClosed},
      {true, true, true, false, kClosed},          {true, true, true, true, kClosed},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "open=" << r.open << " matched=" << r.matched
                                    << " left=" << r.left << " still=" << r.still);
    MutePopupState previous;
    previous.open = r.open;
    previous.names = {"Earlier"};
    previous.ids = {"earlier.so"};
    MutePopupState next =
        nextMutePopupState(previous, r.matched, r.left, r.still, kOwnerNames, kOwnerIds);
    switch (r.result) {
      case kClosed:
        EXPECT_FALSE(next.open);
        EXPECT_TRUE(next.names.empty());
        EXPECT_TRUE(next.ids.empty());
        break;
      case kOpenWithOwners:
        EXPECT_TRUE(next.open);
        EXPECT_EQ(next.names, kOwnerNames);
        EXPECT_EQ(next.ids, kOwnerIds);
        break;
      case kPreviousKept:
        EXPECT_EQ(next.open, previous.open);
        EXPECT_EQ(next.names, previous.names);
        EXPECT_EQ(next.ids, previous.ids);
        break;
    }
  }
}

MuteFrameFacts onPreset(bool ownerStillMuting = true) {
  return MuteFrameFacts{true, kOwnerNames, kOwnerIds, ownerStillMuting};
}
MuteFrameFacts away(bool ownerStillMuting) { return MuteFrameFacts{false, {}, {}, ownerStillMuting}; }

TEST(PluginMute, LeavingAPresetWhileDecodingHoldsTheMuteAndAsks) {
  PluginMuteState s;
  EXPECT_FALSE(stepPluginMute(s, away(false)));
  EXPECT_TRUE(stepPluginMute(s, onPreset()));
  EXPECT_EQ(s.ownerNames, kOwnerNames);
  EXPECT_FALSE(s.popup.open);

  // Tuned away while the owner still decodes: held, and the question opens once.
  EXPECT_TRUE(stepPluginMute(s, away(true)));
  EXPECT_TRUE(s.muteHeld);
  EXPECT_TRUE(s.popup.open);
  EXPECT_EQ(s.popup.names, kOwnerNames);
  EXPECT_TRUE(s.popupPending);
  s.popupPending = false;  // the drawing opened the modal
  EXPECT_TRUE(stepPluginMute(s, away(true)));
  EXPECT_TRUE(s.popup.open);
  EXPECT_FALSE(s.popupPending);

  // "Keep it running": popup closed, audio stays muted while the owner decodes.
  keepPluginMute(s);
  EXPECT_TRUE(stepPluginMute(s, away(true)));
  EXPECT_FALSE(s.popup.open);
  EXPECT_TRUE(stepPluginMute(s, away(true)));
  // The owner goes idle: sound returns, owners forgotten.
  EXPECT_FALSE(stepPluginMute(s, away(false)));
  EXPECT_FALSE(s.muteHeld);
  EXPECT_TRUE(s.ownerIds.empty());
}

TEST(PluginMute, StoppingTheOwnersUnmutesNextFrame) {
  PluginMuteState s;
  stepPluginMute(s, onPreset());
  stepPluginMute(s, away(true));
  ASSERT_TRUE(s.popup.open);
  releasePluginMute(s);
  EXPECT_FALSE(s.popup.open);
  EXPECT_FALSE(stepPluginMute(s, away(false)));
}

TEST(PluginMute, LeavingWhileIdleUnmutesAtOnceAndAsksNothing) {
  PluginMuteState s;
  stepPluginMute(s, onPreset(false));
  EXPECT_FALSE(stepPluginMute(s, away(false)));
  EXPECT_FALSE(s.popup.open);
  EXPECT_FALSE(s.popupPending);
  EXPECT_FALSE(s.muteHeld);
}

TEST(PluginMute, ANewMatchWhileHeldClosesTheQuestion) {
  PluginMuteState s;
  stepPluginMute(s, onPreset());
  stepPluginMute(s, away(true));
  ASSERT_TRUE(s.popup.open);
  MuteFrameFacts other{true, {"Other"}, {"other.so"}, true};
  EXPECT_TRUE(stepPluginMute(s, other));
  EXPECT_FALSE(s.popup.open);
  EXPECT_FALSE(s.popupPending);
  EXPECT_FALSE(s.muteHeld);
  EXPECT_EQ(s.ownerIds, std::vector<std::string>{"other.so"});
}

// The transport bar's banner belongs to the held mute only: sitting on the preset mutes (the
// Sinks line says so) without offering "Stop plugin".
TEST(PluginMute, BannerOnlyWhileTheMuteIsHeldAfterLeavingThePreset) {
  PluginMuteState s;
  EXPECT_FALSE(showsMuteBanner(s));
  ASSERT_TRUE(stepPluginMute(s, onPreset()));
  EXPECT_FALSE(s.ownerNames.empty());
  EXPECT_FALSE(showsMuteBanner(s));
  ASSERT_TRUE(stepPluginMute(s, away(true)));
  EXPECT_TRUE(showsMuteBanner(s));
  keepPluginMute(s);
  ASSERT_TRUE(stepPluginMute(s, away(true)));
  EXPECT_TRUE(showsMuteBanner(s));
  ASSERT_TRUE(stepPluginMute(s, onPreset()));  // back on the preset
  EXPECT_FALSE(showsMuteBanner(s));
  ASSERT_TRUE(stepPluginMute(s, away(true)));
  releasePluginMute(s);  // "Stop plugin"
  EXPECT_FALSE(showsMuteBanner(s));
}

}  // namespace
}  // namespace selvane::gui
