#pragma once
// How a JSON value of the wrong type is named in an error, in serde's words.
#include <string>
#include <string_view>

#include "quillet/core/json_value.hpp"

namespace quillet::core {

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "sequence", "map". Floats are written in full with at least one decimal ("2.0"), strings
// quoted as Rust's Debug form does.
std::string describe_json_value(const Json& value);
// "invalid type: <description>, expected <expected>"
std::string invalid_type_text(const Json& value, std::string_view expected);

}  // namespace quillet::core
