#include "live_window.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace selvane::testing {
namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Runs a helper (xdotool, import) with the given environment and waits for it at most 60 s;
// its exit code.
int runAndWait(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               std::string* output = nullptr) {
  const testkit::ChildResult r = testkit::runChild(argv, env, 60000);
  if (output) *output = r.out;
  return r.started ? r.exitCode : -1;
}


}  // namespace

LiveWindow::LiveWindow(const RunOptions& options, const std::string& home) : home_(home) {
  layoutPath_ = home + "/layout.txt";
  infoPath_ = home + "/.live";
  // Files of an earlier run in the same folder must not be taken for this one's.
  std::remove(layoutPath_.c_str());
  std::remove(infoPath_.c_str());
  std::map<std::string, std::string> env = options.env;
  env.emplace("SELVANE_LAYOUT_TEST", layoutPath_);
  env.emplace("SELVANE_LIVE_INFO", infoPath_);
  const std::vector<std::string> envStrings = childEnvironment(home, options.unset, env);

  // The shell records its PID and display, then becomes the program (same PID).
  std::vector<std::string> argv = {"sh", SELVANE_XVFB_RUN, "-screen 0 1280x1024x24 -nolisten tcp", "sh", "-c",
                                   "echo \"$$ $DISPLAY $XAUTHORITY\" > \"$SELVANE_LIVE_INFO\"; exec \"$0\" \"$@\"",
                                   options.executable.empty() ? std::string(SELVANE_EXE) : options.executable};
  for (const auto& a : options.args) argv.push_back(a);

  runner_ = testkit::spawnChild({argv, envStrings, home + "/.stdout", home + "/.stderr"});
}

LiveWindow::~LiveWindow() {
  if (!stopped_) stop();
}

bool LiveWindow::readInfo() {
  if (program_ > 0) return true;
  std::istringstream in(readFile(infoPath_));
  long pid = 0;
  std::string display, xauthority;
  if (!(in >> pid >> display) || pid <= 0) return false;
  in >> xauthority;  // xvfb-run's own authority file, if it made one
  program_ = static_cast<pid_t>(pid);
  display_ = display;
  xauthority_ = xauthority;
  return true;
}

bool layoutRect(const std::string& layoutText, const std::string& name, Rect& rect) {
  std::istringstream in(layoutText);
  std::string n;
  Rect r;
  while (in >> n >> r.x0 >> r.y0 >> r.x1 >> r.y1) {
    if (n == name) {
      rect = r;
      return true;
    }
  }
  return false;
}

bool captureSpectrumFrame(const std::string& home, const std::string& config, const std::string& png, Rect& spectrum,
                          std::string& why) {
  RunOptions opt;
  opt.args = {"--frames", "20"};
  opt.env["SELVANE_CONFIG_TEST"] = config;
  opt.env["SELVANE_SCREENSHOT"] = png;
  opt.env["SELVANE_LAYOUT_TEST"] = home + "/layout.txt";
  opt.unset = {"SELVANE_DECODE_TEST"};
  const RunResult r = runSelvane(opt, home);
  if (r.exitCode != 0) {
    why = "exit code " + std::to_string(r.exitCode) + ": " + r.err;
    return false;
  }
  const std::string layout = readFile(home + "/layout.txt");
  if (layoutRect(layout, "spectrum", spectrum)) return true;
  why = "the layout names no spectrum: " + layout;
  return false;
}

bool LiveWindow::waitFor(const std::string& name, Rect& rect, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (readInfo() && layoutRect(readFile(layoutPath_), name, rect)) return true;
    int status = 0;
    if (waitpid(runner_, &status, WNOHANG) == runner_) {  // the run ended early
      stopped_ = true;
      result_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      result_.out = readFile(home_ + "/.stdout");
      result_.err = readFile(home_ + "/.stderr");
      return false;
    }
    sleepMs(50);
  }
  return false;
}

bool LiveWindow::xdotool(const std::vector<std::string>& args) {
  if (!readInfo() || stopped_) return false;
  const std::map<std::string, std::string> env = {{"DISPLAY", display_}, {"XAUTHORITY", xauthority_}};
  if (windowId_.empty()) {
    std::string out;
    if (runAndWait({"xdotool", "search", "--sync", "--pid", std::to_string(program_)}, env, &out) != 0) return false;
    std::istringstream in(out);
    in >> windowId_;
    if (windowId_.empty()) return false;
  }
  std::vector<std::string> argv = {"xdotool"};
  for (const auto& a : args) argv.push_back(a == "%W" ? windowId_ : a);
  return runAndWait(argv, env) == 0;
}

bool LiveWindow::capture(const std::string& pngPath) {
  if (!readInfo() || stopped_) return false;
  const std::map<std::string, std::string> env = {{"DISPLAY", display_}, {"XAUTHORITY", xauthority_}};
  return runAndWait({"import", "-window", "root", pngPath}, env) == 0;
}

