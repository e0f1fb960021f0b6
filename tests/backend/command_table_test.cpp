// The command table: names, where commands run, and the bridge's four messages.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "quillet/backend/command_table.hpp"
#include "quillet/backend/executor.hpp"
#include "support/fake_vault_server.hpp"

namespace quillet::backend {
namespace {

using core::Json;

// The table's own listing: names in order, and each command's first argument key.
std::vector<std::string> all_commands() {
  std::vector<std::string> names;
  for (const CommandInfo& command : command_list()) names.emplace_back(command.name);
  return names;
}

// Commands that take no arguments are left out, so a test that walks this list can demand an error
// about a key from each entry. The key is the first in the table's own argument order, which is
// also the order the missing-key test relies on.
std::vector<std::pair<std::string, std::string>> first_keys() {
  std::vector<std::pair<std::string, std::string>> keys;
  for (const CommandInfo& command : command_list()) {
    // The guard comes first because front() on an empty list is undefined.
    if (!command.arguments().empty()) {
      keys.emplace_back(command.name, command.arguments().front().key);
    }
  }
  return keys;
}

// Both lists are filled before main runs, so command_list() must not depend on a global in another
// source file that needs dynamic initialization: the order between files is not fixed. As the
// names come from the table itself, a command that disappears from it shows up only where a test
// spells its name out.
const std::vector<std::string> kAllCommands = all_commands();
const std::vector<std::pair<std::string, std::string>> kFirstKeys = first_keys();

// A name counts as known when its answer is anything but the not-found error. Calling through
// dispatch_bytes with no session keeps this cheap: commands with arguments stop at the payload
// check, and the others run signed out.
TEST(CommandTable, KnowsEveryListedNameAndNoOther) {
  AdminState state;
  // A set drops repeats, so equal sizes prove that no name is listed twice.
  EXPECT_EQ(std::set<std::string>(kAllCommands.begin(), kAllCommands.end()).size(),
            kAllCommands.size());
  for (const auto& name : kAllCommands) {
    auto result = dispatch_bytes(state, name);
    // Success is fine too: admin_status answers even when signed out, and then there is no error
    // to compare.
    if (!result) {
      EXPECT_NE(result.error(), "Command " + name + " not found");
    }
  }
  // Lookup is exact. A change of case, a trailing space, a hyphen for the underscore or a dropped
  // letter must miss, and the error repeats the name just as it was given.
  for (const char* name : {"Admin_status", "ADMIN_STATUS", "admin_status ", "list-users", "",
                           "adminstatus", "list_user"}) {
    auto result = dispatch(state, name, Json::object());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::string("Command ") + name + " not found");
  }
}

TEST(CommandTable, FiveCommandsRunInTheBackground) {
  std::set<std::string> background;
  for (const auto& name : kAllCommands) {
    if (runs_in_background(name)) background.insert(name);
  }
  // The comparison works both ways: a command that gains or loses its background mark fails here
  // until this set is changed to match.
  EXPECT_EQ(background,
            (std::set<std::string>{"admin_login", "admin_sso_availability", "admin_sso_login",
                                   "admin_sso_complete", "create_shared_folder"}));
  EXPECT_FALSE(runs_in_background("no_such_command"));
}

// Reads run many at once: a command that changes anything (on the server, in the session or
// on disk through the page) must not be among them, or it could overtake an earlier write. The
// lock alone runs with them on purpose: it must not wait for a write before it to finish.
TEST(CommandTable, OnlyReadsAndTheLockRunTogether) {
  // The reads are collected from the table and compared with a list written by hand, so marking a
  // new command as read also means adding it below, after checking that it changes nothing.
  std::set<std::string> reads;
  for (const auto& name : kAllCommands) {
    if (thread_of(name) == CommandThread::read) reads.insert(name);
  }
  EXPECT_EQ(reads,
            (std::set<std::string>{
                "admin_status", "list_tenants", "tenant_domains", "list_user_devices", "list_users",
                "list_shared_folders", "keyed_folders", "pinned_keys", "list_audit", "list_groups",
                "get_sso_config", "list_scim_tokens", "get_policies", "lock_console"}));
  // An unknown name falls back to serial, so a lookup that misses never lets a call run among the
  // reads.
  EXPECT_EQ(thread_of("no_such_command"), CommandThread::serial);
  EXPECT_EQ(thread_of("set_member"), CommandThread::serial);
}

// The session is empty, yet the error is about the payload, so this check comes before the
// signed-in check. It also comes before any question of whether the key is optional:
// set_active_tenant is refused here although its key may be left out.
TEST(CommandTable, BytesPayloadNamesTheFirstKey) {
  AdminState state;
  for (const auto& [name, key] : kFirstKeys) {
    auto result = dispatch_bytes(state, name);
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), "command " + name + " expected a value for key " + key +
                                  " but the IPC call used a bytes payload");
  }
  // Commands without arguments do not care how the call was made.
  auto status = dispatch_bytes(state, "admin_status");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->json()["signedIn"], false);
  // list_users has no key to ask for, so it gets past the payload stage and is stopped by the
  // missing session instead.
  auto users = dispatch_bytes(state, "list_users");
  ASSERT_FALSE(users);
  EXPECT_EQ(users.error(), "not signed in");
}

