// The program loads the plugins folder beside its own binary: a copy of the binary in a test
// folder with the example plugins in plugins/ beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_window.h"
#include "tests/support/test_plugins.h"

namespace selvane::testing {
namespace {

namespace fs = std::filesystem;

// A copy of the program in folder/bin, with an empty folder/bin/plugins.
std::string installCopy(const TempFolder& folder) {
  fs::create_directories(folder.file("bin/plugins"));
  fs::copy_file(SELVANE_EXE, folder.file("bin/selvane"));
  return folder.file("bin/selvane");
}

TEST(WindowPlugins, TestRunLoadsThePluginsBesideTheBinary) {
  TempFolder folder;
  RunOptions opt;
  opt.executable = installCopy(folder);
  const std::string plugins = folder.file("bin/plugins");
  for (const char* name : testkit::kExamplePlugins) ASSERT_TRUE(testkit::copyTestPlugin(name, plugins));
  ASSERT_TRUE(testkit::copyTestPlugin("variants/decoder_size.so", plugins));
  ASSERT_TRUE(testkit::copyTestPlugin("broken/no_export.so", plugins));
  opt.args = {"--frames", "3"};
  opt.env = {{"SELVANE_PLUGIN_STATUS", "1"}};
  RunResult r = runSelvane(opt, folder.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;

  const std::string expected =
      "plugin status: dir=" + plugins + " candidates=7 loaded=5 blocked=0 managed=0 unmanaged=0\n"
      "plugin host: file=audio_decoder.so loaded=1 name=Test Audio Decoder version=1.2.0 error=-\n"
      "plugin host: file=basemap.so loaded=1 name=Test Basemap version=1.0.0 error=-\n"
      "plugin host: file=decoder_size.so loaded=0 name= version= error=decoder table size does "
      "not match this host's (host 40 bytes, plugin 48)\n"
      "plugin host: file=image_decoder.so loaded=1 name=Test Image Decoder version=2.0.0 error=-\n"
      "plugin host: file=iq_decoder.so loaded=1 name=Test IQ Decoder version=0.9.1 error=-\n"
      "plugin host: file=no_export.so loaded=0 name= version= error=not a selvane plugin: it "
      "exports no selvane_plugin_query\n"
      "plugin host: file=track_source.so loaded=1 name=Test Track Source version=3.1.4 error=-\n";
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
}

TEST(WindowPlugins, EmptyFolderBesideTheBinaryLoadsNothing) {
  TempFolder folder;
  RunOptions opt;
  opt.executable = installCopy(folder);
  opt.args = {"--frames", "1"};
  opt.env = {{"SELVANE_PLUGIN_STATUS", "1"}};
  RunResult r = runSelvane(opt, folder.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("plugin status: dir=" + folder.file("bin/plugins") +
                       " candidates=0 loaded=0 blocked=0 managed=0 unmanaged=0\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("plugin host:"), std::string::npos);
}

}  // namespace
}  // namespace selvane::testing
