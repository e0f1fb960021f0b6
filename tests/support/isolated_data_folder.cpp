// Every back-end test runs with its own empty per-user data folder, so no remembered server
// of the machine's user leaks in and nothing is written outside the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class IsolatedDataFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/quillet-backend-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    folder_ = made;
    setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    setenv("HOME", folder_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::string folder_;
};

[[maybe_unused]] auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new IsolatedDataFolder);

}  // namespace
