// The server address reader over arbitrary text: a refusal is one of its four messages; an
// accepted address is already canonical (reading it again gives it back unchanged) and makes
// an http or https base address.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quillet/core/server_address.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillet::core;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto canonical = canonical_server_address(input);
  (void)is_local_host(input);
  if (!canonical) {
    const std::string& message = canonical.error();
    if (message != "enter your server address, for example vault.example.com" &&
        message != "that doesn't look like a server address" &&
        message != "only http and https addresses are supported" &&
        message != "plain http is only allowed to this machine; use https") {
      __builtin_trap();
    }
    return 0;
  }
  if (canonical->empty() || canonical->back() == '/') __builtin_trap();
  auto again = canonical_server_address(*canonical);
  if (!again || *again != *canonical) __builtin_trap();
  std::string base = base_url(*canonical);
  if (!base.starts_with("http://") && !base.starts_with("https://")) __builtin_trap();
  if (base == "http://" || base == "https://") __builtin_trap();
  return 0;
}
