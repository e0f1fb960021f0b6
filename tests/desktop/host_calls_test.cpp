// Saving a page's file from the window: the atomic writer and the host calls around the
// platform's save dialog (a scripted dialog here; the GTK one is driven in the window tests).
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillet/backend/admin_state.hpp"
#include "quillet/backend/executor.hpp"
#include "quillet/shell/command_bridge.hpp"
#include "quillet/shell/host_calls.hpp"

namespace fs = std::filesystem;
namespace qs = quillet::shell;

namespace {

// Tests saving at three levels: the atomic file writer alone, HostCalls with a dialog played by
// the test, and CommandBridge handing framed text to HostCalls. Disk tests work in a folder of
// their own and compare the list of names as well as the bytes, so a left-over temporary file
// makes them fail. In the host tests a call goes in first, the test then answers the dialog, and
// the collected answers are compared after that. The bridge tests attach the host by pointer and
// must detach it before it goes out of scope.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // Copying an empty buffer sets failbit on text, yet str() still gives "", so an empty file and
  // one that cannot be opened read alike.
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives entries in no set order; sorting lets tests compare with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// Both suites below are aliases of this one fixture. SetUp and TearDown run around each test, so
// no test sees the files of another.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart and the test name keeps tests within one run apart.
    // The suite name is not part of the path.
    folder_ = fs::temp_directory_path() /
              ("quillet-save-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left; remove_all does not
    // fail on a missing path.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

using AtomicWrite = TempFolder;

TEST_F(AtomicWrite, WritesAPrivateFileAndLeavesNoTemporary) {
  const fs::path path = folder_ / "activity-2026-12-14.csv";
  // 12 bytes of quoted CRLF rows plus 1 MiB of filler, 1048588 bytes in all. read_file opens in
  // binary mode, so the line ends are compared byte for byte.
  const std::string text = "\"id\"\r\n\"e1\"\r\n" + std::string(1 << 20, 'x');
  ASSERT_TRUE(qs::write_file_atomically(path, text).has_value());
  EXPECT_EQ(read_file(path), text);
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"activity-2026-12-14.csv"});
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type. 0600
  // lets the owner read and write and gives nobody else access.
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // Empty text is a valid file, not an error.
  ASSERT_TRUE(qs::write_file_atomically(folder_ / "empty.jsonl", "").has_value());
  EXPECT_EQ(read_file(folder_ / "empty.jsonl"), "");
}

TEST_F(AtomicWrite, ReplacesAnExistingFileByRenaming) {
  const fs::path path = folder_ / "export.csv";
  const fs::path other_name = folder_ / "old-link";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the link is made. The old text is longer than the new, so a tail left by an overwrite would
  // show.
  std::ofstream(path) << "old content that is longer than the new";
  // Both names now lead to the same inode: a write in place would change what old-link reads,
  // while a rename only points export.csv at another file.
  fs::create_hard_link(path, other_name);
  ASSERT_TRUE(qs::write_file_atomically(path, "new").has_value());
  EXPECT_EQ(read_file(path), "new");
  // The old file was never opened for writing: a second name for it still reads it whole.
  EXPECT_EQ(read_file(other_name), "old content that is longer than the new");
  EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"export.csv", "old-link"}));
}

TEST_F(AtomicWrite, FailsWithAClearTextAndLeavesNothingBehind) {
  std::ofstream(folder_ / "plain-file") << "x";
  fs::create_directories(folder_ / "taken" / "inside");
  struct Case {
    fs::path path;
    std::string message;
  };
  // The message holds the last path component and the system's error text, not the folder. The
  // last path ends in a separator, so its file name is empty and there is nothing to put in the
  // message.
  const Case cases[] = {
      {folder_ / "missing" / "a.csv", "cannot save a.csv: No such file or directory"},
      {folder_ / "plain-file" / "a.csv", "cannot save a.csv: Not a directory"},
      // A non-empty folder where the file should go: the rename fails after the write.
      {folder_ / "taken", "cannot save taken: Is a directory"},
      {folder_ / "", "cannot save: no file name"},
  };
  for (const auto& c : cases) {
    auto written = qs::write_file_atomically(c.path, "data");
    ASSERT_FALSE(written.has_value()) << c.path;
    EXPECT_EQ(written.error(), c.message) << c.path;
  }
  // The listing covers the folder beside the target and the next one covers the target folder
  // itself, so a temporary left in either place is caught.
  EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"plain-file", "taken"}));
  EXPECT_EQ(names_in(folder_ / "taken"), std::vector<std::string>{"inside"});

  if (::geteuid() != 0) {  // root writes into a read-only folder anyway
    fs::create_directories(folder_ / "locked");
    // Read and execute without write: the folder can be listed and entered, but no file can be
    // created in it.
    fs::permissions(folder_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    auto written = qs::write_file_atomically(folder_ / "locked" / "a.csv", "data");
    // The rights come back before the first ASSERT, which would return early and leave TearDown a
    // folder it may be unable to empty.
    fs::permissions(folder_ / "locked", fs::perms::owner_all);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "cannot save a.csv: Permission denied");
    EXPECT_TRUE(fs::is_empty(folder_ / "locked"));
  }
}

