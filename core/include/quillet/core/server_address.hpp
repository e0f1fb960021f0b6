#pragma once
// Typed server addresses, their canonical form and base URL, and the remembered server.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quillet/core/result.hpp"

namespace quillet::core {

inline constexpr std::string_view kExampleServerAddress = "vault.example.com";
inline constexpr std::string_view kAppIdentifier = "com.norvane.quillet-admin";

// One of: "enter your server address, for example vault.example.com",
// "that doesn't look like a server address", "only http and https addresses are supported",
// "plain http is only allowed to this machine; use https".
Result<std::string, std::string> canonical_server_address(std::string_view input);
std::string base_url(std::string_view canonical_address);
// "localhost", a literal 127.0.0.0/8 address or [::1], with an optional numeric port.
bool is_local_host(std::string_view host_with_port);

// The per-user data folder, created when missing; none when it cannot be had.
std::optional<std::filesystem::path> data_folder();
std::optional<std::string> read_remembered_server();
void write_remembered_server(std::string_view canonical_address);  // silent on failure

}  // namespace quillet::core
