// Loading the SoapySDR runtime and making vendor module folders visible. Each case runs in a
// fresh child process: the runtime check and the discovery happen once per process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "source/soapy_runtime.h"
#include "source/soapy_source.h"
#include "tests/support/soapy_test_env.h"

using namespace selvane::source;
using selvane::testkit::finishChild;

namespace {

// Returns the variable's value, or the fallback when it is unset.
std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

// Everything a caller can ask must come back empty, the open must fail with `openText`
// (a prefix when `prefixOnly`), and SOAPY_SDR_PLUGIN_PATH must be left alone.
std::string checkAbsent(const std::string& openText, bool prefixOnly) {
  // Collects one phrase per broken expectation; an empty string means every check passed.
  std::ostringstream f;
  if (soapyRuntimeAvailable()) f << "runtime reported available; ";
  if (!soapyVendorRoots().empty()) f << "vendor roots not empty; ";
  if (!soapyModules().empty()) f << "modules not empty; ";
  if (!soapySearchPaths().empty()) f << "search paths not empty; ";
  if (!enumerateSoapyDevices().empty()) f << "devices not empty; ";
  if (soapyBridge() != nullptr) f << "bridge handed out; ";
  SoapySource s;
  if (s.open("driver=selvanetest")) f << "open succeeded; ";
  std::string text = s.lastError();
  // prefixOnly is for texts that end in a loader message whose exact wording is not fixed by this
  // test.
  bool textOk = prefixOnly ? text.rfind(openText, 0) == 0 : text == openText;
  if (!textOk) f << "open text was: " << text << "; ";
  // The open failure text and the runtime's problem text must be the same string.
  if (soapyRuntimeProblem() != text) f << "problem text differs: " << soapyRuntimeProblem() << "; ";
  // Each child sets this variable to "untouched:path" before calling checkAbsent.
  if (envOr("SOAPY_SDR_PLUGIN_PATH", "(unset)") != "untouched:path")
    f << "SOAPY_SDR_PLUGIN_PATH changed to " << envOr("SOAPY_SDR_PLUGIN_PATH", "(unset)");
  return f.str();
}

class SoapyRuntimeChild : public ::testing::Test {
 protected:
  // The threadsafe style re-executes the test binary for each EXPECT_EXIT, so every child starts
  // from a process that has not yet loaded or probed the runtime. The parent expects exit code 0
  // and output matching CHILD-OK.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST_F(SoapyRuntimeChild, MissingRuntimeReportsEmptyAndRefusesToOpen) {
  // A missing runtime library must empty every query. The message names only the library's file
  // name, not the full path that was set.
  EXPECT_EXIT(
      {
        ::setenv("SELVANE_SOAPY_RUNTIME", "/nonexistent/libSoapySDR.so.0.8", 1);
        ::setenv("SOAPY_SDR_PLUGIN_PATH", "untouched:path", 1);
        finishChild(checkAbsent(
            "SoapySDR runtime not found (libSoapySDR.so.0.8). Reinstall, or use the signal "
            "generator / IQ file sources, which need no hardware.",
            false));
      },
      ::testing::ExitedWithCode(0), "CHILD-OK");
}

TEST_F(SoapyRuntimeChild, MissingBridgeSaysWhichFileIsMissing) {
  // A missing bridge must give a text that starts with its full path followed by the loader's
  // reason.
  EXPECT_EXIT(
      {
        ::setenv("SELVANE_SOAPY_BRIDGE", "/nonexistent/libselvane_soapy_bridge.so", 1);
        ::setenv("SOAPY_SDR_PLUGIN_PATH", "untouched:path", 1);
        finishChild(checkAbsent(
            "SoapySDR bridge not loaded (/nonexistent/libselvane_soapy_bridge.so: cannot open "
            "shared object file",
            true));
      },
      ::testing::ExitedWithCode(0), "CHILD-OK");
}

// An installation under SOAPY_SDR_ROOT whose modules lie where the runtime itself does not
// look (plain lib/ instead of the multiarch folder): the discovery must add the folder.
TEST_F(SoapyRuntimeChild, DiscoveryMakesAVendorModuleFolderVisible) {
  namespace fs = std::filesystem;
  // The root is rebuilt under the build tree on each run. Earlier content is removed with errors
  // ignored, then the modules0.8 folder is recreated and the test module copied in.
  const fs::path root = fs::path(SELVANE_BINARY_DIR) / "tests" / "soapy_driver" / "vendor_root";
  const fs::path moduleDir = root / "lib" / "SoapySDR" / "modules0.8";
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(moduleDir);
  // copy_file refuses an existing target by default, which is why remove_all runs first.
  fs::copy_file(selvane::testkit::testModulePath(), moduleDir / "libselvanetestSupport.so");

  // The child expects several things. The first vendor root is the SOAPY_SDR_ROOT one, with
  // modules and libraries under plain lib/. The module folder is appended to the existing plugin
  // path text, empty entries kept. The runtime lists that folder, and the test device is found
  // through it. Repeated calls with another version string return the same kept object.
  EXPECT_EXIT(
      {
        ::setenv("SOAPY_SDR_ROOT", root.c_str(), 1);
        ::setenv("SOAPY_SDR_PLUGIN_PATH", "/first::/second:", 1);
        std::ostringstream f;
        if (!soapyRuntimeAvailable()) f << "runtime unavailable: " << soapyRuntimeProblem() << "; ";
        std::vector<VendorRoot> roots = soapyVendorRoots();
        if (roots.empty() || roots[0].label != "SOAPY_SDR_ROOT" || roots[0].root != root.string() ||
            roots[0].moduleDir != moduleDir.string() || roots[0].dllDir != (root / "lib").string())
          f << "first root wrong; ";
        const std::string path = envOr("SOAPY_SDR_PLUGIN_PATH", "");
        if (path.rfind("/first::/second:" + moduleDir.string(), 0) != 0)
          f << "plugin path is " << path << "; ";
        bool listed = false;
        for (const std::string& p : soapySearchPaths()) listed = listed || p == moduleDir.string();
        if (!listed) f << "runtime does not search the module folder; ";
        bool found = false;
        for (const SoapyDeviceInfo& d : enumerateSoapyDevices())
          found = found || d.label == "Selvane test device";
        if (!found) f << "test device not found through the vendor folder; ";
        // The discovery ran once; asking again changes nothing.
        if (&ensureVendorModulesVisible("9.9") != &ensureVendorModulesVisible("0.8") ||
            ensureVendorModulesVisible("9.9").size() != roots.size())
          f << "discovery not kept; ";
        finishChild(f.str());
      },
      ::testing::ExitedWithCode(0), "CHILD-OK");
}

TEST_F(SoapyRuntimeChild, PluginPathNamingEveryModuleFolderIsNotRewritten) {
  namespace fs = std::filesystem;
  // Unlike vendor_root, this root is not cleared and gets no module; only the folder has to exist.
  const fs::path root = fs::path(SELVANE_BINARY_DIR) / "tests" / "soapy_driver" / "vendor_root2";
  const fs::path moduleDir = root / "lib" / "SoapySDR" / "modules0.8";
  fs::create_directories(moduleDir);
  // The plugin path already names the module folder, so the discovery must leave the text
  // unchanged when this is the only root, and may only append after it when other roots exist.
  EXPECT_EXIT(
      {
        ::setenv("SOAPY_SDR_ROOT", root.c_str(), 1);
        const std::string before = selvane::testkit::testModuleDir() + "::" + moduleDir.string();
        ::setenv("SOAPY_SDR_PLUGIN_PATH", before.c_str(), 1);
        std::ostringstream f;
        if (!soapyRuntimeAvailable()) f << "runtime unavailable; ";
        const std::string after = envOr("SOAPY_SDR_PLUGIN_PATH", "");
        const size_t roots = soapyVendorRoots().size();
        if (roots == 0) f << "root not found; ";
        // Other installations of this machine (/usr, ~/radioconda, ...) may add theirs after.
        if (roots == 1 ? after != before : after.rfind(before, 0) != 0)
          f << "existing text changed to " << after << "; ";
        finishChild(f.str());
      },
      ::testing::ExitedWithCode(0), "CHILD-OK");
}

// Runs in the test process itself, where exactly one module, the test driver, must be loaded from
// the test module folder.
TEST(SoapyRuntime, AvailableWithTheTestDriverAndAnswersItsQueries) {
  ASSERT_TRUE(soapyRuntimeAvailable()) << soapyRuntimeProblem();
  EXPECT_TRUE(soapyRuntimeAvailable());
  EXPECT_EQ(soapyRuntimeProblem(), "");
  std::vector<std::string> modules = soapyModules();
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(std::filesystem::path(modules[0]).filename(), "libselvanetestSupport.so");
  bool listed = false;
  for (const std::string& p : soapySearchPaths()) listed = listed || p == selvane::testkit::testModuleDir();
  EXPECT_TRUE(listed);
}