// A write that fails half-way (here: the file-size limit, as a full disk would) removes the
// partial temporary file and leaves the old file as it was.
TEST_F(AtomicWrite, AFailedWriteKeepsTheOldFile) {
  const fs::path path = folder_ / "export.csv";
  std::ofstream(path) << "old";
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. With the signal ignored, the write past the limit returns
  // EFBIG instead, and the writer can report it.
  auto* previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, so the process can raise it again without privileges. 4096 is
  // far below the 100000 bytes written, so the write starts well and fails part of the way.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit holds for the whole process, so nothing that may return early stands between setting
  // it and putting it back.
  auto written = qs::write_file_atomically(path, std::string(100000, 'y'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "cannot save export.csv: File too large");
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"export.csv"});
}

TEST(SafeFileName, KeepsTheNameInsideTheChosenFolder) {
  EXPECT_EQ(qs::safe_file_name("activity-2026-12-14.csv"), "activity-2026-12-14.csv");
  // Each slash becomes one underscore. The dots stay, since without a separator they no longer
  // lead to a parent folder.
  EXPECT_EQ(qs::safe_file_name("../../etc/passwd"), ".._.._etc_passwd");
  // The backslash, the newline and the DEL byte are each replaced by one underscore.
  EXPECT_EQ(qs::safe_file_name("a\\b\nc\x7f"), "a_b_c_");
  // Bytes of 0x80 and above pass unchanged, so UTF-8 letters survive.
  EXPECT_EQ(qs::safe_file_name("Zoë.csv"), "Zoë.csv");
  // These three cannot name a file, so a fixed name takes their place.
  for (const char* name : {"", ".", ".."}) EXPECT_EQ(qs::safe_file_name(name), "export") << name;
}

// A dialog that answers as scripted and records what it was asked.
class ScriptedDialog : public qs::SaveDialog {
 public:
  // Keeps the callback instead of running it, so the test decides when the dialog closes and can
  // look at the state while it is open. A second choose() would replace the first callback.
  void choose(const std::string& suggested_name, Chosen done) override {
    asked.push_back(suggested_name);
    pending = std::move(done);
  }
  void answer(std::optional<fs::path> path) {
    // The callback is taken out and pending cleared before it runs, so if it opens another dialog,
    // the new callback is not wiped afterwards. answer() needs a choose() before it.
    auto done = std::move(pending);
    pending = nullptr;
    done(std::move(path));
  }
  std::vector<std::string> asked;
  Chosen pending;
};

struct Answers {
  std::vector<qs::HostAnswer> list;
  // The callback points back at this object, so Answers must outlive the call. Callbacks from
  // several calls append to one list, in the order the answers arrive.
  qs::AnswerDone done() {
    return [this](qs::HostAnswer a) { list.push_back(std::move(a)); };
  }
};

// The form for a whole file, with neither a piece number nor a "more" flag.
qs::HostCall save_call(const std::string& name, const std::string& text) {
  return {std::string(qs::kHostSaveFile),
          quillet::core::Json{{"suggestedName", name}, {"text", text}}};
}

using HostSave = TempFolder;

