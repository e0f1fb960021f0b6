/*
 * Sends commands to the back end held in this process and waits for each reply. A fill function
 * writes the arguments as text, answer_call takes them, and the framed reply is unpacked into a
 * value or a message; a reply that reports rate limiting leads to another attempt after a growing
 * wait. Signing in takes the same path but writes its JSON by hand, and its success is remembered
 * so that the destructor signs out.
 */
#include "console_client.hpp"

#include <algorithm>
#include <future>
#include <thread>
#include <utility>

#include "quillet/backend/front_door.hpp"
#include "quillet/core/secret.hpp"

namespace quillet::cli {
namespace {

constexpr std::string_view kRateLimited = "rate limited, try again shortly";

// `text` as the body of a JSON string, appended to `out` without reallocating: `out` has
// been given room for the worst case (six characters a byte) beforehand.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      out.append("\\u00");
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

}  // namespace

bool is_rate_limited(std::string_view message) {
  return message.find(kRateLimited) != std::string_view::npos;
}

ConsoleClient::ConsoleClient(RetryRule rule, RetryNotice notice)
    : executor_(state_), rule_(rule), notice_(std::move(notice)) {}

ConsoleClient::~ConsoleClient() {
  // The members still exist while this body runs, so the logout can use the executor and its
  // state.
  sign_out();
}

core::Result<core::Json, std::string> ConsoleClient::call_once(std::string name,
                                                               std::string& arguments) {
  // The reply comes through a callback; waiting on the future keeps this frame, which the callback
  // refers to, alive until the value is set.
  std::promise<std::string> answered;
  auto framed = answered.get_future();
  backend::answer_call(executor_, std::move(name),
                       std::span<char>(arguments.data(), arguments.size()),
                       [&answered](std::string reply) { answered.set_value(std::move(reply)); });
  const std::string reply = framed.get();
  auto parsed = core::Json::parse(reply, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return core::err(std::string("the back end gave an answer that is not JSON"));
  }
  // The key's presence decides, not its value, so a null under ok is still a success.
  if (auto ok = parsed.find("ok"); ok != parsed.end()) return std::move(*ok);
  if (auto e = parsed.find("err"); e != parsed.end() && e->is_string()) {
    return core::err(e->get<std::string>());
  }
  return core::err(std::string("the back end gave an answer without ok or err"));
}

core::Result<core::Json, std::string> ConsoleClient::call_with_retries(
    std::string_view name, const std::function<void(std::string&)>& fill) {
  std::chrono::milliseconds wait = rule_.first_wait;
  // With 5 retries there are at most six calls: attempt 6 is the first to exceed the bound, and
  // its refusal is returned as it is.
  for (int attempt = 1;; ++attempt) {
    std::string text;
    core::StringWipe wipe_text(text);
    fill(text);
    auto answer = call_once(std::string(name), text);
    if (answer || !is_rate_limited(answer.error()) || attempt > rule_.retries) return answer;
    if (notice_) notice_(name, attempt, wait);
    std::this_thread::sleep_for(wait);
    // The default rule waits 500, 1000, 2000, 4000 and 8000 ms; the cap would hold any further
    // wait at 8000.
    wait = std::min(wait * 2, rule_.longest_wait);
  }
}

core::Result<core::Json, std::string> ConsoleClient::call(std::string_view name,
                                                          const core::Json& args) {
  return call_with_retries(name, [&](std::string& text) { text = args.dump(); });
}

core::Result<core::Json, std::string> ConsoleClient::sign_in(const std::string& server,
                                                             const std::string& email,
                                                             std::string& password) {
  core::StringWipe wipe_password(password);
  auto answer = call_with_retries("admin_login", [&](std::string& text) {
    // Room for everything up front, so no reallocation leaves a piece of the password behind.
    text.reserve(64 + (server.size() + email.size() + password.size()) * 6);
    text.append("{\"serverUrl\":");
    append_json_string(text, server);
    text.append(",\"email\":");
    append_json_string(text, email);
    text.append(",\"masterPassword\":");
    append_json_string(text, password);
    text.push_back('}');
  });
  if (answer) signed_in_ = true;
  return answer;
}

void ConsoleClient::sign_out() {
  if (!signed_in_) return;
  // Cleared before the call, so the destructor sends nothing after an explicit sign_out. The
  // logout is tried once and its answer dropped.
  signed_in_ = false;
  std::string none = "{}";
  (void)call_once("admin_logout", none);
}

}  // namespace quillet::cli
