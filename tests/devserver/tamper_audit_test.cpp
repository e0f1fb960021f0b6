// The development-only tool that deletes or rewrites one audit event in a store file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "schema.hpp"
#include "store.hpp"
#include "tamper_audit.hpp"

namespace quillet::devserver {
namespace {

// Runs the command in-process against a real store file and checks exit code, printed text and the
// rows left behind. Each test starts from a fresh temporary folder holding two events, e1 and e2,
// that differ only in their id, so a change that reaches the wrong row shows up. The tests then
// alternate between run(), which drives the tool, and row(), which reads the file back through a
// connection of its own.
class TamperAuditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/quillet-tamper-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/store.db";
    Db db(path_);
    ensure_schema(db);
    for (const char* id : {"e1", "e2"}) {
      db.run(
          "INSERT INTO audit (id, tenant_id, created_ms, actor_email, action, target_name, "
          "detail, ip) VALUES (?1, 't', 1, 'ana@acme.test', 'user.login', 'Payroll', '', "
          "'10.0.0.7')",
          id);
    }
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "tamper-audit");
    std::vector<const char*> argv;
    // These pointers borrow from args, so args must not change after this loop; inserting the
    // program name comes first for that reason.
    for (const auto& a : args) argv.push_back(a.c_str());
    // Both streams are emptied per call, so an expectation sees the output of the latest command
    // alone.
    out_.str("");
    err_.str("");
    return run_tamper_audit(static_cast<int>(argv.size()), argv.data(), out_, err_);
  }

  std::string row(const std::string& id) {
    Db db(path_);
    return db.text("SELECT action || '|' || detail || '|' || ip FROM audit WHERE id = ?1", id)
        .value_or("gone");
  }

  std::string folder_;
  std::string path_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(TamperAuditTest, DeletesOrRewritesExactlyOneEvent) {
  EXPECT_EQ(run({"--db", path_, "--edit", "e2", "detail", "rewritten"}), 0);
  EXPECT_EQ(out_.str(), "set detail of audit event e2\n");
  EXPECT_EQ(row("e2"), "user.login|rewritten|10.0.0.7");
  EXPECT_EQ(row("e1"), "user.login||10.0.0.7");

  EXPECT_EQ(run({"--db", path_, "--delete", "e1"}), 0);
  EXPECT_EQ(out_.str(), "deleted audit event e1\n");
  EXPECT_EQ(row("e1"), "gone");
  EXPECT_EQ(row("e2"), "user.login|rewritten|10.0.0.7");
}

TEST_F(TamperAuditTest, RefusesWhatItCannotDo) {
  EXPECT_EQ(run({"--db", path_, "--delete", "e9"}), 1);
  EXPECT_EQ(err_.str(), "quillet-devserver: no audit event e9\n");
  EXPECT_EQ(run({"--db", folder_ + "/none.db", "--delete", "e1"}), 1);
  // A failed command must not leave a new, empty store behind at a mistyped path.
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/none.db"));
  EXPECT_EQ(run({"--db", ":memory:", "--delete", "e1"}), 1);
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{},
                                             {"--db", path_},
                                             {"--db", path_, "--edit", "e1", "id", "x"},
                                             {"--db", path_, "--edit", "e1", "detail"},
                                             {"--db", path_, "--delete", "e1", "--delete", "e2"},
                                             {"--delete", "e1"}}) {
    // Exit code 2 means the arguments were malformed, while 1 above means a well-formed command
    // that could not be carried out.
    EXPECT_EQ(run(bad), 2);
    EXPECT_EQ(err_.str(), std::string(kTamperUsage) + "\n");
  }
  EXPECT_EQ(row("e1"), "user.login||10.0.0.7");
}

}  // namespace
}  // namespace quillet::devserver
