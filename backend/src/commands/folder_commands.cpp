// The table's "Shared folders and sharing keys" section: the commands that list, create and
// delete folders and hand folder keys on, and the pinned sharing keys as the page sees them.
#include <algorithm>
#include <utility>
#include <vector>

#include "../keys/hand_over.hpp"
#include "../keys/pinned_keys.hpp"
#include "../keys/wire_records.hpp"
#include "admin_request.hpp"
#include "quillet/backend/key_commands.hpp"
#include "quillet/backend/session_request.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/crypto.hpp"
#include "quillet/core/listed_keys.hpp"
#include "quillet/core/percent_encoding.hpp"
#include "quillet/core/utf8.hpp"

namespace quillet::backend {

namespace {

constexpr const char* kNoSharingKey = "your account has no sharing key yet";
constexpr const char* kFolderKeyNotHeld =
    "you don't hold this folder's key, so you can't add members to it";
constexpr const char* kFolderKeyUnreadable = "could not unseal this folder's key";
constexpr const char* kNoLongerListed =
    "the server no longer lists this key for this account; compare the fingerprint shown now. "
    "Nothing was accepted";
constexpr const char* kMemberHasNoKey =
    "that user hasn't signed in to Quillet yet, so they have no sharing key";

// For plain ids, folder_path("f1") gives /admin/shared-folders/f1 and member_path("f1", "u2") adds
// /members/u2 to it.
std::string folder_path(const std::string& folder_id) {
  return "/admin/shared-folders/" + core::path_segment(folder_id);
}

std::string member_path(const std::string& folder_id, const std::string& user_id) {
  return folder_path(folder_id) + "/members/" + core::path_segment(user_id);
}

// The administrator's own public key as the server reports it; the hand-over gate holds it to
// the key the session holds, so a folder key is only ever sealed to ourselves.
core::Result<core::Bytes, std::string> own_public_key(Session& session) {
  auto answer = authed(session, [&] { return session.api->get_record("/me"); });
  if (!answer) return core::err(std::move(answer).error());
  auto me = keys::decode_me(*answer);
  if (!me) return core::err(keys::decoding_failure(me.error()));
  if (!me->public_key || me->public_key->empty()) return core::err(std::string(kNoSharingKey));
  auto public_key = core::base64_decode(*me->public_key);
  if (!public_key) return core::err(std::move(public_key).error());
  if (public_key->size() != core::kKeySize) {
    return core::err(core::CryptoError::invalid_input("public key must be 32 bytes").message());
  }
  return std::move(public_key).value();
}

}  // namespace

// Handed on as the server's text, as the other lists are: a list is never read into a tree,
// whose memory is many times the text's (and which is capped at 16 MiB of text).
// bench/scale_bench.py reads every list at the huge seed and compares memory with the data's.
CommandResult list_shared_folders(AdminState& state) {
  return detail::get_pass_through(state, "/admin/shared-folders");
}

// Answers from the session's memory without a request. Just the ids are handed out; the sealed
// keys they map to stay in the session.
CommandResult keyed_folders(AdminState& state) {
  return with_session(state, [](Session& session) -> CommandResult {
    core::Json ids = core::Json::array();
    for (const auto& entry : session.folder_keys) ids.push_back(entry.first);
    return ids;
  });
}

CommandResult create_shared_folder(AdminState& state, const std::string& name) {
  return with_session(state, [&](Session& session) -> CommandResult {
    auto public_key = own_public_key(session);
    if (!public_key) return core::err(std::move(public_key).error());
    auto own = keys::clear_hand_over(
        session,
        keys::Recipient{keys::HandOverTo::self, session.user_id, session.email, *public_key, {}});
    if (!own) return core::err(std::move(own).error());
    core::SecretBytes folder_key = core::random_secret(core::kKeySize);
    auto sealed = keys::seal_to(*own, folder_key);
    if (!sealed) return core::err(std::move(sealed).error());
    // Opened again before it is created: the store must be readable before the folder exists.
    auto store = keys::key_store_of(session);
    if (!store) return core::err(std::move(store).error());

    core::Json body = core::Json::object();
    body["name"] = std::string(core::trim_unicode_whitespace(name));
    body["wrappedFolderKey"] = core::base64_encode(*sealed);
    auto answer =
        authed(session, [&] { return session.api->post("/admin/shared-folders", body, true); });
    if (!answer) return core::err(std::move(answer).error());
    auto parsed = keys::parse_answer(*answer);
    if (!parsed) return core::err(std::move(parsed).error());
    auto id = keys::decode_created_id(*parsed);
    if (!id) return core::err(keys::decoding_failure(id.error()));
    session.folder_keys[*id] = std::move(sealed).value();
    // Known from its birth, so a later swap of its sealed copy with another folder's is seen.
    // The folder exists by now; a store that cannot be written must not hide that.
    (void)keys::check_opened_key(session, OpenedKeyKind::folder, *id, folder_key);
    return core::Json(*id);
  });
}

CommandResult delete_shared_folder(AdminState& state, const std::string& folder_id) {
  return with_session(state, [&](Session& session) -> CommandResult {
    auto done = authed(session, [&] { return session.api->del(folder_path(folder_id)); });
    if (!done) return core::err(std::move(done).error());
    // Forgotten only after the server has deleted the folder; erasing earlier would leave a folder
    // that still exists without its key in this session if the request failed. Erasing an id that
    // is not in the map does nothing.
    session.folder_keys.erase(folder_id);
    return core::Json(nullptr);
  });
}

CommandResult set_member(AdminState& state, const std::string& folder_id,
                         const MemberGrant& grant) {
  return with_session(state, [&](Session& session) -> CommandResult {
    core::Json body = core::Json::object();
    body["role"] = grant.role;
    if (!grant.existing) {
      auto held = session.folder_keys.find(folder_id);
      if (held == session.folder_keys.end()) return core::err(std::string(kFolderKeyNotHeld));
      auto folder_key = core::open_sealed_key(session.sharing_private_key, held->second);
      if (!folder_key) return core::err(std::string(kFolderKeyUnreadable));
      struct Wipe {
        core::SecretBytes& key;
        ~Wipe() { key.wipe(); }
      } wipe{*folder_key};
      if (!grant.public_key || grant.public_key->empty()) {
        return core::err(std::string(kMemberHasNoKey));
      }
      auto member_key = core::base64_decode(*grant.public_key);
      if (!member_key) return core::err(std::move(member_key).error());
      auto member = keys::clear_hand_over(
          session,
          keys::Recipient{keys::HandOverTo::member, grant.user_id, grant.email, *member_key, {}});
      if (!member) return core::err(std::move(member).error());
      auto own = keys::check_opened_key(session, OpenedKeyKind::folder, folder_id, *folder_key);
      if (!own) return core::err(std::move(own).error());
      auto sealed = keys::seal_to(*member, *folder_key);
      if (!sealed) return core::err(std::move(sealed).error());
      body["wrappedFolderKey"] = core::base64_encode(*sealed);
    }
    auto done = authed(
        session, [&] { return session.api->put(member_path(folder_id, grant.user_id), body); });
    if (!done) return core::err(std::move(done).error());
    return core::Json(nullptr);
  });
}

CommandResult remove_member(AdminState& state, const std::string& folder_id,
                            const std::string& user_id) {
  return with_session(state, [&](Session& session) -> CommandResult {
    auto done = authed(session, [&] { return session.api->del(member_path(folder_id, user_id)); });
    if (!done) return core::err(std::move(done).error());
    return core::Json(nullptr);
  });
}

// The pinned sharing keys, and accepting a changed one.
namespace {

// The email member is left out when the pin has none, so a reader must expect two or three
// members: fingerprint and since, then perhaps email.
core::Json pin_record(const KeyPin& pin) {
  core::Json record = core::Json::object();
  record["fingerprint"] = pin.fingerprint;
  record["since"] = pin.since;
  if (!pin.email.empty()) record["email"] = pin.email;
  return record;
}

}  // namespace

CommandResult pinned_keys(AdminState& state) {
  return with_session(state, [](Session& session) -> CommandResult {
    auto store = keys::key_store_of(session);
    if (!store) return core::err(std::move(store).error());
    // Built as text, by account: an ordered JSON object inserts in linear time, and there
    // may be thousands of accounts.
    std::vector<const std::pair<const std::string, KeyPin>*> pins;
    pins.reserve((*store)->pins().size());
    for (const auto& entry : (*store)->pins()) pins.push_back(&entry);
    std::sort(pins.begin(), pins.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    std::string text = "{";
    for (const auto* entry : pins) {
      const auto& [user_id, pin] = *entry;
      if (text.size() > 1) text += ',';
      text += core::Json(user_id).dump(-1, ' ', false, core::Json::error_handler_t::replace);
      text += ':';
      text += pin_record(pin).dump(-1, ' ', false, core::Json::error_handler_t::replace);
    }
    text += '}';
    return CommandValue::from_checked_text(std::move(text));
  });
}

// This console's own sharing public key and account, for the page to spot its own account
// listed with another key (every hand-over to it is refused already).
CommandResult own_sharing_key(AdminState& state) {
  return with_session(state, [](Session& session) -> CommandResult {
    core::Json record = core::Json::object();
    record["userId"] = session.user_id;
    record["email"] = session.email;
    record["publicKey"] = core::base64_encode(core::public_key_of(session.sharing_private_key));
    return record;
  });
}

CommandResult accept_sharing_key(AdminState& state, const std::string& user_id,
                                 const std::string& public_key,
                                 const std::optional<std::string>& email) {
  return with_session(state, [&](Session& session) -> CommandResult {
    auto key = core::base64_decode(public_key);
    if (!key) return core::err(std::move(key).error());
    if (keys::is_own_account(session, user_id, email.value_or(std::string()))) {
      return core::err(std::string(keys::kOwnKeyNotAccepted));
    }
    // Only the key the server still lists for this person is accepted: when the list changed
    // while the dialog was open, the dialog shows the new fingerprint and asks again.
    auto text = authed(session, [&] { return session.api->get_text("/admin/users"); });
    if (!text) return core::err(std::move(text).error());
    bool listed = false;
    for (const core::ListedKey& entry : core::listed_public_keys(*text)) {
      if (entry.user_id != user_id) continue;
      auto now = core::base64_decode(entry.public_key);
      listed = now && *now == *key &&
               (!email || normalized_email(entry.email) == normalized_email(*email));
      break;
    }
    if (!listed) return core::err(std::string(kNoLongerListed));
    auto pin = keys::accept_key(session, user_id, *key, email);
    if (!pin) return core::err(std::move(pin).error());
    return pin_record(*pin);
  });
}

}  // namespace quillet::backend
