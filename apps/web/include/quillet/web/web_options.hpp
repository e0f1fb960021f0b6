#pragma once
// The command line of quillet-admin-web: [--port N] [--token T] [--no-open].
#include <string>
#include <string_view>
#include <vector>

#include "quillet/core/result.hpp"

namespace quillet::web {

inline constexpr size_t kMinTokenLength = 32;

struct WebOptions {
  int port = 0;       // 0: any free port
  std::string token;  // empty: make a random one
  bool open_browser = true;
  bool show_help = false;  // --help: print the usage text and exit
};

core::Result<WebOptions, std::string> parse_web_options(const std::vector<std::string>& args);

// What --help prints.
std::string_view web_help_text();

// 32 random bytes as lower-case hex.
std::string random_token();

}  // namespace quillet::web
