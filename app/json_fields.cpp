/*
 * Reads one typed member of a JSON object into a caller's variable. The variable is left untouched
 * when the root is not an object, the key is absent or the value has the wrong type, so callers
 * preset defaults. Integer readers clamp to the target's range, and jsonFloat turns out-of-range
 * numbers into infinities instead of narrowing them.
 */
#include "app/json_fields.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace selvane::app {

using nlohmann::json;

namespace {

const json* member(const json& root, const char* key) {
  if (!root.is_object()) return nullptr;
  auto it = root.find(key);
  return it == root.end() ? nullptr : &*it;
}

// Integer value clamped into [lo, hi]; false when the value is not a JSON integer.
bool integerIn(const json& v, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
  // Unsigned is checked first because is_number_integer is also true for unsigned values. A value
  // above hi clamps to hi, so 5000000000 read by jsonInt becomes 2147483647.
  if (v.is_number_unsigned()) {
    std::uint64_t u = v.get<std::uint64_t>();
    out = u > static_cast<std::uint64_t>(hi) ? hi : static_cast<std::int64_t>(u);
    return true;
  }
  if (v.is_number_integer()) {
    std::int64_t s = v.get<std::int64_t>();
    // -5000000000 read by jsonInt becomes -2147483648. A float such as 3.0 is not an integer, so
    // integer readers ignore it.
    out = s < lo ? lo : (s > hi ? hi : s);
    return true;
  }
  return false;
}

}  // namespace

bool jsonNumber(const json& value, double& out) {
  if (value.is_number_unsigned()) {
    // Integers above 2^53 may lose precision in the conversion to double.
    out = static_cast<double>(value.get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    out = static_cast<double>(value.get<std::int64_t>());
  } else if (value.is_number_float()) {
    out = value.get<double>();
  } else {
    return false;
  }
  return true;
}

void jsonBool(const json& root, const char* key, bool& target) {
  const json* v = member(root, key);
  if (v && v->is_boolean()) target = v->get<bool>();
}

void jsonInt(const json& root, const char* key, std::int32_t& target) {
  const json* v = member(root, key);
  std::int64_t value = 0;
  if (v && integerIn(*v, std::numeric_limits<std::int32_t>::min(),
                     std::numeric_limits<std::int32_t>::max(), value)) {
    target = static_cast<std::int32_t>(value);
  }
}

void jsonInt64(const json& root, const char* key, std::int64_t& target) {
  const json* v = member(root, key);
  std::int64_t value = 0;
  if (v && integerIn(*v, std::numeric_limits<std::int64_t>::min(),
                     std::numeric_limits<std::int64_t>::max(), value)) {
    target = value;
  }
}

void jsonUint64(const json& root, const char* key, std::uint64_t& target) {
  const json* v = member(root, key);
  // Only unsigned JSON integers are accepted; negative numbers and floats leave target unchanged.
  if (v && v->is_number_unsigned()) target = v->get<std::uint64_t>();
}

void jsonFloat(const json& root, const char* key, float& target) {
  const json* v = member(root, key);
  double d = 0.0;
  if (!v || !jsonNumber(*v, d)) return;
  // Narrowing a double beyond float's range is undefined; spell out the IEEE result.
  constexpr float inf = std::numeric_limits<float>::infinity();
  // 1e39 exceeds float's maximum and becomes +infinity; -1e39 becomes -infinity.
  if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
    target = d > 0 ? inf : -inf;
  } else {
    target = static_cast<float>(d);
  }
}

void jsonDouble(const json& root, const char* key, double& target) {
  const json* v = member(root, key);
  double d = 0.0;
  if (v && jsonNumber(*v, d)) target = d;
}

void jsonString(const json& root, const char* key, std::string& target) {
  const json* v = member(root, key);
  if (v && v->is_string()) target = v->get<std::string>();
}

void jsonStringList(const json& root, const char* key, std::vector<std::string>& target) {
  const json* v = member(root, key);
  // Non-string items are dropped, so ["a", 1, "b"] gives {"a", "b"}; target is replaced only when
  // the member is an array, and an empty array empties it.
  if (!v || !v->is_array()) return;
  std::vector<std::string> list;
  list.reserve(v->size());
  for (const json& item : *v) {
    if (item.is_string()) list.push_back(item.get<std::string>());
  }
  target = std::move(list);
}

void jsonOptionalString(const json& object, const char* key, std::string& target) {
  // Behaves exactly like jsonString.
  jsonString(object, key, target);
}

}  // namespace selvane::app
