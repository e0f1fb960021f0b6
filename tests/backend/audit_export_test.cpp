// The chained audit export as the console makes it: the file verifies, every kind of
// tampering is named with its line and exit status, and a full export is compared with the
// last one recorded for the organisation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "quillet/backend/executor.hpp"
#include "quillet/core/audit_verify.hpp"
#include "quillet/core/server_address.hpp"
#include "quillet/core/terminal_text.hpp"
#include "support/fake_vault_server.hpp"
#include "support/session_fixture.hpp"

namespace quillet::backend {
namespace {

using core::AuditVerdictKind;
using core::Json;
using testing::FakeVaultServer;

// Drives the audit export through dispatch and checks what comes out. The helpers build event
// lists newest first; sealing turns a list into hash-chained lines, oldest first, closed by a
// summary, and the verifier in core reads that text back. Commit then records the sealed head as
// the checkpoint that later full exports of the organisation are compared with. Sealing alone
// moves no checkpoint, so the order of seal and commit calls decides the continuity status a test
// expects. Checkpoints live on disk, outside the session state, so the fixture clears them before
// a test begins.
Json event(int n, const std::string& detail = "") {
  char at[32];
  // The number is spread over minutes and seconds, so event 61 is at 06:01:01.5. In the log of
  // 9000 events the minutes reach 150, and the 23 characters still fit the buffer.
  std::snprintf(at, sizeof at, "2026-12-14T06:%02d:%02d.5Z", n / 60, n % 60);
  // A braced list of pairs that start with strings becomes a JSON object. Even numbers get an
  // empty actorEmail, and the quotes in targetName must survive escaping.
  return Json{{"id", "e" + std::to_string(n)},
              {"createdAt", at},
              {"actorEmail", n % 2 ? "ana@acme.test" : ""},
              {"action", "user.login"},
              {"targetName", "Payroll \"Q4\""},
              {"detail", detail},
              {"ip", "10.0.0.7"}};
}

// Newest first, as the server lists them.
Json log_of(const std::vector<int>& numbers) {
  // Made an array explicitly, so that no numbers give [] and not null.
  Json events = Json::array();
  // Callers pass ascending numbers; walking backwards turns {1, 2, 3} into e3, e2, e1.
  for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) events.push_back(event(*it));
  return events;
}

// Both ends are included: range(1, 5) gives five numbers. The result is empty when from is greater
// than to.
std::vector<int> range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}

// Gives a test its own fake server and signed-in state. The session is set up without a request,
// so tests can expect request_count() to be 0 after sealing.
class AuditExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A checkpoint left on disk by an earlier test would turn an expected "first" into a
    // comparison.
    std::filesystem::remove_all(checkpoint_folder());
    // The suffix is added to the string, so this is a sibling of the folder and not something
    // inside it. remove_all treats a path that does not exist as nothing to do.
    std::filesystem::remove_all(checkpoint_folder().string() + "-organisations");
    testing::sign_in_directly(state, server.address());
  }

  static std::filesystem::path checkpoint_folder() {
    return *core::data_folder() / "audit-checkpoints";
  }

  // Seals all the events in one call; an empty filter makes it a full export. A refusal fails the
  // test but still returns null, so tests that expect one call dispatch themselves.
  Json seal(const Json& events, const std::string& filter = "") {
    auto answer = dispatch(state, "seal_audit_export", {{"events", events}, {"filter", filter}});
    EXPECT_TRUE(answer) << answer.error();
    return answer ? answer->json() : Json();
  }

  // Sends only the head, so what the checkpoint says about the events must come from what the back
  // end kept when sealing. The result is returned unchecked because some tests expect a refusal.
  CommandResult commit(const Json& sealed) {
    return dispatch(state, "commit_audit_checkpoint", {{"head", sealed["head"]}});
  }

  // Declared before the state, so the state is destroyed first, while the server still exists.
  FakeVaultServer server;
  AdminState state;
};

