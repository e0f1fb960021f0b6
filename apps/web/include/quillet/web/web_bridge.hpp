#pragma once
// The loopback HTTP bridge: the embedded front end, and POST /ipc/{command} into the executor.
#include <httplib.h>

#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "quillet/backend/executor.hpp"
#include "quillet/http_server/gated_server.hpp"

namespace quillet::web {

class WebBridge {
 public:
  WebBridge(backend::Executor& executor, std::string token);
  ~WebBridge();
  WebBridge(const WebBridge&) = delete;
  WebBridge& operator=(const WebBridge&) = delete;

  // Binds 127.0.0.1:`port` (0: any free port); the bound port, or -1.
  int bind(int port);
  // Serves until stop(); false when listening failed.
  bool run();
  void stop();

  std::string address() const;  // http://127.0.0.1:{port}/?token={token}

  // Runs `done` once, on the first call that carries the right token (the page has loaded).
  void on_first_call(std::function<void()> done) { first_call_ = std::move(done); }

 private:
  void handle_ipc(const httplib::Request& req, std::span<char> body, httplib::Response& res);
  void handle_asset(const httplib::Request& req, httplib::Response& res);
  bool token_ok(const httplib::Request& req) const;
  bool same_token(std::string_view given) const;
  // Host and token from the head alone, as the gate sees it before the body.
  bool head_ok(const http_server::RequestHeadView& head) const;

  backend::Executor& executor_;
  std::string token_;
  int port_ = -1;
  std::function<void()> first_call_;
  std::once_flag first_call_once_;
  http_server::GatedServer server_;
};

}  // namespace quillet::web
