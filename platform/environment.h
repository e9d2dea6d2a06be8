#pragma once
// Writing the process environment. Only safe while no other thread reads the environment, so
// callers do it on the main thread before any other thread starts.
#include <string>

namespace selvane::platform {

// Sets (replacing) an environment variable; false when the system refuses.
bool setEnvValue(const char* name, const std::string& value);

}  // namespace selvane::platform
