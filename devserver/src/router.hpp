#pragma once
// The route table: each route is registered with whether it needs a signed-in caller, and
// its handler gets the request and the caller. Every request runs under one lock: the store
// is a single SQLite connection and a development server needs no more.
#include <httplib.h>

#include <functional>
#include <optional>
#include <string>

#include "app.hpp"
#include "route_answer.hpp"

namespace quillet::devserver {

struct Call {
  const httplib::Request& req;
  std::optional<Caller> caller;
  std::string param(size_t index) const { return req.matches[index].str(); }
  const Caller& who() const { return *caller; }
  std::string ip() const { return req.remote_addr; }
};

using Handler = std::function<RouteAnswer(App&, const Call&)>;

enum class Access { Public, SignedIn };

class Router {
 public:
  Router(App& app, httplib::Server& server) : app_(app), server_(server) {}
  void get(const char* pattern, Access access, Handler handler);
  void post(const char* pattern, Access access, Handler handler);
  void put(const char* pattern, Access access, Handler handler);
  void patch(const char* pattern, Access access, Handler handler);
  void del(const char* pattern, Access access, Handler handler);

 private:
  httplib::Server::Handler wrap(Access access, Handler handler);
  App& app_;
  httplib::Server& server_;
};

}  // namespace quillet::devserver
