// The desired-state readers and the plan worked out from what the server listed.
#include <gtest/gtest.h>

#include "csv_reader.hpp"
#include "desired_state.hpp"
#include "output_format.hpp"
#include "plan.hpp"

namespace quillet::cli {
namespace {

using core::Json;

// Each text is compared as a whole list of rows, so a row too many fails as surely as a wrong
// field. The table fixes that blank lines give no row ("a", two blank lines and "b" read as 2
// rows, not 4), that the last row needs no line end, and that a line break inside quotes stays in
// its field.
TEST(CsvReader, ReadsQuotedFieldsAndLineEnds) {
  struct Case {
    const char* text;
    std::vector<CsvRow> rows;
  };
  const Case cases[] = {
      {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}},
      {"a\n\n\nb\n", {{"a"}, {"b"}}},
      {"\"x, y\",\"say \"\"hi\"\"\"\n", {{"x, y", "say \"hi\""}}},
      {"\"two\nlines\",z\n", {{"two\nlines", "z"}}},
      {"a,,c\n", {{"a", "", "c"}}},
      {"a,\"\"\n", {{"a", ""}}},
  };
  for (const auto& c : cases) {
    auto rows = read_csv(c.text);
    // Fatal on purpose: the next line dereferences the result, which holds rows only on success.
    ASSERT_TRUE(rows) << c.text << ": " << rows.error();
    EXPECT_EQ(*rows, c.rows) << c.text;
  }
}

TEST(CsvReader, NamesTheLineOfAnError) {
  const std::pair<const char*, const char*> cases[] = {
      {"a\n\"open", "line 2: a quote is never closed"},
      {"a\nb\"c\n", "line 2: a quote inside an unquoted field"},
      {"\"a\"b\n", "line 1: text after a closing quote"},
  };
  for (const auto& [text, message] : cases) {
    auto rows = read_csv(text);
    ASSERT_FALSE(rows) << text;
    EXPECT_EQ(rows.error(), message);
  }
}

TEST(CsvWriter, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(csv_field("plain"), "plain");
  EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
  EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
  // The nested braces build an array of one object, {"a": "x,y", "b": 1}. Its keys become the
  // header row, the text with a comma is quoted, and the number is written bare.
  EXPECT_EQ(render(Json::array({{{"a", "x,y"}, {"b", 1}}}), Format::csv), "a,b\n\"x,y\",1\n");
}

// The same wish is given in both forms and compared through desired_state_json. In the sheet the
// permissions are a JSON text inside one cell, so its quotes are doubled once for CSV; the JSON
// form nests the object directly.
TEST(DesiredState, CsvAndJsonReadAlike) {
  auto csv = read_desired_state(
      "email,kind,active,permissions,role\n"
      "a@x.test,user,false,\"{\"\"users\"\": {\"\"read\"\": true}}\",admin\n");
  auto json = read_desired_state(
      R"({"users": [{"email": "a@x.test", "active": false, "role": "admin",
                     "permissions": {"users": {"read": true}}}]})");
  ASSERT_TRUE(csv) << csv.error();
  ASSERT_TRUE(json) << json.error();
  EXPECT_EQ(desired_state_json(*csv), desired_state_json(*json));
  // Equality alone would also hold if both readers had dropped the permissions, so their content
  // is checked separately.
  EXPECT_EQ(desired_state_json(*csv)["users"][0]["permissions"],
            Json::parse(R"({"users":{"read":true}})"));
}

