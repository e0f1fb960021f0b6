/*
 * Answers the engine's requests for the page's scheme from the embedded asset table. Registration
 * gives the engine a small state object holding the script hash; each request then looks up its
 * path, builds an answer with its own nonce and policy, and hands body and headers over as one
 * response.
 */
#include "page_loader.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quillet/assets/asset_table.hpp"
#include "quillet/shell/shell_config.hpp"

namespace quillet::shell::gtk {

namespace {

struct LoaderState {
  std::string script_src;
};

struct Answer {
  int status = 200;
  std::string_view reason = "OK";
  std::string_view content_type;
  std::string body;
  std::string policy;
};

// The table key for a request, or none when it is not on the page's origin.
std::optional<std::string> asset_key(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Percent escapes stay encoded, so a path is looked up as it was written. A URI that does not
  // parse gives null and ends as a 404.
  std::unique_ptr<GUri, decltype(&g_uri_unref)> parsed(
      g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr), &g_uri_unref);
  if (!parsed || g_strcmp0(g_uri_get_host(parsed.get()), "app") != 0) return std::nullopt;
  return std::string(g_uri_get_path(parsed.get()));
}

Answer answer_for(WebKitURISchemeRequest* request, const LoaderState& state) {
  // One nonce per request, used in both the policy and the HTML; if the two differed, the engine
  // would refuse the page's own tags.
  const std::string nonce = assets::make_nonce();
  Answer answer;
  answer.policy = assets::content_security_policy(nonce, state.script_src);
  const auto key = asset_key(request);
  std::optional<std::string> body = key ? assets::load_asset(*key) : std::nullopt;
  // A foreign host and an unknown path end alike, and the 404 still carries the policy.
  if (!body) {
    answer.status = 404;
    answer.reason = "Not Found";
    answer.content_type = "text/plain; charset=utf-8";
    answer.body = "not found";
    return answer;
  }
  answer.content_type = assets::content_type_for(*key);
  answer.body = answer.content_type.starts_with("text/html") ? assets::fill_nonce(*body, nonce)
                                                             : std::move(*body);
  return answer;
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  Answer answer = answer_for(request, *static_cast<LoaderState*>(data));

  // The engine may read the stream after this function returns, so the body lives on the heap. The
  // GBytes takes it over without a copy and deletes it with its last reference.
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  // The C calls need a terminating zero, which a string_view does not promise.
  const std::string content_type(answer.content_type);
  const std::string reason(answer.reason);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status),
                                        reason.c_str());
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // Setting the headers replaces all of them, Content-Type included.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", answer.policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The response takes ownership of the headers, so they are not released below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop this function's own references; the request keeps what it still needs.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_page_loader(WebKitWebContext* context, std::string script_src) {
  const std::string scheme(kScheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Both registrations concern the scheme as a whole: the page counts as a secure context, and
  // requests made under CORS rules are allowed to reach it.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // The state belongs to the context from here on and is shared by all requests; the last argument
  // deletes it when the context lets go of the handler.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request,
                                         new LoaderState{std::move(script_src)},
                                         [](gpointer p) { delete static_cast<LoaderState*>(p); });
}

}  // namespace quillet::shell::gtk
