#pragma once
// Runs the selvane binary as a child process (under xvfb-run unless told otherwise) with a
// private APPDATA/TEMP/HOME folder and collects its exit code and output.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace selvane::testing {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A fresh folder under the build tree, removed when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RunOptions {
  // The program to run; empty: the selvane binary of this build.
  std::string executable;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // set for the child
  std::vector<std::string> unset;          // removed from the child's environment
  bool underXvfb = true;
  // > 0: the program is sent SIGTERM (by its PID) after this many seconds.
  int terminateAfterSeconds = 0;
  // Shell commands run beside the program (under the same display) once it has been started; $p
  // is its PID. When the script ends the program is sent SIGTERM (a clean end with the final
  // save) and waited for.
  std::string driverScript;
};

// This process's environment with APPDATA, LOCALAPPDATA, TEMP, TMPDIR, HOME and USERPROFILE set to
// home, the `unset` names removed and `overrides` applied, as "NAME=value" strings.
std::vector<std::string> childEnvironment(const std::string& home, const std::vector<std::string>& unset,
                                          const std::map<std::string, std::string>& overrides);

// Starts argv (searched on the child's PATH) with that environment, standard output and error
// into the two files and standard input from /dev/null; returns its PID.
pid_t spawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& outPath, const std::string& errPath);

// Runs the program; home is the folder used for APPDATA, TEMP, HOME and USERPROFILE.
RunResult runSelvane(const RunOptions& options, const std::string& home);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);

}  // namespace selvane::testing
