#pragma once
// The four client policy values, read leniently from a policy object.
#include <cstdint>
#include <string>

#include "quillet/core/json.hpp"

namespace quillet::core {

struct ClientPolicy {
  uint32_t min_master_password_length = 10;
  uint32_t generator_min_length = 8;
  uint32_t max_auto_lock_minutes = 0;
  std::string shared_folder_creation = "admins";
};

// Never fails: anything unusable takes its default; bounds apply to read values.
ClientPolicy read_client_policy(const Json& value);

}  // namespace quillet::core
