// The program itself: its command line, first output line and fixture file.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "harness.hpp"

// Runs the built server binary as a child process and judges it by its standard output, its
// fixture file and its exit status. spawn_server puts the child's output on a pipe, read_line
// takes lines from it, and stop ends and reaps the child. A test checks the pid before anything
// else, because a failed start is reported only as pid -1.
extern char** environ;

namespace quillet::devserver::testing {
namespace {

struct Spawned {
  pid_t pid = -1;
  FILE* out = nullptr;
};

Spawned spawn_server(std::vector<std::string> args) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  // The program name goes in before any pointer is taken: inserting moves the strings, which would
  // leave earlier pointers in argv dangling.
  args.insert(args.begin(), QUILLET_DEVSERVER_BIN);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Spawned s;
  if (posix_spawn(&s.pid, QUILLET_DEVSERVER_BIN, &actions, nullptr, argv.data(), environ) != 0) {
    s.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its write end, or read_line would never see end of file once the child
  // exits.
  close(fds[1]);
  s.out = fdopen(fds[0], "r");
  return s;
}

std::string read_line(FILE* f) {
  char buffer[512];
  if (!f || !std::fgets(buffer, sizeof buffer, f)) return {};
  std::string line = buffer;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// Needs a positive pid, since kill with -1 signals every process the user may signal. Returns the
// raw wait status for WIFEXITED and WEXITSTATUS.
int stop(Spawned& s) {
  kill(s.pid, SIGTERM);
  int status = 0;
  waitpid(s.pid, &status, 0);
  if (s.out) fclose(s.out);
  return status;
}

TEST(ProgramTest, PrintsItsAddressFirstThenTheDemoSignIn) {
  auto fixtures = std::filesystem::temp_directory_path() /
                  ("quillet-fixtures-" + std::to_string(::getpid()) + ".json");
  Spawned s = spawn_server({"--port", "0", "--seed", "demo", "--fixtures", fixtures.string(),
                            "--demo-password", "another secret phrase"});
  ASSERT_GT(s.pid, 0);
  std::string address = read_line(s.out);
  std::string signin = read_line(s.out);
  EXPECT_TRUE(std::regex_match(address, std::regex(R"(http://127\.0\.0\.1:[0-9]+)"))) << address;
  EXPECT_NE(signin.find("admin@acme.test"), std::string::npos);
  // A password chosen on the command line is not echoed.
  EXPECT_EQ(signin.find("another secret phrase"), std::string::npos);

  // Nothing more is waited for here, so the file must be complete before the sign-in line is
  // printed.
  std::ifstream in(fixtures);
  Json fixture = Json::parse(in, nullptr, false);
  ASSERT_TRUE(fixture.is_object());
  EXPECT_EQ(fixture.size(), 4u);
  for (const char* key : {"users", "devices", "folders"}) EXPECT_TRUE(fixture[key].is_array());
  EXPECT_EQ(fixture["admin"]["email"], "admin@acme.test");
  EXPECT_EQ(fixture["admin"]["privateKey"].get<std::string>().size(), 44u);
  for (const auto& u : fixture["users"]) {
    EXPECT_NE(u["email"], "admin@acme.test");
    EXPECT_TRUE(u["id"].is_string());
  }
  // An empty list fails too: indexing it yields null, whose size is 0.
  EXPECT_EQ(fixture["devices"][0].size(), 4u);
  EXPECT_EQ(fixture["folders"][0].size(), 3u);

  int status = stop(s);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::filesystem::remove(fixtures);
}

TEST(ProgramTest, RefusesUnknownOptions) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--port", "70000"},
                                        {"--seed", "enormous"},
                                        {"--verbose"},
                                        {"--access-ttl", "-1"}}) {
    Spawned s = spawn_server(args);
    ASSERT_GT(s.pid, 0);
    // An empty result here means end of file or a blank line, so no message may reach standard
    // output.
    EXPECT_EQ(read_line(s.out), "");
    int status = 0;
    waitpid(s.pid, &status, 0);
    fclose(s.out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args[0];
  }
}

}  // namespace
}  // namespace quillet::devserver::testing
