#pragma once
// Typed readers of members of a JSON object. Each leaves its target untouched unless the key is
// present and its value has a JSON type the reader accepts.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace selvane::app {

// true / false only.
void jsonBool(const nlohmann::json& root, const char* key, bool& target);
// Signed or unsigned integer; values beyond the target's range saturate at its limits.
void jsonInt(const nlohmann::json& root, const char* key, std::int32_t& target);
void jsonInt64(const nlohmann::json& root, const char* key, std::int64_t& target);
// Unsigned integer only: a negative integer is refused.
void jsonUint64(const nlohmann::json& root, const char* key, std::uint64_t& target);
// Any number, taken as double (then narrowed to float; beyond float's range gives infinity).
void jsonFloat(const nlohmann::json& root, const char* key, float& target);
void jsonDouble(const nlohmann::json& root, const char* key, double& target);
// Strings only.
void jsonString(const nlohmann::json& root, const char* key, std::string& target);
// An array replaces the list with its string elements in order; other elements are skipped.
void jsonStringList(const nlohmann::json& root, const char* key, std::vector<std::string>& target);
// Same rule as jsonString, for optional members of band-plan files.
void jsonOptionalString(const nlohmann::json& object, const char* key, std::string& target);

// A JSON number (integer, unsigned or floating) as double; false for anything else.
bool jsonNumber(const nlohmann::json& value, double& out);

}  // namespace selvane::app
