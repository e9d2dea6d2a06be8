#pragma once
// Sets or unsets environment variables for one scope; the old values come back at its end.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace selvane::testkit {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // A null value unsets the variable.
  void set(const std::string& name, const char* value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace selvane::testkit
