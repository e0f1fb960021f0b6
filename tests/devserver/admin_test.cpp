// Organisation administration: scope, tenants, users, groups, folders, settings, audit.
#include <map>
#include <set>

#include "harness.hpp"
#include "quillet/core/percent_encoding.hpp"

namespace quillet::devserver::testing {
namespace {

// Drives the administration routes of a server running on the demo data and checks status codes,
// answers and what other routes show afterwards. The fixture starts the server, opens a session
// for the top administrator and looks up the top organisation; get and send use that session,
// while tests of other ranks pass their own session to server_ directly. Each test gets a new
// fixture and so a new server, and changes do not carry over. Within a test the order of requests
// matters, since later checks build on earlier changes.
class AdminTest : public ::testing::Test {
 protected:
  // server_ is declared before the two strings, so it is running by the time they are filled from
  // it.
  AdminTest() : server_(options_with("demo")) {
    admin_ = server_.session_of("admin@acme.test");
    acme_ = server_.tenant_id("Acme");
  }
  // An empty tenant asks about the caller's own organisation; an id asks about another one.
  Answer get(const std::string& path, const std::string& tenant = "") {
    return server_.get(path, admin_, tenant);
  }
  Answer send(const std::string& method, const std::string& path, const Json& body,
              const std::string& tenant = "") {
    // The body is always dumped, so Json() goes out as the text null. Tests that want a truly
    // empty body call server_.send themselves.
    return server_.send(method, path, body.dump(), admin_, tenant);
  }
  std::set<std::string> ids(const Json& list, const char* key = "id") {
    std::set<std::string> out;
    for (const auto& item : list) out.insert(item[key].get<std::string>());
    return out;
  }
  RunningServer server_;
  std::string admin_;
  std::string acme_;
};

TEST_F(AdminTest, TenantTreeIsDepthFirstFromTheCallersTop) {
  Json tenants = get("/admin/tenants").json();
  ASSERT_EQ(tenants.size(), 6u);
  std::vector<std::pair<std::string, int>> order;
  for (const auto& t : tenants) order.emplace_back(t["name"], t["depth"]);
  // Acme Berlin, at depth 2, comes right after its parent and before Acme Labs at depth 1. A list
  // sorted by level would put it last.
  std::vector<std::pair<std::string, int>> expected = {{"Acme", 0},        {"Acme Europe", 1},
                                                       {"Acme Berlin", 2}, {"Acme Labs", 1},
                                                       {"Public", 1},      {"Hartley family", 1}};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(tenants[0]["isRoot"], true);
  EXPECT_TRUE(tenants[0]["parentId"].is_null());
  EXPECT_EQ(tenants[0]["recoveryAdminId"], server_.user_id("admin@acme.test"));
  EXPECT_EQ(tenants[4]["kind"], "public");
  EXPECT_EQ(tenants[5]["kind"], "family");
  EXPECT_EQ(tenants[0]["domains"], Json::array({"acme.test"}));
  EXPECT_GT(tenants[0]["users"].get<int>(), 10);
  EXPECT_EQ(tenants[0]["folders"], 8);

  // A tenant administrator sees their own subtree, starting at depth 0.
  Json eu = server_.get("/admin/tenants", server_.session_of("eu.lead@eu.acme.test")).json();
  ASSERT_EQ(eu.size(), 2u);
  EXPECT_EQ(eu[0]["name"], "Acme Europe");
  // Depth counts from the top of what the caller may see: the same organisation is at depth 1 for
  // the top administrator.
  EXPECT_EQ(eu[0]["depth"], 0);
  // Depth 0 alone does not mark the root, so a client has to read isRoot.
  EXPECT_EQ(eu[0]["isRoot"], false);
  EXPECT_EQ(eu[1]["depth"], 1);
}

TEST_F(AdminTest, AnAdminCannotActOnAnotherTenant) {
  std::string berlin_admin = server_.session_of("berlin.admin@berlin.acme.test");
  std::string alice = server_.user_id("alice.nguyen@acme.test");
  // An empty tenant leaves the request in the caller's own organisation, so those rows are refused
  // for the user or organisation in the path. A tenant that exists but lies outside the caller's
  // subtree gives 403, and one that does not exist gives 404.
  struct Case {
    std::string method, path, body, tenant;
    int status;
  } cases[] = {
      {"GET", "/admin/users", "", acme_, 403},
      {"GET", "/admin/users", "", "t_unknown", 404},
      {"PUT", "/admin/users/" + alice + "/active", R"({"active":false})", "", 403},
      {"PUT", "/admin/users/" + alice + "/role", R"({"role":"user"})", "", 403},
      {"POST", "/admin/tenants", R"({"name":"Mine"})", "", 403},
      {"PATCH", "/admin/tenants/" + acme_, R"({"name":"Hijacked"})", "", 403},
      {"GET", "/admin/audit", "", acme_, 403},
  };
  for (const auto& c : cases) {
    Answer a = server_.send(c.method, c.path, c.body, berlin_admin, c.tenant);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path;
  }
  // Inside their own organisation the same administrator may work.
  Json users = server_.get("/admin/users", berlin_admin).json();
  EXPECT_EQ(users.size(), 4u);
  // Read back as the top administrator: the refused PATCH left the name as it was.
  EXPECT_EQ(get("/admin/tenants").json()[0]["name"], "Acme");
}

TEST_F(AdminTest, RolesHandOutOnlyWhatTheyMay) {
  std::string ops = server_.session_of("ops.lead@acme.test");  // tenant_admin
  std::string ben = server_.user_id("ben.carter@acme.test");
  std::string it = server_.user_id("it.admin@acme.test");
  std::string admin_id = server_.user_id("admin@acme.test");
  // A tenant_admin may hand out admin. The next two requests show the limits: not their own rank,
  // and no change to someone above them.
  EXPECT_EQ(server_.put("/admin/users/" + ben + "/role", Json{{"role", "admin"}}, ops).status, 204);
  EXPECT_EQ(
      server_.put("/admin/users/" + ben + "/role", Json{{"role", "tenant_admin"}}, ops).status,
      403);
  EXPECT_EQ(server_.put("/admin/users/" + admin_id + "/role", Json{{"role", "user"}}, ops).status,
            403);
  std::string it_admin = server_.session_of("it.admin@acme.test");  // admin
  // The first request made this user an admin, so here one admin tries to demote another, and
  // equal rank is not enough.
  EXPECT_EQ(server_.put("/admin/users/" + ben + "/role", Json{{"role", "user"}}, it_admin).status,
            403);
  EXPECT_EQ(send("PUT", "/admin/users/" + it + "/role", Json{{"role", "tenant_admin"}}).status,
            204);
  // Even the top administrator cannot give up their own role here.
  EXPECT_EQ(send("PUT", "/admin/users/" + admin_id + "/role", Json{{"role", "user"}}).status, 403);
  // An unknown role is a bad request, 400, and not a question of rank.
  EXPECT_EQ(send("PUT", "/admin/users/" + ben + "/role", Json{{"role", "wizard"}}).status, 400);
  // Read after all the requests: the refused ones must not have changed the role set by the first.
  Json users = get("/admin/users").json();
  for (const auto& u : users) {
    if (u["id"] == ben) {
      EXPECT_EQ(u["role"], "admin");
    }
    if (u["id"] == it) {
      EXPECT_EQ(u["isAdmin"], true);
    }
  }
}

TEST_F(AdminTest, UserListNamesWhomEachVaultIsEscrowedTo) {
  std::string admin_id = server_.user_id("admin@acme.test");
  Json users = get("/admin/users").json();
  std::map<std::string, Json> by_email;
  // The values stay Json so that null, for a vault escrowed to nobody, remains distinct from an
  // id.
  for (const auto& u : users) by_email[u["email"].get<std::string>()] = u["escrowedTo"];
  // at() throws when the address is not listed, so a missing user fails the test instead of
  // passing as null.
  EXPECT_EQ(by_email.at("alice.nguyen@acme.test"), admin_id);
  EXPECT_EQ(by_email.at("farid.haddad@acme.test"), admin_id);
  EXPECT_TRUE(by_email.at("grace.liu@acme.test").is_null());
  EXPECT_TRUE(by_email.at("admin@acme.test").is_null());
}

// The demo tells Finance's membership whole: replayed forward from its creation, the log's
// member events end at the members listed today, and on the way had Farid and Henry in it.
TEST_F(AdminTest, DemoFinanceHistoryReplaysToTodaysMembers) {
  // The limit is meant to fetch the whole log in one answer; a history cut short would lack the
  // create event.
  Json events = get("/admin/audit?limit=1000").json();
  std::map<std::string, std::string> members;
  std::set<std::string> ever;
  bool created = false;
  // The log lists the newest event first, so walking it backwards replays it in the order things
  // happened.
  for (auto e = events.rbegin(); e != events.rend(); ++e) {
    if ((*e)["targetName"] != "Finance") continue;
    std::string action = (*e)["action"];
    std::string detail = (*e)["detail"];
    if (action == "folder.create") {
      created = true;
      // The creator is put in as manager here, without reading the event's detail. Assigning the
      // whole map also drops anything replayed before the creation.
      members = {{"admin@acme.test", "manager"}};
    } else if (action == "folder.member.add") {
      auto as = detail.find(" as ");
      ASSERT_NE(as, std::string::npos) << detail;
      members[detail.substr(0, as)] = detail.substr(as + 4);
      ever.insert(detail.substr(0, as));
    } else if (action == "folder.member.remove") {
      // erase gives 1 only if the address was a member at that point, so a removal without an
      // earlier add is caught.
      EXPECT_EQ(members.erase(detail), 1u) << detail;
    } else if (action == "folder.member.role") {
      auto colon = detail.find(": ");
      auto arrow = detail.find(" → ");
      ASSERT_TRUE(colon != std::string::npos && arrow != std::string::npos) << detail;
      // The detail reads "address: old → new". The arrow takes 3 bytes in UTF-8, so the separator
      // is 5 bytes long and not 3; size() counts it correctly.
      members[detail.substr(0, colon)] = detail.substr(arrow + std::string(" → ").size());
    }
  }
  EXPECT_TRUE(created);
  std::map<std::string, std::string> today;
  for (const auto& f : get("/admin/shared-folders").json()) {
    if (f["name"] != "Finance") continue;
    for (const auto& m : f["members"]) today[m["email"]] = m["role"];
  }
  // Compares roles as well as addresses, so a missed role change fails too.
  EXPECT_EQ(members, today);
  // ever is filled by add events only, so it still holds people who were removed later.
  EXPECT_TRUE(ever.count("farid.haddad@acme.test") && ever.count("henry.walsh@acme.test"));
}

TEST_F(AdminTest, DelegatedPermissionsAreEnforced) {
  // liam.patel may read users and read/update groups, nothing else.
  std::string liam = server_.session_of("liam.patel@acme.test");
  EXPECT_EQ(server_.get("/admin/users", liam).status, 200);
  EXPECT_EQ(server_.get("/admin/groups", liam).status, 200);
  EXPECT_EQ(server_.get("/admin/shared-folders", liam).status, 403);
  EXPECT_EQ(server_.post("/admin/groups", Json{{"name", "New"}}, liam).status, 403);
  // Without rights over organisations the list still answers, but with a single entry.
  EXPECT_EQ(server_.get("/admin/tenants", liam).json().size(), 1u);
  EXPECT_EQ(server_.get("/admin/policies", liam).status, 403);

  std::string grace = server_.user_id("grace.liu@acme.test");
  // Areas and actions not named here are left out, and the check at the end expects them to stay
  // out instead of being filled in as false.
  Json perms = {{"users", {{"read", true}}}, {"groups", {{"create", true}}}};
  EXPECT_EQ(send("PUT", "/admin/users/" + grace + "/permissions", perms).status, 204);
  // An area the server does not know is refused rather than ignored.
  EXPECT_EQ(send("PUT", "/admin/users/" + grace + "/permissions", Json{{"vaults", {}}}).status,
            400);
  // A permission must be a real boolean; the string "yes" is not converted.
  EXPECT_EQ(
      send("PUT", "/admin/users/" + grace + "/permissions", Json{{"users", {{"read", "yes"}}}})
          .status,
      400);
  Json users = get("/admin/users").json();
  for (const auto& u : users) {
    if (u["id"] == grace) {
      // Also shows that the two refused requests after the accepted one changed nothing.
      EXPECT_EQ(u["permissions"], perms);
    }
  }
}

TEST_F(AdminTest, TenantIsDeletedOnlyWhenEmpty) {
  std::string labs = server_.tenant_id("Acme Labs");
  Answer refused = send("DELETE", "/admin/tenants/" + labs, Json());
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("not empty"), std::string::npos);
  // The caller's own top organisation cannot be deleted, and the next request is refused for one
  // that has Acme Berlin below it.
  EXPECT_EQ(send("DELETE", "/admin/tenants/" + acme_, Json()).status, 400);
  EXPECT_EQ(send("DELETE", "/admin/tenants/" + server_.tenant_id("Acme Europe"), Json()).status,
            400);

