/*
 * Feeds JSON texts through parse_json() and read_client_policy() and compares the four resulting
 * fields with a table. Reading a policy does not fail: a field that is absent or of the wrong type
 * gets its default, and a number out of range is moved to the nearest bound.
 */
#include <gtest/gtest.h>

#include "quillet/core/client_policy.hpp"

namespace quillet {
namespace {

// A JSON text and the policy it must give, with defaults written out for the fields it leaves
// alone.
struct PolicyCase {
  const char* text;
  uint32_t min_master_password_length;
  uint32_t generator_min_length;
  uint32_t max_auto_lock_minutes;
  const char* shared_folder_creation;
};

TEST(ClientPolicy, Table) {
  // A bound and a default are different things: a minimum length of 5 is raised to 8, but -1 is no
  // valid number here and gives the default 10. The type counts too, so 12.0 and 1e3 fall back to
  // 10 although their values are whole. The folder setting takes any string, even an empty one.
  const PolicyCase cases[] = {
      {"null", 10, 8, 0, "admins"},
      {"[]", 10, 8, 0, "admins"},
      {R"("x")", 10, 8, 0, "admins"},
      {"{}", 10, 8, 0, "admins"},
      {R"({"minMasterPasswordLength":12,"generatorMinLength":20,"maxAutoLockMinutes":15,
           "sharedFolderCreation":"managers"})",
       12, 20, 15, "managers"},
      // Bounds apply to what is read.
      {R"({"minMasterPasswordLength":5})", 8, 8, 0, "admins"},
      {R"({"minMasterPasswordLength":0})", 8, 8, 0, "admins"},
      {R"({"minMasterPasswordLength":500})", 128, 8, 0, "admins"},
      {R"({"minMasterPasswordLength":18446744073709551615})", 128, 8, 0, "admins"},
      {R"({"generatorMinLength":1,"maxAutoLockMinutes":100000})", 10, 4, 1440, "admins"},
      {R"({"generatorMinLength":129,"maxAutoLockMinutes":1440})", 10, 128, 1440, "admins"},
      // Not a non-negative integer: the default.
      {R"({"minMasterPasswordLength":-1})", 10, 8, 0, "admins"},
      {R"({"minMasterPasswordLength":12.5})", 10, 8, 0, "admins"},
      {R"({"minMasterPasswordLength":12.0})", 10, 8, 0, "admins"},
      {R"({"minMasterPasswordLength":1e3})", 10, 8, 0, "admins"},
      {R"({"minMasterPasswordLength":"12"})", 10, 8, 0, "admins"},
      {R"({"minMasterPasswordLength":null,"generatorMinLength":true})", 10, 8, 0, "admins"},
      {R"({"maxAutoLockMinutes":-5})", 10, 8, 0, "admins"},
      {R"({"sharedFolderCreation":7})", 10, 8, 0, "admins"},
      {R"({"sharedFolderCreation":null})", 10, 8, 0, "admins"},
      {R"({"sharedFolderCreation":"anyone at all"})", 10, 8, 0, "anyone at all"},
      {R"({"sharedFolderCreation":""})", 10, 8, 0, ""},
  };
  for (const PolicyCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = core::parse_json(c.text);
    // Stops the test on a text that does not parse, because the next line reads the value.
    ASSERT_TRUE(value.has_value());
    const core::ClientPolicy policy = core::read_client_policy(*value);
    EXPECT_EQ(policy.min_master_password_length, c.min_master_password_length);
    EXPECT_EQ(policy.generator_min_length, c.generator_min_length);
    EXPECT_EQ(policy.max_auto_lock_minutes, c.max_auto_lock_minutes);
    EXPECT_EQ(policy.shared_folder_creation, c.shared_folder_creation);
  }
}

}  // namespace
}  // namespace quillet
