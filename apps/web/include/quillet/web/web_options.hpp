#pragma once
// The command line of quillet-admin-web: [--port N] [--token-file PATH] [--no-open] [--help],
// and --token T, kept for tests.
#include <string>
#include <string_view>
#include <vector>

#include "quillet/core/result.hpp"

namespace quillet::web {

inline constexpr size_t kMinTokenLength = 32;

inline constexpr const char* kUsage =
    "quillet-admin-web [--port N] [--token-file PATH] [--no-open] [--help]";

struct WebOptions {
  int port = 0;            // 0: any free port
  std::string token;       // --token; empty: see token_file, then the environment, then random
  std::string token_file;  // --token-file
  bool open_browser = true;
  bool show_help = false;
};

core::Result<WebOptions, std::string> parse_web_options(const std::vector<std::string>& args);

// What --help prints.
std::string help_text();

// 32 random bytes as lower-case hex.
std::string random_token();

}  // namespace quillet::web
