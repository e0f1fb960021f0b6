// The table's "Users and devices" section: the user list, roles, permissions, activation,
// and a user's devices with the approval that hands a device the vault key.
#include "../keys/escrow.hpp"
#include "../keys/hand_over.hpp"
#include "../keys/pinned_keys.hpp"
#include "admin_request.hpp"
#include "quillet/backend/admin_commands.hpp"
#include "quillet/backend/key_commands.hpp"
#include "quillet/backend/session_request.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/listed_keys.hpp"
#include "quillet/core/percent_encoding.hpp"

namespace quillet::backend {

using core::Json;

namespace {

std::string user_path(const std::string& user_id) {
  return "/admin/users/" + core::path_segment(user_id);
}

}  // namespace

// The list goes on as the server's text; the sharing keys in it are pinned on the way (read
// in the same pass that checks the text), and a store that cannot be read or written stops
// the list with its reason.
CommandResult list_users(AdminState& state) {
  return with_session(state, [&](Session& session) -> CommandResult {
    std::optional<std::vector<core::ListedKey>> listed;
    auto answer = authed(session, [&]() -> core::Result<CommandValue, core::ApiError> {
      auto text = session.api->get_text("/admin/users");
      if (!text) return core::err(std::move(text).error());
      listed = core::check_and_list_keys(*text);
      if (listed) return CommandValue::from_checked_text(std::move(text).value());
      return detail::hand_on(std::move(text).value());
    });
    if (!answer) return answer;
    auto noted = listed ? keys::note_listed_keys(session, *listed)
                        : keys::note_listed_keys(session, core::listed_public_keys(answer->json()));
    if (!noted) return core::err(std::move(noted).error());
    return answer;
  });
}

CommandResult set_user_role(AdminState& state, const std::string& user_id,
                            const std::string& role) {
  Json body = Json::object();
  body["role"] = role;
  return detail::act(
      state, [&](core::ApiClient& api) { return api.put(user_path(user_id) + "/role", body); });
}

CommandResult set_user_permissions(AdminState& state, const std::string& user_id,
                                   const Json& permissions) {
  return detail::act(state, [&](core::ApiClient& api) {
    return api.put(user_path(user_id) + "/permissions", permissions);
  });
}

CommandResult set_user_active(AdminState& state, const std::string& user_id, bool active) {
  Json body = Json::object();
  body["active"] = active;
  return detail::act(
      state, [&](core::ApiClient& api) { return api.put(user_path(user_id) + "/active", body); });
}

CommandResult list_user_devices(AdminState& state, const std::string& user_id) {
  return detail::get_pass_through(state, user_path(user_id) + "/devices");
}

// Hands a user's vault key to one of the user's new devices.
namespace {

constexpr const char* kNoEscrow =
    "this account has not escrowed a recovery key, so its device cannot be approved";
constexpr const char* kDeviceGone = "that device is no longer waiting for approval";

// The `publicKey` text of the first listed device whose `id` is `device_id`.
std::optional<std::string> waiting_device_key(const core::Json& devices,
                                              const std::string& device_id) {
  if (!devices.is_array()) return std::nullopt;
  for (const core::Json& device : devices) {
    if (!device.is_object()) continue;
    core::RecordReader id_reader(device, "device");
    const auto id = id_reader.optional_string("id");
    if (!id_reader.ok() || !id || *id != device_id) continue;
    core::RecordReader key_reader(device, "device");
    auto key = key_reader.optional_string("publicKey");
    if (!key_reader.ok()) return std::nullopt;
    return key;
  }
  return std::nullopt;
}

}  // namespace

CommandResult approve_user_device(AdminState& state, const std::string& user_id,
                                  const std::string& device_id,
                                  const std::optional<std::string>& public_key) {
  return with_session(state, [&](Session& session) -> CommandResult {
    // Without the key that was shown there is nothing to hold the server's listing to.
    auto shown = core::base64_decode(public_key.value_or(std::string()));
    if (!public_key || !shown || shown->size() != core::kKeySize) {
      return core::err(std::string(keys::kNoDeviceKey));
    }
    auto vault_key = keys::open_escrow(session, user_id, kNoEscrow);
    if (!vault_key) return core::err(std::move(vault_key).error());

    const std::string devices_path = "/admin/users/" + core::path_segment(user_id) + "/devices";
    auto devices = authed(session, [&] { return session.api->get(devices_path); });
    if (!devices) return core::err(std::move(devices).error());
    const auto key_text = waiting_device_key(*devices, device_id);
    if (!key_text) return core::err(std::string(kDeviceGone));
    // Sealed only to the key the administrator was shown, not to whatever the server lists
    // at this moment.
    auto listed = core::base64_decode(*key_text);
    auto device = keys::clear_hand_over(
        session,
        keys::Recipient{keys::HandOverTo::device, user_id, std::string(), *shown,
                        listed ? std::span<const uint8_t>(*listed) : std::span<const uint8_t>()});
    if (!device) return core::err(std::move(device).error());
    auto sealed = keys::seal_to(*device, *vault_key);
    vault_key->wipe();
    if (!sealed) return core::err(std::move(sealed).error());

    core::Json body = core::Json::object();
    body["sealedVaultKey"] = core::base64_encode(*sealed);
    const std::string approve_path = "/admin/devices/" + core::path_segment(device_id) + "/approve";
    auto done = authed(session, [&] { return session.api->post(approve_path, body, true); });
    if (!done) return core::err(std::move(done).error());
    return core::Json(nullptr);
  });
}

}  // namespace quillet::backend
