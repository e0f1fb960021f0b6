#include "quillet/core/client_policy.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace quillet::core {
namespace {

// Only a JSON integer that is not negative counts; 12.5 and 1e3 are floating point numbers
// to the parser and so take the default. Larger values are clamped by the caller's bounds.
std::optional<uint64_t> non_negative_integer(const Json& policy, const char* key) {
  const auto it = policy.find(key);
  if (it == policy.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer()) {
    const auto n = it->get<int64_t>();
    if (n >= 0) return static_cast<uint64_t>(n);
  }
  return std::nullopt;
}

uint32_t bounded(std::optional<uint64_t> read, uint32_t fallback, uint64_t low, uint64_t high) {
  if (!read) return fallback;
  return static_cast<uint32_t>(std::clamp(*read, low, high));
}

}  // namespace

ClientPolicy read_client_policy(const Json& value) {
  ClientPolicy policy;
  if (!value.is_object()) return policy;
  policy.min_master_password_length =
      bounded(non_negative_integer(value, "minMasterPasswordLength"), 10, 8, 128);
  policy.generator_min_length =
      bounded(non_negative_integer(value, "generatorMinLength"), 8, 4, 128);
  policy.max_auto_lock_minutes =
      bounded(non_negative_integer(value, "maxAutoLockMinutes"), 0, 0, 1440);
  if (const auto it = value.find("sharedFolderCreation"); it != value.end() && it->is_string()) {
    policy.shared_folder_creation = it->get<std::string>();
  }
  return policy;
}

}  // namespace quillet::core