// As a spreadsheet saves a sheet: a byte-order mark first, CRLF line ends, and a blank row of
// the sheet written as a row of empty fields.
TEST(DesiredState, ReadsASpreadsheetsExport) {
  // The mark sits directly before "kind": were it kept, the first column would not be recognised
  // by its name. The rows of three commas hold four empty fields and must not count as entries,
  // hence exactly one folder member below.
  auto csv = read_desired_state(
      "\xEF\xBB\xBFkind,email,folder,role\r\n"
      ",,,\r\n"
      "folder,a@x.test,Docs,read\r\n"
      ",,,\r\n");
  ASSERT_TRUE(csv) << csv.error();
  ASSERT_EQ(csv->folder_members.size(), 1u);
  EXPECT_EQ(csv->folder_members[0].email, "a@x.test");
  EXPECT_EQ(csv->folder_members[0].role, "read");
  auto json = read_desired_state(
      "\xEF\xBB\xBF{\"folderMembers\": [{\"folder\": \"Docs\", \"email\": \"a@x.test\", "
      "\"role\": \"read\"}]}");
  ASSERT_TRUE(json) << json.error();
  EXPECT_EQ(desired_state_json(*json), desired_state_json(*csv));
}

// The server's side for the plan tests. Ann's address has a capital here while the desired states
// write it in lower case, so finding her depends on matching without regard to case. She belongs
// to no group or folder; Bob is in Ops and reads Docs. Names are unique within each list, which
// the test of ambiguous names changes.
ServerView view() {
  ServerView v;
  v.users = Json::parse(R"([
    {"id": "u1", "email": "Ann@x.test", "role": "user", "active": true, "tenantId": "t1",
     "publicKey": "K1", "permissions": {}},
    {"id": "u2", "email": "bob@x.test", "role": "user", "active": true, "tenantId": "t1",
     "publicKey": null}
  ])");
  v.groups = Json::parse(R"([{"id": "g1", "name": "Ops", "memberIds": ["u2"]}])");
  v.folders = Json::parse(
      R"([{"id": "f1", "name": "Docs", "members": [{"userId": "u2", "email": "bob@x.test", "role": "read"}]}])");
  v.tenants = Json::parse(R"([{"id": "t1", "name": "Acme"}, {"id": "t2", "name": "Lab"}])");
  return v;
}

// Six rows give five steps. Ann's user row makes two, a move and a role; Bob's group row makes
// none because he is already in g1; the last row repeats the first and adds nothing. The folder
// row comes first in the text, yet account changes precede groups and groups precede folders.
TEST(Plan, StepsInOrderWithTheirDependencies) {
  auto desired = read_desired_state(
      "kind,email,organisation,role,group,folder\n"
      "folder,ann@x.test,,write,,Docs\n"
      "user,ann@x.test,Lab,admin,,\n"
      "group,ann@x.test,,,Ops,\n"
      "group,bob@x.test,,,g1,\n"
      "folder,bob@x.test,,manager,,f1\n"
      "folder,ann@x.test,,write,,Docs\n");
  ASSERT_TRUE(desired) << desired.error();
  const Plan plan = make_plan(*desired, view());
  EXPECT_TRUE(plan.problems.empty());
  std::vector<Json> sent;
  // Each step becomes an object with the command as its only key, so one comparison covers order,
  // command and arguments.
  for (const auto& step : plan.steps) sent.push_back({{step.command, step.args}});
  // A new folder member's grant carries the public key and the address as the server spells it.
  // For Bob, who already has access, it carries only his id, the new role and "existing": true.
  const std::vector<Json> expected = {
      {{"move_user", {{"userId", "u1"}, {"targetTenantId", "t2"}}}},
      {{"set_user_role", {{"userId", "u1"}, {"role", "admin"}}}},
      {{"set_group_member", {{"groupId", "g1"}, {"userId", "u1"}, {"member", true}}}},
      {{"set_member",
        {{"folderId", "f1"},
         {"grant",
          {{"userId", "u1"},
           {"role", "write"},
           {"existing", false},
           {"publicKey", "K1"},
           {"email", "Ann@x.test"}}}}}},
      {{"set_member",
        {{"folderId", "f1"},
         {"grant", {{"userId", "u2"}, {"role", "manager"}, {"existing", true}}}}}},
  };
  EXPECT_EQ(sent, expected);
  // Ann's memberships wait for her account's changes; Bob's depend on nothing.
  const std::vector<std::string> ann = {"user.organisation:ann@x.test", "user.role:ann@x.test"};
  EXPECT_EQ(plan.steps[2].depends_on, ann);
  EXPECT_EQ(plan.steps[3].depends_on, ann);
  EXPECT_TRUE(plan.steps[4].depends_on.empty());
}

