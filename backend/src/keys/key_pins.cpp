// The pinned sharing keys as the page sees them, and accepting a changed one.
#include "pinned_keys.hpp"
#include "quillet/backend/key_commands.hpp"
#include "quillet/backend/session_call.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/crypto.hpp"

namespace quillet::backend {

namespace {

// The email member is left out when no address is known, so readers must not count on it.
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
    // Built as text: an ordered JSON object inserts in linear time, and there may be
    // thousands of accounts.
    std::string text = "{";
    for (const auto& [user_id, pin] : (*store)->pins()) {
      // The text starts as "{" with size 1, so the first entry gets no comma and each later one
      // does.
      if (text.size() > 1) text += ',';
      // With "replace", invalid UTF-8 becomes the replacement character; the default handler would
      // throw and lose the whole list. Dumping the id also adds its quotes and escapes.
      text += core::Json(user_id).dump(-1, ' ', false, core::Json::error_handler_t::replace);
      text += ':';
      text += pin_record(pin).dump(-1, ' ', false, core::Json::error_handler_t::replace);
    }
    text += '}';
    return CommandValue::from_checked_text(std::move(text));
  });
}

CommandResult accept_sharing_key(AdminState& state, const std::string& user_id,
                                 const std::string& public_key) {
  return with_session(state, [&](Session& session) -> CommandResult {
    auto key = core::base64_decode(public_key);
    if (!key) return core::err(std::move(key).error());
    // Pins hold fingerprints, not keys, so the accepted key is reduced to one before the store is
    // touched.
    auto fingerprint = core::key_fingerprint(*key);
    if (!fingerprint) return core::err(fingerprint.error().message());
    auto store = keys::key_store_of(session);
    if (!store) return core::err(std::move(store).error());
    const KeyPin* old = (*store)->pin(user_id);
    // The address is copied because `old` points at the entry that replace_pin overwrites.
    const std::string email = old != nullptr ? old->email : std::string();
    auto replaced = (*store)->replace_pin(user_id, *fingerprint, email);
    if (!replaced) return core::err(std::move(replaced).error());
    // Without this call the accepted key would be changed in memory only.
    auto saved = (*store)->save();
    if (!saved) return core::err(std::move(saved).error());
    // The pin exists, as replace_pin has just set it, so the pointer needs no null test.
    return pin_record(*(*store)->pin(user_id));
  });
}

}  // namespace quillet::backend
