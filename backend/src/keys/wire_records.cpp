/*
 * Turns JSON answers of the server into typed records, and key parameters into the JSON it is
 * sent. Each decoder reads its fields through a RecordReader and tests the reader once at the end,
 * so a half-filled record is not returned. Nested records pass their problem up to the outer
 * reader, which makes the whole answer fail. Callers parse the body with parse_answer, run a
 * decoder, and turn its error into a message with decoding_failure.
 */
#include "wire_records.hpp"

#include "quillet/core/api_client.hpp"

namespace quillet::backend::keys {

namespace {

// Reports nothing itself: problems stay in the reader, and `out` may be used only after the caller
// has found it ok.
void read_wire_kdf(core::RecordReader& reader, core::WireKdf& out) {
  out.algorithm = reader.string("algorithm");
  out.memory_kib = reader.u32("memoryKiB");
  out.iterations = reader.u32("iterations");
  out.parallelism = reader.u32("parallelism");
  out.salt = reader.string("salt");
}

// Decodes a nested record and keeps its first problem in the outer reader.
template <class T, class F>
std::optional<T> nested(core::RecordReader& outer, const core::Json* value, F&& decode) {
  // A null pointer gives an empty result without an error of its own. Whether absence is a problem
  // is left to the accessor that produced the pointer, as with object for prelogin and
  // nullable_object for single sign-on.
  if (value == nullptr) return std::nullopt;
  auto decoded = decode(*value);
  if (!decoded) {
    // Without this the outer reader would still look ok and the caller would take a broken record
    // for an absent one.
    outer.fail(decoded.error());
    return std::nullopt;
  }
  return std::move(decoded).value();
}

}  // namespace

Decoded<core::WireKdf> decode_wire_kdf(const core::Json& value) {
  core::RecordReader reader(value, "WireKdf");
  core::WireKdf out;
  read_wire_kdf(reader, out);
  if (!reader.ok()) return core::err(reader.error());
  return out;
}

Decoded<core::WireKdf> decode_prelogin(const core::Json& value) {
  core::RecordReader reader(value, "PreloginResponse");
  auto kdf = nested<core::WireKdf>(reader, reader.object("kdf"), decode_wire_kdf);
  reader.optional_any("policies");
  if (!reader.ok()) return core::err(reader.error());
  // The optional is empty when the nested record failed, so it may be dereferenced only after the
  // ok test above.
  return std::move(*kdf);
}

// Needs only some of its members: nullable and optional ones stay empty when the server gives no
// value, and missing flags get the defaults set here.
Decoded<MeData> decode_me(const core::Json& value) {
  core::RecordReader reader(value, "MeData");
  MeData out;
  out.user_id = reader.string("userId");
  out.email = reader.string("email");
  // A missing flag reads as false, so an account counts as an administrator only when the server
  // says so.
  out.is_admin = reader.optional_boolean("isAdmin").value_or(false);
  out.role = reader.nullable_string("role");
  out.tenant_id = reader.nullable_string("tenantId");
  out.public_key = reader.nullable_string("publicKey");
  out.enc_private_key = reader.nullable_string("encPrivateKey");
  if (const core::Json* folders = reader.optional_array("sharedFolders")) {
    for (const core::Json& entry : *folders) {
      // Each folder has a reader of its own, so its problem is described as one of "MeFolder".
      core::RecordReader folder_reader(entry, "MeFolder");
      MeFolder folder;
      folder.id = folder_reader.string("id");
      folder.name = folder_reader.string("name");
      folder.role = folder_reader.string("role");
      folder.wrapped_folder_key = folder_reader.string("wrappedFolderKey");
      if (!folder_reader.ok()) {
        reader.fail(folder_reader.error());
        // One bad folder fails the entire record; it is not dropped from the list, so there is no
        // use in reading the others.
        break;
      }
      out.shared_folders.push_back(std::move(folder));
    }
  }
  out.sso_only_login = reader.optional_boolean("ssoOnlyLogin").value_or(false);
  if (const core::Json* policies = reader.optional_any("policies")) out.policies = *policies;
  // The recovery values are not kept. They are read only so that a badly formed object makes the
  // decoding fail.
  if (const core::Json* recovery = reader.optional_object("recovery")) {
    core::RecordReader recovery_reader(*recovery, "RecoveryInfo");
    recovery_reader.boolean("enabled");
    recovery_reader.optional_string("escrowedTo");
    recovery_reader.optional_string("adminPublicKey");
    recovery_reader.optional_string("adminId");
    if (!recovery_reader.ok()) reader.fail(recovery_reader.error());
  }
  if (!reader.ok()) return core::err(reader.error());
  return out;
}

// Every member is required, so admin_login can use the tokens and the wrapped key without further
// tests for absence.
Decoded<LoginData> decode_login(const core::Json& value) {
  core::RecordReader reader(value, "LoginData");
  LoginData out;
  out.user_id = reader.string("userId");
  out.email = reader.string("email");
  out.access_token = reader.string("accessToken");
  out.refresh_token = reader.string("refreshToken");
  out.wrapped_vault_key = reader.string("wrappedVaultKey");
  if (!reader.ok()) return core::err(reader.error());
  return out;
}

Decoded<SsoSession> decode_sso_session(const core::Json& value) {
  core::RecordReader reader(value, "SsoSession");
  SsoSession out;
  out.user_id = reader.string("userId");
  out.email = reader.string("email");
  out.access_token = reader.string("accessToken");
  out.refresh_token = reader.string("refreshToken");
  out.has_vault = reader.boolean("hasVault");
  out.wrapped_vault_key = reader.nullable_string("wrappedVaultKey");
  // Vault flag, wrapped key and parameters are not checked against each other here; sso_login does
  // that when the flag is set.
  out.kdf = nested<core::WireKdf>(reader, reader.nullable_object("kdf"), decode_wire_kdf);
  if (!reader.ok()) return core::err(reader.error());
  return out;
}

Decoded<std::string> decode_created_id(const core::Json& value) {
  core::RecordReader reader(value, "Resp");
  std::string id = reader.string("id");
  if (!reader.ok()) return core::err(reader.error());
  return id;
}

// Builds the text through ApiError::server, so an undecodable answer reads like the other server
// errors shown to the user.
std::string decoding_failure(std::string_view description) {
  return core::ApiError::server(std::string(description)).message();
}

// Checks only that the text is JSON; the shape is left to the decoder called next.
core::Result<core::Json, std::string> parse_answer(std::string_view body) {
  auto parsed = core::parse_json(body);
  if (!parsed) return core::err(decoding_failure(parsed.error()));
  return std::move(parsed).value();
}

// Writes the same five members that read_wire_kdf reads, so the two must change together. The
// algorithm is fixed, so `params` must be meant for Argon2id, and the salt must already be base64
// because it is copied as it is.
core::Json wire_kdf_json(const core::KdfParams& params, std::string_view salt_base64) {
  core::Json out = core::Json::object();
  out["algorithm"] = "argon2id";
  out["memoryKiB"] = params.memory_kib;
  out["iterations"] = params.iterations;
  out["parallelism"] = params.parallelism;
  out["salt"] = std::string(salt_base64);
  return out;
}

}  // namespace quillet::backend::keys
