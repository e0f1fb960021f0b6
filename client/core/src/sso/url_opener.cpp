#include "quillet/core/url_opener.hpp"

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
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
      return false;
    }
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
