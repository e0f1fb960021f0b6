#include "quillet/core/percent_encoding.hpp"

#include "quillet/core/hex.hpp"

namespace quillet::core {
namespace {

bool passes(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (passes(c)) {
      out += ch;
    } else {
      out += '%';
      const uint8_t byte = c;
      append_hex(out, std::span<const uint8_t>(&byte, 1), HexCase::Upper);
    }
  }
  return out;
}

std::string path_segment(std::string_view id) {
  // "." and ".." would be taken as dot segments and move the request to another path, so
  // their dots are escaped too.
  if (id == "." || id == "..") return id.size() == 1 ? "%2E" : "%2E%2E";
  return percent_encode(id);
}

}  // namespace quillet::core
