#pragma once
// The one gate every key hand-over passes: before a folder key or a vault key is sealed to
// someone (or wrapped for them), the recipient's key is checked against what this console
// knows of that person, and nothing is sealed or sent when it does not match.
#include <span>
#include <string>
#include <string_view>

#include "quillet/backend/admin_state.hpp"
#include "quillet/core/crypto.hpp"

namespace quillet::backend::keys {

inline constexpr const char* kNoDeviceKey =
    "this device has no readable key; it cannot be approved";

enum class HandOverTo {
  member,  // a person's sharing key: must be the one pinned for that account and e-mail
  self,    // this console's own sharing key (a folder being created)
  device,  // a device's key: must be the one the administrator was shown
  code,    // a one-time recovery code shown only to the administrator
};

struct Recipient {
  HandOverTo kind = HandOverTo::member;
  std::string user_id;
  std::string email;                    // as the server lists it; "" for a device or a code
  std::span<const uint8_t> shown_key;   // the key as shown (member, self, device)
  std::span<const uint8_t> listed_key;  // device: the key the server lists at approval
};

// A recipient the gate let through, with the key to seal to. Only the gate makes one, so a
// command cannot seal without passing it.
class ClearedRecipient {
 public:
  std::span<const uint8_t> public_key() const { return key_; }

 private:
  friend core::Result<ClearedRecipient, std::string> clear_hand_over(Session& session,
                                                                     const Recipient& recipient);
  ClearedRecipient() = default;
  core::Bytes key_;
};

core::Result<ClearedRecipient, std::string> clear_hand_over(Session& session,
                                                            const Recipient& recipient);

// Seals `key` to a cleared recipient (not for a code, which wraps under its own key).
core::Result<core::Bytes, std::string> seal_to(const ClearedRecipient& recipient,
                                               const core::SecretBytes& key);

}  // namespace quillet::backend::keys
