#pragma once
// Wipes a string holding a secret (a master password, an encoded key) when the scope ends,
// on every path.
#include <string>

#include "quillet/core/json.hpp"
#include "quillet/core/secret.hpp"

namespace quillet::backend::keys {

class StringWipe {
 public:
  explicit StringWipe(std::string& text) : text_(text) {}
  ~StringWipe() { core::wipe_string(text_); }
  StringWipe(const StringWipe&) = delete;
  StringWipe& operator=(const StringWipe&) = delete;

 private:
  std::string& text_;
};

// Wipes the string member `key` of a request body (the body itself stays an object).
inline void wipe_member(core::Json& body, const char* key) {
  auto it = body.find(key);
  if (it != body.end() && it->is_string()) core::wipe_string(it->get_ref<std::string&>());
}

}  // namespace quillet::backend::keys
