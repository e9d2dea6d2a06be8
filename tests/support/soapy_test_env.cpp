/*
 * Gives the test driver module's path, a handle on the driver's control functions, and the exit
 * used by death-test children. A static object sets the SoapySDR environment during static
 * initialisation, so every test sees the same environment.
 */
#include "tests/support/soapy_test_env.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace selvane::testkit {

std::string testModulePath() { return SELVANE_TEST_SOAPY_MODULE; }
std::string testModuleDir() { return std::filesystem::path(SELVANE_TEST_SOAPY_MODULE).parent_path().string(); }

bool TestDriverControl::open(std::string& error) {
  if (!lib_.open(testModulePath(), error)) return false;
  // Any lookup may leave its pointer null; open succeeds only when all four symbols were found.
  script_ = reinterpret_cast<SelvanetestScriptReads>(lib_.symbol(kSelvanetestScriptReads, error));
  readCalls_ = reinterpret_cast<SelvanetestCounter>(lib_.symbol(kSelvanetestReadCalls, error));
  overlaps_ = reinterpret_cast<SelvanetestCounter>(lib_.symbol(kSelvanetestOverlaps, error));
  reset_ = reinterpret_cast<SelvanetestReset>(lib_.symbol(kSelvanetestReset, error));
  return script_ && readCalls_ && overlaps_ && reset_;
}

void finishChild(const std::string& failure) {
  // "CHILD-OK" on stderr marks success. std::_Exit then ends the process without running atexit
  // handlers or static destructors.
  std::fprintf(stderr, "%s\n", failure.empty() ? "CHILD-OK" : failure.c_str());
  std::fflush(stderr);
  std::_Exit(failure.empty() ? 0 : 1);
}

namespace {

// Runs before main, on the main thread and before any other thread exists: SoapySDR only ever
// sees our test driver, and the program's bridge is taken from the build tree.
struct SoapyTestEnvironment {
  SoapyTestEnvironment() {
    const std::filesystem::path emptyRoot =
        std::filesystem::path(SELVANE_BINARY_DIR) / "tests" / "soapy_driver" / "empty_root";
    std::error_code ec;
    // A creation error is ignored. SOAPY_SDR_ROOT then names a folder that holds no modules.
    std::filesystem::create_directories(emptyRoot, ec);
    ::setenv("SOAPY_SDR_ROOT", emptyRoot.c_str(), 1);
    ::setenv("SOAPY_SDR_PLUGIN_PATH", testModuleDir().c_str(), 1);
    ::setenv("SELVANE_SOAPY_BRIDGE", SELVANE_TEST_SOAPY_BRIDGE, 1);
    ::setenv("SELVANE_TEST_SOAPY_DEVICES", kTestDevices, 1);
    ::unsetenv("SELVANE_SOAPY_RUNTIME");
    ::unsetenv("CONDA_PREFIX");
  }
} soapyTestEnvironment;

}  // namespace

}  // namespace selvane::testkit
