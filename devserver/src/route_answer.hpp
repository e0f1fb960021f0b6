#pragma once
// What a route handler answers: a status, a body and its type, which the router writes into
// the HTTP response. Every refusal is one of these too.
#include <string>

#include "quillet/core/json.hpp"
#include "quillet/core/result.hpp"

namespace quillet::devserver {

using Json = core::Json;

struct RouteAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

// A value a handler goes on with, or the answer that refuses the request.
template <class T>
using OrRefusal = core::Result<T, RouteAnswer>;

RouteAnswer json_answer(const Json& value, int status = 200);
// A short plain-text answer, also used for every error.
RouteAnswer text_answer(int status, std::string text);
RouteAnswer no_content();
RouteAnswer html_answer(std::string html);
RouteAnswer redirect_answer(const std::string& location);

inline RouteAnswer bad_request(std::string text) {
  return text_answer(400, std::move(text));
}
inline RouteAnswer forbidden(std::string text) {
  return text_answer(403, std::move(text));
}
inline RouteAnswer not_found(std::string text) {
  return text_answer(404, std::move(text));
}
inline RouteAnswer unauthorized() {
  return text_answer(401, "unauthorized");
}

}  // namespace quillet::devserver
