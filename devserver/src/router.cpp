/*
 * Registers routes with the HTTP server, wrapping each handler in the steps they share. A request
 * takes the app's lock, is signed in and given its tenant if the route asks for that, and then
 * runs the handler. The resulting answer is written to the response after the lock is released.
 * Refusals and exceptions end up in the same `answer`, so they leave by the same path.
 */
#include "router.hpp"

#include <mutex>

#include "access.hpp"

namespace quillet::devserver {

httplib::Server::Handler Router::wrap(Access access, Handler handler) {
  // The router is only a helper for registration; the handlers keep the app itself.
  return [&app = app_, access, handler = std::move(handler)](const httplib::Request& req,
                                                             httplib::Response& res) {
    RouteAnswer answer;
    try {
      // Taken before authentication, because that step already uses the app.
      std::lock_guard lock(app.mutex);
      Call call{req, std::nullopt};
      if (access == Access::SignedIn) {
        // The caller must be known before a tenant can be selected for it, and both must succeed
        // before the handler runs.
        call.caller = authenticate(app, req);
        if (!call.caller) {
          answer = unauthorized();
        } else if (auto refused = select_tenant(app, req, *call.caller)) {
          answer = *refused;
        } else {
          answer = handler(app, call);
        }
      } else {
        // `caller` is empty on a public route, so its handler must not call `who()`.
        answer = handler(app, call);
      }
    } catch (const std::exception&) {
      // Store failures are not detailed to the caller; the request changed nothing.
      answer = text_answer(500, "internal server error");
    }
    res.status = answer.status;
    if (answer.status == 302) {
      res.set_header("Location", answer.body);
      res.set_content("redirecting", "text/plain; charset=utf-8");
    } else if (answer.status != 204) {
      res.set_content(answer.body, answer.content_type);
    }
    // Set outside the branches, so refusals, redirects and empty answers carry it too.
    res.set_header("Cache-Control", "no-store");
  };
}

void Router::get(const char* pattern, Access access, Handler handler) {
  server_.Get(pattern, wrap(access, std::move(handler)));
}
void Router::post(const char* pattern, Access access, Handler handler) {
  server_.Post(pattern, wrap(access, std::move(handler)));
}
void Router::put(const char* pattern, Access access, Handler handler) {
  server_.Put(pattern, wrap(access, std::move(handler)));
}
void Router::patch(const char* pattern, Access access, Handler handler) {
  server_.Patch(pattern, wrap(access, std::move(handler)));
}
void Router::del(const char* pattern, Access access, Handler handler) {
  server_.Delete(pattern, wrap(access, std::move(handler)));
}

}  // namespace quillet::devserver