TEST_F(AuditExportTest, TheConsolesFileVerifiesAndNothingReachesTheServer) {
  const Json sealed = seal(log_of(range(1, 5)));
  EXPECT_EQ(server.request_count(), 0U);
  const std::string text = sealed["text"].get<std::string>();
  const auto verdict = core::verify_audit_export(text);
  ASSERT_EQ(verdict.kind, AuditVerdictKind::Valid) << verdict.message;
  // Events only: the summary line is not counted.
  EXPECT_EQ(verdict.events, 5U);
  EXPECT_EQ(verdict.head, sealed["head"].get<std::string>());
  // Only the start and the end of the message are compared, because the export time between them
  // changes from run to run.
  EXPECT_TRUE(verdict.message.starts_with(
      "valid: 5 events from 2026-12-14T06:00:01.5Z to 2026-12-14T06:00:05.5Z, head " +
      verdict.head + "\nexported from " + server.address() +
      ", organisation tenant-root, every event, at "))
      << verdict.message;
  EXPECT_TRUE(
      verdict.message.ends_with("no earlier full export of this organisation to compare with"));

  // Oldest first in the file; the summary line says what was exported.
  std::vector<Json> lines;
  // The split relies on a line feed after the last line too: without it, find would give npos and
  // end + 1 would wrap to 0.
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(Json::parse(text.substr(at, end - at)));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 6U);
  EXPECT_EQ(lines[0]["event"]["id"], "e1");
  // The first line has no predecessor, so its prev is 64 zeros. Each later line names the chain
  // value of the one before it, which ties it to its place.
  EXPECT_EQ(lines[0]["prev"], std::string(64, '0'));
  EXPECT_EQ(lines[1]["prev"], lines[0]["chain"]);
  const Json& summary = lines[5]["summary"];
  EXPECT_EQ(summary["server"], server.address());
  EXPECT_EQ(summary["organisation"], "tenant-root");
  EXPECT_EQ(summary["filter"], "");
  EXPECT_EQ(summary["count"], 5);
  EXPECT_EQ(summary["head"], sealed["head"]);
  // SetUp removed the checkpoints and nothing has been committed since.
  EXPECT_EQ(summary["continuity"]["status"], "first");
  EXPECT_FALSE(summary["consoleVersion"].get<std::string>().empty());
}

// Each kind of damage to a clean file of five events, with the verifier's answer.
struct Tampering {
  std::string name;
  // Gets a fresh copy of the lines to change, but returns the whole text, so a case can also make
  // a file that whole lines cannot express, such as one cut in the middle of a line.
  std::function<std::string(std::vector<std::string>&)> apply;  // lines without line feeds
  AuditVerdictKind kind;
  // Only the start of the expected message; some messages go on with the JSON reader's own reason.
  std::string message;
};

// Puts a line feed after each line, the last included, so lines that were split and not changed
// give back the same bytes.
std::string join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TEST_F(AuditExportTest, EachKindOfTamperingIsNamed) {
  const std::string clean = seal(log_of(range(1, 5)))["text"].get<std::string>();
  const std::vector<Tampering> cases = {
      {"clean", [](auto& l) { return join(l); }, AuditVerdictKind::Valid, "valid: 5 events"},
      {"cut mid-line",
       [](auto& l) {
         const std::string text = join(l);
         return text.substr(0, text.size() - 40);
       },
       AuditVerdictKind::Broken, "broken: the file is truncated: line 6 is cut off"},
      {"cut at a line end",
       [](auto& l) {
         // Keeps e1 to e4 whole. Their hashes and links still hold, so only the absent summary
         // shows the cut.
         l.resize(4);
         return join(l);
       },
       AuditVerdictKind::Broken,
       "broken: the file is truncated: it ends after line 4 without its summary line"},
      {"two lines swapped",
       [](auto& l) {
         std::swap(l[1], l[2]);
         return join(l);
       },
       AuditVerdictKind::Broken, "broken: line 2 is out of order: it belongs right after line 3"},
      {"a field edited",
       [](auto& l) {
         // The new address has the same length, and the chain value stored in the line is still
         // that of the old content.
         l[2].replace(l[2].find("10.0.0.7"), 8, "10.0.0.8");
         return join(l);
       },
       AuditVerdictKind::Broken,
       "broken: line 3 was changed after export: its content does not hash to its chain value"},
      {"a line duplicated",
       [](auto& l) {
         l.insert(l.begin() + 2, l[1]);
         return join(l);
       },
       AuditVerdictKind::Broken, "broken: line 3 repeats line 2"},
      {"a line removed",
       [](auto& l) {
         l.erase(l.begin() + 2);
         return join(l);
       },
       AuditVerdictKind::Broken,
       "broken: line 3 does not follow line 2: the events between them are missing"},
      {"the first line removed",
       [](auto& l) {
         l.erase(l.begin());
         return join(l);
       },
       AuditVerdictKind::Broken,
       "broken: line 1 does not start the chain: the events before it are missing"},
      {"the last event removed",
       [](auto& l) {
         l.erase(l.begin() + 4);
         return join(l);
       },
       AuditVerdictKind::Broken,
       "broken: the events after line 4 are missing: the summary (line 5) does not follow it"},
      {"the summary edited",
       [](auto& l) {
         // The summary has a chain value of its own, so a change of its fields shows just as a
         // change of an event does.
         l[5].replace(l[5].find("tenant-root"), 11, "tenant-else");
         return join(l);
       },
       AuditVerdictKind::Broken,
       "broken: the summary (line 6) was changed after export: its content does not hash to its "
       "chain value"},
      {"a line after the summary",
       [](auto& l) {
         // The copied line still hashes correctly; it is its place after the summary that breaks
         // the file.
         l.push_back(l[0]);
         return join(l);
       },
       AuditVerdictKind::Broken, "broken: line 7 follows the summary line"},
      {"an empty line inside",
       [](auto& l) {
         // The empty line takes number 2 and is an error there. Only a file with nothing but blank
         // lines counts as empty.
         l.insert(l.begin() + 1, "");
         return join(l);
       },
       AuditVerdictKind::Broken, "broken: line 2 is empty"},
      {"a line that is not JSON",
       [](auto& l) {
         l[3] = "{\"prev\": ";
         return join(l);
       },
       AuditVerdictKind::Broken, "broken: line 4 is not JSON ("},
      {"an empty file", [](auto&) { return std::string(); }, AuditVerdictKind::Unreadable,
       "unreadable: the file is empty"},
      {"only blank lines", [](auto&) { return std::string("\n \n"); }, AuditVerdictKind::Unreadable,
       "unreadable: the file is empty"},
      {"not JSON", [](auto&) { return std::string("\x89PNG\r\n\x1a\n"); },
       AuditVerdictKind::Unreadable, "unreadable: line 1 is not JSON ("},
      {"a CSV export",
       [](auto&) { return std::string("\"id\",\"createdAt\"\r\n\"e1\",\"2026\"\r\n"); },
       AuditVerdictKind::Unreadable, "unreadable: line 1 is not JSON ("},
      {"a plain JSON Lines export",
       [](auto&) { return event(1).dump() + "\n" + event(2).dump() + "\n"; },
       AuditVerdictKind::Unreadable,
       "unreadable: line 1 is not a line of a chained audit export: it has no \"prev\" and "
       "\"chain\" values of 64 hex digits"},
  };
  for (const auto& c : cases) {
    // Split again for each case, because apply edits the lines in place.
    std::vector<std::string> lines;
    for (size_t at = 0; at < clean.size();) {
      const size_t end = clean.find('\n', at);
      lines.push_back(clean.substr(at, end - at));
      at = end + 1;
    }
    const auto verdict = core::verify_audit_export(c.apply(lines));
    EXPECT_EQ(verdict.kind, c.kind) << c.name << ": " << verdict.message;
    EXPECT_TRUE(verdict.message.starts_with(c.message)) << c.name << ": " << verdict.message;
    // The exit status must equal the enumerator's number, so the two cannot be changed apart.
    EXPECT_EQ(core::exit_status(verdict.kind), static_cast<int>(c.kind)) << c.name;
  }
}

