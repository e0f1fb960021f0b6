// quillet-devserver: a development vault server with a seeded demo organisation.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string_view>
#include <thread>

#include "options.hpp"
#include "quillet/core/process_hardening.hpp"
#include "seed.hpp"
#include "server.hpp"
#include "tamper_audit.hpp"

int main(int argc, char** argv) {
  using namespace quillet::devserver;
  // A development tool on a store file, not the server: see tamper_audit.hpp.
  if (argc >= 2 && std::string_view(argv[1]) == "tamper-audit") {
    return run_tamper_audit(argc - 1, argv + 1, std::cout, std::cerr);
  }
  // Handlers take turns under the store's lock: one arena is all they need. The server holds
  // no key of anyone's vault.
  quillet::core::harden_process(1, quillet::core::HoldsKeys::no);
  auto options = parse_options(argc, argv);
  if (!options) {
    std::cerr << options.error() << '\n';
    return 2;
  }
  // Signals are taken by one waiting thread, so stopping is an ordinary call.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  bool default_password = options->demo_password == Options{}.demo_password;
  std::string password_note =
      default_password ? options->demo_password : std::string("the --demo-password value");
  auto server = DevServer::open(*options);
  if (!server) {
    std::cerr << "quillet-devserver: " << server.error() << '\n';
    return 1;
  }
  if (!options->fixtures_path.empty()) {
    if (auto written = (*server)->write_fixtures(options->fixtures_path); !written) {
      std::cerr << "quillet-devserver: " << written.error() << '\n';
      return 1;
    }
  }
  int port = (*server)->bind();
  if (port < 0) {
    std::cerr << "quillet-devserver: cannot listen on 127.0.0.1:" << options->port << '\n';
    return 1;
  }
  std::cout << ((*server)->tls() ? "https" : "http") << "://127.0.0.1:" << port << std::endl;
  std::cout << "Demo sign-in: " << kDemoAdminEmail << " with master password: " << password_note
            << std::endl;
  if (!(*server)->seeded()) {
    std::cout << "Using the existing store " << options->db_path << " (not seeded again)"
              << std::endl;
  }

  DevServer& running = **server;
  std::thread waiter([&] {
    int received = 0;
    sigwait(&signals, &received);
    running.stop();
  });
  running.run();
  // run() may also end on its own (for example when the socket fails): wake the waiter. The
  // signal is blocked everywhere and taken by its sigwait, so it ends nothing.
  pthread_kill(waiter.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
  waiter.join();
  return 0;
}
