#include "quillet/core/url_opener.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace quillet::core {

namespace {

#ifdef __APPLE__
constexpr const char* kOpenerProgram = "open";
#else
constexpr const char* kOpenerProgram = "xdg-open";
#endif

class SpawningOpener final : public UrlOpener {
 public:
  bool open(const std::string& url) override {
    std::string program = kOpenerProgram;
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    // The caller may block or ignore signals (the browser console waits for SIGINT and
    // SIGTERM on one thread); the browser starts with an empty mask and default actions.
    posix_spawnattr_t attrs;
    if (::posix_spawnattr_init(&attrs) != 0) return false;
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) {
      ::posix_spawnattr_destroy(&attrs);
      return false;
    }
    // Its messages are not ours: they would land in the console's output or the terminal.
    bool ready = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                 ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                 ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0;
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    ready = ready && ::posix_spawnattr_setsigmask(&attrs, &none) == 0 &&
            ::posix_spawnattr_setsigdefault(&attrs, &all) == 0 &&
            ::posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    pid_t pid = 0;
    const bool spawned =
        ready && ::posix_spawnp(&pid, program.c_str(), &actions, &attrs, argv, environ) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attrs);
    if (!spawned) return false;
    // The opener is not waited for, but its exit status is collected so that it does not
    // linger as a zombie.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return true;
  }
};

}  // namespace

UrlOpener& system_url_opener() {
  static SpawningOpener opener;
  return opener;
}

}  // namespace quillet::core
