#pragma once
// The receiver status as the browser page reads it: one JSON object holding every field of
// RadioStatus under its own name.
#include <nlohmann/json.hpp>
#include <string>

#include "net/remote_records.h"

namespace selvane::net {

// null for NaN and the infinities, the number otherwise.
nlohmann::json jsonNumberOrNull(double value);

nlohmann::json presetsToJson(const StatusPlugin& plugin);

nlohmann::json statusToJson(const RadioStatus& status);

}  // namespace selvane::net
