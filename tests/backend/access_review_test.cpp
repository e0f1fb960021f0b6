// An access review's progress in the data folder: kept whole and private, found again by a
// console started afresh, bounded, refused when it is not a review, and never sent anywhere.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "quillet/backend/executor.hpp"
#include "quillet/core/server_address.hpp"
#include "support/fake_vault_server.hpp"
#include "support/session_fixture.hpp"

namespace quillet::backend {
namespace {

using core::Json;
using testing::FakeVaultServer;

// The smallest record the tests need. Only the id and the decision vary, so comparing whole
// records tells which save is the one on disk.
Json review(const std::string& id, const std::string& decision) {
  return Json{{"format", "quillet-access-review/1"},
              {"id", id},
              {"items", Json::array({Json{{"key", "f1/u1"}, {"decision", decision}}})}};
}

class AccessReviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A review left by an earlier run would break the first load, which expects null.
    std::filesystem::remove_all(folder());
    testing::sign_in_directly(state, server.address());
  }

  static std::filesystem::path folder() { return *core::data_folder() / "access-reviews"; }

  // Takes the state as an argument so that a test can drive a second console. A failure is
  // recorded and answered with null, and the test goes on.
  Json call(AdminState& s, const std::string& name, const Json& args = Json::object()) {
    auto answer = dispatch(s, name, args);
    EXPECT_TRUE(answer) << name << ": " << answer.error();
    return answer ? answer->json() : Json();
  }

  // An unexpected success becomes "(answered)", which equals none of the expected errors, so the
  // comparison fails with a readable text.
  std::string refusal(const std::string& name, const Json& args) {
    auto answer = dispatch(state, name, args);
    return answer ? std::string("(answered)") : answer.error();
  }

  FakeVaultServer server;
  AdminState state;
};

TEST_F(AccessReviewTest, KeptPrivatelyAndFoundAgainAfterARestart) {
  // Nothing saved is answered with null, not with an error.
  EXPECT_TRUE(call(state, "load_access_review").is_null());
  call(state, "save_access_review", {{"review", review("r-1", "keep")}});
  // The second save under the same id replaces the first.
  call(state, "save_access_review", {{"review", review("r-1", "remove")}});
  EXPECT_EQ(call(state, "load_access_review"), review("r-1", "remove"));

  // One file, owner-only, and nothing left beside it.
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder())) {
    files.push_back(entry.path());
  }
  ASSERT_EQ(files.size(), 1U);
  struct stat st {};
  ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
  // The mask drops the file-type bits, leaving owner read and write only.
  EXPECT_EQ(st.st_mode & 0777, 0600U);

  // A fresh state has seen no save, so what it loads can only come from the folder.
  AdminState restarted;
  testing::sign_in_directly(restarted, server.address());
  EXPECT_EQ(call(restarted, "load_access_review"), review("r-1", "remove"));
  call(restarted, "discard_access_review");
  // The first console sees the other's discard, so it does not answer from a copy of its own.
  EXPECT_TRUE(call(state, "load_access_review").is_null());
  EXPECT_EQ(server.request_count(), 0U);
}

TEST_F(AccessReviewTest, RefusesWhatIsNotAReviewAndKeepsTheSavedOne) {
  call(state, "save_access_review", {{"review", review("r-1", "keep")}});
  Json wrong_format = review("r-1", "keep");
  wrong_format["format"] = "something/1";
  Json bad_id = review("../x", "keep");
  Json large = review("r-1", "keep");
  // 8,388,609 characters: the padding alone is one byte over 8 MiB, whatever the rest of the
  // record adds.
  large["padding"] = std::string((size_t{8} << 20) + 1, 'x');
  const struct {
    Json value;
    std::string error;
  } cases[] = {
      {Json::array(), "invalid input: the review is not a quillet-access-review/1 record"},
      {wrong_format, "invalid input: the review is not a quillet-access-review/1 record"},
      {bad_id, "invalid input: the review's id must be 1 to 64 letters, digits or dashes"},
      {large,
       "invalid input: a review is kept up to 8 MiB; finish it or review fewer folders at once"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(refusal("save_access_review", {{"review", c.value}}), c.error);
  // None of the refused saves has replaced or damaged the earlier review.
  EXPECT_EQ(call(state, "load_access_review"), review("r-1", "keep"));

  // A file damaged on disk is named, not taken for a review.
  for (const auto& entry : std::filesystem::directory_iterator(folder())) {
    // Opening the stream empties the file under its own name, leaving JSON that breaks off.
    std::ofstream(entry.path()) << "{\"half\":";
  }
  EXPECT_EQ(refusal("load_access_review", Json::object()),
            "the saved review cannot be read: it is not a review this console wrote; discard it "
            "to start another");
  // Discarding works without reading the review, so a damaged file does not block the next one.
  call(state, "discard_access_review");
  EXPECT_TRUE(call(state, "load_access_review").is_null());
}

TEST_F(AccessReviewTest, NeedsASession) {
  // The fixture's own state is signed in, so this test needs another.
  AdminState signed_out;
  for (const char* name : {"save_access_review", "load_access_review", "discard_access_review"}) {
    auto answer = dispatch(signed_out, name, {{"review", review("r", "keep")}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "not signed in");
  }
}

}  // namespace
}  // namespace quillet::backend
