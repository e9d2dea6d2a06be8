#pragma once
// Turns the body of a web control request into a ControlRequest. Strict: only the known keys,
// each with its type and range; the first rule broken decides the single error text, and a
// refused body yields an empty request.
#include <nlohmann/json.hpp>
#include <string>

#include "net/remote_records.h"

namespace selvane::net {

bool parseControlBody(const std::string& body, ControlRequest& request, std::string& error);

// True when key is absent (field untouched) or holds a finite number in low..high (field set).
bool readControlNumber(const nlohmann::json& object, const char* key, double low, double high,
                       std::optional<double>& field, std::string& error);

}  // namespace selvane::net
