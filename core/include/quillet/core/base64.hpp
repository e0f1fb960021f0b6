#pragma once
// Strict standard Base64 (RFC 4648 section 4) with padding.
#include <span>
#include <string>
#include <string_view>

#include "quillet/core/result.hpp"
#include "quillet/core/secret.hpp"

namespace quillet::core {

std::string base64_encode(std::span<const uint8_t> bytes);

// Fails with one of the decoder's four messages:
// "Invalid symbol {byte}, offset {offset}.", "Invalid input length: {length}",
// "Invalid last symbol {byte}, offset {offset}.", "Invalid padding".
Result<Bytes, std::string> base64_decode(std::string_view text);

}  // namespace quillet::core