TEST_F(HostSave, SavesWhereTheDialogPointsAndAnswersTheName) {
  ScriptedDialog dialog;
  qs::HostCalls host(dialog);
  Answers answers;

  // Needs no arguments and no dialog, so the answer is there as soon as call() returns.
  host.call({std::string(qs::kHostCapabilities), std::nullopt}, answers.done());
  ASSERT_EQ(answers.list.size(), 1u);
  EXPECT_TRUE(answers.list[0].ok);
  EXPECT_EQ(answers.list[0].text, R"({"saveFile":true})");

  std::ofstream(folder_ / "chosen.csv") << "an older export";
  host.call(save_call("activity-2026-12-14.csv", "\"id\"\r\n"), answers.done());
  EXPECT_EQ(dialog.asked, std::vector<std::string>{"activity-2026-12-14.csv"});
  EXPECT_EQ(answers.list.size(), 1u);  // nothing until the dialog closes
  dialog.answer(folder_ / "chosen.csv");
  ASSERT_EQ(answers.list.size(), 2u);
  EXPECT_TRUE(answers.list[1].ok);
  // The name is that of the chosen file, not the suggested one, and the folder is not told to the
  // page.
  EXPECT_EQ(answers.list[1].text, R"({"saved":true,"name":"chosen.csv"})");
  EXPECT_EQ(read_file(folder_ / "chosen.csv"), "\"id\"\r\n");
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"chosen.csv"});
}

TEST_F(HostSave, ACancelledDialogWritesNothingAndIsNoError) {
  ScriptedDialog dialog;
  qs::HostCalls host(dialog);
  Answers answers;
  host.call(save_call("a/b.csv", "text"), answers.done());
  // The suggested name is cleaned before the dialog sees it.
  EXPECT_EQ(dialog.asked, std::vector<std::string>{"a_b.csv"});
  dialog.answer(std::nullopt);
  ASSERT_EQ(answers.list.size(), 1u);
  EXPECT_TRUE(answers.list[0].ok);
  // Cancelling is a success with saved false, so the page can tell it from a failed write, which
  // has ok false.
  EXPECT_EQ(answers.list[0].text, R"({"saved":false})");
  EXPECT_TRUE(fs::is_empty(folder_));

  // The dialog is free again afterwards.
  host.call(save_call("c.csv", "again"), answers.done());
  dialog.answer(folder_ / "c.csv");
  EXPECT_EQ(answers.list.back().text, R"({"saved":true,"name":"c.csv"})");
}

TEST_F(HostSave, RefusesBadCallsAndReportsAFailedWrite) {
  ScriptedDialog dialog;
  qs::HostCalls host(dialog);
  Answers answers;
  const std::string save(qs::kHostSaveFile);
  struct Case {
    qs::HostCall call;
    std::string message;
  };
  // The name is checked before the text, and absent arguments are treated like an object without
  // keys, so both report suggestedName.
  const Case cases[] = {
      {{save, quillet::core::Json{{"text", "x"}}},
       "command host_save_file missing required key suggestedName"},
      {{save, quillet::core::Json{{"suggestedName", "a.csv"}, {"text", 5}}},
       "invalid args `text` for command `host_save_file`: expected a string, found number"},
      {{save, std::nullopt}, "command host_save_file missing required key suggestedName"},
      {{"host_format_disk", quillet::core::Json::object()}, "Command host_format_disk not found"},
  };
  for (const auto& c : cases) {
    host.call(c.call, answers.done());
    ASSERT_FALSE(answers.list.empty());
    EXPECT_FALSE(answers.list.back().ok) << c.message;
    EXPECT_EQ(answers.list.back().text, c.message);
  }
  EXPECT_TRUE(dialog.asked.empty());

  // One dialog at a time.
  host.call(save_call("a.csv", "x"), answers.done());
  // The second save is refused at once and not queued; the first one keeps its dialog.
  host.call(save_call("b.csv", "y"), answers.done());
  EXPECT_EQ(answers.list.back().text, "a save dialog is already open");
  EXPECT_EQ(dialog.asked.size(), 1u);

  // The chosen folder is gone by the time the dialog closes.
  dialog.answer(folder_ / "gone" / "a.csv");
  // This answer belongs to the first save, "a.csv", which was still waiting.
  EXPECT_FALSE(answers.list.back().ok);
  EXPECT_EQ(answers.list.back().text, "cannot save a.csv: No such file or directory");
  EXPECT_TRUE(fs::is_empty(folder_));
}

// piece is Json rather than an integer, so a case can send a string or a number far out of range.
qs::HostCall piece_call(const std::string& text, quillet::core::Json piece, bool more) {
  quillet::core::Json args{{"suggestedName", "big.jsonl"}, {"text", text}, {"piece", piece}};
  // The last piece leaves the key out instead of sending false.
  if (more) args["more"] = true;
  return {std::string(qs::kHostSaveFile), std::move(args)};
}