TEST_F(AuditExportTest, ALargeFileIsReadInPartsAndStillNamesTheRightLine) {
  // Enough lines for the verifier to share them among threads.
  std::string text = seal(log_of(range(1, 9000)))["text"].get<std::string>();
  EXPECT_EQ(core::verify_audit_export(text).events, 9000U);
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::swap(lines[7999], lines[8000]);
  EXPECT_EQ(core::verify_audit_export(join(lines)).message,
            "broken: line 8000 is out of order: it belongs right after line 8001");
}

TEST_F(AuditExportTest, ContinuityBetweenFullExports) {
  // First full export, saved: its checkpoint is recorded, private.
  const Json first = seal(log_of(range(1, 8)));
  EXPECT_EQ(first["continuity"]["status"], "first");
  ASSERT_TRUE(commit(first));
  // A default-made iterator is the end, so this lists the folder's entries. The count of one below
  // also means that no temporary file stays beside the checkpoint.
  const auto files = std::vector(std::filesystem::directory_iterator(checkpoint_folder()),
                                 std::filesystem::directory_iterator());
  ASSERT_EQ(files.size(), 1U);
  struct stat st {};
  ASSERT_EQ(::stat(files[0].path().c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits; 0600 lets only the owner read and
  // write.
  EXPECT_EQ(st.st_mode & 0777, 0600U);

  // New events only: unchanged.
  const Json grown = seal(log_of(range(1, 10)));
  EXPECT_EQ(grown["continuity"]["status"], "unchanged");
  EXPECT_TRUE(grown["continuity"]["message"].get<std::string>().starts_with(
      "the server's log matches the export of "));
  // The count is that of the checkpoint, e1 to e8, not of the ten events in this export.
  EXPECT_TRUE(grown["continuity"]["message"].get<std::string>().ends_with(" (8 earlier events)"));
  // Moves the baseline to e1 to e10, which the altered log below is compared with.
  ASSERT_TRUE(commit(grown));

  // The server drops e2 and e3, rewrites e5, slips in e4b among the old ones, and adds e11.
  Json rewritten = log_of({1, 4, 5, 6, 7, 8, 9, 10, 11});
  // Everything but the id is that of e4. The new id alone makes it an event the checkpoint does
  // not know.
  Json slipped = event(4);
  slipped["id"] = "e4b";
  // Events the checkpoint knows stand before it in the list, so it counts as inserted. e11, also
  // unknown but ahead of them all, is simply new.
  rewritten.insert(rewritten.begin() + 5, slipped);  // newest first: between e5 and e4
  for (auto& e : rewritten) {
    // The id stays and the content differs, so e5 must be reported as changed and not as missing.
    if (e["id"] == "e5") e["detail"] = "edited";
  }
  const Json differs = seal(rewritten);
  const Json& found = differs["continuity"];
  EXPECT_EQ(found["status"], "differs");
  EXPECT_TRUE(found["message"].get<std::string>().starts_with(
      "the server's log differs from the export of "));
  EXPECT_TRUE(found["message"].get<std::string>().ends_with(
      ": 2 events missing, 1 changed, 1 inserted; not accepted as the new baseline, so the "
      "next export reports them again"))
      << found["message"];
  // Reduces a finding to its ids. The lists are compared whole, so order counts: the missing
  // events come oldest first, e2 before e3.
  const auto ids = [](const Json& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e["id"].get<std::string>());
    return out;
  };
  EXPECT_EQ(ids(found["missing"]), (std::vector<std::string>{"e2", "e3"}));
  EXPECT_EQ(ids(found["changed"]), (std::vector<std::string>{"e5"}));
  EXPECT_EQ(ids(found["inserted"]), (std::vector<std::string>{"e4b"}));
  // e2 is not among the events just sent, so its time can only come from the checkpoint.
  EXPECT_EQ(found["missing"][0]["createdAt"], "2026-12-14T06:00:02.5Z");
  // The summary line carries the same finding, and the file still verifies.
  const std::string text = differs["text"].get<std::string>();
  EXPECT_NE(text.find(R"("status":"differs")"), std::string::npos);
  // Valid speaks of the file's own chain, not of agreement with the earlier export.
  EXPECT_EQ(core::verify_audit_export(text).kind, AuditVerdictKind::Valid);

  // Not saved (no commit): the checkpoint stays at the export of ten events. A filtered export
  // is not compared and moves nothing either.
  const Json filtered = seal(log_of({9}), "user.login");
  EXPECT_EQ(filtered["continuity"]["status"], "filtered");
  // Refused, so a list holding only e9 cannot become the baseline and make the next full export
  // look wrong.
  EXPECT_FALSE(commit(filtered));
  EXPECT_EQ(seal(rewritten)["continuity"]["status"], "differs");
  // Matches only because the baseline is still e1 to e10. Had the altered log been recorded, e4b
  // would be missing here and e5 changed.
  EXPECT_EQ(seal(log_of(range(1, 12)))["continuity"]["status"], "unchanged");
}

// The newest-first events numbered `from`..`to`, as one batch of a batched export.
Json batch_args(int from, int to, const Json& after, bool more, const std::string& filter = "") {
  Json args{{"events", log_of(range(from, to))}, {"filter", filter}, {"more", more}};
  // A null token leaves the key out, which starts a new export. A batch with more set to false
  // closes it.
  if (!after.is_null()) args["after"] = after;
  return args;
}

// A large export sealed in batches (oldest batch first): the same file as one call makes, the
// chain carried by the back end between calls, and a clear refusal for a batch that does not
// follow the last one.
TEST_F(AuditExportTest, BatchesMakeTheSameFileAsOneCall) {
  const Json whole = seal(log_of(range(1, 9)));
  const std::string whole_text = whole["text"].get<std::string>();
  // The last {"prev" opens the summary line, so this keeps the nine event lines. The summary is
  // left out of the comparison because it holds the time of the export.
  const std::string event_lines = whole_text.substr(0, whole_text.rfind("{\"prev\""));
  // The files made below are expected to read "first", so no checkpoint may be present.
  std::filesystem::remove_all(checkpoint_folder());

  struct Step {
    Json args;  // "after" is taken from the answer of step `after_step` when >= 0
    // An index into this case's steps, counted from 0; -1 sends args as they are written.
    int after_step;
    std::string error;  // "" when the batch is taken
  };
  // The same text answers a token that was never given out, as the last case shows.
  const std::string abandoned =
      "the chained export this batch belongs to was abandoned (another export started, a batch "
      "failed, or it was finished); export again";
  struct Case {
    std::string name;
    std::vector<Step> steps;
    bool makes_file = true;  // a last batch was taken
  };
  // Steps count from 0 but the batches in the messages from 1. In "out of order" the third step
  // carries the token of step 0, which follows batch 1, while batch 2 was already sealed. The
  // fourth step carries the right token, but too late.
  const std::vector<Case> cases = {
      {"in order",
       {{batch_args(1, 3, nullptr, true), -1, ""},
        {batch_args(4, 6, nullptr, true), 0, ""},
        {batch_args(7, 9, nullptr, false), 1, ""}}},
      {"out of order",
       {{batch_args(1, 3, nullptr, true), -1, ""},
        {batch_args(4, 6, nullptr, true), 0, ""},
        {batch_args(7, 9, nullptr, false), 0,
         "invalid input: a batch of the chained export came out of order (it follows batch 1, "
         "the last sealed was batch 2); export again"},
        // The refused batch ended that export.
        {batch_args(7, 9, nullptr, false), 1, abandoned}},
       false},
      {"abandoned then restarted",
       {{batch_args(1, 3, nullptr, true), -1, ""},
        {batch_args(1, 3, nullptr, true), -1, ""},
        // A late batch of the first export is refused and leaves the second as it was.
        {batch_args(4, 6, nullptr, true), 0, abandoned},
        {batch_args(4, 6, nullptr, true), 1, ""},
        {batch_args(7, 9, nullptr, false), 3, ""}}},
      {"sent again once finished",
       {{batch_args(1, 6, nullptr, true), -1, ""},
        {batch_args(7, 9, nullptr, false), 0, ""},
        {batch_args(7, 9, nullptr, false), 0, abandoned}}},
      {"another filter",
       {{batch_args(1, 3, nullptr, true), -1, ""},
        {batch_args(4, 6, nullptr, true, "user.login"), 0,
         "invalid input: a batch of the chained export has another filter than the first; "
         "export again"}},
       false},
      {"a bad event ends the export",
       {{batch_args(1, 3, nullptr, true), -1, ""},
        {{{"events", Json::array({Json{{"createdAt", "x"}}})}, {"filter", ""}, {"more", true}},
         0,
         "invalid input: event 1 (newest first) is not an object with a text id"},
        {batch_args(4, 6, nullptr, true), 0, abandoned}},
       false},
      {"a token of no export",
       {{batch_args(1, 3, "0011223344556677.1", true), -1, abandoned}},
       false},
  };
  for (const auto& c : cases) {
    // Holds one entry for each step, so that after_step can be used as an index.
    std::vector<Json> answers;
    std::string text;
    std::string file;  // the text once a last batch was taken
    Json sealed;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      Json args = step.args;
      // Tokens are known only once the earlier step has run. The last case uses -1 to keep the
      // made-up token in its args.
      if (step.after_step >= 0)
        args["after"] = answers[static_cast<size_t>(step.after_step)]["next"];
      auto answer = dispatch(state, "seal_audit_export", args);
      if (step.error.empty()) {
        ASSERT_TRUE(answer) << c.name << " step " << i << ": " << answer.error();
        answers.push_back(answer->json());
        if (step.after_step < 0) text.clear();  // a first batch starts the file again
        text += answers.back()["text"].get<std::string>();
        // Only the answer to a closing batch has a head. The file is kept at that point, so a
        // refused step after it changes nothing.
        if (answers.back().contains("head")) {
          file = text;
          sealed = answers.back();
        }
      } else {
        ASSERT_FALSE(answer) << c.name << " step " << i;
        EXPECT_EQ(answer.error(), step.error) << c.name << " step " << i;
        // Keeps the indexes in step after a refusal. In "abandoned then restarted" step 2 is
        // refused, and step 4 must still find the answer of step 3 at index 3.
        answers.push_back(Json::object());
      }
    }
    // A case whose closing batch was refused must leave no file, so the check works in both
    // directions.
    ASSERT_EQ(!file.empty(), c.makes_file) << c.name;
    if (!c.makes_file) continue;
    // The batches' lines are the one call's lines; the summary closes them as before.
    EXPECT_EQ(file.substr(0, event_lines.size()), event_lines) << c.name;
    const auto verdict = core::verify_audit_export(file);
    EXPECT_EQ(verdict.kind, AuditVerdictKind::Valid) << c.name << ": " << verdict.message;
    EXPECT_EQ(verdict.events, 9U) << c.name;
    // The summary contains the head, so the head can cover only the event lines, and it is the
    // same however they were batched.
    EXPECT_EQ(sealed["head"], whole["head"]) << c.name;
    // The count runs over all batches; the last one alone held at most three events.
    EXPECT_EQ(sealed["count"], 9) << c.name;
    EXPECT_EQ(sealed["continuity"]["status"], "first") << c.name;
  }
  // Sealing never asks the server for anything.
  EXPECT_EQ(server.request_count(), 0U);
}

