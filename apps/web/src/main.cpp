// quillet-admin-web [--port N] [--token-file PATH] [--no-open] [--help]: the console in a
// browser tab.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quillet/backend/admin_state.hpp"
#include "quillet/backend/console_lock.hpp"
#include "quillet/backend/executor.hpp"
#include "quillet/core/process_hardening.hpp"
#include "quillet/core/url_opener.hpp"
#include "quillet/web/token_source.hpp"
#include "quillet/web/web_bridge.hpp"
#include "quillet/web/web_options.hpp"
#include "redirect_file.hpp"

namespace {

// Overwrites the value of --token in our own argument block, which /proc/PID/cmdline shows:
// that shortens the time other users can read it, it cannot undo it.
void blank_token_argument(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--token") {
      for (char* c = argv[i + 1]; *c != '\0'; ++c) *c = 'x';
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillet;
  // Requests are read and answered on many threads at once; two arenas are enough for that.
  // This process holds keys.
  core::harden_process(2, core::HoldsKeys::yes);
  auto options = web::parse_web_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::fprintf(stderr, "quillet-admin-web: %s\n", options.error().c_str());
    return 2;
  }
  if (options->show_help) {
    std::fputs(web::help_text().c_str(), stdout);
    return 0;
  }
  blank_token_argument(argc, argv);
  if (!options->token.empty()) {
    std::fputs(
        "quillet-admin-web: warning: other users of this machine can read a token given with "
        "--token; use --token-file or QUILLET_ADMIN_TOKEN\n",
        stderr);
  }
  auto token = web::chosen_token(*options);
  if (!token) {
    std::fprintf(stderr, "quillet-admin-web: %s\n", token.error().c_str());
    return 2;
  }
  options->token = std::move(token).value();
  if (options->token.empty()) options->token = web::random_token();
  if (options->token.empty()) {
    std::fprintf(stderr, "quillet-admin-web: no random source\n");
    return 1;
  }

  // Every thread started from here on inherits the blocked signals; one thread waits for them.
  // A shell may have started us with these ignored; we want them.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  static backend::AdminState state;
  static backend::Executor executor(state);
  static backend::AutoLockWatch auto_lock(state);
  static web::WebBridge bridge(executor, std::move(options->token));
  if (bridge.bind(options->port) < 0) {
    std::fprintf(stderr, "quillet-admin-web: cannot listen on 127.0.0.1:%d\n", options->port);
    std::_Exit(1);
  }
  // The browser is opened on a file that forwards to the console; the file goes once the
  // page has called in, or when we end.
  static std::unique_ptr<web::RedirectFile> start_page;
  if (options->open_browser) {
    auto created = web::RedirectFile::create(bridge.address());
    if (created) {
      start_page = std::move(created).value();
      bridge.on_first_call([] { start_page->remove(); });
    } else {
      std::fprintf(stderr, "quillet-admin-web: %s\n", created.error().c_str());
    }
  }
  std::thread([stop_signals] {
    int received = 0;
    sigwait(&stop_signals, &received);
    if (start_page) start_page->remove();
    // Commands still running (a browser sign-in may wait minutes) and idle keep-alive
    // connections are abandoned, not awaited: nothing of the session is ever saved.
    bridge.stop();
    std::fflush(stdout);
    std::_Exit(0);
  }).detach();

  std::string address = bridge.address();
  std::fputs((address + "\n").c_str(), stdout);
  std::fflush(stdout);
  if (start_page) core::system_url_opener().open(start_page->path().string());

  bool served = bridge.run();
  if (start_page) start_page->remove();
  std::fflush(stdout);
  std::_Exit(served ? 0 : 1);
}
