// The table's "The audit log" section: reading the log, and the chained export (the page reads
// the events, the back end chains them, checks them against the last full export of the
// organisation and keeps a checkpoint for the next one).
#include "../audit/chained_export.hpp"
#include "../audit/checkpoint_store.hpp"
#include "../audit/continuity.hpp"
#include "admin_request.hpp"
#include "quillet/backend/admin_commands.hpp"
#include "quillet/backend/session_call.hpp"

#ifndef QUILLET_CONSOLE_VERSION
#error "the build passes the console's version"
#endif

namespace quillet::backend {

using core::Json;

namespace {

// Characters a URL query may carry (RFC 3986), so the argument can only ever add a query
// to the audit path, never change the path itself.
bool is_query_text(const std::string& query) {
  if (query.empty()) return true;
  if (query.front() != '?') return false;
  for (unsigned char c : query) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   std::string_view("-._~!$&'()*+,;=:@/?%").find(static_cast<char>(c)) !=
                       std::string_view::npos;
    if (!allowed) return false;
  }
  return true;
}

// The organisation the console acts on: the chosen one, else the administrator's own.
std::string acting_organisation(const Session& session) {
  std::string active = session.api->active_tenant();
  return active.empty() ? session.tenant_id : active;
}

// Compares with the last full export and leaves this one's checkpoint waiting for the save.
Json check_continuity(const audit::ChainedEvents& chained, const std::string& server,
                      const std::string& organisation, const std::string& exported_at) {
  const auto store = audit::CheckpointStore::in_data_folder(server, organisation);
  if (!store) return audit::unreadable_checkpoint("the data folder cannot be used");
  auto before = store->read();
  Json found = !before   ? audit::unreadable_checkpoint(before.error())
               : *before ? audit::compare_with(**before, chained)
                         : audit::first_export();
  auto written =
      store->write_pending(audit::make_checkpoint(chained, server, organisation, exported_at));
  if (!written) {
    found["message"] = found["message"].get<std::string>() +
                       "; this export will not be remembered (" + written.error() + ")";
  }
  return found;
}

}  // namespace

CommandResult list_audit(AdminState& state, const std::string& query) {
  return with_session(state, [&](Session& session) -> CommandResult {
    if (!is_query_text(query)) {
      return core::err(
          std::string("invalid input: the audit query must be a URL query beginning with \"?\""));
    }
    std::string path = "/admin/audit" + query;
    return detail::authed_get(session, path);
  });
}

CommandResult seal_audit_export(AdminState& state, const Json& events, const std::string& filter) {
  return with_session(state, [&](Session& session) -> CommandResult {
    auto chained = audit::chain_events(events);
    if (!chained) return core::err(std::move(chained).error());
    audit::SummaryFacts facts;
    facts.server = session.server_address;
    facts.organisation = acting_organisation(session);
    facts.filter = filter;
    facts.exported_at = audit::utc_now_text();
    facts.console_version = QUILLET_CONSOLE_VERSION;
    facts.continuity = filter.empty() ? check_continuity(*chained, facts.server, facts.organisation,
                                                         facts.exported_at)
                                      : audit::filtered_export();
    std::string text = std::move(chained->lines) + audit::summary_line(*chained, facts);
    return Json{{"text", std::move(text)},
                {"count", chained->marks.size()},
                {"head", chained->head},
                {"continuity", std::move(facts.continuity)}};
  });
}

CommandResult commit_audit_checkpoint(AdminState& state, const std::string& head) {
  return with_session(state, [&](Session& session) -> CommandResult {
    const auto store = audit::CheckpointStore::in_data_folder(session.server_address,
                                                              acting_organisation(session));
    if (!store) return core::err(std::string("the data folder cannot be used"));
    auto committed = store->commit(head);
    if (!committed) return core::err(std::move(committed).error());
    return Json(nullptr);
  });
}

}  // namespace quillet::backend