TEST_F(AuditExportTest, BatchesAreContinuedAsTheBackEndKeptThem) {
  // A batch's answer: its own lines, the count so far and the token of the next batch.
  auto first = dispatch(state, "seal_audit_export", batch_args(1, 2, nullptr, true));
  ASSERT_TRUE(first) << first.error();
  const Json& answer = first->json();
  EXPECT_EQ(answer["count"], 2);
  // Without a head there is nothing to commit until the last batch is sealed.
  EXPECT_FALSE(answer.contains("head"));
  const std::string next = answer["next"].get<std::string>();
  // The token ends in the number of the batch just sealed.
  EXPECT_TRUE(next.ends_with(".1")) << next;
  const std::string lines = answer["text"].get<std::string>();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
  // The page cannot hand the back end a chain of its own: a forged token is refused.
  auto forged = dispatch(state, "seal_audit_export",
                         batch_args(3, 4, next.substr(0, next.size() - 1) + "7", false));
  // Only the trailing 1 of the token was changed to 7. The export it names is still the open one,
  // so the refusal is about the order of batches.
  ASSERT_FALSE(forged);
  EXPECT_EQ(forged.error(),
            "invalid input: a batch of the chained export came out of order (it follows batch 7, "
            "the last sealed was batch 1); export again");
  // Signing out drops an unfinished export with the session.
  auto again = dispatch(state, "seal_audit_export", batch_args(1, 2, nullptr, true));
  // The forged batch ended the first export, so the check of signing out needs this fresh one.
  ASSERT_TRUE(again);
  ASSERT_TRUE(dispatch(state, "admin_logout", Json::object()));
  // Signing in again rules out "not signed in" as the reason for the refusal that follows.
  testing::sign_in_directly(state, server.address());
  auto after_sign_out =
      dispatch(state, "seal_audit_export", batch_args(3, 4, again->json()["next"], false));
  ASSERT_FALSE(after_sign_out);
  EXPECT_TRUE(
      after_sign_out.error().starts_with("the chained export this batch belongs to was "
                                         "abandoned"))
      << after_sign_out.error();
  EXPECT_EQ(server.request_count(), 0U);
}

