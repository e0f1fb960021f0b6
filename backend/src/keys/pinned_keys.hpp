#pragma once
// The session's key store in use: pins of sharing keys checked before sealing, keys noted
// from user lists, and keys opened from escrows and folders checked against their subject.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillet/backend/admin_state.hpp"
#include "quillet/core/listed_keys.hpp"

namespace quillet::backend::keys {

// The server's store, read the first time a command of this session needs it.
core::Result<KeyStore*, std::string> key_store_of(Session& session);

// Before sealing to `public_key` for the person `user_id` with `email` (called by the
// hand-over gate only): pins a key seen for the first time, passes the pinned one, refuses
// any other, and a known e-mail under a new account or a pinned account under a new e-mail.
core::Result<void, std::string> check_member_key(Session& session, const std::string& user_id,
                                                 const std::string& email,
                                                 std::span<const uint8_t> public_key);

inline constexpr const char* kOwnKeyNotAccepted =
    "this is your own account: its key is the one this console holds, and no other is accepted";

// The signed-in account, by its id or its e-mail (compared as the directory does).
bool is_own_account(const Session& session, const std::string& user_id, const std::string& email);

// Pins `public_key` for the account and the e-mail the administrator was shown (the pinned
// e-mail when none), after they compared it with the person. Never for the console's own account.
core::Result<KeyPin, std::string> accept_key(Session& session, const std::string& user_id,
                                             std::span<const uint8_t> public_key,
                                             const std::optional<std::string>& email);

// The refusal for a person whose listed key is not the pinned one.
std::string changed_key_text(const KeyPin& pin, const std::string& user_id);

// Checks (and records) a key just opened for an account's escrow or for a folder.
core::Result<void, std::string> check_opened_key(Session& session, OpenedKeyKind kind,
                                                 const std::string& subject,
                                                 const core::SecretBytes& key);

// At sign-in: opens every folder key the server handed over once and records its digest with
// its folder. A key recorded for another folder, or held by two folders at once, is dropped
// from the session, so nothing is ever sealed from it.
core::Result<void, std::string> note_folder_keys(Session& session);

// Pins the keys of a user list seen for the first time: as read from it, or its text.
core::Result<void, std::string> note_listed_keys(Session& session,
                                                 const std::vector<core::ListedKey>& listed);
core::Result<void, std::string> note_listed_keys(Session& session, const std::string& list_text);

}  // namespace quillet::backend::keys
