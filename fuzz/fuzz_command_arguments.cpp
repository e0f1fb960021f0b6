// Input: a command name, a newline, then the call's body. A body that is a JSON object goes
// through the argument readers; anything else is a bytes payload, as the browser bridge does.
// The state is signed out, so nothing reaches a network.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "quillet/backend/argument_reader.hpp"
#include "quillet/backend/executor.hpp"

namespace {

// These reach a server or the browser before any session exists; only their readers are fuzzed
// (with a bytes payload, which stops at the first key).
bool reaches_out(std::string_view name) {
  return name == "admin_login" || name == "admin_sso_availability" || name == "admin_sso_login";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  std::string_view name = input.substr(0, newline);
  std::string_view body = input.substr(newline + 1);

  static quillet::backend::AdminState state;
  // Read as the bridges read it: secret members are taken out of the text before parsing.
  std::string text(body);
  auto parsed = quillet::backend::parse_arguments(std::span<char>(text.data(), text.size()));
  quillet::backend::CommandResult result =
      parsed && parsed->is_object() && !reaches_out(name)
          ? quillet::backend::dispatch(state, name, std::move(*parsed))
          : quillet::backend::dispatch_bytes(state, name);
  // Every failure is a message; every answer is JSON text the page can read.
  if (result) {
    if (!quillet::core::parse_json_plain(result->dump())) __builtin_trap();
  } else if (result.error().empty()) {
    __builtin_trap();
  }
  return 0;
}
