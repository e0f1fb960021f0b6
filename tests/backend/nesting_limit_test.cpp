// The console's own files read back with the nesting limit: a file nested past it is reported
// as damaged in its reader's words, never read into a tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "audit/checkpoint_store.hpp"
#include "quillet/backend/key_store.hpp"
#include "quillet/core/json.hpp"

namespace quillet::backend {
namespace {

namespace fs = std::filesystem;

// Each test lets a store write a valid file into a scratch folder, overwrites that file with
// nothing but brackets and checks the error of the next read. The file is found by listing the
// folder, so the tests need not know how the stores name their files. The fixture gives each test
// its own folder and removes it afterwards.
const std::string kServer = "https://vault.example";

// nested(2) gives "[[]]": well-formed JSON, so only its depth or its content can be refused.
std::string nested(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The one file a writer left in `folder`.
fs::path only_file(const fs::path& folder) {
  // No entry gives an empty path; a second one fails the test without stopping it.
  fs::path found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_TRUE(found.empty()) << entry.path();
    found = entry.path();
  }
  return found;
}

class NestingLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() /
        ("quillet-nesting-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left files here, which only_file would count.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(NestingLimitTest, KeyStoreNestedTooDeeplyIsDamaged) {
  auto store = KeyStore::open_in(folder_, kServer);
  ASSERT_TRUE(store) << store.error();
  ASSERT_EQ(store->note_key("u1", "fp", "a@b.c"), KeyStore::PinOutcome::pinned);
  ASSERT_TRUE(store->save());
  const fs::path file = only_file(folder_);
  // Exactly kMaxJsonDepth levels still parse and fail on the format instead; one level more fails
  // on depth.
  for (const auto& [text, why] : {std::pair{nested(1'000'000), "nested too deeply"},
                                  std::pair{nested(core::kMaxJsonDepth + 1), "nested too deeply"},
                                  std::pair{nested(core::kMaxJsonDepth), "unknown format"}}) {
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // open_in reads it.
    std::ofstream(file, std::ios::trunc) << text;
    auto refused = KeyStore::open_in(folder_, kServer);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("the key store of this server is damaged (" +
                                            std::string(why) + "); it was kept as "))
        << refused.error();
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
  }
}

TEST_F(NestingLimitTest, CheckpointNestedTooDeeplyCannotBeRead) {
  const fs::path checkpoints = folder_ / "checkpoints";
  fs::create_directories(checkpoints);
  const audit::CheckpointStore store(checkpoints, kServer, "org-1");
  audit::Checkpoint checkpoint;
  checkpoint.server = kServer;
  checkpoint.organisation = "org-1";
  checkpoint.head = "h";
  ASSERT_TRUE(store.write_pending(checkpoint));
  ASSERT_TRUE(store.commit("h"));
  // A good read first ties the later refusal to the overwritten text.
  ASSERT_TRUE(store.read());
  std::ofstream(only_file(checkpoints), std::ios::trunc) << nested(1'000'000);
  auto refused = store.read();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "it is nested too deeply");
}

}  // namespace
}  // namespace quillet::backend