long LiveWindow::frameCount() const {
  std::istringstream in(readFile(layoutPath_));
  std::string n;
  Rect r;
  while (in >> n >> r.x0 >> r.y0 >> r.x1 >> r.y1)
    if (n == "frame") return r.x0;
  return -1;
}

void LiveWindow::settle() {
  const long start = frameCount();
  if (start < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline && frameCount() < start + 3) sleepMs(20);
}

bool LiveWindow::wheel(int x, int y, bool up) {
  // The mouse at rest over the place in a frame before the wheel step (steps that arrive within
  // one frame add up, so none is lost).
  if (!xdotool({"mousemove", "--window", "%W", std::to_string(x), std::to_string(y)})) return false;
  settle();
  return xdotool({"click", up ? "4" : "5"});
}

bool LiveWindow::wheel(int x, int y, int steps) {
  if (!xdotool({"mousemove", "--window", "%W", std::to_string(x), std::to_string(y)})) return false;
  sleepMs(250);
  const std::string button = steps > 0 ? "5" : "4";
  for (int i = 0; i < (steps > 0 ? steps : -steps); ++i) {
    if (!xdotool({"click", button})) return false;
    sleepMs(60);
  }
  settle();
  return true;
}

bool LiveWindow::click(int x, int y) {
  // Each step is seen by the window in a frame of its own: the mouse at rest over the control,
  // then the button down, then up. The input layer samples the mouse once per frame, so fixed
  // pauses would lose a press or a release when frames are slow on a loaded machine.
  if (!xdotool({"mousemove", "--window", "%W", std::to_string(x), std::to_string(y)})) return false;
  sleepMs(100);
  settle();
  if (!xdotool({"mousedown", "1"})) return false;
  settle();
  bool ok = xdotool({"mouseup", "1"});
  settle();
  return ok;
}

bool LiveWindow::drag(int x0, int y0, int x1, int y1) {
  if (!xdotool({"mousemove", "--window", "%W", std::to_string(x0), std::to_string(y0)})) return false;
  sleepMs(100);
  settle();
  if (!xdotool({"mousedown", "1"})) return false;
  settle();
  for (int k = 1; k <= 4; ++k) {
    const int x = x0 + (x1 - x0) * k / 4, y = y0 + (y1 - y0) * k / 4;
    if (!xdotool({"mousemove", "--window", "%W", std::to_string(x), std::to_string(y)})) return false;
    settle();
  }
  bool ok = xdotool({"mouseup", "1"});
  settle();
  return ok;
}

bool LiveWindow::scroll(int x, int y, int steps) {
  if (!xdotool({"mousemove", "--window", "%W", std::to_string(x), std::to_string(y)})) return false;
  sleepMs(150);
  const std::string button = steps > 0 ? "5" : "4";
  for (int k = 0; k < std::abs(steps); ++k) {
    if (!xdotool({"click", button})) return false;
    sleepMs(40);
  }
  settle();
  return true;
}

bool LiveWindow::type(const std::string& text) {
  bool ok = xdotool({"type", "--delay", "40", text});
  sleepMs(200);
  settle();
  return ok;
}

void LiveWindow::pause(int ms) { sleepMs(ms); }

bool LiveWindow::clickControl(const std::string& name, int timeoutMs) {
  Rect r;
  return waitFor(name, r, timeoutMs) && click(r.cx(), r.cy());
}

bool LiveWindow::key(const std::string& name) {
  // Down and up in separate frames: the input layer samples key state once per frame, so a tap
  // shorter than a frame on a loaded machine would go unseen.
  if (!xdotool({"keydown", name})) return false;
  settle();
  bool ok = xdotool({"keyup", name});
  settle();
  return ok;
}

RunResult LiveWindow::stop() {
  if (stopped_) return result_;
  stopped_ = true;
  // Wait for the program to exist before asking it to end, so that it ends through its exit path.
  for (int i = 0; i < 200 && !readInfo(); ++i) sleepMs(50);
  settle();
  if (program_ > 0) kill(program_, SIGTERM);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 600 && !ended; ++i) {  // 30 s for the exit sequence
    ended = waitpid(runner_, &status, WNOHANG) == runner_;
    if (!ended) sleepMs(50);
  }
  if (!ended) {
    // Hung: end it the hard way (both processes are this test's own), then collect xvfb-run.
    if (program_ > 0) kill(program_, SIGKILL);
    kill(runner_, SIGTERM);
    while (waitpid(runner_, &status, 0) < 0 && errno == EINTR) {
    }
    result_.exitCode = -1;
    result_.err = "the program did not end within 30 s of SIGTERM\n" + readFile(home_ + "/.stderr");
    result_.out = readFile(home_ + "/.stdout");
    return result_;
  }
  result_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result_.out = readFile(home_ + "/.stdout");
  result_.err = readFile(home_ + "/.stderr");
  return result_;
}

}  // namespace selvane::testing
