#include "run_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace selvane::testing {

TempFolder::TempFolder() {
  std::string base = std::string(SELVANE_BINARY_DIR) + "/test-tmp";
  std::filesystem::create_directories(base);
  std::string tmpl = base + "/gui-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> childEnvironment(const std::string& home, const std::vector<std::string>& unset,
                                          const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  for (const char* name : {"APPDATA", "LOCALAPPDATA", "TEMP", "TMPDIR", "HOME", "USERPROFILE"}) env[name] = home;
  for (const auto& name : unset) env.erase(name);
  for (const auto& [k, v] : overrides) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

pid_t spawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& outPath, const std::string& errPath) {
  // Everything the child needs is built before the fork.
  std::vector<std::string> argStore = argv, envStore = env;
  std::vector<char*> args, envp;
  for (auto& s : argStore) args.push_back(s.data());
  args.push_back(nullptr);
  for (auto& s : envStore) envp.push_back(s.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0) _exit(127);
    dup2(out, 1);
    dup2(err, 2);
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    // Search PATH for xvfb-run with the child's own environment.
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  return pid;
}

namespace {

RunResult runOnce(const RunOptions& options, const std::string& home) {
  std::vector<std::string> argv;
  if (options.underXvfb) {
    argv = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp"};
  }
  if (!options.driverScript.empty()) {
    argv.insert(argv.end(), {"sh", "-c", "\"$0\" \"$@\" & p=$!; " + options.driverScript +
                                          "\nkill -TERM $p 2>/dev/null; wait $p"});
  } else if (options.terminateAfterSeconds > 0) {
    argv.insert(argv.end(),
                {"sh", "-c",
                 "\"$0\" \"$@\" & p=$!; sleep " + std::to_string(options.terminateAfterSeconds) +
                     "; kill -TERM $p; wait $p"});
  }
  argv.push_back(options.executable.empty() ? std::string(SELVANE_EXE) : options.executable);
  for (const auto& a : options.args) argv.push_back(a);

  const std::string outPath = home + "/.stdout", errPath = home + "/.stderr";
  const pid_t pid = spawnChild(argv, childEnvironment(home, options.unset, options.env), outPath, errPath);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  RunResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return r;
}

}  // namespace

RunResult runSelvane(const RunOptions& options, const std::string& home) {
  // xvfb-run -a can lose a race for a display number against a parallel test; try again then.
  RunResult r;
  for (int attempt = 0; attempt < 4; ++attempt) {
    r = runOnce(options, home);
    if (!options.underXvfb || r.err.find("Xvfb failed to start") == std::string::npos) break;
    usleep(200000 * (attempt + 1));
  }
  return r;
}

}  // namespace selvane::testing
