// The table's "The audit log" section: reading the log, and the chained export (the page reads
// the events, the back end chains them, checks them against the last full export of the
// organisation and keeps a checkpoint for the next one).
#include <memory>
#include <optional>
#include <utility>

#include "../audit/chained_export.hpp"
#include "../audit/checkpoint_store.hpp"
#include "../audit/continuity.hpp"
#include "../audit/known_checkpoint.hpp"
#include "admin_request.hpp"
#include "quillet/backend/admin_commands.hpp"
#include "quillet/backend/session_request.hpp"
#include "quillet/core/audit_chain.hpp"
#include "quillet/core/crypto.hpp"
#include "quillet/core/hex.hpp"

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

// Compares with the last full export and leaves this one's checkpoint waiting for the save,
// unless it found differences the administrator has not accepted as the new baseline: then
// the record stays, and the next export reports the same differences again.
Json check_continuity(const audit::ChainedEvents& chained, const audit::ExportIdentity& who,
                      const std::string& exported_at, bool accept_differences) {
  const auto store = audit::CheckpointStore::in_data_folder(who.server, who.organisation);
  if (!store) return audit::unreadable_checkpoint("the data folder cannot be used");
  std::string first_name = who.organisation_name;
  Json found = audit::compare_with_known(*store, who, chained, first_name);
  const auto append = [&found](const std::string& more) {
    found["message"] = found["message"].get<std::string>() + more;
  };
  if (found["status"] == "differs") {
    if (!accept_differences) {
      store->drop_pending();
      append("; not accepted as the new baseline, so the next export reports them again");
      return found;
    }
    found["accepted"] = true;
    append("; accepted as the new baseline" + (who.account.empty() ? "" : " by " + who.account));
  }
  audit::ExportIdentity recorded = who;
  recorded.organisation_name = first_name;
  auto written = store->write_pending(audit::make_checkpoint(chained, recorded, exported_at));
  if (!written) append("; this export will not be remembered (" + written.error() + ")");
  return found;
}

// A batched export holds a mark and a chain value per event until its last batch: a bound on
// what a broken page can make the back end keep (the checkpoint file is capped at 256 MiB).
constexpr size_t kMaxSealedEvents = 2'000'000;

// "<export id>.<number of the batch it follows>": what a batch carries as `after`.
std::string batch_token(const audit::SealRun& run) {
  return run.id + "." + std::to_string(run.next - 1);
}

// The running export a later batch continues, checked against what the page says it follows.
core::Result<std::shared_ptr<audit::SealRun>, std::string> continued_run(
    Session& session, const std::string& after, const std::string& filter) {
  const size_t dot = after.rfind('.');
  const auto& running = session.audit_seal;
  // A batch of some other export leaves the running one as it is.
  if (!running || dot != running->id.size() || after.compare(0, dot, running->id) != 0) {
    return core::err(std::string(
        "the chained export this batch belongs to was abandoned (another export started, a "
        "batch failed, or it was finished); export again"));
  }
  auto run = std::move(session.audit_seal);  // from here any fault ends the export
  if (after != batch_token(*run)) {
    return core::err(
        "invalid input: a batch of the chained export came out of order (it follows "
        "batch " +
        after.substr(dot + 1) + ", the last sealed was batch " + std::to_string(run->next - 1) +
        "); export again");
  }
  if (filter != run->filter) {
    return core::err(std::string(
        "invalid input: a batch of the chained export has another filter than the first; "
        "export again"));
  }
  return run;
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

CommandResult seal_audit_export(AdminState& state, const Json& events, const std::string& filter,
                                const std::optional<std::string>& after, std::optional<bool> more,
                                const std::optional<std::string>& organisation_name,
                                std::optional<bool> accept_differences) {
  return with_session(state, [&](Session& session) -> CommandResult {
    std::shared_ptr<audit::SealRun> run;
    if (after) {
      auto continued = continued_run(session, *after, filter);
      if (!continued) return core::err(std::move(continued).error());
      run = std::move(*continued);
    } else {
      // A first batch (or a whole export in one call) starts afresh; one left unfinished is
      // abandoned.
      session.audit_seal.reset();
      run = std::make_shared<audit::SealRun>();
      run->id = core::hex_encode(core::random_bytes(8));
      run->filter = filter;
      run->chained.head = std::string(core::kAuditChainStart);
    }
    auto chained = audit::chain_more(run->chained, events);
    if (!chained) return core::err(std::move(chained).error());
    if (run->chained.marks.size() > kMaxSealedEvents) {
      return core::err("invalid input: a chained export holds at most " +
                       std::to_string(kMaxSealedEvents) + " events");
    }
    if (more.value_or(false)) {
      std::string lines = std::exchange(run->chained.lines, std::string());
      ++run->next;
      Json answer{{"text", std::move(lines)},
                  {"count", run->chained.marks.size()},
                  {"next", batch_token(*run)}};
      session.audit_seal = std::move(run);
      return answer;
    }
    const audit::ChainedEvents& all = run->chained;
    audit::SummaryFacts facts;
    facts.server = session.server_address;
    facts.organisation = acting_organisation(session);
    facts.filter = filter;
    facts.exported_at = audit::utc_now_text();
    facts.console_version = QUILLET_CONSOLE_VERSION;
    const audit::ExportIdentity who{facts.server, facts.organisation,
                                    organisation_name.value_or(""), session.email};
    facts.continuity = filter.empty() ? check_continuity(all, who, facts.exported_at,
                                                         accept_differences.value_or(false))
                                      : audit::filtered_export();
    std::string text = std::move(run->chained.lines) + audit::summary_line(all, facts);
    return Json{{"text", std::move(text)},
                {"count", all.marks.size()},
                {"head", all.head},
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
