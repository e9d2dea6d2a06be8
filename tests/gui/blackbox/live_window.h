#pragma once
// A selvane window kept running under its own Xvfb display while a test drives it with xdotool.
// The window's test-run layout file (SELVANE_LAYOUT_TEST) tells where its controls are.
#include <sys/types.h>

#include <string>
#include <vector>

#include "run_window.h"

namespace selvane::testing {

struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int cx() const { return (x0 + x1) / 2; }
  int cy() const { return (y0 + y1) / 2; }
};

// The rectangle a layout file's text ("name x0 y0 x1 y1" lines) gives the control; false when it
// names none.
bool layoutRect(const std::string& layoutText, const std::string& name, Rect& rect);

// Runs the program for 20 frames with the config file `config`, saving the last frame to `png`,
// and reads the spectrum plot's rectangle from the layout file it writes into home. False, with
// the reason in `why`, when the run failed or the layout names no plot.
bool captureSpectrumFrame(const std::string& home, const std::string& config, const std::string& png, Rect& spectrum,
                          std::string& why);

class LiveWindow {
 public:
  // Starts the program (options.underXvfb is ignored: always its own display; options.executable
  // is honoured).
  LiveWindow(const RunOptions& options, const std::string& home);
  ~LiveWindow();
  LiveWindow(const LiveWindow&) = delete;
  LiveWindow& operator=(const LiveWindow&) = delete;

  // Waits until the layout file names the control; false after the time-out.
  bool waitFor(const std::string& name, Rect& rect, int timeoutMs = 20000);
  // Waits until the window has drawn a few more frames, so that input sent so far was taken.
  void settle();
  // Frames drawn so far, as the layout file last said; -1 before the first.
  long frameCount() const;
  // Mouse and keyboard through xdotool, in window coordinates. False when xdotool failed.
  bool click(int x, int y);
  // Press at (x0, y0), move to (x1, y1) in a few steps, release.
  bool drag(int x0, int y0, int x1, int y1);
  // Mouse wheel at (x, y): steps > 0 scroll down, < 0 up.
  bool scroll(int x, int y, int steps);
  bool type(const std::string& text);
  // Wheel steps at (x, y): positive scrolls down (button 5), negative up (button 4).
  bool wheel(int x, int y, int steps);
  // One notch of the mouse wheel at (x, y): up, or down.
  bool wheel(int x, int y, bool up);
  bool key(const std::string& name);
  void pause(int ms);
  // Saves the whole display as a PNG file (ImageMagick's import). False when that failed.
  bool capture(const std::string& pngPath);
  // Clicks the middle of a control once the layout file names it.
  bool clickControl(const std::string& name, int timeoutMs = 20000);
  // Asks the program to end (SIGTERM to its PID) and collects the run's result.
  RunResult stop();

 private:
  bool xdotool(const std::vector<std::string>& args);
  bool readInfo();

  std::string home_;
  std::string layoutPath_;
  std::string infoPath_;
  pid_t runner_ = -1;  // xvfb-run
  pid_t program_ = -1;
  std::string display_;
  std::string xauthority_;
  std::string windowId_;
  bool stopped_ = false;
  RunResult result_;
};

}  // namespace selvane::testing