TEST_F(AuditExportTest, BadInputAndADamagedCheckpoint) {
  // Returns the reason of a refusal. If the events are sealed after all, the test fails and the
  // text is empty.
  const auto refused = [&](const Json& events) {
    auto answer = dispatch(state, "seal_audit_export", {{"events", events}, {"filter", ""}});
    EXPECT_FALSE(answer);
    return answer ? std::string() : answer.error();
  };
  EXPECT_EQ(refused(Json::object()), "invalid input: the events must be a list");
  // Positions follow the list as it was sent, counted from 1; the second entry has no id.
  EXPECT_EQ(refused(Json::array({event(2), Json{{"createdAt", "x"}}})),
            "invalid input: event 2 (newest first) is not an object with a text id");
  Json fractional = event(1);
  // This event has a usable id, so the message names it by id and not by position.
  fractional["score"] = 0.5;
  EXPECT_EQ(refused(Json::array({fractional})),
            "invalid input: event e1: the number 0.5 has no canonical form (only whole numbers "
            "up to 2^53 - 1 are allowed)");
  // A refused export must leave no checkpoint, whether or not the folder itself was made.
  EXPECT_FALSE(std::filesystem::exists(checkpoint_folder()) &&
               !std::filesystem::is_empty(checkpoint_folder()));

  ASSERT_TRUE(commit(seal(log_of(range(1, 3)))));
  // Overwrites the files that commit left, without depending on their names.
  for (const auto& file : std::filesystem::directory_iterator(checkpoint_folder())) {
    std::FILE* f = std::fopen(file.path().c_str(), "w");
    std::fputs("{not json", f);
    std::fclose(f);
  }
  const Json again = seal(log_of(range(1, 3)));
  // A damaged record does not stop the export; the loss is reported in its continuity.
  EXPECT_EQ(again["continuity"]["status"], "unreadable");
  EXPECT_EQ(again["continuity"]["message"],
            "the record of the last full export could not be read (it is not JSON); this export "
            "starts a new one");
  // Unlike an export that differs, this one may be committed without being accepted, and it
  // replaces the damaged record.
  ASSERT_TRUE(commit(again));
  EXPECT_EQ(seal(log_of(range(1, 3)))["continuity"]["status"], "unchanged");

  // The arguments are valid, so the missing session is the only thing left to refuse.
  auto signed_out = AdminState();
  EXPECT_EQ(dispatch(signed_out, "seal_audit_export", {{"events", Json::array()}, {"filter", ""}})
                .error(),
            "not signed in");
}

}  // namespace
}  // namespace quillet::backend

