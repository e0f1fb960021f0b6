// The single sign-on listener's reading of a connection's first line: whatever arrives, the
// verdict is one of its four kinds, a code is never empty, and every text it hands back
// (the code, the identity provider's message) is valid UTF-8 for the page.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quillet/core/loopback_listener.hpp"
#include "quillet/core/sso.hpp"
#include "quillet/core/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using quillet::core::CallbackLine;
  std::string_view line(reinterpret_cast<const char*>(data), size);
  CallbackLine verdict = quillet::core::read_callback_line(line);
  switch (verdict.kind) {
    case CallbackLine::Kind::Ignored:
      if (!verdict.text.empty()) __builtin_trap();
      break;
    case CallbackLine::Kind::Code:
      if (verdict.text.empty() || line.find("/cb") == std::string_view::npos) __builtin_trap();
      [[fallthrough]];
    case CallbackLine::Kind::Refused:
      if (verdict.text.empty() || !quillet::core::is_valid_utf8(verdict.text)) __builtin_trap();
      break;
    case CallbackLine::Kind::Broken:
      if (quillet::core::is_valid_utf8(line)) __builtin_trap();
      break;
  }
  // The query reader on its own, with the text after the first "?".
  const size_t question = line.find('?');
  if (question != std::string_view::npos) {
    auto query = quillet::core::parse_callback_query(line.substr(question + 1));
    if (query.exchange && !quillet::core::is_valid_utf8(*query.exchange)) __builtin_trap();
    if (query.error && !quillet::core::is_valid_utf8(*query.error)) __builtin_trap();
  }
  return 0;
}
