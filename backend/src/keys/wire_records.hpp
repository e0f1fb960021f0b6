#pragma once
// The server's records that the sign-in and key commands read, decoded strictly.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillet/core/account_keys.hpp"
#include "quillet/core/crypto.hpp"
#include "quillet/core/json.hpp"
#include "quillet/core/result.hpp"

namespace quillet::backend::keys {

// Decoding failures carry the reader's description; callers turn it into an API error text.
template <class T>
using Decoded = core::Result<T, std::string>;

struct MeFolder {
  std::string id;
  std::string name;
  std::string role;
  std::string wrapped_folder_key;
};

struct MeData {
  std::string user_id;
  std::string email;
  bool is_admin = false;
  std::optional<std::string> role;
  std::optional<std::string> tenant_id;
  std::optional<std::string> public_key;
  std::optional<std::string> enc_private_key;
  std::vector<MeFolder> shared_folders;
  bool sso_only_login = false;
  std::optional<core::Json> policies;
};

struct LoginData {
  std::string user_id;
  std::string email;
  std::string access_token;
  std::string refresh_token;
  std::string wrapped_vault_key;
};

struct SsoSession {
  std::string user_id;
  std::string email;
  std::string access_token;
  std::string refresh_token;
  bool has_vault = false;
  std::optional<std::string> wrapped_vault_key;
  std::optional<core::WireKdf> kdf;
};

Decoded<core::WireKdf> decode_wire_kdf(const core::Json& value);
Decoded<MeData> decode_me(const core::Json& value);
Decoded<LoginData> decode_login(const core::Json& value);
Decoded<SsoSession> decode_sso_session(const core::Json& value);
// The `kdf` member of the prelogin answer.
Decoded<core::WireKdf> decode_prelogin(const core::Json& value);
// `Resp`: the `id` of something the server created.
Decoded<std::string> decode_created_id(const core::Json& value);

// Parses an answer body read as text; the error is "server error: " and the description.
core::Result<core::Json, std::string> parse_answer(std::string_view body);
// "server error: {description}"
std::string decoding_failure(std::string_view description);

// {"algorithm": "argon2id", "memoryKiB", "iterations", "parallelism", "salt"}
core::Json wire_kdf_json(const core::KdfParams& params, std::string_view salt_base64);

}  // namespace quillet::backend::keys
