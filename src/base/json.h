// The JSON value type: members sorted by key in byte order, written compactly by dump().
#pragma once

#include <nlohmann/json.hpp>

namespace zanvo::base {

using Json = nlohmann::json;

}  // namespace zanvo::base
