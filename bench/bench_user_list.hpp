#pragma once
// A user list of realistic shape, as the server sends it, for the list benchmarks.
#include <algorithm>
#include <string>
#include <vector>

#include "quillet/core/base64.hpp"
#include "quillet/core/json.hpp"

namespace quillet::bench {

namespace core = quillet::core;

// A well-formed 32-byte public key per user, so that the console pins each one on the first
// list it sees (what the first call's figure measures).
inline std::string public_key_of(int i) {
  std::vector<unsigned char> key(32, 0x5a);
  for (int b = 0; b < 4; ++b) key[b] = static_cast<unsigned char>((i >> (8 * b)) & 0xff);
  return core::base64_encode(key);
}

inline std::string users_json(int count) {
  core::Json users = core::Json::array();
  const char* roles[] = {"user", "user", "user", "admin", "tenant_admin"};
  for (int i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    core::Json user = {
        {"id", "usr_01HZX" + std::string(20 - std::min<size_t>(20, n.size()), '0') + n},
        {"email", "person" + n + "@acme-corporation.test"},
        {"name", "Person Number " + n},
        {"role", roles[i % 5]},
        {"tenantId", "ten_" + std::to_string(i % 12)},
        {"tenantName", "Organisation " + std::to_string(i % 12)},
        {"active", i % 17 != 0},
        {"ssoLinked", i % 3 == 0},
        {"hasKeys", i % 11 != 0},
        {"publicKey", public_key_of(i)},
        {"escrowed", i % 4 == 0},
        {"pendingDevices", i % 50 == 0 ? 1 : 0},
        {"permissions", {{"users", i % 5 >= 3}, {"groups", i % 5 == 4}, {"audit", false}}},
        {"groups", {"grp_" + std::to_string(i % 7), "grp_" + std::to_string(i % 13)}},
        {"createdAt", "2026-03-14T09:26:53Z"},
        {"lastLoginAt", i % 9 == 0 ? core::Json(nullptr) : core::Json("2026-12-01T08:15:00Z")},
    };
    users.push_back(std::move(user));
  }
  return users.dump();
}

}  // namespace quillet::bench
