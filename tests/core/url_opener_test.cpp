// The system URL opener: the program it starts gets the address as its one argument and
// none of our blocked or ignored signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "quillet/core/url_opener.hpp"

namespace quillet {
namespace {

namespace fs = std::filesystem;

TEST(UrlOpener, StartsTheOpenerWithAnEmptySignalMask) {
  char scratch_name[] = "/tmp/quillet-opener-XXXXXX";
  ASSERT_NE(mkdtemp(scratch_name), nullptr);
  const fs::path scratch = scratch_name;
  fs::create_directories(scratch / "bin");
  const fs::path out = scratch / "record.txt";
  {
    std::ofstream script(scratch / "bin" / "xdg-open");
    script << "#!/bin/sh\n"
           << "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2 | tr '\\n' ' ')\n"
           // The shell reads its own status: while it waits for a child, its mask is not
           // the one it started with.
           << "{ printf '%s|' \"$#\" \"$@\"; echo; while read -r k v; do case $k in"
           << " SigBlk:|SigIgn:) printf '%s\\t%s\\n' \"$k\" \"$v\";; esac; done < /proc/$$/status;"
           << " echo \"$streams\"; } > '" << out.string() << ".part'\n"
           << "mv '" << out.string() << ".part' '" << out.string() << "'\n";
  }
  fs::permissions(scratch / "bin" / "xdg-open", fs::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  const std::optional<std::string> saved_path =
      old_path ? std::optional<std::string>(old_path) : std::nullopt;
  setenv("PATH", ((scratch / "bin").string() + ":/usr/bin:/bin").c_str(), 1);

  // As the browser console runs it: stop signals blocked, broken pipes ignored.
  sigset_t stop_signals;
  sigset_t old_mask;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, &old_mask);
  auto old_pipe = signal(SIGPIPE, SIG_IGN);
  const bool started = core::system_url_opener().open("http://127.0.0.1:1/start?x=1&y=2");
  signal(SIGPIPE, old_pipe);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (saved_path) {
    setenv("PATH", saved_path->c_str(), 1);
  } else {
    unsetenv("PATH");
  }

  ASSERT_TRUE(started);
  for (int i = 0; i < 500 && !fs::exists(out); ++i) usleep(20'000);
  std::ifstream in(out);
  std::string arguments, blocked, ignored;
  std::getline(in, arguments);
  std::getline(in, blocked);
  std::getline(in, ignored);
  std::string streams;
  std::getline(in, streams);
  EXPECT_EQ(arguments, "1|http://127.0.0.1:1/start?x=1&y=2|");
  ASSERT_EQ(blocked.rfind("SigBlk:\t", 0), 0u) << blocked;
  ASSERT_EQ(ignored.rfind("SigIgn:\t", 0), 0u) << ignored;
  EXPECT_EQ(std::stoull(blocked.substr(8), nullptr, 16), 0u) << blocked;
  // Signals 1 to 31; the C library's own real-time signals stay its business.
  EXPECT_EQ(std::stoull(ignored.substr(8), nullptr, 16) & 0x7fffffffu, 0u) << ignored;
  // Its messages go nowhere: not to our output, not to the terminal.
  EXPECT_EQ(streams, "/dev/null /dev/null /dev/null ");
  fs::remove_all(scratch);
}

}  // namespace
}  // namespace quillet
