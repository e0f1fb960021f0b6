/*
 * Reads a client's wrapped vault key with its KDF settings, looking inside `kdf` only when no
 * member read so far has failed, and turns down settings Argon2id could not run with.
 */
#include "kdf_check.hpp"

#include "quillet/core/base64.hpp"

namespace quillet::devserver {

OrRefusal<WrappedVaultKey> read_wrapped_vault_key(Fields& f) {
  std::string wrapped = f.base64("wrappedVaultKey", 72);
  const Json* kdf = f.object("kdf");
  // `object` gives no usable pointer on failure, so this check must stay ahead of `*kdf`.
  if (!f.ok()) return core::err(f.error());
  if (auto problem = kdf_problem(*kdf); !problem.empty()) return core::err(bad_request(problem));
  return WrappedVaultKey{std::move(wrapped), *kdf};
}

std::string kdf_problem(const Json& kdf) {
  if (!kdf.is_object()) return "`kdf` must be an object";
  auto number = [&](const char* key, uint64_t& out) {
    auto it = kdf.find(key);
    if (it == kdf.end() || !it->is_number_unsigned()) return false;
    out = it->get<uint64_t>();
    // `out` is 64 bits wide, so a number above 32 bits is seen and refused here instead of being
    // cut short.
    return out <= 0xFFFFFFFFu;
  };
  auto algorithm = kdf.find("algorithm");
  if (algorithm == kdf.end() || !algorithm->is_string()) return "`kdf.algorithm` must be a string";
  uint64_t memory = 0, iterations = 0, parallelism = 0;
  if (!number("memoryKiB", memory) || !number("iterations", iterations) ||
      !number("parallelism", parallelism)) {
    return "`kdf` costs must be unsigned 32-bit numbers";
  }
  // Each lane needs 8 KiB: with parallelism 4, memory 32 passes and 31 is refused. The cap on
  // parallelism is tested first and keeps the product small.
  if (parallelism < 1 || parallelism > 0xFFFFFF || iterations < 1 || memory < 8 ||
      memory < 8 * parallelism) {
    return "`kdf` costs are outside Argon2id's limits";
  }
  auto salt = kdf.find("salt");
  if (salt == kdf.end() || !salt->is_string()) return "`kdf.salt` must be a string";
  auto bytes = core::base64_decode(salt->get<std::string>());
  if (!bytes || bytes->size() < 8) return "`kdf.salt` must be Base64 of at least 8 bytes";
  return {};
}

}  // namespace quillet::devserver
