/*
 * Saves each variable's value before the scope first sets it, then restores every saved variable
 * in reverse order on destruction.
 */
#include "tests/support/scoped_env.h"

#include <cstdlib>

namespace selvane::testkit {

void ScopedEnv::set(const std::string& name, const char* value) {
  bool known = false;
  // Only the first set of a name saves its value, so the value restored is always the one from
  // before the scope.
  for (const auto& s : saved_) known |= s.first == name;
  if (!known) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  if (value)
    ::setenv(name.c_str(), value, 1);
  else
    ::unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second)
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    else
      ::unsetenv(it->first.c_str());
  }
}

}  // namespace selvane::testkit
