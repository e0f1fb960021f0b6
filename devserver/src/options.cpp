/*
 * Turns the command line into `Options`, starting from the defaults and overwriting one field per
 * name and value pair. The first bad argument ends the reading with a message, which `main` prints
 * before it exits with status 2. When an option is repeated, the last value wins.
 */
#include "options.hpp"

#include <charconv>
#include <string_view>

namespace quillet::devserver {

namespace {
// Accepts a decimal number only when it fills the whole text: "80x" parses as 80 but stops before
// the end, so it is refused. `out` is left untouched on failure.
bool read_number(std::string_view text, int64_t low, int64_t high, int64_t& out) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  if (value < low || value > high) return false;
  out = value;
  return true;
}
}  // namespace

core::Result<Options, std::string> parse_options(int argc, const char* const* argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view name = argv[i];
    // Help takes no value, so it is tested before one is demanded. It travels as an error, which
    // makes `main` print the usage and stop.
    if (name == "--help" || name == "-h") return core::err(std::string(kUsage));
    if (i + 1 >= argc) return core::err("missing value for " + std::string(name));
    std::string_view value = argv[++i];
    int64_t number = 0;
    if (name == "--port") {
      if (!read_number(value, 0, 65535, number)) return core::err(std::string("bad --port value"));
      options.port = static_cast<int>(number);
    } else if (name == "--db") {
      if (value.empty()) return core::err(std::string("bad --db value"));
      options.db_path = value;
    } else if (name == "--seed") {
      // Checked here so that a misspelt seed stops the program before any store is opened.
      if (value != "demo" && value != "empty" && value != "large" && value != "huge" &&
          value != "healthy") {
        return core::err(std::string("--seed must be demo, empty, large, huge or healthy"));
      }
      options.seed = value;
    } else if (name == "--access-ttl") {
      // The upper limit is 365 days: 365 * 86,400 seconds.
      if (!read_number(value, 1, 31'536'000, number)) {
        return core::err(std::string("bad --access-ttl value"));
      }
      options.access_ttl_seconds = number;
    } else if (name == "--demo-password") {
      if (value.empty()) return core::err(std::string("--demo-password must not be empty"));
      options.demo_password = value;
    } else if (name == "--fixtures") {
      if (value.empty()) return core::err(std::string("bad --fixtures value"));
      options.fixtures_path = value;
    } else if (name == "--tls-ca-out") {
      if (value.empty()) return core::err(std::string("bad --tls-ca-out value"));
      options.tls_ca_out = value;
    } else {
      return core::err("unknown option " + std::string(name) + "\n" + kUsage);
    }
  }
  return options;
}

}  // namespace quillet::devserver