// A file over one call's 16 MiB comes in pieces: taken in order, put together before the dialog
// opens, and refused (with nothing written) when a piece is missing, repeated or too much.
TEST_F(HostSave, AFileInPiecesIsSavedWhole) {
  struct Piece {
    std::string text;
    // Null sends the text as a whole file, without a piece number.
    quillet::core::Json number;
    bool more;
    std::string answer;  // what the call is answered; "" for the dialog's answer
    bool ok;
  };
  struct Case {
    std::string name;
    std::vector<Piece> pieces;
    std::string saved;  // the file written; "" when none
  };
  // One such piece fits under the cap, but two make the cap plus 2 bytes, so it is the second that
  // is refused.
  const std::string big(qs::HostCalls::kMaxPiecedFileBytes / 2 + 1, 'x');
  // A refusal drops all that was gathered: after piece 2 came too early, piece 1 is refused as
  // well, though it was next in line. Piece 0 starts afresh, so "old" is gone and "ab" with "c"
  // gives "abc". A file without a number also ends a started series.
  const std::vector<Case> cases = {
      {"in order",
       {{"ab", 0, true, R"({"received":0})", true},
        {"cd", 1, true, R"({"received":1})", true},
        {"e", 2, false, "", true}},
       "abcde"},
      {"out of order",
       {{"ab", 0, true, R"({"received":0})", true},
        {"e", 2, false, "piece 2 of the file came out of order; save again", false},
        {"cd", 1, true, "piece 1 of the file came out of order; save again", false}},
       ""},
      {"abandoned then restarted",
       {{"old", 0, true, R"({"received":0})", true},
        {"ab", 0, true, R"({"received":0})", true},
        {"c", 1, false, "", true}},
       "abc"},
      {"a whole file ends the pieces",
       {{"ab", 0, true, R"({"received":0})", true},
        {"whole", nullptr, false, "", true},
        {"c", 1, false, "piece 1 of the file came out of order; save again", false}},
       "whole"},
      {"over the total cap",
       {{big, 0, true, R"({"received":0})", true},
        {big, 1, true, "the file is too large to save from the window (over 256 MiB)", false},
        {"x", 2, false, "piece 2 of the file came out of order; save again", false}},
       ""},
      {"a number past the last piece",
       {{"ab", 0, true, R"({"received":0})", true},
        {"cd", std::numeric_limits<int64_t>::max(), true,
         "invalid args `piece` for command `host_save_file`: a file comes in at most 65536 pieces",
         false},
        {"e", 1, false, "piece 1 of the file came out of order; save again", false}},
       ""},
      {"a bad number",
       {{"ab", "0", true,
         "invalid args `piece` for command `host_save_file`: expected a whole number", false}},
       ""},
  };
  for (const auto& c : cases) {
    // A new host for each case, so no pieces carry over from the one before.
    ScriptedDialog dialog;
    qs::HostCalls host(dialog);
    Answers answers;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const Piece& p = c.pieces[i];
      auto sent = p.number.is_null() ? save_call("big.jsonl", p.text)
                                     : piece_call(p.text, p.number, p.more);
      host.call(std::move(sent), answers.done());
      // An empty expected answer marks the call that must open the dialog; the others are answered
      // without one.
      if (p.answer.empty()) {
        ASSERT_EQ(dialog.asked.size(), 1u) << c.name << " piece " << i;
        dialog.answer(folder_ / (c.name + ".jsonl"));
        // Cleared so that the check after the loop sees only dialogs that should not have opened.
        dialog.asked.clear();
      }
      // Each call gets exactly one answer, before the next is sent.
      ASSERT_EQ(answers.list.size(), i + 1) << c.name << " piece " << i;
      EXPECT_EQ(answers.list[i].ok, p.ok) << c.name << " piece " << i;
      if (!p.answer.empty()) {
        EXPECT_EQ(answers.list[i].text, p.answer) << c.name << " piece " << i;
      } else {
        const std::string saved =
            quillet::core::Json{{"saved", true}, {"name", c.name + ".jsonl"}}.dump();
        EXPECT_EQ(answers.list[i].text, saved);
      }
    }
    EXPECT_TRUE(dialog.asked.empty()) << c.name;  // no dialog for a refused file
    if (c.saved.empty()) {
      EXPECT_FALSE(fs::exists(folder_ / (c.name + ".jsonl"))) << c.name;
    } else {
      EXPECT_EQ(read_file(folder_ / (c.name + ".jsonl")), c.saved) << c.name;
    }
  }
}

