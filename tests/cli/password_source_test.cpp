// Where the master password is read from, and what the reading leaves behind.
#include "password_source.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace quillet::cli {
namespace {

// A short password must still come back in a heap buffer: one held inline in the string is
// copied by every move, and the copies left in returned-from frames are never wiped.
TEST(PasswordSource, AShortPasswordIsNeverHeldInline) {
  char folder[] = "/tmp/quillet-password-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/password";
  std::ofstream(path) << "tiny pw\n";
  ASSERT_EQ(::chmod(path.c_str(), S_IRUSR | S_IWUSR), 0);
  auto password = read_master_password(path, "a@x.test");
  ::unlink(path.c_str());
  ::rmdir(folder);
  ASSERT_TRUE(password) << password.error();
  EXPECT_EQ(*password, "tiny pw");
  EXPECT_GT(password->capacity(), std::string().capacity());
}

}  // namespace
}  // namespace quillet::cli
