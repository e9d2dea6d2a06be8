/*
 * Sets environment variables through setenv, replacing any value already present.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace selvane::platform {

bool setEnvValue(const char* name, const std::string& value) {
  return ::setenv(name, value.c_str(), 1) == 0;
}

}  // namespace selvane::platform