// A frame as the relay posts it: "{name length} {name} {arguments}".
std::string frame(std::string_view name, std::string_view arguments) {
  // The length counts bytes: list_users with {} becomes "10 list_users {}".
  return std::to_string(name.size()) + " " + std::string(name) + " " + std::string(arguments);
}

// Sends one frame through the bridge and waits for its framed answer.
std::string call(qs::CommandBridge& bridge, std::string text) {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<std::string> answer;
  bridge.call(std::span<char>(text.data(), text.size()), [&](std::string framed) {
    std::lock_guard lock(mutex);
    answer = std::move(framed);
    // Notifying under the lock keeps the waiter from returning, and destroying the condition
    // variable, while it is still in use here.
    ready.notify_one();
  });
  std::unique_lock lock(mutex);
  // The predicate covers an answer that came before the wait began, and spurious wake-ups.
  ready.wait(lock, [&] { return answer.has_value(); });
  return *answer;
}

// Host calls are answered by the shell; everything else still reaches the command table.
TEST(HostRouting, TheBridgeSendsHostCallsToTheShellOnly) {
  quillet::backend::AdminState state;
  quillet::backend::Executor executor(state);
  qs::CommandBridge bridge(executor);

  // Without a host (the browser console's case) the names are unknown commands.
  EXPECT_EQ(call(bridge, frame("host_capabilities", "{}")),
            R"({"err":"Command host_capabilities not found"})");

  ScriptedDialog dialog;
  qs::HostCalls host(dialog);
  bridge.set_host_calls(&host);
  EXPECT_EQ(call(bridge, frame("host_capabilities", "{}")), R"({"ok":{"saveFile":true}})");
  EXPECT_EQ(bridge.in_flight(), 0u);
  // "not signed in" comes from the command table, which shows that a name the host does not own
  // passes it by.
  EXPECT_EQ(call(bridge, frame("list_users", "{}")), R"({"err":"not signed in"})");
  // host is declared after bridge and so destroyed first; the bridge must not keep a pointer to
  // it.
  bridge.set_host_calls(nullptr);
}

// A save carries the page's file, up to 16 MiB, and comes as text (the window's relay sends
// it so); only a save may come so, and anything larger than its limit is refused before it
// reaches host or executor.
TEST_F(HostSave, OnlyASaveMayComeAsText) {
  quillet::backend::AdminState state;
  quillet::backend::Executor executor(state);
  qs::CommandBridge bridge(executor);
  ScriptedDialog dialog;
  qs::HostCalls host(dialog);
  bridge.set_host_calls(&host);
  std::vector<std::string> answers;
  // text dies when send returns, while the dialog is still open, so the save cannot rely on the
  // span by the time the dialog is answered.
  const auto send = [&](std::string text) {
    bridge.call_save(std::span<char>(text.data(), text.size()),
                     [&answers](std::string framed) { answers.push_back(std::move(framed)); });
  };

  const std::string large(size_t{10} << 20, 'x');
  send(frame("host_save_file",
             quillet::core::Json{{"suggestedName", "large.csv"}, {"text", large}}.dump()));
  ASSERT_EQ(dialog.asked, std::vector<std::string>{"large.csv"});
  dialog.answer(folder_ / "large.csv");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], R"({"ok":{"saved":true,"name":"large.csv"}})");
  EXPECT_EQ(read_file(folder_ / "large.csv"), large);

  const std::string only_saves = R"({"err":"invalid bridge call: only a save may come as text"})";
  const std::string too_large = R"({"err":"invalid bridge call: too large"})";
  struct Case {
    std::string text;
    std::string framed;
  };
  // The filler in the last case is as long as the whole limit, so the frame and the JSON around it
  // push the call over.
  for (const Case& c : {
           Case{frame("admin_login", R"({"masterPassword":"x"})"), only_saves},
           Case{frame("host_capabilities", "{}"), only_saves},
           Case{frame("host_save_file", R"({"suggestedName":"a","text":")" +
                                            std::string(qs::kMaxSaveCallBytes, 'x') + "\"}"),
                too_large},
       }) {
    answers.clear();
    send(c.text);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], c.framed);
  }
  // Any other call is held to the size of a call.
  EXPECT_EQ(call(bridge, frame("admin_login", R"({"masterPassword":")" +
                                                  std::string(qs::kMaxCallBytes, 'x') + "\"}")),
            too_large);
  // Still the one dialog from large.csv: no refused call reached the host's dialog.
  EXPECT_EQ(dialog.asked.size(), 1u);
  bridge.set_host_calls(nullptr);
}

}  // namespace
