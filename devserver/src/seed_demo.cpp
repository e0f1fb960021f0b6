#include "seeds.hpp"

#include <string>
#include <vector>

#include "seed.hpp"
#include "seeder.hpp"

namespace quillet::devserver {

namespace {

// Someone leaving Acme Berlin whose offboarding shows every case of the hand-over: a folder they
// manage alone (the demo administrator holds its key), one they manage alone whose key the demo
// administrator does not hold, a group, a waiting device and an administrator role.
void seed_offboarding_demo(Seeder& s, const std::string& berlin) {
  const std::string leaver = "lena.fuchs@berlin.acme.test";
  // Made first: the folders, the group and the device below find this account by email, and an
  // unknown email throws.
  s.user(UserSpec(leaver, berlin, "admin"));
  // The demo administrator belongs to another tenant. Membership is not tied to the folder's
  // tenant, so the key can still be sealed to that account.
  s.folder(
      berlin, "Berlin Contracts", 14,
      {{leaver, "manager"}, {kDemoAdminEmail, "read"}, {"jana.koch@berlin.acme.test", "write"}});
  s.folder(berlin, "Berlin Board", 3,
           {{leaver, "manager"}, {"berlin.admin@berlin.acme.test", "read"}});
  s.group(berlin, "Berlin office team", {leaver, "jana.koch@berlin.acme.test"});
  s.device(leaver, "Lena's Surface", false);
}

// ---- What needs attention ----------------------------------------------------------------
// The demo organisation already has waiting devices, accounts without a sharing key, a folder
// the demo administrator holds no key for, organisations without a recovery administrator, an
// unused provisioning token, a 30-minute auto-lock and optional single sign-on. This adds a
// suspended account that still holds access, and a folder only that account manages.
void seed_demo_attention(Seeder& s, const std::string& acme) {
  s.folder(acme, "Design assets", 14,
           {{"henry.walsh@acme.test", "manager"},
            {kDemoAdminEmail, "read"},
            {"grace.liu@acme.test", "write"}});
}

// ---- Who could open what, and when --------------------------------------------------------
// Finance's membership over the last weeks, told in the texts the server writes, so that "who
// could open Finance on the first of last month" (28 to 62 days ago) names Farid and Henry, who
// have left it since, and the reveals and copies give the leavers' lists to rotate.
void seed_access_history(Seeder& s, const std::string& acme) {
  const std::string admin = kDemoAdminEmail;
  const int64_t day = int64_t{24} * 60;
  struct Step {
    int64_t days_ago;
    const char* actor;
    const char* action;
    const char* detail;
  };
  static const Step kFinance[] = {
      {80, nullptr, "folder.create", ""},
      {78, nullptr, "folder.member.add", "daniel.okafor@acme.test as read"},
      {74, nullptr, "folder.member.add", "emma.schmidt@acme.test as read"},
      {70, nullptr, "folder.member.add", "farid.haddad@acme.test as write"},
      {66, nullptr, "folder.member.add", "henry.walsh@acme.test as read"},
      {64, nullptr, "folder.member.role", "daniel.okafor@acme.test: read → write"},
      {60, "daniel.okafor@acme.test", "secret.reveal", "Acme Bank business login"},
      {45, "farid.haddad@acme.test", "secret.copy", "Payroll portal"},
      {44, "farid.haddad@acme.test", "secret.reveal", "Tax office account"},
      {40, "henry.walsh@acme.test", "secret.reveal", "Acme Bank business login"},
      {20, nullptr, "folder.member.remove", "farid.haddad@acme.test"},
      {12, nullptr, "folder.member.remove", "henry.walsh@acme.test"},
      {9, "daniel.okafor@acme.test", "secret.copy", "Acme Bank business login"},
      {5, "emma.schmidt@acme.test", "secret.reveal", "Payroll portal"},
  };
  int64_t minute = 0;
  for (const Step& step : kFinance) {
    // A few minutes apart, so no two steps share a time.
    minute = (minute + 7) % 50;
    s.past_event(acme, step.days_ago * day - int64_t{9} * 60 - minute,
                 step.actor != nullptr ? step.actor : admin, step.action, "Finance", step.detail);
  }
}

}  // namespace

void seed_demo(Seeder& s) {
  std::string acme = s.tenant("Acme", std::nullopt, "standard", {"acme.test"});
  std::string europe = s.tenant("Acme Europe", acme, "standard", {"eu.acme.test"});
  std::string berlin = s.tenant("Acme Berlin", europe, "standard", {"berlin.acme.test"});
  std::string labs = s.tenant("Acme Labs", acme, "standard", {"labs.acme.test"});
  std::string pub = s.tenant("Public", acme, "public", {});
  std::string family = s.tenant("Hartley family", acme, "family", {"hartley.family.test"});

  s.user(UserSpec(kDemoAdminEmail, acme, "root_admin").with_real_kdf());
  s.user(UserSpec("newadmin@acme.test", acme, "admin").without_vault());
  s.user(UserSpec("ops.lead@acme.test", acme, "tenant_admin"));
  s.user(UserSpec("it.admin@acme.test", acme, "admin"));
  for (const char* name :
       {"alice.nguyen", "ben.carter", "chloe.dubois", "daniel.okafor", "emma.schmidt",
        "farid.haddad", "grace.liu", "henry.walsh", "isabel.romero", "jonas.berg", "kate.morgan",
        "liam.patel", "maya.cohen", "noah.fischer"}) {
    std::string email = std::string(name) + "@acme.test";
    UserSpec spec(email, acme);
    if (email == "jonas.berg@acme.test" || email == "kate.morgan@acme.test") spec.keys = false;
    if (email == "henry.walsh@acme.test") spec.active = false;
    if (email == "grace.liu@acme.test") {
      spec.permissions = R"({"folders":{"create":true,"read":true,"update":true}})";
    }
    if (email == "liam.patel@acme.test") {
      spec.permissions = R"({"users":{"read":true},"groups":{"read":true,"update":true}})";
    }
    s.user(spec);
  }
  s.user(UserSpec("eu.lead@eu.acme.test", europe, "tenant_admin"));
  for (const char* email : {"sofia.rossi@eu.acme.test", "lukas.maier@eu.acme.test",
                            "ines.garcia@eu.acme.test", "pierre.martin@eu.acme.test"}) {
    s.user(UserSpec(email, europe));
  }
  s.user(UserSpec("berlin.admin@berlin.acme.test", berlin, "admin"));
  s.user(UserSpec("jana.koch@berlin.acme.test", berlin));
  s.user(UserSpec("tobias.wolf@berlin.acme.test", berlin));
  s.user(UserSpec("labs.admin@labs.acme.test", labs, "admin"));
  s.user(UserSpec("ravi.kumar@labs.acme.test", labs));
  s.user(UserSpec("mei.tanaka@labs.acme.test", labs));
  // Signed up before Acme Labs took its domain: "Claim @labs.acme.test" sweeps them in.
  s.user(UserSpec("nina.olsen@labs.acme.test", pub));
  s.user(UserSpec("owen.price@labs.acme.test", pub));
  s.user(UserSpec("sam.taylor@mailbox.test", pub));
  s.user(UserSpec("priya.shah@freemail.test", pub).without_keys());
  s.user(UserSpec("pat@hartley.family.test", family, "tenant_admin"));
  s.user(UserSpec("jo@hartley.family.test", family));
  s.user(UserSpec("kit@hartley.family.test", family));

  s.recovery_admin(acme, kDemoAdminEmail);
  s.recovery_admin(europe, "eu.lead@eu.acme.test");
  s.recovery_admin(labs, "labs.admin@labs.acme.test");
  s.recovery_admin(family, "pat@hartley.family.test");
  for (const char* email :
       {"alice.nguyen@acme.test", "ben.carter@acme.test", "chloe.dubois@acme.test",
        "daniel.okafor@acme.test", "emma.schmidt@acme.test", "farid.haddad@acme.test"}) {
    s.escrow(email, kDemoAdminEmail);
  }
  s.escrow("sofia.rossi@eu.acme.test", "eu.lead@eu.acme.test");
  s.escrow("lukas.maier@eu.acme.test", "eu.lead@eu.acme.test");
  s.escrow("jo@hartley.family.test", "pat@hartley.family.test");

  s.device("alice.nguyen@acme.test", "Alice's iPhone", true);
  s.device("alice.nguyen@acme.test", "Alice's MacBook Air", false);
  s.device("ben.carter@acme.test", "Ben's Pixel 8", false);
  s.device("chloe.dubois@acme.test", "Chloe's ThinkPad", true);
  s.device("sofia.rossi@eu.acme.test", "Sofia's iPad", true);

  const std::string admin = kDemoAdminEmail;
  s.folder(acme, "Engineering", 42,
           {{admin, "manager"},
            {"ops.lead@acme.test", "manager"},
            {"alice.nguyen@acme.test", "write"},
            {"ben.carter@acme.test", "write"},
            {"chloe.dubois@acme.test", "read"}});
  s.folder(acme, "Finance", 17,
           {{admin, "manager"},
            {"daniel.okafor@acme.test", "write"},
            {"emma.schmidt@acme.test", "read"}});
  s.folder(acme, "Marketing", 1,
           {{admin, "manager"},
            {"farid.haddad@acme.test", "write"},
            {"grace.liu@acme.test", "write"},
            {"isabel.romero@acme.test", "read"}});
  s.folder(acme, "Infrastructure", 88,
           {{admin, "manager"},
            {"it.admin@acme.test", "manager"},
            {"noah.fischer@acme.test", "write"},
            {"maya.cohen@acme.test", "read"}});
  s.folder(acme, "HR", 9,
           {{admin, "manager"}, {"ops.lead@acme.test", "write"}, {"liam.patel@acme.test", "read"}});
  // The one demo folder whose key the demo administrator does not hold.
  s.folder(acme, "Executive", 5,
           {{"ops.lead@acme.test", "manager"}, {"it.admin@acme.test", "read"}});
  s.folder(acme, "Onboarding", 0, {{admin, "manager"}});
  s.folder(europe, "EU Operations", 23,
           {{"eu.lead@eu.acme.test", "manager"},
            {admin, "manager"},
            {"sofia.rossi@eu.acme.test", "write"},
            {"lukas.maier@eu.acme.test", "read"}});
  s.folder(berlin, "Berlin Office", 6,
           {{"berlin.admin@berlin.acme.test", "manager"},
            {admin, "read"},
            {"jana.koch@berlin.acme.test", "write"}});
  s.folder(labs, "Lab Secrets", 12,
           {{"labs.admin@labs.acme.test", "manager"},
            {admin, "manager"},
            {"ravi.kumar@labs.acme.test", "write"}});

  s.group(acme, "Engineering",
          {"alice.nguyen@acme.test", "ben.carter@acme.test", "chloe.dubois@acme.test",
           "noah.fischer@acme.test"});
  s.group(acme, "Finance team", {"daniel.okafor@acme.test", "emma.schmidt@acme.test"});
  s.group(acme, "On-call",
          {"noah.fischer@acme.test", "maya.cohen@acme.test", "ben.carter@acme.test",
           "it.admin@acme.test"});
  s.group(acme, "Leadership", {admin, "ops.lead@acme.test"});
  s.group(europe, "EU staff",
          {"sofia.rossi@eu.acme.test", "lukas.maier@eu.acme.test", "ines.garcia@eu.acme.test",
           "pierre.martin@eu.acme.test"});

  s.sso(acme, true, "okta", "https://acme.okta.com", "0oa8demoacmeclient", false);
  s.scim_token(acme, "Okta provisioning", true);
  s.scim_token(acme, "HR sync", false);
  s.scim_token(europe, "Entra provisioning", true);
  s.policies(acme, policy(12, 16, 30, "admins"));
  s.policies(europe, policy(10, 12, 60, "managers"));

  std::vector<std::string> acme_people, eu_people;
  for (const auto& u : s.users()) {
    if (u.tenant_id == acme) acme_people.push_back(u.email);
    if (u.tenant_id == europe) eu_people.push_back(u.email);
  }
  // Finance's history is told below, whole, so the drawn events leave it alone.
  std::vector<std::string> acme_targets = {"Engineering", "Marketing",  "Infrastructure", "HR",
                                           "Executive",   "Onboarding", "Design assets"};
  s.audit_history(acme, acme_people, acme_targets, 240, 30);
  s.audit_history(europe, eu_people, {"EU Operations"}, 50, 30);
  s.audit_history(berlin, {"berlin.admin@berlin.acme.test", "jana.koch@berlin.acme.test"},
                  {"Berlin Office"}, 20, 30);
  s.audit_history(labs, {"labs.admin@labs.acme.test", "ravi.kumar@labs.acme.test"}, {"Lab Secrets"},
                  20, 30);
  seed_demo_attention(s, acme);
  seed_offboarding_demo(s, berlin);
  seed_access_history(s, acme);
}

}  // namespace quillet::devserver
