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
  std::string exported_at;
  std::string head;  // chain value of the newest event (the start value when there was none)
  std::vector<EventMark> marks;  // oldest first
};

Checkpoint make_checkpoint(const ChainedEvents& events, std::string server,
                           std::string organisation, std::string exported_at);
core::Json checkpoint_json(const Checkpoint& checkpoint);
core::Result<Checkpoint, std::string> read_checkpoint(const core::Json& value);

// The continuity record of the summary line and the page's dialog:
//   status: "first" | "unchanged" | "differs" | "filtered" | "unreadable"
//   message, since (the earlier export's time, or null), and the lists missing, changed and
//   inserted of {id, createdAt}.
core::Json compare_with(const Checkpoint& before, const ChainedEvents& now);
core::Json first_export();
core::Json filtered_export();
core::Json unreadable_checkpoint(const std::string& why);

}  // namespace quillet::backend::audit
