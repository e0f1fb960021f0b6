#pragma once
#include <cstdint>
#include <string>

#include "quillet/core/result.hpp"

namespace quillet::devserver {

struct Options {
  int port = 8787;
  std::string db_path = ":memory:";
  std::string seed = "demo";  // demo | empty | large | huge | healthy
  int64_t access_ttl_seconds = 900;
  std::string demo_password = "correct horse battery staple";
  std::string fixtures_path;  // empty: no fixture file
  std::string tls_ca_out;     // empty: plain HTTP; else TLS, the test authority written here
};

inline constexpr const char* kUsage =
    "usage: quillet-devserver [--port N] [--db PATH|:memory:] "
    "[--seed demo|empty|large|huge|healthy] [--access-ttl SECONDS] [--demo-password TEXT] "
    "[--fixtures PATH] [--tls-ca-out PATH]";

// Reads the command line (argv[0] excluded). The error is a one-line message.
core::Result<Options, std::string> parse_options(int argc, const char* const* argv);

}  // namespace quillet::devserver
