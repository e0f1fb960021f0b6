#pragma once
// A secret read from a call's arguments (the master password): the handler borrows it and it
// is wiped when the call is over, whichever way the handler leaves.
#include <string>
#include <utility>

#include "quillet/core/secret.hpp"

namespace quillet::backend {

class SecretArgument {
 public:
  // Empty; the reader fills text() in place (see Arguments::secret).
  SecretArgument() = default;
  ~SecretArgument() { core::wipe_string(text_); }

  SecretArgument(const SecretArgument&) = delete;
  SecretArgument& operator=(const SecretArgument&) = delete;
  SecretArgument(SecretArgument&& other) noexcept : text_(std::move(other.text_)) {
    core::wipe_string(other.text_);
  }
  SecretArgument& operator=(SecretArgument&& other) noexcept {
    if (this != &other) {
      core::wipe_string(text_);
      text_ = std::move(other.text_);
      core::wipe_string(other.text_);
    }
    return *this;
  }

  std::string& text() { return text_; }

 private:
  std::string text_;
};

}  // namespace quillet::backend