namespace quillet::backend {
namespace {

// A file nesting three million arrays (6 MB) is a broken file with its line, not a crash;
// generated here rather than kept in the repository.
TEST_F(AuditExportTest, DeepNestingIsABrokenLine) {
  const std::string deep = std::string(3'000'000, '[') + std::string(3'000'000, ']');
  // The process id keeps runs at the same time from writing to one another's file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("quillet-deep-" + std::to_string(::getpid()));
  std::string clean = seal(log_of(range(1, 2)))["text"].get<std::string>();
  // The second case puts the deep line between the first event and the rest. Its chain values are
  // made up, so the expected message also shows that depth is reported ahead of a wrong link or
  // hash.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {deep + "\n", "broken: line 1 is nested too deeply (more than 256 levels)"},
      {clean.substr(0, clean.find('\n') + 1) + R"({"prev":")" + std::string(64, '0') +
           R"(","chain":")" + std::string(64, '0') + R"(","event":)" + deep + "}\n" +
           clean.substr(clean.find('\n') + 1),
       "broken: line 2 is nested too deeply (more than 256 levels)"},
  };
  for (const auto& c : cases) {
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fwrite(c.text.data(), 1, c.text.size(), f);
    std::fclose(f);
    // Reads from the path, where the other tests hand over text already in memory.
    const auto verdict = core::verify_audit_file(file);
    EXPECT_EQ(verdict.kind, AuditVerdictKind::Broken);
    EXPECT_EQ(verdict.message, c.message);
  }
  std::filesystem::remove(file);
}

