// The table's "Access reviews" section: a review's progress kept in the data folder until it is
// finished. The decisions are the page's; the evidence is sealed with the audit export's chain.
#include <string>

#include "../audit/review_store.hpp"
#include "quillet/backend/admin_commands.hpp"
#include "quillet/backend/session_request.hpp"

namespace quillet::backend {

using core::Json;

namespace {

// Saving and loading both compare against this exact text. If it changes, reviews already on disk
// are refused by load_access_review until they are discarded.
constexpr const char* kReviewFormat = "quillet-access-review/1";

// The organisation the console acts on: the chosen one, else the administrator's own.
std::string acting_organisation(const Session& session) {
  // An empty active tenant means that none was chosen, so the session's own tenant is used.
  std::string active = session.api->active_tenant();
  return active.empty() ? session.tenant_id : active;
}

// The store is looked up afresh by each command from the server address and the acting
// organisation. After set_active_tenant the next save, load or discard therefore works on the
// other organisation's review.
core::Result<audit::ReviewStore, std::string> store_of(const Session& session) {
  auto store =
      audit::ReviewStore::in_data_folder(session.server_address, acting_organisation(session));
  if (!store) return core::err(std::string("the data folder cannot be used"));
  return std::move(*store);
}

// Accepts 1 to 64 bytes of ASCII letters, digits and dashes. "r-17" passes; "r_17", an empty
// string and the number 17 do not. An accented letter fails too, because its UTF-8 bytes lie
// outside the ranges.
bool is_review_id(const Json& id) {
  if (!id.is_string()) return false;
  const auto& text = id.get_ref<const std::string&>();
  if (text.empty() || text.size() > 64) return false;
  for (unsigned char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) {
      return false;
    }
  }
  return true;
}

}  // namespace

CommandResult save_access_review(AdminState& state, const Json& review) {
  return with_session(state, [&](Session& session) -> CommandResult {
    // The order matters: review is const, and the JSON library does not allow operator[] on a
    // const object for a key that is absent, so contains must come first.
    if (!review.is_object() || !review.contains("format") || review["format"] != kReviewFormat) {
      return core::err(std::string("invalid input: the review is not a ") + kReviewFormat +
                       " record");
    }
    if (!review.contains("id") || !is_review_id(review["id"])) {
      return core::err(
          std::string("invalid input: the review's id must be 1 to 64 letters, "
                      "digits or dashes"));
    }
    std::string text = review.dump();
    // The limit applies to the compact text that is written below, not to the size of the tree in
    // memory.
    if (text.size() > audit::kMaxReviewBytes) {
      return core::err("invalid input: a review is kept up to " +
                       std::to_string(audit::kMaxReviewBytes >> 20) +
                       " MiB; finish it or review fewer folders at once");
    }
    auto store = store_of(session);
    if (!store) return core::err(std::move(store).error());
    auto written = store->write(text);
    if (!written) return core::err("the review could not be saved: " + written.error());
    return Json(nullptr);
  });
}

CommandResult load_access_review(AdminState& state) {
  return with_session(state, [&](Session& session) -> CommandResult {
    auto store = store_of(session);
    if (!store) return core::err(std::move(store).error());
    auto text = store->read();
    if (!text) return core::err("the saved review cannot be read: " + text.error());
    // A read can succeed and still hold no text. That means no review is saved, and it is answered
    // with null, not an error.
    if (!*text) return Json(nullptr);
    // With false as the last argument, malformed text gives a discarded value where the parser
    // would otherwise throw; the next check catches it.
    Json review = Json::parse(**text, nullptr, false);
    if (review.is_discarded() || !review.is_object() || !review.contains("format") ||
        review["format"] != kReviewFormat) {
      return core::err(std::string(
          "the saved review cannot be read: it is not a review this console wrote; discard it "
          "to start another"));
    }
    return review;
  });
}

CommandResult discard_access_review(AdminState& state) {
  return with_session(state, [&](Session& session) -> CommandResult {
    auto store = store_of(session);
    if (!store) return core::err(std::move(store).error());
    // The saved text is not parsed first, so a review that load_access_review refuses can still be
    // removed.
    auto removed = store->remove();
    if (!removed) return core::err("the review could not be discarded: " + removed.error());
    return Json(nullptr);
  });
}

}  // namespace quillet::backend
