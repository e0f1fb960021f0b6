#include "pinned_keys.hpp"

#include <set>

#include "quillet/backend/key_store.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/crypto.hpp"
#include "quillet/core/listed_keys.hpp"

namespace quillet::backend::keys {

namespace {
constexpr const char* kStoreFull = "the key store of this server is full";
constexpr const char* kTooLong =
    "this account's id or e-mail is too long for the key store of this server";
}  // namespace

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

bool is_own_account(const Session& session, const std::string& user_id, const std::string& email) {
  if (user_id == session.user_id) return true;
  return !email.empty() && !session.email.empty() &&
         normalized_email(email) == normalized_email(session.email);
}

std::string changed_key_text(const KeyPin& pin, const std::string& user_id) {
  const std::string who = pin.email.empty() ? user_id : pin.email;
  return "the sharing key of " + who + " changed on the server since " + pin.since +
         "; confirm the new key before sharing with this account";
}

core::Result<void, std::string> check_member_key(Session& session, const std::string& user_id,
                                                 const std::string& email,
                                                 std::span<const uint8_t> public_key) {
  auto fingerprint = core::key_fingerprint(public_key);
  if (!fingerprint) return core::err(fingerprint.error().message());
  auto store = key_store_of(session);
  if (!store) return core::err(std::move(store).error());
  switch ((*store)->note_key(user_id, *fingerprint, email)) {
    case KeyStore::PinOutcome::same:
    case KeyStore::PinOutcome::pinned:
      return (*store)->save();
    case KeyStore::PinOutcome::full:
      return core::err(std::string(kStoreFull));
    case KeyStore::PinOutcome::too_long:
      return core::err(std::string(kTooLong));
    case KeyStore::PinOutcome::differs:
      break;
  }
  return core::err(changed_key_text(*(*store)->pin_of_person(user_id, email), user_id));
}

core::Result<KeyPin, std::string> accept_key(Session& session, const std::string& user_id,
                                             std::span<const uint8_t> public_key,
                                             const std::optional<std::string>& email) {
  auto fingerprint = core::key_fingerprint(public_key);
  if (!fingerprint) return core::err(fingerprint.error().message());
  auto store = key_store_of(session);
  if (!store) return core::err(std::move(store).error());
  const KeyPin* old = (*store)->pin(user_id);
  const std::string shown_email = email ? *email : (old != nullptr ? old->email : std::string());
  if (is_own_account(session, user_id, shown_email)) {
    return core::err(std::string(kOwnKeyNotAccepted));
  }
  auto replaced = (*store)->replace_pin(user_id, *fingerprint, shown_email);
  if (!replaced) return core::err(std::move(replaced).error());
  auto saved = (*store)->save();
  if (!saved) return core::err(std::move(saved).error());
  return *(*store)->pin(user_id);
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

core::Result<void, std::string> note_folder_keys(Session& session) {
  if (session.folder_keys.empty()) return {};
  auto store = key_store_of(session);
  if (!store) return core::err(std::move(store).error());
  std::set<std::string> refused;
  for (const auto& [folder_id, sealed] : session.folder_keys) {
    auto key = core::open_sealed_key(session.sharing_private_key, sealed);
    if (!key) continue;  // not ours to open: adding a member to it says so
    auto other = (*store)->note_opened_key(OpenedKeyKind::folder, folder_id, *key);
    if (!other) continue;
    refused.insert(folder_id);
    // Of two folders holding one key, neither can be told to be the rightful one.
    if (session.folder_keys.contains(*other)) refused.insert(*other);
  }
  for (const std::string& folder_id : refused) session.folder_keys.erase(folder_id);
  // A store that cannot be written keeps the records for this session only.
  (void)(*store)->save();
  return {};
}

core::Result<void, std::string> note_listed_keys(Session& session,
                                                 const std::vector<core::ListedKey>& listed) {
  if (listed.empty()) return {};
  auto store = key_store_of(session);
  if (!store) return core::err(std::move(store).error());
  // Counted before anything is pinned: an answer past the store's bounds pins nothing, so the
  // store stays as it was and every key pinned before stays usable.
  struct Fresh {
    const core::ListedKey* entry;
    std::string fingerprint;
  };
  std::vector<Fresh> fresh;
  size_t fresh_bytes = 0;
  for (const core::ListedKey& entry : listed) {
    // Only keys not pinned yet cost a decode and a hash; a changed key is left for the page
    // to show and for sealing to refuse. The console's own account is never pinned: its key
    // is the one the console holds.
    const KeyPin* pin = (*store)->pin(entry.user_id);
    if (pin != nullptr && !pin->email.empty()) continue;
    if (entry.user_id == session.user_id ||
        normalized_email(entry.email) == normalized_email(session.email)) {
      continue;
    }
    auto key = core::base64_decode(entry.public_key);
    if (!key) continue;
    auto fingerprint = core::key_fingerprint(*key);
    if (!fingerprint) continue;
    switch ((*store)->compare_key(entry.user_id, *fingerprint, entry.email)) {
      case KeyStore::PinOutcome::same:
        (*store)->note_key(entry.user_id, *fingerprint, entry.email);  // fills its e-mail
        break;
      case KeyStore::PinOutcome::pinned:
      case KeyStore::PinOutcome::full:
        fresh_bytes += KeyStore::pin_bytes(entry.user_id, entry.email);
        fresh.push_back(Fresh{&entry, std::move(fingerprint).value()});
        break;
      case KeyStore::PinOutcome::differs:
      case KeyStore::PinOutcome::too_long:  // never pinned, so sharing with it is refused
        break;
    }
  }
  if (!(*store)->fits(fresh.size(), fresh_bytes)) {
    auto saved = (*store)->save();
    if (!saved) return saved;
    return core::err("the server lists " + std::to_string(fresh.size()) +
                     " accounts not seen before, more than the key store of this server can "
                     "hold; none of them was pinned and the keys pinned before are kept");
  }
  // In list order, so of two new accounts listed with one e-mail and two keys the first is
  // pinned and the second shows as changed.
  for (const Fresh& item : fresh) {
    (*store)->note_key(item.entry->user_id, item.fingerprint, item.entry->email);
  }
  return (*store)->save();
}

core::Result<void, std::string> note_listed_keys(Session& session, const std::string& list_text) {
  return note_listed_keys(session, core::listed_public_keys(list_text));
}

}  // namespace quillet::backend::keys