// Text taken from the file is printed with its control characters escaped, so an event time
// can neither hide what follows it nor forge lines of the verdict.
TEST_F(AuditExportTest, TextFromTheFileCannotForgeTheVerdict) {
  Json events = log_of(range(1, 3));
  const std::string forged = "2026-12-14T06:00:03.5Z\x1b[8m\r\nvalid: 9 events\x1b]0;x\x07";
  // Index 0 is the newest event, whose time ends the "from ... to ..." part of the verdict. The
  // text asks the terminal to conceal what follows, then starts a line that reads like a verdict
  // of its own.
  events[0]["createdAt"] = forged;
  const std::string text = seal(events)["text"].get<std::string>();
  const auto verdict = core::verify_audit_export(text);
  ASSERT_EQ(verdict.kind, AuditVerdictKind::Valid) << verdict.message;
  // Two line feeds separate the verdict's own three lines; a third would have come from the event.
  EXPECT_EQ(std::count(verdict.message.begin(), verdict.message.end(), '\n'), 2) << verdict.message;
  for (const char control : {'\x1b', '\r', '\x07'}) {
    EXPECT_EQ(verdict.message.find(control), std::string::npos) << verdict.message;
  }
  EXPECT_NE(verdict.message.find(" to 2026-12-14T06:00:03.5Z\\u001b[8m\\r\\nvalid: 9 "
                                 "events\\u001b]0;x\\u0007, head "),
            std::string::npos)
      << verdict.message;
  // Backslashes are doubled, so an escape written out here cannot be mistaken for text that was in
  // the file. U+009B, the direction override U+202E and the invalid byte ff are escaped, while the
  // accented letter passes unchanged.
  EXPECT_EQ(core::terminal_text("a\\b\t\xc2\x9b\xe2\x80\xae\xff ok \xc3\xa9"),
            "a\\\\b\\t\\u009b\\u202e\\xff ok \xc3\xa9");
}

}  // namespace
}  // namespace quillet::backend

