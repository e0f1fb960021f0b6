/*
 * Decides whether a key may go to a recipient, and seals it once that is settled. clear_hand_over
 * applies the rule for the recipient's kind and copies the shown key into a ClearedRecipient,
 * which seal_to then uses without checking again. Depending on the kind, the shown key is held to
 * the session's own key, to the key the server lists, or to the pinned one.
 */
#include "hand_over.hpp"

#include "pinned_keys.hpp"
#include "quillet/backend/key_store.hpp"

namespace quillet::backend::keys {

namespace {

constexpr const char* kOwnKeyReplaced =
    "the server lists your own account with a sharing key that is not yours; nothing was sent";
constexpr const char* kForeignSharingKey =
    "the server returned a sharing key that does not match yours";
constexpr const char* kDeviceKeyChanged =
    "the key of this device changed after it was shown; compare its fingerprint again";
constexpr const char* kNoEmail =
    "the server lists no e-mail for this account, so its key cannot be checked; nothing was sent";
constexpr const char* kNoAccount = "no account was named for this key";

bool same_key(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  // The sizes are tested first so that two empty spans never match; an unreadable listed key
  // arrives as an empty span.
  return a.size() == core::kKeySize && b.size() == core::kKeySize &&
         core::equal_constant_time(a, b);
}

// Three kinds are settled inside the switch; a member leaves it and goes through the longer checks
// below.
core::Result<void, std::string> check(Session& session, const Recipient& recipient) {
  const core::Bytes own_key = core::public_key_of(session.sharing_private_key);
  switch (recipient.kind) {
    case HandOverTo::self:
      if (!same_key(recipient.shown_key, own_key))
        return core::err(std::string(kForeignSharingKey));
      return {};
    case HandOverTo::device:
      if (recipient.shown_key.size() != core::kKeySize) {
        return core::err(std::string(kNoDeviceKey));
      }
      if (!same_key(recipient.shown_key, recipient.listed_key)) {
        return core::err(std::string(kDeviceKeyChanged));
      }
      return {};
    case HandOverTo::code:
      // No key is compared for a code, so the cleared recipient may hold an empty one.
      if (recipient.user_id.empty()) return core::err(std::string(kNoAccount));
      return {};
    case HandOverTo::member:
      break;
  }
  if (recipient.user_id.empty()) return core::err(std::string(kNoAccount));
  if (recipient.shown_key.size() != core::kKeySize) {
    return core::err(core::CryptoError::invalid_input("public key must be 32 bytes").message());
  }
  // The console holds its own key: any other listed for this account is the server's.
  if (is_own_account(session, recipient.user_id, recipient.email)) {
    if (!same_key(recipient.shown_key, own_key)) return core::err(std::string(kOwnKeyReplaced));
    return {};
  }
  // The own account was settled above without needing an e-mail; for anyone else the pin check
  // takes both id and e-mail.
  if (recipient.email.empty()) return core::err(std::string(kNoEmail));
  return check_member_key(session, recipient.user_id, recipient.email, recipient.shown_key);
}

}  // namespace

core::Result<ClearedRecipient, std::string> clear_hand_over(Session& session,
                                                            const Recipient& recipient) {
  auto checked = check(session, recipient);
  if (!checked) return core::err(std::move(checked).error());
  ClearedRecipient cleared;
  // Copied because the recipient holds only spans into buffers of the caller, which the cleared
  // recipient may outlive.
  cleared.key_.assign(recipient.shown_key.begin(), recipient.shown_key.end());
  // Counts passes only; a refusal returned earlier.
  ++session.hand_overs_cleared;
  return cleared;
}

core::Result<core::Bytes, std::string> seal_to(const ClearedRecipient& recipient,
                                               const core::SecretBytes& key) {
  auto sealed = core::seal_key(recipient.public_key(), key);
  if (!sealed) return core::err(sealed.error().message());
  return std::move(sealed).value();
}

}  // namespace quillet::backend::keys
