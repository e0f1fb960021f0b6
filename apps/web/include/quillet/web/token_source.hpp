#pragma once
// Where quillet-admin-web takes a chosen token from without putting it on its command line,
// which every local user can read in /proc: an owner-only file or an environment variable.
#include <optional>
#include <string>
#include <string_view>

#include "quillet/core/result.hpp"
#include "quillet/web/web_options.hpp"

namespace quillet::web {

inline constexpr const char* kTokenVariable = "QUILLET_ADMIN_TOKEN";

// The reason `token` cannot serve, naming where it came from (`source`), or none.
std::optional<std::string> token_problem(std::string_view token, std::string_view source);

// The token in `path`: one line, the file the user's own and closed to everybody else.
core::Result<std::string, std::string> read_token_file(const std::string& path);

// The variable's value, if set; the value is wiped where it lay and the variable removed, so
// neither /proc/PID/environ nor a program we start sees it.
std::optional<std::string> take_token_from_environment();

// The token to serve with: --token-file, else --token, else the variable; empty when none was
// given (make one). The variable is taken out of the environment in every case.
core::Result<std::string, std::string> chosen_token(const WebOptions& options);

}  // namespace quillet::web
