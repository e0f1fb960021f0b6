#pragma once
// Single sign-on pieces that need no session: the discovery answer, the addresses of the
// browser round trip, the callback query and the pages the loopback listener serves.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillet/core/json.hpp"

namespace quillet::core {

struct SsoAvailability {
  bool enabled = false;
  bool required = false;
  std::string provider;  // "" when the server gave none
  // {"enabled", "required", "provider"} in that order.
  Json to_json() const;
};

// Strict decoding of the discovery answer; none when it does not decode (a missing flag,
// a repeated key, a value of the wrong type, a null provider).
std::optional<SsoAvailability> decode_sso_availability(const Json& value);

// "http://127.0.0.1:{port}/cb"
std::string sso_callback_address(uint16_t port);
// base + "/api/v1/auth/sso/start?redirect=" + encoded callback + "&email=" + encoded e-mail
std::string sso_start_address(std::string_view base, std::string_view callback,
                              std::string_view email);

// Form decoding of one query value: "+" is a space, "%XX" (either case) a byte, a stray "%"
// stays, and the bytes are read as UTF-8 with invalid sequences replaced by U+FFFD.
std::string form_decode(std::string_view value);

struct CallbackQuery {
  std::optional<std::string> exchange;
  std::optional<std::string> error;
};
// Reads `exchange` and `error` from the text after "?"; a repeated name keeps its last value,
// pairs without "=" and other names are ignored.
CallbackQuery parse_callback_query(std::string_view query);

namespace sso_page {
inline constexpr std::string_view kWaiting = "Waiting for sign-in\u2026";
inline constexpr std::string_view kFailure = "Sign-in failed. You can close this window.";
inline constexpr std::string_view kSuccess =
    "Signed in. You can close this window and return to Quillet.";
}  // namespace sso_page

// The whole HTTP answer (head and page) carrying one of the messages above.
std::string sso_listener_response(std::string_view message);

}  // namespace quillet::core
