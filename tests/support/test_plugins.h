#pragma once
// The example plugins built for the tests (see tests/plugins/CMakeLists.txt for the layout).
#include <string>

namespace selvane::testkit {

// <build>/test_plugins, or the file relative to it ("audio_decoder.so", "variants/declines.so").
std::string testPluginsDir();
std::string testPluginPath(const std::string& relative);

// Copies a test plugin into folder under newName (its own name when empty). A copy, never a
// link: the loader would see a second name of an already loaded library.
bool copyTestPlugin(const std::string& relative, const std::string& folder,
                    const std::string& newName = std::string());

// The five working example plugins.
inline constexpr const char* kExamplePlugins[] = {"audio_decoder.so", "basemap.so",
                                                   "image_decoder.so", "iq_decoder.so",
                                                   "track_source.so"};

}  // namespace selvane::testkit
