#pragma once
// Continuity between full exports: what the last full export of an organisation held (the
// checkpoint), and how the server's log now differs from it.
#include <optional>
#include <string>
#include <vector>

#include "chained_export.hpp"
#include "quillet/core/json.hpp"
#include "quillet/core/result.hpp"

namespace quillet::backend::audit {

struct Checkpoint {
  std::string server;
  std::string organisation;
  std::string organisation_name;  // as first seen on this machine ("" when none was known)
  std::string account;            // the address of the account that exported
  std::string exported_at;
  std::string head;  // chain value of the newest event (the start value when there was none)
  std::vector<EventMark> marks;  // oldest first
};

// Who made an export: the organisation as the administrator knows it and the account.
struct ExportIdentity {
  std::string server;
  std::string organisation;
  std::string organisation_name;
  std::string account;
};

Checkpoint make_checkpoint(const ChainedEvents& events, const ExportIdentity& who,
                           std::string exported_at);
core::Json checkpoint_json(const Checkpoint& checkpoint);
core::Result<Checkpoint, std::string> read_checkpoint(const core::Json& value);

// The continuity record of the summary line and the page's dialog:
//   status: "first" | "unmatched" | "unchanged" | "differs" | "filtered" | "unreadable"
//   message, since (the earlier export's time, or null), the lists missing, changed and
//   inserted of {id, createdAt}, and accepted (differences taken as the new baseline).
core::Json compare_with(const Checkpoint& before, const ChainedEvents& now);
core::Json first_export();
// No checkpoint of this organisation, although this machine holds some of others of the server.
core::Json unmatched_export(const std::vector<Checkpoint>& others);
core::Json filtered_export();
core::Json unreadable_checkpoint(const std::string& why);

}  // namespace quillet::backend::audit
