/*
 * Compares sharing keys and opened keys with what the session's key store has recorded, and
 * records the new ones. The checks reach the store through key_store_of, which opens it on first
 * use and keeps it in the session, so they share one set of pins. A store that cannot be opened
 * fails the check instead of letting the key pass. New pins are written out with save, whose
 * failure is returned to the caller.
 */
#include "pinned_keys.hpp"

#include "quillet/core/base64.hpp"
#include "quillet/core/crypto.hpp"
#include "quillet/core/listed_keys.hpp"

namespace quillet::backend::keys {

// The pointer refers into `session.key_store`, so it must not outlive the session or a replacement
// of that store. A failed open leaves the member empty, and the next call tries again.
core::Result<KeyStore*, std::string> key_store_of(Session& session) {
  if (!session.key_store) {
    auto opened = KeyStore::open(session.server_address);
    if (!opened) return core::err(std::move(opened).error());
    session.key_store.emplace(std::move(opened).value());
  }
  return &*session.key_store;
}

core::Result<void, std::string> check_member_key(Session& session, const std::string& user_id,
                                                 std::span<const uint8_t> public_key) {
  auto fingerprint = core::key_fingerprint(public_key);
  if (!fingerprint) return core::err(fingerprint.error().message());
  auto store = key_store_of(session);
  if (!store) return core::err(std::move(store).error());
  // No email is known here, so an empty one is passed; note_listed_keys looks for such pins and
  // offers the email later.
  switch ((*store)->note_key(user_id, *fingerprint, std::string())) {
    case KeyStore::PinOutcome::same:
      return {};
    case KeyStore::PinOutcome::pinned:
      return (*store)->save();
    case KeyStore::PinOutcome::full:
      return core::err(std::string("the key store of this server is full"));
    case KeyStore::PinOutcome::differs:
      break;
  }
  // Only `differs` gets this far. The message names the account by email, or by its id when the
  // pin has none.
  const KeyPin* pin = (*store)->pin(user_id);
  const std::string who = pin->email.empty() ? user_id : pin->email;
  return core::err("the sharing key of " + who + " changed on the server since " + pin->since +
                   "; confirm the new key before sharing with this account");
}

core::Result<void, std::string> check_opened_key(Session& session, OpenedKeyKind kind,
                                                 const std::string& subject,
                                                 const core::SecretBytes& key) {
  auto store = key_store_of(session);
  if (!store) return core::err(std::move(store).error());
  auto checked = (*store)->check_opened_key(kind, subject, key);
  // Saved whatever the check said; if both fail, the check's error is the one returned.
  auto saved = (*store)->save();
  if (!checked) return checked;
  return saved;
}

core::Result<void, std::string> note_listed_keys(Session& session,
                                                 const std::vector<core::ListedKey>& listed) {
  if (listed.empty()) return {};
  auto store = key_store_of(session);
  if (!store) return core::err(std::move(store).error());
  for (const core::ListedKey& entry : listed) {
    // Only keys not pinned yet cost a decode and a hash; a changed key is left for the page
    // to show and for sealing to refuse.
    const KeyPin* pin = (*store)->pin(entry.user_id);
    // A pin without an email goes on, so that note_key receives the email from the list.
    if (pin != nullptr && !pin->email.empty()) continue;
    auto key = core::base64_decode(entry.public_key);
    // An entry that cannot be decoded is skipped, so it does not stop the rest of the list from
    // being noted.
    if (!key) continue;
    auto fingerprint = core::key_fingerprint(*key);
    if (!fingerprint) continue;
    (*store)->note_key(entry.user_id, *fingerprint, entry.email);
  }
  return (*store)->save();
}

core::Result<void, std::string> note_listed_keys(Session& session, const std::string& list_text) {
  return note_listed_keys(session, core::listed_public_keys(list_text));
}

}  // namespace quillet::backend::keys
