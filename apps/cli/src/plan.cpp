/*
 * Works out which commands would bring the server to the desired state, without sending any change
 * itself. read_server_view fetches the lists, and make_plan compares them with the desired
 * entries, giving keyed steps for the differences and problems for what it cannot resolve. Users
 * come first, because group and folder steps name the user steps of the same person as their
 * dependencies. view_digest condenses chosen fields of a view into a hash, and step_json writes
 * one step out as JSON.
 */
#include "plan.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "quillet/core/crypto.hpp"
#include "quillet/core/hex.hpp"

namespace quillet::cli {
namespace {

using core::Json;

// Only A to Z change, by adding 32 (A is 65, a is 97). Other bytes, UTF-8 sequences included, stay
// as they are, whatever the locale.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return text;
}

// The pieces of a text one after another (a plain `+` chain makes a temporary at each step).
std::string words(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (const auto piece : pieces) out += piece;
  return out;
}

// A missing key and a value that is not text both give an empty string, so a caller cannot tell
// them apart.
std::string text_of(const Json& record, const char* key) {
  auto found = record.find(key);
  return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Copies just the named fields, so a change in any other field leaves the digest as it was. An
// absent field stays absent and is not turned into null.
Json picked(const Json& list, std::initializer_list<const char*> keys) {
  Json out = Json::array();
  if (!list.is_array()) return out;
  for (const auto& record : list) {
    Json entry = Json::object();
    for (const char* key : keys) {
      if (auto found = record.find(key); found != record.end()) entry[key] = *found;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// The record of `list` whose id is `wanted`, or else the one whose name is; a name that two
// records share finds none (`named` counts them), as guessing could seal a folder's key or
// move a user where the file did not mean.
const Json* by_id_or_name(const Json& list, const std::string& wanted, size_t& named) {
  named = 0;
  if (!list.is_array()) return nullptr;
  // Ids are tried over the whole list before any name, so a record named like another's id cannot
  // take its place.
  for (const auto& record : list) {
    if (text_of(record, "id") == wanted) return &record;
  }
  const Json* found = nullptr;
  for (const auto& record : list) {
    if (text_of(record, "name") == wanted) {
      found = &record;
      ++named;
    }
  }
  // With two records of that name, named is 2 and the result is null; not_found words its message
  // from that count.
  return named == 1 ? found : nullptr;
}

// Why `wanted` names no record of a list of `kind` ("folder", "group"...).
std::string not_found(std::string_view kind, const std::string& wanted, size_t named) {
  if (named > 1) {
    return words({"there are ", std::to_string(named), " ", kind, "s named ", wanted,
                  "; name it by its id"});
  }
  return words({"there is no ", kind, " ", wanted});
}

}  // namespace

core::Result<ServerView, std::string> read_server_view(ConsoleClient& client) {
  ServerView view;
  // The pointers let one loop fill the view. The first command that fails ends the read, so a
  // caller never gets a partly filled view.
  const std::pair<const char*, Json*> reads[] = {{"list_users", &view.users},
                                                 {"list_groups", &view.groups},
                                                 {"list_shared_folders", &view.folders},
                                                 {"list_tenants", &view.tenants}};
  for (const auto& [command, target] : reads) {
    auto answer = client.call(command, Json::object());
    if (!answer) return core::err(std::string(command) + ": " + answer.error());
    if (!answer->is_array()) return core::err(std::string(command) + " did not answer a list");
    *target = std::move(*answer);
  }
  return view;
}

std::string view_digest(const ServerView& view) {
  const Json read = {{"users", picked(view.users, {"id", "email", "role", "active", "permissions",
                                                   "tenantId", "publicKey"})},
                     {"groups", picked(view.groups, {"id", "name", "memberIds"})},
                     {"folders", picked(view.folders, {"id", "name", "members"})}};
  // The hash covers the dumped text, so the order of the records counts as well as their values.
  const std::string text = read.dump();
  const auto hash = core::sha256({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  std::string hex;
  core::append_hex(hex, hash);
  return hex;
}

// An entry that cannot be resolved is noted in problems and the rest are still planned, so one run
// reports them together.
Plan make_plan(const DesiredState& desired, const ServerView& view) {
  Plan plan;
  std::unordered_map<std::string, const Json*> users;
  // The map points into view.users and is good only while the view is unchanged. Lower-casing here
  // and in find_user makes the lookup ignore the case of ASCII letters.
  for (const auto& user : view.users) users[lower(text_of(user, "email"))] = &user;
  std::map<std::string, std::vector<std::string>> user_steps;  // e-mail -> its steps' keys
  std::set<std::string> planned;
  auto add = [&](PlanStep step) {
    // A key names the subject and what changes about it, not the new value, so the plan holds at
    // most one step for each such pair.
    if (!planned.insert(step.key).second) return;  // the same change listed twice
    plan.steps.push_back(std::move(step));
  };
  auto find_user = [&](const std::string& email) -> const Json* {
    auto found = users.find(lower(email));
    if (found == users.end()) {
      plan.problems.push_back(email + " has no account in this organisation");
      return nullptr;
    }
    return found->second;
  };

  for (const auto& want : desired.users) {
    const Json* user = find_user(want.email);
    if (!user) continue;
    const std::string id = text_of(*user, "id");
    const std::string email = text_of(*user, "email");
    // Adds a step for the current user and notes its key in user_steps for the later loops. A role
    // change gets the key user.role: followed by the e-mail in lower case.
    auto step = [&](const std::string& what, std::string command, Json args, std::string summary) {
      const std::string key = "user." + what + ":" + lower(email);
      user_steps[lower(email)].push_back(key);
      add({key, std::move(command), std::move(args), std::move(summary), {}});
    };
    if (want.organisation) {
      size_t named = 0;
      const Json* tenant = by_id_or_name(view.tenants, *want.organisation, named);
      if (!tenant) {
        plan.problems.push_back(email + ": " +
                                not_found("organisation", *want.organisation, named));
      } else if (text_of(*tenant, "id") != text_of(*user, "tenantId")) {
        // Compared by id, so it makes no difference whether the file gave the organisation's id or
        // its name.
        step("organisation", "move_user",
             {{"userId", id}, {"targetTenantId", text_of(*tenant, "id")}},
             "move " + email + " to " + text_of(*tenant, "name"));
      }
    }
    if (want.role && *want.role != text_of(*user, "role")) {
      step("role", "set_user_role", {{"userId", id}, {"role", *want.role}},
           "make " + email + " " + *want.role + " (now " + text_of(*user, "role") + ")");
    }
    if (want.permissions) {
      const auto current = user->find("permissions");
      // Missing or null permissions count as an empty object, so asking for {} there plans
      // nothing. Otherwise the whole objects are compared and the step carries the complete new
      // one.
      const Json now = current != user->end() && !current->is_null() ? *current : Json::object();
      if (now != *want.permissions) {
        step("permissions", "set_user_permissions",
             {{"userId", id}, {"permissions", *want.permissions}},
             "set the delegated permissions of " + email + " to " + want.permissions->dump());
      }
    }
    if (want.active) {
      const auto current = user->find("active");
      // If the server gave no usable flag, the step is planned anyway, since the present state is
      // not known to match.
      if (current == user->end() || !current->is_boolean() ||
          current->get<bool>() != *want.active) {
        step("active", "set_user_active", {{"userId", id}, {"active", *want.active}},
             (*want.active ? "activate " : "deactivate ") + email);
      }
    }
  }
  // Must come after the user loop, which fills user_steps. Someone whose account needs no change
  // gets an empty list.
  auto depends = [&](const std::string& email) {
    auto found = user_steps.find(lower(email));
    return found == user_steps.end() ? std::vector<std::string>{} : found->second;
  };

  for (const auto& want : desired.group_members) {
    size_t named = 0;
    const Json* group = by_id_or_name(view.groups, want.group, named);
    if (!group) {
      plan.problems.push_back(not_found("group", want.group, named));
      continue;
    }
    const Json* user = find_user(want.email);
    if (!user) continue;
    const std::string user_id = text_of(*user, "id");
    const auto members = group->find("memberIds");
    const bool member =
        members != group->end() && members->is_array() &&
        std::find(members->begin(), members->end(), Json(user_id)) != members->end();
    // Already in the group, so nothing to do. This function plans no removals: members the file
    // does not name are left alone.
    if (member) continue;
    const std::string group_id = text_of(*group, "id");
    // The wanted e-mail matched the record in lower case, so this key is the same however the file
    // spells it.
    add({"group:" + group_id + ":" + lower(want.email),
         "set_group_member",
         {{"groupId", group_id}, {"userId", user_id}, {"member", true}},
         "add " + text_of(*user, "email") + " to group " + text_of(*group, "name"),
         depends(want.email)});
  }

  for (const auto& want : desired.folder_members) {
    size_t named = 0;
    const Json* folder = by_id_or_name(view.folders, want.folder, named);
    if (!folder) {
      plan.problems.push_back(not_found("folder", want.folder, named));
      continue;
    }
    const Json* user = find_user(want.email);
    if (!user) continue;
    const std::string user_id = text_of(*user, "id");
    const std::string email = text_of(*user, "email");
    const std::string folder_id = text_of(*folder, "id");
    const std::string name = text_of(*folder, "name");
    // Stays null for someone not yet in the folder, which decides below between a role change and
    // a new grant.
    const Json* member = nullptr;
    if (auto members = folder->find("members"); members != folder->end() && members->is_array()) {
      for (const auto& m : *members) {
        if (text_of(m, "userId") == user_id) member = &m;
      }
    }
    Json grant = {{"userId", user_id}, {"role", want.role}, {"existing", member != nullptr}};
    std::string summary;
    if (member) {
      // The right role already: no step, and no sharing key is asked for.
      if (text_of(*member, "role") == want.role) continue;
      summary = words({"make ", email, " ", want.role, " of folder ", name, " (now ",
                       text_of(*member, "role"), ")"});
    } else {
      // Only a new member needs the public key. Without one the entry becomes a problem here,
      // before any step is added for it.
      const std::string key = text_of(*user, "publicKey");
      if (key.empty()) {
        plan.problems.push_back(words({email, " has no sharing key yet, so folder ", name,
                                       "'s key cannot be sealed to them"}));
        continue;
      }
      grant["publicKey"] = key;
      // The hand-over gate checks the key against the pin of this person, id and e-mail.
      grant["email"] = text_of(*user, "email");
      summary =
          words({"add ", email, " to folder ", name, " as ", want.role, " (sealing its key)"});
    }
    // One key per folder and person, whether the step adds a member or changes a role. The grant
    // is moved, so it must not be used after this.
    add({"folder:" + folder_id + ":" + lower(email),
         "set_member",
         {{"folderId", folder_id}, {"grant", std::move(grant)}},
         std::move(summary),
         depends(want.email)});
  }
  return plan;
}

// A step without dependencies still has dependsOn, as an empty list.
core::Json step_json(const PlanStep& step) {
  return Json{{"key", step.key},
              {"command", step.command},
              {"args", step.args},
              {"summary", step.summary},
              {"dependsOn", step.depends_on}};
}

}  // namespace quillet::cli
