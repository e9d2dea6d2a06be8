// The run loop's pacing seen from outside: under Xvfb the swap does not wait for the display, so
// the loop waits after each frame itself; input that arrives during that wait must still be taken
// by the next frame.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "run_window.h"

namespace selvane::testing {
namespace {

// A whole click (press and release at once, so both reach the paced idle window together, most
// often while it waits between frames) opens the Bookmarks section within the frames that follow;
// then the idle frame rate over two seconds.
// The layout file is read with shell built-ins only, so that a poll takes far less than a frame.
constexpr const char* kQuickClickScript = R"sh(drawn
# Sets $f to the layout file's frame number and $open when the Bookmarks section is drawn.
look() {
  f=0; open=""
  while read n x0 y0 x1 y1; do
    case $n in frame) f=$x0 ;; bm_name) open=1 ;; esac
  done < "$SELVANE_LAYOUT_TEST"
}
set -- $(sed -n 's/^bookmarks_header //p' "$SELVANE_LAYOUT_TEST")
xdotool mousemove $((($1 + $3) / 2)) $((($2 + $4) / 2))
settle; settle
xdotool click 1
look; after=$f
i=0
while [ -z "$open" ] && [ $i -lt 200000 ]; do look; i=$((i + 1)); done
[ -n "$open" ] && echo "$after $f" > "$HOME/opened"
a=$(frame); sleep 2; b=$(frame)
echo "$a $b" > "$HOME/rate"
)sh";

TEST(WindowPacing, AClickDuringTheWaitIsTakenByTheNextFramesAndIdleFramesArePaced) {
  ScopedTempDir home;
  RunOptions opt;
  opt.args = {"--frames", "1000000"};
  opt.unset = {"SELVANE_DECODE_TEST", "SELVANE_SCREENSHOT", "SELVANE_CONFIG_TEST"};
  opt.driverScript = kQuickClickScript;
  const RunResult r = runSelvane(opt, home.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;

  std::istringstream opened(readFile(home.file("opened")));
  long before = 0, shown = 0;
  ASSERT_TRUE(opened >> before >> shown) << "the click was lost: the section never opened";
  // Once the click has reached the display: the frame under way, the one that sees the press and
  // the one that sees the release (which toggles the header) and draws the open section.
  EXPECT_LE(shown - before, 3) << "frames " << before << " to " << shown;

  std::istringstream rate(readFile(home.file("rate")));
  long a = 0, b = 0;
  ASSERT_TRUE(rate >> a >> b);
  EXPECT_GT(b - a, 0) << "the idle window keeps drawing";
  EXPECT_LE(b - a, 2 * 60 + 6) << "idle frames over two seconds: at most 60 per second";
}

}  // namespace
}  // namespace selvane::testing
