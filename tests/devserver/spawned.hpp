#pragma once
// A program started with its standard output on a pipe, for tests that read what it prints.
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace quillet::devserver::testing {

struct Spawned {
  pid_t pid = -1;
  FILE* out = nullptr;  // its standard output; null if it could not be started
};

// Starts args[0] (looked up on PATH when it has no slash) with the rest as its arguments.
inline Spawned spawn_with_output(std::vector<std::string> args) {
  Spawned s;
  int fds[2];
  if (args.empty() || pipe(fds) != 0) return s;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&s.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) s.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  s.out = fdopen(fds[0], "r");
  return s;
}

}  // namespace quillet::devserver::testing
