#include "quillet/web/web_options.hpp"

#include <charconv>
#include <string>

#include "quillet/core/crypto.hpp"
#include "quillet/core/hex.hpp"

namespace quillet::web {

core::Result<WebOptions, std::string> parse_web_options(const std::vector<std::string>& args) {
  WebOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.show_help = true;
      return options;
    }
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

std::string_view web_help_text() {
  return "Usage: quillet-admin-web [--port N] [--token T] [--no-open]\n"
         "\n"
         "Serves the Quillet Admin console to a browser on 127.0.0.1 and prints its address,\n"
         "http://127.0.0.1:PORT/?token=TOKEN, as its first line.\n"
         "\n"
         "  --port N    listen on port N (default 0: any free port)\n"
         "  --token T   the access token, at least 32 letters, digits or - _ . ~\n"
         "              (default: 64 random hexadecimal digits)\n"
         "  --no-open   do not open the browser\n"
         "  --help      print this text and exit\n"
         "\n"
         "Unless --no-open is given, the browser is opened on an owner-only start page in\n"
         "$XDG_RUNTIME_DIR that forwards to the address, so the token is on no command line.\n"
         "Ctrl+C or SIGTERM ends it; nothing of the session is saved.\n";
}

std::string random_token() {
  const core::SecretBytes bytes = core::random_secret(32);
  std::string token;
  token.reserve(bytes.size() * 2);  // filled in place: no reallocation leaves a copy behind
  core::append_hex(token, bytes.span());
  return token;
}

}  // namespace quillet::web
