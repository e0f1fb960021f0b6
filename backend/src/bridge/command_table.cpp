// The command table: one row per command (name, where it runs, its typed arguments in the order
// they are read, its handler). Everything else about a command is derived from its row.
#include "quillet/backend/command_table.hpp"

#include <exception>
#include <tuple>
#include <type_traits>
#include <utility>

#include "arguments.hpp"
#include "quillet/backend/admin_commands.hpp"
#include "quillet/backend/argument_reader.hpp"
#include "quillet/backend/console_lock.hpp"
#include "quillet/backend/key_commands.hpp"
#include "secret_argument.hpp"

namespace quillet::backend {

using core::Json;

namespace {

// What a reader hands the handler for a key, and whether that value is a secret.
template <auto Read>
using ReadValue = std::invoke_result_t<decltype(Read), Arguments&, std::string_view>;
template <auto Read>
constexpr bool kReadsSecret = std::is_same_v<ReadValue<Read>, SecretArgument>;

// A key together with its kind, as a row writes it: text("email").
template <auto Read>
struct Key {
  std::string_view name;
  std::string_view type;
};

// An argument kind: the reader that takes its value out of the call, and its type as the page
// writes it. Calling a kind with a key's name makes that key.
template <auto Read>
struct Kind {
  std::string_view type;
  constexpr Key<Read> operator()(std::string_view name) const { return {name, type}; }
};

constexpr Kind<&Arguments::string> text{"string"};
constexpr Kind<&Arguments::optional_string> optional_text{"string | null"};
constexpr Kind<&Arguments::boolean> flag{"boolean"};
constexpr Kind<&Arguments::optional_boolean> optional_flag{"boolean | null"};
constexpr Kind<&Arguments::string_array> text_list{"string[]"};
constexpr Kind<&Arguments::any> any_json{"unknown"};
constexpr Kind<&Arguments::member_grant> grant{"MemberGrant"};
constexpr Kind<&Arguments::secret> secret{"string"};

// Secrets are lent to the handler as the string they hold; other values as they are.
template <class Value>
decltype(auto) lend(Value& value) {
  // The SecretArgument in run_row()'s tuple stays the owner and the handler works on the string
  // inside it, so no plain copy is made on the way. The reference is good until the handler
  // returns; a handler must not keep it.
  if constexpr (std::is_same_v<Value, SecretArgument>) {
    return (value.text());
  } else {
    return (value);
  }
}

using Runner = CommandResult (*)(AdminState&, Arguments&, const CommandInfo&);

struct Command {
  CommandInfo info;
  // Handlers differ in their parameters, but each run_row instance has this one signature, which
  // is what lets all rows share a single array and be called alike.
  Runner run;
};

// Reads every argument in row order (the first failure wins and stops further reads), then
// calls the handler. Handlers that need no state are called without it.
template <auto Handler, auto... Reads>
CommandResult run_row(AdminState& state, Arguments& args, const CommandInfo& info) {
  return [&]<size_t... I>(std::index_sequence<I...>)->CommandResult {
    // Braced initialisation evaluates left to right, so keys are read in row order.
    std::tuple<ReadValue<Reads>...> values{(args.*Reads)(info.argument_slots[I].key)...};
    if (!args.ok()) return core::err(args.error());
    if constexpr (std::is_invocable_v<decltype(Handler), AdminState&,
                                      decltype(lend(std::get<I>(values)))...>) {
      return Handler(state, lend(std::get<I>(values))...);
    } else {
      return Handler(lend(std::get<I>(values))...);
    }
  }
  (std::make_index_sequence<sizeof...(Reads)>{});
}

template <auto Handler, auto... Reads>
constexpr Command row(std::string_view name, CommandThread thread, Key<Reads>... keys) {
  static_assert(sizeof...(Reads) <= kMaxCommandArguments, "raise kMaxCommandArguments");
  Command command{{name, thread, {}, sizeof...(Reads)}, &run_row<Handler, Reads...>};
  size_t i = 0;
  ((command.info.argument_slots[i++] = CommandArgument{keys.name, keys.type, kReadsSecret<Reads>}),
   ...);
  return command;
}

// Marks a row that runs while the console is locked: it needs no key and reads no data.
constexpr Command while_locked(Command command) {
  command.info.runs_while_locked = true;
  return command;
}

// Marks a row whose answer carries a secret shown once.
constexpr Command answering_secret(Command command) {
  command.info.answers_secret = true;
  return command;
}

constexpr CommandThread kSerial = CommandThread::serial;
constexpr CommandThread kRead = CommandThread::read;
constexpr CommandThread kBackground = CommandThread::background;

// clang-format off
constexpr Command kCommands[] = {
  // Session
  while_locked(row<admin_status>("admin_status", kRead)),
  while_locked(row<admin_login>("admin_login", kBackground, text("serverUrl"), text("email"), secret("masterPassword"))),
  while_locked(row<admin_logout>("admin_logout", kSerial)),
  while_locked(row<admin_sso_availability>("admin_sso_availability", kBackground, text("serverUrl"), text("email"))),
  while_locked(row<admin_sso_login>("admin_sso_login", kBackground, text("serverUrl"), text("email"))),
  while_locked(row<admin_sso_complete>("admin_sso_complete", kBackground, secret("masterPassword"))),
  while_locked(row<lock_console>("lock_console", kRead)),
  while_locked(row<unlock_console>("unlock_console", kSerial, secret("masterPassword"))),
  row<console_activity>("console_activity", kSerial),
  row<set_auto_lock>("set_auto_lock", kSerial, any_json("minutes")),
  row<set_active_tenant>("set_active_tenant", kSerial, optional_text("tenantId")),
  // Tenants and domains
  row<list_tenants>("list_tenants", kRead),
  row<create_tenant>("create_tenant", kSerial, text("name"), optional_text("parentId")),
  row<update_tenant>("update_tenant", kSerial, text("tenantId"), optional_text("name"), optional_flag("active")),
  row<delete_tenant>("delete_tenant", kSerial, text("tenantId")),
  row<tenant_domains>("tenant_domains", kRead, text("tenantId")),
  row<set_tenant_domains>("set_tenant_domains", kSerial, text("tenantId"), text_list("domains")),
  row<claim_domain>("claim_domain", kSerial, text("tenantId"), text("domain")),
  row<move_user>("move_user", kSerial, text("userId"), text("targetTenantId")),
  row<set_recovery_admin>("set_recovery_admin", kSerial, text("tenantId"), optional_text("userId")),
  answering_secret(row<issue_recovery_code>("issue_recovery_code", kSerial, text("userId"))),
  row<set_sso_only_login>("set_sso_only_login", kSerial, text("tenantId"), flag("enabled")),
  // Users and devices
  row<list_user_devices>("list_user_devices", kRead, text("userId")),
  row<approve_user_device>("approve_user_device", kSerial, text("userId"), text("deviceId"), optional_text("publicKey")),
  row<set_user_role>("set_user_role", kSerial, text("userId"), text("role")),
  row<set_user_permissions>("set_user_permissions", kSerial, text("userId"), any_json("permissions")),
  row<set_user_active>("set_user_active", kSerial, text("userId"), flag("active")),
  row<list_users>("list_users", kRead),
  // Shared folders and sharing keys
  row<list_shared_folders>("list_shared_folders", kRead),
  row<keyed_folders>("keyed_folders", kRead),
  row<create_shared_folder>("create_shared_folder", kBackground, text("name")),
  row<delete_shared_folder>("delete_shared_folder", kSerial, text("folderId")),
  row<set_member>("set_member", kSerial, text("folderId"), grant("grant")),
  row<remove_member>("remove_member", kSerial, text("folderId"), text("userId")),
  row<pinned_keys>("pinned_keys", kRead),
  row<own_sharing_key>("own_sharing_key", kSerial),
  row<accept_sharing_key>("accept_sharing_key", kSerial, text("userId"), text("publicKey"), optional_text("email")),
  // The audit log
  row<list_audit>("list_audit", kRead, text("query")),
  row<seal_audit_export>("seal_audit_export", kSerial, any_json("events"), text("filter"), optional_text("after"), optional_flag("more"), optional_text("organisationName"), optional_flag("acceptDifferences")),
  row<commit_audit_checkpoint>("commit_audit_checkpoint", kSerial, text("head")),
  // Access reviews
  row<save_access_review>("save_access_review", kSerial, any_json("review")),
  row<load_access_review>("load_access_review", kSerial),
  row<discard_access_review>("discard_access_review", kSerial),
  // Groups
  row<list_groups>("list_groups", kRead),
  row<create_group>("create_group", kSerial, text("name")),
  row<delete_group>("delete_group", kSerial, text("groupId")),
  row<set_group_member>("set_group_member", kSerial, text("groupId"), text("userId"), flag("member")),
  // Identity and policies
  row<get_sso_config>("get_sso_config", kRead),
  row<set_sso_config>("set_sso_config", kSerial, any_json("config")),
  row<test_sso_config>("test_sso_config", kSerial),
  row<list_scim_tokens>("list_scim_tokens", kRead),
  answering_secret(row<create_scim_token>("create_scim_token", kSerial, text("name"))),
  row<delete_scim_token>("delete_scim_token", kSerial, text("tokenId")),
  row<get_policies>("get_policies", kRead),
  row<set_policies>("set_policies", kSerial, any_json("policies")),
};
// clang-format on

// The listing, laid out once from the rows.
const std::array<CommandInfo, std::size(kCommands)> kCommandInfos = [] {
  // A span needs the infos next to each other, while in kCommands each is followed by its run
  // pointer; hence the separate array.
  std::array<CommandInfo, std::size(kCommands)> infos{};
  for (size_t i = 0; i < infos.size(); ++i) infos[i] = kCommands[i].info;
  return infos;
}();

// Matches the exact name and returns the first hit, so a second row with the same name would never
// be reached. The pointer refers to the static table and stays valid.
const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.info.name == name) return &command;
  }
  return nullptr;
}