TEST(CommandTable, MissingKeysAreReportedInTableOrder) {
  AdminState state;
  for (const auto& [name, key] : kFirstKeys) {
    if (name == "set_active_tenant") continue;  // optional only
    auto result = dispatch(state, name, Json::object());
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), "command " + name + " missing required key " + key);
  }
  // Each row supplies some keys and leaves out the one named in missing, which shows that keys
  // already present are passed over.
  struct Case {
    std::string name;
    Json args;
    std::string missing;
  };
  // For example, admin_login gets serverUrl and email, so the error names masterPassword, not the
  // first key of the table.
  for (const auto& c : std::vector<Case>{
           {"move_user", {{"userId", "u"}}, "targetTenantId"},
           {"admin_login", {{"serverUrl", "s"}, {"email", "e"}}, "masterPassword"},
           {"set_group_member", {{"groupId", "g"}, {"userId", "u"}}, "member"},
           {"set_member", {{"folderId", "f"}}, "grant"},
           {"set_user_permissions", {{"userId", "u"}}, "permissions"},
           {"approve_user_device", {{"deviceId", "d"}}, "userId"},
           {"set_tenant_domains", {{"tenantId", "t"}}, "domains"},
       }) {
    auto result = dispatch(state, c.name, c.args);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "command " + c.name + " missing required key " + c.missing);
  }
  // Not an object at all: every key is missing.
  auto result = dispatch(state, "delete_group", Json::array({"g1"}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "command delete_group missing required key groupId");
}

// key is the top-level argument the error names, even when the bad value lies deeper: a publicKey
// of 9 inside a grant is reported under grant. description is the text after the colon.
struct TypeCase {
  std::string name;
  Json args;
  std::string key;
  std::string description;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TypeCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TypeCase& c, std::ostream* os) {
  *os << c.name << " " << c.key;
}

class WrongTypeTest : public ::testing::TestWithParam<TypeCase> {};

// With groupId set to -3, delete_group must answer "invalid args `groupId` for command
// `delete_group`: invalid type: integer `-3`, expected a string". No case signs in, so arguments
// have to be read before the session is checked.
TEST_P(WrongTypeTest, GivesTheReadersDescription) {
  const TypeCase& c = GetParam();
  AdminState state;
  auto result = dispatch(state, c.name, c.args);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "invalid args `" + c.key + "` for command `" + c.name + "`: " + c.description);
}

