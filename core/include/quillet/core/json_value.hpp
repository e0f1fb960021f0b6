#pragma once
// The JSON value type used throughout.
#include <nlohmann/json.hpp>

namespace quillet::core {

// Key order is kept everywhere a value may reach the page.
using Json = nlohmann::ordered_json;

}  // namespace quillet::core
