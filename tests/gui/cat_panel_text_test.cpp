/*
 * Checks the CAT panel's text helpers: the listening line shows a loopback or all-address bind
 * with port and counts, and typed ports are clamped into 1024..65535.
 */
#include <gtest/gtest.h>

#include "gui/cat_panel_text.h"

namespace selvane::gui {
namespace {

TEST(CatPanelText, ListeningLineNamesTheBoundAddress) {
  EXPECT_EQ(catListeningLine(false, 4532, 1, 12),
            "Listening on 127.0.0.1:4532 \xE2\x80\x94 1 client(s), 12 command(s)");
  // The largest 64-bit count is printed in full, with no truncation or wrap.
  EXPECT_EQ(catListeningLine(true, 65535, 0, 18446744073709551615ull),
            "Listening on 0.0.0.0:65535 \xE2\x80\x94 0 client(s), 18446744073709551615 command(s)");
}

TEST(CatPanelText, TypedPortsStayWithinTheUserRange) {
  EXPECT_EQ(catPortWithinRange(80), 1024);
  EXPECT_EQ(catPortWithinRange(1024), 1024);
  EXPECT_EQ(catPortWithinRange(4532), 4532);
  EXPECT_EQ(catPortWithinRange(70000), 65535);
}

}  // namespace
}  // namespace selvane::gui
