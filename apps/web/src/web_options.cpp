#include "quillet/web/web_options.hpp"

#include <sodium.h>

#include <array>
#include <charconv>
#include <string>

namespace quillet::web {

core::Result<WebOptions, std::string> parse_web_options(const std::vector<std::string>& args) {
  WebOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--no-open") {
      options.open_browser = false;
    } else if (arg == "--port" || arg == "--token") {
      if (i + 1 >= args.size()) return core::err(arg + " needs a value");
      const std::string& value = args[++i];
      if (arg == "--port") {
        int port = -1;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
        if (ec != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535) {
          return core::err("--port needs a number from 0 to 65535");
        }
        options.port = port;
      } else {
        // The token travels in a URL and a header: keep it to plain URL-safe characters, and
        // long enough that it cannot be guessed.
        if (value.size() < kMinTokenLength) {
          return core::err("--token needs at least " + std::to_string(kMinTokenLength) +
                           " characters");
        }
        for (unsigned char c : value) {
          bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '~';
          if (!safe) return core::err("--token may hold only letters, digits and - _ . ~");
        }
        options.token = value;
      }
    } else {
      return core::err("unknown argument " + arg +
                       " (usage: quillet-admin-web [--port N] [--token T] [--no-open])");
    }
  }
  return options;
}

std::string random_token() {
  if (sodium_init() < 0) return {};
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::array<char, 65> hex{};
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  sodium_memzero(bytes.data(), bytes.size());
  std::string token(hex.data(), 64);
  sodium_memzero(hex.data(), hex.size());
  return token;
}

}  // namespace quillet::web