CommandResult run(AdminState& state, std::string_view name, Json* args) {
  const Command* command = find_command(name);
  if (!command) return core::err("Command " + std::string(name) + " not found");
  // The one check of the lock: the idle timer is looked at before every command, too.
  if (lock_if_idle(state) && !command->info.runs_while_locked) {
    return core::err(std::string(kLocked));
  }
  Arguments arguments(command->info.name, args);
  try {
    return command->run(state, arguments, command->info);
  } catch (const std::exception& e) {
    return core::err(std::string(e.what()));
  } catch (...) {
    return core::err(std::string("the command failed unexpectedly"));
  }
}

}  // namespace

std::span<const CommandInfo> command_list() {
  return kCommandInfos;
}

CommandResult dispatch(AdminState& state, std::string_view name, Json args) {
  ArgumentTree call(std::move(args));
  return run(state, name, &call.json());
}

CommandResult dispatch_bytes(AdminState& state, std::string_view name) {
  // The null pointer is how Arguments learns that there is no JSON object; a command that needs a
  // key then fails with the bytes payload message.
  return run(state, name, nullptr);
}

CommandThread thread_of(std::string_view name) {
  const Command* command = find_command(name);
  return command ? command->info.thread : CommandThread::serial;
}

bool runs_in_background(std::string_view name) {
  // An unknown name gives false, so the executor puts it on the serial queue, where run() answers
  // that it was not found.
  const Command* command = find_command(name);
  return command && command->info.thread == CommandThread::background;
}

// Goes by name across the whole table, not per command: masterPassword counts as secret in any
// call and at any depth. Marking a common key such as `name` as secret in one row would therefore
// have it blanked and wiped in the calls of every other command too.
bool is_secret_argument(std::string_view name) {
  for (const Command& command : kCommands) {
    for (const CommandArgument& argument : command.info.arguments()) {
      if (argument.secret && argument.key == name) return true;
    }
  }
  return false;
}

}  // namespace quillet::backend
