#pragma once
// File-name suffix of plugin libraries on this operating system. Every place that recognises,
// names or quarantines a plugin file uses this one constant.
#include <string_view>

namespace selvane::platform {

inline constexpr std::string_view kPluginSuffix = ".so";

}  // namespace selvane::platform
