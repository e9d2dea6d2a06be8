#pragma once
// Checks and repairs of UTF-8 text that comes from outside (file names, plugin texts).
#include <string>
#include <string_view>

namespace selvane::core {

// True when text is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view text);

// text with every byte that does not start or continue a well-formed sequence replaced by
// U+FFFD, so the result can be shown and written to JSON.
std::string repairUtf8(std::string_view text);

}  // namespace selvane::core
