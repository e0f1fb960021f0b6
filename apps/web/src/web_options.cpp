/*
 * Turns the command line into a WebOptions record, builds the help text and makes a random token.
 * Parsing runs left to right and stops at the first bad argument, so a caller gets either options
 * or one message for the user. A token file's path is only stored here, not opened, while a token
 * given directly is checked as soon as it is read.
 */
#include "quillet/web/web_options.hpp"

#include <charconv>
#include <string>

#include "quillet/core/crypto.hpp"
#include "quillet/core/hex.hpp"
#include "quillet/web/token_source.hpp"

namespace quillet::web {

core::Result<WebOptions, std::string> parse_web_options(const std::vector<std::string>& args) {
  WebOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // --help answers whatever else the line holds.
    if (arg == "--help" || arg == "-h") {
      options.show_help = true;
      return options;
    }
    if (arg == "--no-open") {
      options.open_browser = false;
    } else if (arg == "--port" || arg == "--token" || arg == "--token-file") {
      if (i + 1 >= args.size()) return core::err(arg + " needs a value");
      // The next argument is taken as the value whatever it looks like, and the index moves past
      // it: "--port --no-open" fails as a bad number.
      const std::string& value = args[++i];
      if (arg == "--port") {
        int port = -1;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
        // The whole value must be a number that fits: "80a" stops before the end, "99999999999"
        // sets ec, and "-1" parses but is below the range.
        if (ec != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535) {
          return core::err("--port needs a number from 0 to 65535");
        }
        options.port = port;
      } else if (arg == "--token-file") {
        if (value.empty()) return core::err("--token-file needs a value");
        options.token_file = value;
      } else {
        if (auto problem = token_problem(value, "--token")) return core::err(*problem);
        options.token = value;
      }
    } else {
      return core::err("unknown argument " + arg + " (usage: " + kUsage + ")");
    }
  }
  // Checked after the loop, so the two options conflict in either order.
  if (!options.token.empty() && !options.token_file.empty()) {
    return core::err("give either --token or --token-file, not both");
  }
  return options;
}

std::string help_text() {
  return std::string("Usage: ") + kUsage +
         "\n"
         "\n"
         "Serves the console to a browser on 127.0.0.1 and prints its address with the token.\n"
         "\n"
         "  --port N           listen on port N (0 or absent: any free port)\n"
         "  --token-file PATH  take the token from PATH, a file of your own that no other user\n"
         "                     may read or write (chmod 600); one line of at least " +
         std::to_string(kMinTokenLength) +
         "\n"
         "                     letters, digits and - _ . ~\n"
         "  --no-open          do not open the browser\n"
         "  --help             print this text\n"
         "\n"
         "Without --token-file the token is taken from the environment variable " +
         kTokenVariable +
         "\n"
         "(removed from the environment once read), or made at random. --token T also works,\n"
         "but other users of this machine can read a program's command line.\n";
}

std::string random_token() {
  // 32 random bytes become 64 hex characters.
  const core::SecretBytes bytes = core::random_secret(32);
  std::string token;
  token.reserve(bytes.size() * 2);  // filled in place: no reallocation leaves a copy behind
  core::append_hex(token, bytes.span());
  return token;
}

}  // namespace quillet::web