  Answer created =
      send("POST", "/admin/tenants", Json{{"name", "  Acme Ventures "}, {"parentId", labs}});
  ASSERT_EQ(created.status, 201);
  std::string id = created.json()["id"];
  Json tenants = get("/admin/tenants").json();
  bool found = false;
  for (const auto& t : tenants) {
    if (t["id"] == id) {
      found = true;
      // The spaces around the name were trimmed before it was stored.
      EXPECT_EQ(t["name"], "Acme Ventures");
      EXPECT_EQ(t["parentId"], labs);
      // One more than its parent, which is at depth 1.
      EXPECT_EQ(t["depth"], 2);
    }
  }
  EXPECT_TRUE(found);
  // Nothing is left of this name after trimming, so it counts as missing.
  EXPECT_EQ(send("POST", "/admin/tenants", Json{{"name", "  "}}).status, 400);
  // Suspending works for the new organisation and is refused for the top one. Being suspended does
  // not stop the deletion that follows.
  EXPECT_EQ(send("PATCH", "/admin/tenants/" + id, Json{{"active", false}}).status, 204);
  EXPECT_EQ(send("PATCH", "/admin/tenants/" + acme_, Json{{"active", false}}).status, 400);
  EXPECT_EQ(send("DELETE", "/admin/tenants/" + id, Json()).status, 204);
  // The second deletion finds nothing, so it gives 404 instead of succeeding again.
  EXPECT_EQ(send("DELETE", "/admin/tenants/" + id, Json()).status, 404);
}

TEST_F(AdminTest, DomainsBelongToOneTenantAndClaimSweepsPublic) {
  std::string europe = server_.tenant_id("Acme Europe");
  std::string labs = server_.tenant_id("Acme Labs");
  // One domain in the list is the organisation's own and the other belongs to its parent; the
  // single clash refuses the whole request.
  Answer taken = send("PUT", "/admin/tenants/" + europe + "/domains",
                      Json{{"domains", {"eu.acme.test", "acme.test"}}});
  EXPECT_EQ(taken.status, 400);
  EXPECT_NE(taken.body.find("another organisation"), std::string::npos);
  // The list replaces the old one. Entries are trimmed and lowercased, so " EU.acme.test " is
  // stored as "eu.acme.test", and sending a domain the organisation already has is no clash.
  EXPECT_EQ(send("PUT", "/admin/tenants/" + europe + "/domains",
                 Json{{"domains", {" EU.acme.test ", "europe.acme.test"}}})
                .status,
            204);
  EXPECT_EQ(get("/admin/tenants/" + europe + "/domains").json()["domains"],
            Json::array({"eu.acme.test", "europe.acme.test"}));
  EXPECT_EQ(
      send("PUT", "/admin/tenants/" + europe + "/domains", Json{{"domains", {"not a domain"}}})
          .status,
      400);

  Answer claim =
      send("POST", "/admin/tenants/" + labs + "/claim-domain", Json{{"domain", "labs.acme.test"}});
  ASSERT_EQ(claim.status, 200);
  // Counts the accounts brought over from Public, the two looked up next.
  EXPECT_EQ(claim.json()["moved"], 2);
  std::set<std::string> labs_users;
  for (const auto& u : get("/admin/users", labs).json()) labs_users.insert(u["email"]);
  EXPECT_TRUE(labs_users.count("nina.olsen@labs.acme.test"));
  EXPECT_TRUE(labs_users.count("owen.price@labs.acme.test"));
  std::set<std::string> public_users;
  for (const auto& u : get("/admin/users", server_.tenant_id("Public")).json()) {
    public_users.insert(u["email"]);
  }
  // The whole set is compared, so accounts on other domains must have stayed and no account of the
  // claimed domain may remain.
  EXPECT_EQ(public_users,
            (std::set<std::string>{"sam.taylor@mailbox.test", "priya.shah@freemail.test"}));
  // A domain the tenant does not own cannot be claimed.
  EXPECT_EQ(
      send("POST", "/admin/tenants/" + labs + "/claim-domain", Json{{"domain", "mailbox.test"}})
          .status,
      400);
}

TEST_F(AdminTest, MovingAUserDropsGroupsFoldersAndAdminRole) {
  std::string labs = server_.tenant_id("Acme Labs");
  std::string it = server_.user_id("it.admin@acme.test");
  // Opened before the move, so that the test can see it end.
  std::string it_session = server_.session_of("it.admin@acme.test");
  EXPECT_EQ(send("POST", "/admin/users/" + it + "/move", Json{{"targetTenantId", labs}}).status,
            204);
  // Read without a tenant, so this covers the groups of the organisation the user left; the
  // folders follow in the same way.
  for (const auto& g : get("/admin/groups").json()) {
    for (const auto& m : g["memberIds"]) EXPECT_NE(m, it) << g["name"];
  }
  for (const auto& f : get("/admin/shared-folders").json()) {
    for (const auto& m : f["members"]) EXPECT_NE(m["userId"], it) << f["name"];
  }
  bool found = false;
  for (const auto& u : get("/admin/users", labs).json()) {
    if (u["id"] == it) {
      found = true;
      // The admin role does not travel with the account: it arrives as a plain user.
      EXPECT_EQ(u["role"], "user");
      EXPECT_EQ(u["isAdmin"], false);
    }
  }
  EXPECT_TRUE(found);
  // Their sessions ended with the move.
  EXPECT_EQ(server_.get("/me", it_session).status, 401);
  // The user is already there, so moving again is a bad request, while an unknown user gives 404.
  EXPECT_EQ(send("POST", "/admin/users/" + it + "/move", Json{{"targetTenantId", labs}}).status,
            400);
  EXPECT_EQ(send("POST", "/admin/users/u_nobody/move", Json{{"targetTenantId", labs}}).status, 404);
}

TEST_F(AdminTest, SuspendAndMoveReachOnlyTheCallersRankAndBelow) {
  const std::string labs = server_.tenant_id("Acme Labs");
  struct Case {
    std::string caller, action, target;
    int status;
    std::string text;  // empty: not checked
  };
  // Refusals first; the accepted ones change the accounts and come last.
  const Case cases[] = {
      {"it.admin@acme.test", "suspend", "ops.lead@acme.test", 403,
       "your role cannot suspend a tenant_admin"},
      {"it.admin@acme.test", "suspend", "admin@acme.test", 403,
       "your role cannot suspend a root_admin"},
      {"it.admin@acme.test", "move", "ops.lead@acme.test", 403, ""},
      {"it.admin@acme.test", "move", "admin@acme.test", 403, ""},
      {"ops.lead@acme.test", "suspend", "admin@acme.test", 403,
       "your role cannot suspend a root_admin"},
      {"ops.lead@acme.test", "move", "admin@acme.test", 403, "your role cannot move a root_admin"},
      {"it.admin@acme.test", "suspend", "ben.carter@acme.test", 204, ""},
      {"ops.lead@acme.test", "suspend", "berlin.admin@berlin.acme.test", 204, ""},
      {"ops.lead@acme.test", "move", "eu.lead@eu.acme.test", 204, ""},
      {"admin@acme.test", "move", "ops.lead@acme.test", 204, ""},
  };
  for (const Case& c : cases) {
    // Adds the caller, the action and the target to each failure in this round, since all rows
    // share the same checks.
    SCOPED_TRACE(c.caller + " " + c.action + " " + c.target);
    // Looked up in each round, as is the caller's session, so both reflect the rows already run.
    const std::string id = server_.user_id(c.target);
    // Any action other than "suspend" is sent as a move to Acme Labs.
    const Answer a =
        c.action == "suspend"
            ? server_.put("/admin/users/" + id + "/active", Json{{"active", false}},
                          server_.session_of(c.caller))
            : server_.post("/admin/users/" + id + "/move", Json{{"targetTenantId", labs}},
                           server_.session_of(c.caller));
    EXPECT_EQ(a.status, c.status) << a.body;
    if (!c.text.empty()) {
      EXPECT_EQ(a.body, c.text);
    }
  }
}

TEST_F(AdminTest, SuspensionEndsSessionsAndCanBeUndone) {
  std::string ben = server_.user_id("ben.carter@acme.test");
  std::string ben_session = server_.session_of("ben.carter@acme.test");
  // Shows that the session works first, so the 401 after the suspension can only come from it.
  EXPECT_EQ(server_.get("/me", ben_session).status, 200);
  EXPECT_EQ(send("PUT", "/admin/users/" + ben + "/active", Json{{"active", false}}).status, 204);
  EXPECT_EQ(server_.get("/me", ben_session).status, 401);
  // A string is not taken for a boolean, and the request leaves the account suspended.
  EXPECT_EQ(send("PUT", "/admin/users/" + ben + "/active", Json{{"active", "no"}}).status, 400);
  EXPECT_EQ(send("PUT", "/admin/users/" + ben + "/active", Json{{"active", true}}).status, 204);
  // Administrators cannot suspend themselves, which would end their own session.
  EXPECT_EQ(send("PUT", "/admin/users/" + server_.user_id("admin@acme.test") + "/active",
                 Json{{"active", false}})
                .status,
            403);
}

TEST_F(AdminTest, GroupsAndFolderMembers) {
  Answer created = send("POST", "/admin/groups", Json{{"name", " Auditors "}});
  ASSERT_EQ(created.status, 201);
  std::string group = created.json()["id"];
  std::string emma = server_.user_id("emma.schmidt@acme.test");
  // The member is named by the path, so the body is just an empty object.
  EXPECT_EQ(send("PUT", "/admin/groups/" + group + "/members/" + emma, Json::object()).status, 204);
  // A user of another organisation is answered as not found, even though this administrator may
  // manage that organisation too.
  EXPECT_EQ(
      send("PUT",
           "/admin/groups/" + group + "/members/" + server_.user_id("sofia.rossi@eu.acme.test"),
           Json::object())
          .status,
      404);
  Json groups = get("/admin/groups").json();
  // Takes the new group to be last in the list. Its name was trimmed like that of an organisation.
  EXPECT_EQ(groups.back()["name"], "Auditors");
  // Exactly one member, so the refused user was not added.
  EXPECT_EQ(groups.back()["memberIds"], Json::array({emma}));
  EXPECT_EQ(
      server_.send("DELETE", "/admin/groups/" + group + "/members/" + emma, "", admin_).status,
      204);
  EXPECT_EQ(server_.send("DELETE", "/admin/groups/" + group, "", admin_).status, 204);

  // A new folder member needs a sealed key; a role change does not.
  Json folders = get("/admin/shared-folders").json();
  std::string finance;
  for (const auto& f : folders) {
    if (f["name"] == "Finance") finance = f["id"];
    // The trailing Z marks UTC, so a client can read the time without knowing the server's zone.
    EXPECT_EQ(f["updatedAt"].get<std::string>().back(), 'Z');
  }
  std::string grace = server_.user_id("grace.liu@acme.test");
  std::string path = "/admin/shared-folders/" + finance + "/members/" + grace;
  // This user is not a member yet and has no copy of the folder's key, so a role alone is not
  // enough.
  EXPECT_EQ(send("PUT", path, Json{{"role", "read"}}).status, 400);
  // The pair is made just for this test. The sealed key is only compared as text further down and
  // never opened, so it need not belong to the member.
  auto pair = core::generate_sharing_key_pair();
  core::SecretBytes key = core::random_secret(32);
  std::string sealed = core::base64_encode(*core::seal_key(pair.public_key, key));
  // The key is present this time, so it is the role that is refused.
  EXPECT_EQ(send("PUT", path, Json{{"role", "owner"}, {"wrappedFolderKey", sealed}}).status, 400);
  EXPECT_EQ(send("PUT", path, Json{{"role", "read"}, {"wrappedFolderKey", sealed}}).status, 204);
  EXPECT_EQ(send("PUT", path, Json{{"role", "write"}}).status, 204);
  Json me = server_.get("/me", server_.session_of("grace.liu@acme.test")).json();
  bool has = false;
  for (const auto& f : me["sharedFolders"]) {
    if (f["id"] == finance) {
      has = true;
      // The role change came without a key, so this shows that the key stored with the first
      // request was kept.
      EXPECT_EQ(f["wrappedFolderKey"], sealed);
      EXPECT_EQ(f["role"], "write");
    }
  }
  EXPECT_TRUE(has);
  EXPECT_EQ(server_.send("DELETE", path, "", admin_).status, 204);
  // Once removed, the user is no longer a member, and removing them again gives 404.
  EXPECT_EQ(server_.send("DELETE", path, "", admin_).status, 404);
}

TEST_F(AdminTest, ScimSecretIsReturnedOnceAndOnlyItsHashKept) {
  Answer created = send("POST", "/admin/scim-tokens", Json{{"name", " Directory "}});
  ASSERT_EQ(created.status, 201);
  std::string token = created.json()["token"];
  EXPECT_GE(token.size(), 40u);
  Json list = get("/admin/scim-tokens").json();
  // Two tokens come with the demo and the third is the one just made, listed last.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.back()["name"], "Directory");
  // A token that was never used has an empty string here, not null.
  EXPECT_EQ(list.back()["lastUsedAt"], "");
  // Searches the raw body, so the secret would be found in whatever field it appeared.
  EXPECT_EQ(get("/admin/scim-tokens").body.find(token), std::string::npos);
  {
    // The test reads the server's database directly, so it takes the app's mutex first. The inner
    // block lets go of it before the next request is sent.
    std::lock_guard lock(server_.app().mutex);
    // One bound value is compared with both columns: the secret must not be stored in place of its
    // hash, nor as the name.
    EXPECT_FALSE(server_.app().db.count(
        "SELECT 1 FROM scim_tokens WHERE token_hash = ?1 OR name = ?1", token));
  }
  std::string id = list.back()["id"];
  EXPECT_EQ(server_.send("DELETE", "/admin/scim-tokens/" + id, "", admin_).status, 204);
  EXPECT_EQ(get("/admin/scim-tokens").json().size(), 2u);
}

TEST_F(AdminTest, SsoClientSecretIsNeverReturned) {
  Json config = {{"enabled", true},
                 {"provider", "entra"},
                 {"issuer", "https://login.microsoftonline.com/abc/v2.0"},
                 {"clientId", "client-1"},
                 {"clientSecret", "s3cr3t-value"},
                 {"enforce", false}};
  EXPECT_EQ(send("PUT", "/admin/sso-config", config).status, 204);
  Answer read = get("/admin/sso-config");
  // The raw text is searched, so the secret cannot hide under another key; clientSecretSet is all
  // that tells a client one is stored.
  EXPECT_EQ(read.body.find("s3cr3t-value"), std::string::npos);
  Json got = read.json();
  EXPECT_EQ(got["clientSecretSet"], true);
  EXPECT_FALSE(got.contains("clientSecret"));
  EXPECT_EQ(got["provider"], "entra");
  // No domains were sent with the configuration; they come from the organisation itself.
  EXPECT_EQ(got["domains"], Json::array({"acme.test"}));
  EXPECT_TRUE(got["redirectUri"].is_string());
  EXPECT_TRUE(got["scimBaseUrl"].is_string());
  Json test = send("POST", "/admin/sso-config/test", Json::object()).json();
  EXPECT_EQ(test["ok"], true);
  // The address is derived from the issuer: oauth2 goes in before its closing v2.0, and authorize
  // is added at the end.
  EXPECT_EQ(test["authorizationEndpoint"],
            "https://login.microsoftonline.com/abc/oauth2/v2.0/authorize");
  // Saving again without a secret keeps the stored one.
  config.erase("clientSecret");
  config["provider"] = "okta";
  EXPECT_EQ(send("PUT", "/admin/sso-config", config).status, 204);
  // The provider changed while the secret was left out, so a missing secret means "keep it" and
  // not "clear it".
  EXPECT_EQ(get("/admin/sso-config").json()["clientSecretSet"], true);
  // A provider name outside the accepted ones is a bad request.
  config["provider"] = "google";
  EXPECT_EQ(send("PUT", "/admin/sso-config", config).status, 400);
  {
    // Held while the statement steps through the rows; both end with this block.
    std::lock_guard lock(server_.app().mutex);
    Stmt s = server_.app().db.prepare("SELECT client_secret_envelope FROM sso_configs");
    while (s.step()) EXPECT_EQ(s.text(0).find("s3cr3t"), std::string::npos);
  }
}

TEST_F(AdminTest, PoliciesAreCheckedAndKept) {
  Json policies = get("/admin/policies").json();
  EXPECT_EQ(policies["minMasterPasswordLength"], 12);
  // The whole document is sent back with one value changed, as a settings form would do.
  policies["minMasterPasswordLength"] = 14;
  EXPECT_EQ(send("PUT", "/admin/policies", policies).status, 204);
  EXPECT_EQ(get("/admin/policies").json()["minMasterPasswordLength"], 14);
  // One fault each: a length that is too short, minutes that are not a whole number, and a word
  // that is not one of the choices.
  for (const Json& bad : {Json{{"minMasterPasswordLength", 5}}, Json{{"maxAutoLockMinutes", 12.5}},
                          Json{{"sharedFolderCreation", "everyone"}}}) {
    EXPECT_EQ(send("PUT", "/admin/policies", bad).status, 400) << bad.dump();
  }
}

TEST_F(AdminTest, AuditIsNewestFirstFilteredAndPaged) {
  std::string ben = server_.user_id("ben.carter@acme.test");
  // Makes a known event, so the test can say what the newest entry must be.
  ASSERT_EQ(send("PUT", "/admin/users/" + ben + "/active", Json{{"active", false}}).status, 204);
  Json newest = get("/admin/audit?limit=1").json();
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_EQ(newest[0]["action"], "user.suspend");
  EXPECT_EQ(newest[0]["actorEmail"], "admin@acme.test");
  EXPECT_EQ(newest[0]["targetName"], "ben.carter@acme.test");

  Json all;
  std::string before;
  std::set<std::string> seen;
  // Ten pages is only a stop for the loop; it normally ends at the first page that is not full.
  for (int page = 0; page < 10; ++page) {
    std::string query = "/admin/audit?limit=100";
    // The console sends the time form-encoded (colons as %3A).
    if (!before.empty()) query += "&before=" + core::percent_encode(before);
    Json events = get(query).json();
    for (size_t i = 0; i < events.size(); ++i) {
      // insert gives false for an id already seen, so an event repeated on a later page is caught.
      EXPECT_TRUE(seen.insert(events[i]["id"]).second) << "event listed twice";
      if (i > 0) {
        // Strictly newer, not equal: the next page asks only for events before a time, so two
        // events with the same time at a page's end would lose one of them.
        EXPECT_GT(events[i - 1]["createdAt"], events[i]["createdAt"]);
      }
      if (!before.empty()) {
        // The times are compared as text, which works because their fixed form sorts in order of
        // time.
        EXPECT_LT(events[i]["createdAt"].get<std::string>(), before);
      }
    }
    // A short page is the last one. When the total is a multiple of 100 the next page is empty,
    // and leaving here keeps back() off an empty list.
    if (events.size() < 100) break;
    before = events.back()["createdAt"];
  }
  // More than 200 events means at least three pages were read, so the paging was really used.
  EXPECT_GT(seen.size(), 200u);
  Json logins = get("/admin/audit?action=user.login&limit=1000").json();
  // The loop below would pass on an empty list, so the filter must have found something first.
  ASSERT_FALSE(logins.empty());
  for (const auto& e : logins) EXPECT_EQ(e["action"], "user.login");
  // A limit or time that cannot be read is refused instead of falling back to a default.
  EXPECT_EQ(get("/admin/audit?limit=zero").status, 400);
  EXPECT_EQ(get("/admin/audit?before=yesterday").status, 400);
  EXPECT_EQ(get("/admin/audit?limit=5").json().size(), 5u);
}

TEST_F(AdminTest, BadBodiesGetShortTextAnswers) {
  std::string ben = server_.user_id("ben.carter@acme.test");
  // The rows go from text that is not JSON, through JSON of the wrong shape and values of the
  // wrong type, to ids that do not exist. The deeply nested arrays give a plain 400, and the name
  // of 200 KiB is over the size allowed for a body, so it gives 413.
  struct Case {
    std::string method, path, body;
    int status;
  } cases[] = {
      {"POST", "/admin/groups", "{\"name\":", 400},
      {"POST", "/admin/groups", "\"just text\"", 400},
      {"POST", "/admin/groups", R"({"name":["x"]})", 400},
      {"PUT", "/admin/users/" + ben + "/role", R"({"role":null})", 400},
      {"PUT", "/admin/users/u_missing/role", R"({"role":"user"})", 404},
      {"DELETE", "/admin/groups/g_missing", "", 404},
      {"POST", "/admin/groups", std::string(100, '[') + std::string(100, ']'), 400},
      {"POST", "/admin/groups", "{\"name\":\"" + std::string(size_t{200} * 1024, 'a') + "\"}", 413},
      {"GET", "/admin/nothing-here", "", 404},
  };
  for (const auto& c : cases) {
    Answer a = server_.send(c.method, c.path, c.body, admin_);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path;
    EXPECT_FALSE(a.body.empty());
    // The answer stays short even for the largest body, so the input is not echoed back.
    EXPECT_LT(a.body.size(), 200u);
  }
  EXPECT_EQ(get("/admin/groups").status, 200);  // still serving
}

// Development only: swapping an account's sharing key, as a compromised server would.
TEST_F(AdminTest, DevRouteRotatesASharingKey) {
  const std::string maya = server_.user_id("maya.cohen@acme.test");
  // Asks the server anew on each call, so it shows the key being served at that moment. It gives
  // an empty string when the user or the key is missing, which the first check rules out.
  auto listed_key = [&] {
    for (const auto& user : get("/admin/users").json()) {
      if (user["id"] == maya) return user.value("publicKey", std::string());
    }
    return std::string();
  };
  const std::string before = listed_key();
  ASSERT_FALSE(before.empty());
  // Sent without a session, since this route does not ask for one.
  const Answer rotated =
      server_.post("/dev/users/maya.cohen@acme.test/rotate-sharing-key", Json::object());
  ASSERT_EQ(rotated.status, 200) << rotated.body;
  const Json answer = rotated.json();
  EXPECT_EQ(answer["userId"], maya);
  // Other users take the key from this list, so it has to show the new one at once.
  EXPECT_EQ(listed_key(), answer["publicKey"]);
  EXPECT_NE(listed_key(), before);
  auto private_key = core::base64_decode(answer["privateKey"].get<std::string>());
  ASSERT_TRUE(private_key.has_value());
  // Works out the public key from the returned private key; a match shows the two halves belong
  // together and the test can open what is sealed to the new key.
  EXPECT_EQ(core::base64_encode(core::public_key_of(core::SecretBytes(*private_key))),
            answer["publicKey"]);
  EXPECT_EQ(server_.post("/dev/users/nobody@acme.test/rotate-sharing-key", Json::object()).status,
            404);
}

}  // namespace
}  // namespace quillet::devserver::testing
