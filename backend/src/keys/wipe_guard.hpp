#pragma once
// Wiping secrets held in request bodies.
#include <string>

#include "quillet/core/json.hpp"
#include "quillet/core/secret.hpp"

namespace quillet::backend::keys {

// Wipes the string member `key` of a request body (the body itself stays an object).
inline void wipe_member(core::Json& body, const char* key) {
  auto it = body.find(key);
  if (it != body.end() && it->is_string()) core::wipe_string(it->get_ref<std::string&>());
}

}  // namespace quillet::backend::keys
