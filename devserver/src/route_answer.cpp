/*
 * Builds the answers handlers return, each a plain value that the router later writes into the
 * HTTP response.
 */
#include "route_answer.hpp"

namespace quillet::devserver {

RouteAnswer json_answer(const Json& value, int status) {
  // `replace` swaps invalid UTF-8 for the replacement character; the default handler would throw.
  return RouteAnswer{status, value.dump(-1, ' ', false, Json::error_handler_t::replace),
                     "application/json"};
}

RouteAnswer text_answer(int status, std::string text) {
  return RouteAnswer{status, std::move(text), "text/plain; charset=utf-8"};
}

RouteAnswer no_content() {
  return RouteAnswer{204, "", ""};
}

RouteAnswer html_answer(std::string html) {
  return RouteAnswer{200, std::move(html), "text/html; charset=utf-8"};
}

RouteAnswer redirect_answer(const std::string& location) {
  // The body carries the target, which the router moves into the `Location` header on a 302.
  RouteAnswer answer{302, location, "text/plain; charset=utf-8"};
  return answer;
}

}  // namespace quillet::devserver