// The first bad argument wins: with userId 5 and active "x", only userId is reported. A float
// stays a float, so 2.0 is shown as `2.0` and not as an integer, and quotes and newlines in a
// string are shown escaped. A null name passes in update_tenant, which leaves active as the error.
// In a list the bad element is described, not the list: ["a.test", 4] gives integer `4`.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrongTypeTest,
    ::testing::Values(
        TypeCase{"set_user_active",
                 {{"userId", "u"}, {"active", "x"}},
                 "active",
                 R"(invalid type: string "x", expected a boolean)"},
        TypeCase{"set_user_active",
                 {{"userId", 5}, {"active", "x"}},
                 "userId",
                 "invalid type: integer `5`, expected a string"},
        TypeCase{"delete_group",
                 {{"groupId", -3}},
                 "groupId",
                 "invalid type: integer `-3`, expected a string"},
        TypeCase{"delete_group",
                 {{"groupId", 1.5}},
                 "groupId",
                 "invalid type: floating point `1.5`, expected a string"},
        TypeCase{"delete_group",
                 {{"groupId", 2.0}},
                 "groupId",
                 "invalid type: floating point `2.0`, expected a string"},
        TypeCase{"delete_group",
                 {{"groupId", nullptr}},
                 "groupId",
                 "invalid type: null, expected a string"},
        TypeCase{"delete_group",
                 {{"groupId", true}},
                 "groupId",
                 "invalid type: boolean `true`, expected a string"},
        TypeCase{"delete_group",
                 {{"groupId", Json::array()}},
                 "groupId",
                 "invalid type: sequence, expected a string"},
        TypeCase{"delete_group",
                 {{"groupId", Json::object()}},
                 "groupId",
                 "invalid type: map, expected a string"},
        TypeCase{"set_group_member",
                 {{"groupId", "g"}, {"userId", "u"}, {"member", "say \"yes\"\n"}},
                 "member",
                 R"(invalid type: string "say \"yes\"\n", expected a boolean)"},
        TypeCase{"set_active_tenant",
                 {{"tenantId", 7}},
                 "tenantId",
                 "invalid type: integer `7`, expected a string"},
        TypeCase{"update_tenant",
                 {{"tenantId", "t"}, {"name", nullptr}, {"active", "no"}},
                 "active",
                 R"(invalid type: string "no", expected a boolean)"},
        TypeCase{"set_tenant_domains",
                 {{"tenantId", "t"}, {"domains", "a.test"}},
                 "domains",
                 R"(invalid type: string "a.test", expected a sequence)"},
        TypeCase{"set_tenant_domains",
                 {{"tenantId", "t"}, {"domains", {"a.test", 4}}},
                 "domains",
                 "invalid type: integer `4`, expected a string"},
        TypeCase{"set_member",
                 {{"folderId", "f"}, {"grant", "u1"}},
                 "grant",
                 R"(invalid type: string "u1", expected struct MemberGrant)"},
        TypeCase{"set_member",
                 {{"folderId", "f"}, {"grant", {{"userId", "u"}, {"role", "read"}}}},
                 "grant",
                 "missing field `existing`"},
        TypeCase{
            "set_member",
            {{"folderId", "f"}, {"grant", {{"userId", "u"}, {"role", 1}, {"existing", false}}}},
            "grant",
            "invalid type: integer `1`, expected a string"},
        TypeCase{
            "set_member",
            {{"folderId", "f"},
             {"grant", {{"userId", "u"}, {"role", "read"}, {"existing", false}, {"publicKey", 9}}}},
            "grant",
            "invalid type: integer `9`, expected a string"},
        TypeCase{"admin_login",
                 {{"serverUrl", "s"}, {"email", "e"}, {"masterPassword", 123}},
                 "masterPassword",
                 "invalid type: integer `123`, expected a string"}));

// The "not signed in" error serves as proof here: it can appear only once the arguments have been
// accepted.
TEST(CommandTable, OptionalKeysAcceptNullAndAbsence) {
  AdminState state;
  // Reading succeeds, so the signed-out check answers.
  for (const Json& args : {Json::object(), Json{{"tenantId", nullptr}}}) {
    auto result = dispatch(state, "set_active_tenant", args);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "not signed in");
  }
  // The first row leaves out both name and active; the second passes null for one and a real false
  // for the other.
  for (const Json& args :
       {Json{{"tenantId", "t"}}, Json{{"tenantId", "t"}, {"name", nullptr}, {"active", false}}}) {
    auto result = dispatch(state, "update_tenant", args);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "not signed in");
  }
  // Inside a grant, a null publicKey is accepted where a number is refused, and the unknown field
  // extra is ignored instead of failing the call.
  auto grant = dispatch(state, "set_member",
                        {{"folderId", "f"},
                         {"grant",
                          {{"existing", true},
                           {"role", "read"},
                           {"userId", "u"},
                           {"publicKey", nullptr},
                           {"extra", 1}}}});
  ASSERT_FALSE(grant);
  EXPECT_EQ(grant.error(), "not signed in");
}

}  // namespace
}  // namespace quillet::backend