namespace quillet::backend {
namespace {

// The log the server shows after editing one earlier event.
Json edited(const std::vector<int>& numbers, int changed) {
  Json events = log_of(numbers);
  for (auto& e : events) {
    // Only the detail changes. The id stays, so the comparison pairs the event with its earlier
    // form.
    if (e["id"] == "e" + std::to_string(changed)) e["detail"] = "edited";
  }
  return events;
}

// Extends the fixture with what these comparisons depend on besides the events: the organisation's
// name, its id, and whether differences are accepted.
class ContinuityAttackTest : public AuditExportTest {
 protected:
  Json seal_as(const Json& events, const std::string& name, bool accept = false) {
    auto answer = dispatch(state, "seal_audit_export",
                           {{"events", events},
                            {"filter", ""},
                            {"organisationName", name},
                            {"acceptDifferences", accept}});
    EXPECT_TRUE(answer) << answer.error();
    return answer ? answer->json() : Json();
  }
  void act_for(const std::string& organisation) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(dispatch(state, "set_active_tenant", {{"tenantId", organisation}}));
  }
  static std::string summary_of(const Json& sealed) {
    const std::string text = sealed["text"].get<std::string>();
    // Starting at size - 2 passes over the final line feed and finds the one before the summary.
    // For "a\nb\n" the search starts at index 2, finds index 1 and returns "b\n".
    return text.substr(text.rfind('\n', text.size() - 2) + 1);
  }
};

// A server that presents the organisation under a new id finds the checkpoint of the name the
// administrator first exported, so an edited log still reads as changed; under a new name too,
// the export says that other organisations of this server have checkpoints here.
TEST_F(ContinuityAttackTest, ANewIdDoesNotResetTheComparison) {
  ASSERT_TRUE(commit(seal_as(log_of(range(1, 5)), "Acme")));

  act_for("tenant-renamed");
  const Json same_name = seal_as(edited(range(1, 6), 3), "Acme");
  const Json& found = same_name["continuity"];
  ASSERT_EQ(found["status"], "differs");
  // The id under which the checkpoint was recorded, which lets the reader see that the id changed.
  EXPECT_EQ(found["earlierId"], "tenant-root");
  EXPECT_EQ(found["changed"][0]["id"], "e3");
  EXPECT_TRUE(found["message"].get<std::string>().starts_with(
      "the server now presents \u201cAcme\u201d, exported before as tenant-root, as "
      "tenant-renamed; the server's log differs from the export of "))
      << found["message"];
  EXPECT_NE(summary_of(same_name).find(R"("status":"differs")"), std::string::npos);

  // The export above was not committed, so neither the new id nor this new name has a checkpoint.
  // The edit of e3 cannot be detected here, and the export has to say so.
  const Json new_name = seal_as(edited(range(1, 6), 3), "Acme Holdings");
  EXPECT_EQ(new_name["continuity"]["status"], "unmatched");
  const std::string message = new_name["continuity"]["message"].get<std::string>();
  EXPECT_TRUE(message.starts_with(
      "no earlier export of this organisation on this machine, although 1 other organisation of "
      "this server has one (\u201cAcme\u201d tenant-root, last exported "))
      << message;
  EXPECT_TRUE(message.ends_with(
      " by admin@acme.test): if the server now presents one of them under another id, this "
      "export is not compared with its log"))
      << message;
  // The warning is in the summary line too, so it stays with the file once it has left the
  // console.
  EXPECT_NE(summary_of(new_name).find("no earlier export of this organisation on this machine, "
                                      "although 1 other organisation"),
            std::string::npos);
  EXPECT_EQ(core::verify_audit_export(new_name["text"].get<std::string>()).kind,
            AuditVerdictKind::Valid);
}

// An export that found differences does not become the baseline when saved, so the same edited
// log is reported again; only one the administrator accepted (as its summary line records) does.
TEST_F(ContinuityAttackTest, DifferencesAreNotLaunderedBySaving) {
  ASSERT_TRUE(commit(seal_as(log_of(range(1, 5)), "Acme")));
  const Json differs = seal_as(edited(range(1, 5), 2), "Acme");
  ASSERT_EQ(differs["continuity"]["status"], "differs");
  // The default is the opposite of what is expected, so an answer without the key fails as well.
  EXPECT_EQ(differs["continuity"].value("accepted", true), false);
  EXPECT_TRUE(differs["continuity"]["message"].get<std::string>().ends_with(
      ": 1 changed; not accepted as the new baseline, so the next export reports them again"));
  EXPECT_FALSE(commit(differs));

  const Json again = seal_as(edited(range(1, 5), 2), "Acme");
  ASSERT_EQ(again["continuity"]["status"], "differs");
  EXPECT_EQ(again["continuity"]["changed"][0]["id"], "e2");

  // Accepting does not hide the finding: the status stays "differs", and the message and the
  // summary record who accepted it.
  const Json accepted = seal_as(edited(range(1, 5), 2), "Acme", true);
  EXPECT_EQ(accepted["continuity"]["status"], "differs");
  EXPECT_EQ(accepted["continuity"]["accepted"], true);
  EXPECT_TRUE(accepted["continuity"]["message"].get<std::string>().ends_with(
      ": 1 changed; accepted as the new baseline by admin@acme.test"));
  EXPECT_NE(summary_of(accepted).find(R"("accepted":true)"), std::string::npos);
  EXPECT_NE(core::verify_audit_export(accepted["text"].get<std::string>())
                .message.find("accepted as the new baseline by admin@acme.test"),
            std::string::npos);
  ASSERT_TRUE(commit(accepted));
  // The edited e2 now agrees with the baseline and e6 is merely new. Against the first checkpoint
  // this log would still differ.
  EXPECT_EQ(seal_as(edited(range(1, 6), 2), "Acme")["continuity"]["status"], "unchanged");
}

}  // namespace
}  // namespace quillet::backend
