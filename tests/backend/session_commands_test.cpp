// admin_status, admin_logout and set_active_tenant.
#include <gtest/gtest.h>

#include "quillet/backend/executor.hpp"
#include "quillet/core/server_address.hpp"
#include "support/fake_vault_server.hpp"
#include "support/session_fixture.hpp"

namespace quillet::backend {
namespace {

using core::Json;

// The tests run commands through dispatch on an AdminState of their own and check the answer, the
// state left behind and the requests a fake server recorded. Sessions are put in place directly,
// without a login request, so the recorded requests come from the commands alone. Whole answers
// are compared as text where the order of the keys matters.
TEST(SessionCommands, StatusSignedOutHasAllSixKeysInOrder) {
  AdminState state;
  auto status = dispatch(state, "admin_status", Json::object());
  ASSERT_TRUE(status);
  auto expected_server = core::read_remembered_server();
  // The remembered address lives outside AdminState and may already be set, so the expected text
  // takes whatever is there, or null.
  Json server_url = expected_server ? Json(*expected_server) : Json(nullptr);
  EXPECT_EQ(status->dump(), R"({"signedIn":false,"userId":null,"email":null,"serverUrl":)" +
                                server_url.dump() + R"(,"tenantId":null,"role":null})");
}

TEST(SessionCommands, StatusSignedOutShowsTheRememberedServer) {
  core::write_remembered_server("https://vault.acme.test");
  auto remembered = core::read_remembered_server();
  ASSERT_TRUE(remembered);
  AdminState state;
  auto status = dispatch(state, "admin_status", Json::object());
  ASSERT_TRUE(status);
  EXPECT_EQ(status->json()["serverUrl"], *remembered);
  EXPECT_EQ(status->json()["userId"], nullptr);
}

TEST(SessionCommands, StatusSignedInShowsOwnOrganisationNotTheActiveOne) {
  testing::FakeVaultServer server;
  AdminState state;
  testing::SessionSpec spec;
  spec.role = "";
  testing::sign_in_directly(state, server.address(), spec);
  // The session belongs to tenant-root; the status below must still name it after this switch.
  ASSERT_TRUE(dispatch(state, "set_active_tenant", {{"tenantId", "other"}}));
  auto status = dispatch(state, "admin_status", Json::object());
  ASSERT_TRUE(status);
  // The empty role stays "" rather than null, and 15 minutes give 15 * 60 = 900 seconds until the
  // lock.
  EXPECT_EQ(status->dump(), R"({"signedIn":true,"userId":"admin-1","email":"admin@acme.test",)"
                            R"("serverUrl":")" +
                                server.address() +
                                R"(","tenantId":"tenant-root","role":"",)"
                                R"("locked":false,"autoLock":{"locked":false,"minutes":15,)"
                                R"("setting":15,"policy":0,"lockInSeconds":900}})");
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(SessionCommands, LogoutForgetsSessionAndPendingSignInAndIsRepeatable) {
  testing::FakeVaultServer server;
  AdminState state;
  testing::sign_in_directly(state, server.address());
  {
    // The inner block releases the mutex before admin_logout runs, which has to clear this same
    // field.
    std::lock_guard lock(state.pending_mutex);
    state.pending.emplace();
    state.pending->email = "x@acme.test";
  }
  auto first = dispatch(state, "admin_logout", Json::object());
  // The second call finds no session and must still succeed with the same answer.
  auto second = dispatch(state, "admin_logout", Json::object());
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->dump(), second->dump());
  EXPECT_EQ(first->json()["signedIn"], false);
  EXPECT_FALSE(state.session.has_value());
  EXPECT_FALSE(state.pending.has_value());
  EXPECT_EQ(server.request_count(), 0u);
  auto users = dispatch(state, "list_users", Json::object());
  ASSERT_FALSE(users);
  EXPECT_EQ(users.error(), "not signed in");
}

TEST(SessionCommands, SetActiveTenantNullOrAbsentRemovesTheHeader) {
  testing::FakeVaultServer server;
  server.on("GET", "/admin/users", 200, "[]");
  AdminState state;
  testing::sign_in_directly(state, server.address());
  ASSERT_TRUE(dispatch(state, "set_active_tenant", {{"tenantId", "t1"}}));
  ASSERT_TRUE(dispatch(state, "list_users", Json::object()));
  auto answer = dispatch(state, "set_active_tenant", {{"tenantId", nullptr}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->json(), nullptr);
  ASSERT_TRUE(dispatch(state, "list_users", Json::object()));
  // Setting t2 gives the call without an argument something to remove; after the null above, the
  // header would be missing anyway and the last check would prove nothing.
  ASSERT_TRUE(dispatch(state, "set_active_tenant", {{"tenantId", "t2"}}));
  ASSERT_TRUE(dispatch(state, "set_active_tenant", Json::object()));
  ASSERT_TRUE(dispatch(state, "list_users", Json::object()));
  auto requests = server.requests();
  // The four set_active_tenant calls send nothing, so the three requests line up with the
  // list_users calls: under t1, after null and after the absent argument.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].header("x-quillet-tenant"), "t1");
  EXPECT_FALSE(requests[1].has_header("x-quillet-tenant"));
  EXPECT_FALSE(requests[2].has_header("x-quillet-tenant"));
}

}  // namespace
}  // namespace quillet::backend