// The first sheet restates what view() holds, with the organisation given by its id, and so leaves
// nothing to do. In the second each row names something the server did not list, which gives a
// problem and no step.
TEST(Plan, NothingWhenTheServerMatchesAndProblemsNamed) {
  auto same = read_desired_state(
      "kind,email,role,active,group,folder,organisation\n"
      "user,ann@x.test,user,true,,,t1\n"
      "group,bob@x.test,,,Ops,,\n"
      "folder,bob@x.test,read,,,Docs,\n");
  ASSERT_TRUE(same) << same.error();
  EXPECT_TRUE(make_plan(*same, view()).steps.empty());

  auto wrong = read_desired_state(
      "kind,email,role,group,folder,organisation\n"
      "user,carl@x.test,admin,,,\n"
      "user,ann@x.test,,,,Nowhere\n"
      "folder,bob@x.test,write,,Attic,\n"
      "group,bob@x.test,,Nobody,,\n");
  ASSERT_TRUE(wrong) << wrong.error();
  const Plan plan = make_plan(*wrong, view());
  EXPECT_TRUE(plan.steps.empty());
  // Problems follow the plan's own order, accounts, groups, then folders, although the sheet names
  // the folder before the group.
  const std::vector<std::string> problems = {"carl@x.test has no account in this organisation",
                                             "Ann@x.test: there is no organisation Nowhere",
                                             "there is no group Nobody",
                                             "there is no folder Attic"};
  EXPECT_EQ(plan.problems, problems);
}

// Two folders (or groups, or organisations) of one name: the name says nothing about which one
// is meant, and the wrong folder's key must not be sealed to anyone.
TEST(Plan, AnAmbiguousNameIsAProblemNotAGuess) {
  ServerView twins = view();
  twins.folders.push_back(Json::parse(R"({"id": "f2", "name": "Docs", "members": []})"));
  twins.groups.push_back(Json::parse(R"({"id": "g2", "name": "Ops", "memberIds": []})"));
  twins.tenants.push_back(Json::parse(R"({"id": "t3", "name": "Lab"})"));
  // Three rows use a doubled name; the last one means the second Docs folder by its id, f2, which
  // leaves no doubt.
  auto desired = read_desired_state(
      "kind,email,role,group,folder,organisation\n"
      "folder,ann@x.test,read,,Docs,\n"
      "group,ann@x.test,,Ops,,\n"
      "user,ann@x.test,,,,Lab\n"
      "folder,ann@x.test,read,,f2,\n");
  ASSERT_TRUE(desired) << desired.error();
  const Plan plan = make_plan(*desired, twins);
  const std::vector<std::string> problems = {
      "Ann@x.test: there are 2 organisations named Lab; name it by its id",
      "there are 2 groups named Ops; name it by its id",
      "there are 2 folders named Docs; name it by its id"};
  EXPECT_EQ(plan.problems, problems);
  // A problem in one row does not hold back another: the row with the id still becomes a step
  // beside the three problems.
  ASSERT_EQ(plan.steps.size(), 1u);
  EXPECT_EQ(plan.steps[0].args["folderId"], "f2");
}

// Fields the plan does not use, such as counts of devices or items, may differ without changing
// the digest. A role does decide what the plan does, so a change from "user" to "admin" must show.
TEST(Plan, DigestFollowsOnlyWhatThePlanReads) {
  const ServerView base = view();
  ServerView noise = view();
  noise.users[0]["pendingDevices"] = 3;
  noise.folders[0]["itemCount"] = 9;
  EXPECT_EQ(view_digest(base), view_digest(noise));
  ServerView changed = view();
  changed.users[1]["role"] = "admin";
  EXPECT_NE(view_digest(base), view_digest(changed));
}

}  // namespace
}  // namespace quillet::cli
