#include "password_source.hpp"

#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "quillet/core/owner_only_file.hpp"
#include "quillet/core/secret.hpp"

namespace quillet::cli {
namespace {

// One line from `fd`, a byte at a time so nothing after the line is consumed; the buffer has
// its room beforehand so no reallocation leaves a copy behind.
core::Result<std::string, std::string> read_line(int fd, const char* source) {
  std::string line;
  line.reserve(kMaxPasswordBytes + 1);
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      core::wipe_string(line);
      return core::err(std::string("cannot read the master password from ") + source + ": " +
                       std::strerror(errno));
    }
    if (n == 0 || c == '\n') break;
    if (line.size() == kMaxPasswordBytes) {
      core::wipe_string(line);
      return core::err(std::string("the master password from ") + source + " is too long");
    }
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return core::err(std::string("no master password on ") + source);
  return line;
}

// The settings a signal during the prompt puts back before the program ends of it: left with
// echo off, the user's shell would not show what they type next.
termios g_saved_terminal{};
volatile std::sig_atomic_t g_quiet_tty = -1;
constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restore_terminal_and_end(int signal_number) {
  if (g_quiet_tty >= 0) ::tcsetattr(g_quiet_tty, TCSAFLUSH, &g_saved_terminal);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Typed at the terminal with echo off; the terminal's settings come back on every path,
// a signal that ends the program included.
core::Result<std::string, std::string> prompt(int tty, const std::string& email) {
  const std::string question = "Master password for " + email + ": ";
  (void)!::write(tty, question.data(), question.size());
  termios saved{};
  const bool have_terminal = ::tcgetattr(tty, &saved) == 0;
  std::array<struct sigaction, kEndingSignals.size()> previous{};
  if (have_terminal) {
    g_saved_terminal = saved;
    g_quiet_tty = tty;
    struct sigaction restore {};
    restore.sa_handler = restore_terminal_and_end;
    sigemptyset(&restore.sa_mask);
    for (size_t i = 0; i < kEndingSignals.size(); ++i) {
      ::sigaction(kEndingSignals[i], &restore, &previous[i]);
    }
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  auto line = read_line(tty, "the terminal");
  if (have_terminal) {
    ::tcsetattr(tty, TCSAFLUSH, &saved);
    g_quiet_tty = -1;
    for (size_t i = 0; i < kEndingSignals.size(); ++i) {
      ::sigaction(kEndingSignals[i], &previous[i], nullptr);
    }
  }
  return line;
}

}  // namespace

core::Result<std::string, std::string> read_master_password(const std::string& password_file,
                                                            const std::string& email) {
  if (!password_file.empty()) {
    auto line = core::read_owner_only_line(password_file, "--password-file " + password_file,
                                           "a master password", kMaxPasswordBytes);
    if (line && line->empty()) return core::err("--password-file " + password_file + " is empty");
    return line;
  }
  if (::isatty(STDIN_FILENO) == 1) return prompt(STDIN_FILENO, email);
  return read_line(STDIN_FILENO, "standard input");
}

}  // namespace quillet::cli
