#pragma once
#include <string>
#include <string_view>

namespace quillet::core {

// Every byte except A-Z a-z 0-9 - . _ ~ becomes %XX (upper-case hex).
std::string percent_encode(std::string_view text);

// An identifier as exactly one path segment (same rule: "/", "?", "%" and spaces are escaped).
std::string path_segment(std::string_view id);

}  // namespace quillet::core
