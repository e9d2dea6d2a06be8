/*
 * Resolves test plugin paths under the build's test_plugins directory and copies one plugin into
 * another folder, returning false instead of throwing when the copy fails.
 */
#include "tests/support/test_plugins.h"

#include <filesystem>
#include <system_error>

namespace selvane::testkit {

std::string testPluginsDir() { return std::string(SELVANE_TESTKIT_BINARY_DIR) + "/test_plugins"; }

std::string testPluginPath(const std::string& relative) {
  return testPluginsDir() + "/" + relative;
}

bool copyTestPlugin(const std::string& relative, const std::string& folder,
                    const std::string& newName) {
  namespace fs = std::filesystem;
  fs::path from = testPluginPath(relative);
  // An empty newName keeps the source name, so "variants/declines.so" lands as folder/declines.so.
  fs::path to = fs::path(folder) / (newName.empty() ? from.filename().string() : newName);
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

}  // namespace selvane::testkit
