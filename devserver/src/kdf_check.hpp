#pragma once
#include <string>

#include "route_answer.hpp"

namespace quillet::devserver {

// Checks a WireKdf sent by a client: Argon2id costs within RFC 9106 limits and a Base64
// salt of at least 8 bytes. Empty text when it is usable.
std::string kdf_problem(const Json& kdf);

}  // namespace quillet::devserver
