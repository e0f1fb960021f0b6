#pragma once
// A chained audit export built from the events the page read: the event lines, oldest first,
// and the summary line that closes the file.
#include <string>
#include <vector>

#include "quillet/core/json.hpp"
#include "quillet/core/result.hpp"

namespace quillet::backend::audit {

// One event as the checkpoint remembers it.
struct EventMark {
  std::string id;
  std::string created_at;  // "" when the event has no text time
  std::string digest;      // first 8 bytes of SHA-256 of the canonical event, hex
};

struct ChainedEvents {
  std::string lines;  // every event line with its line feed, oldest first
  std::vector<EventMark> marks;
  std::vector<std::string> chains;  // chain value of each event, same order
  std::string head;                 // the last chain value (the start value when empty)
  core::Json first_at = nullptr;    // createdAt of the oldest and newest event, or null
  core::Json last_at = nullptr;
};

// `newest_first` is the server's order. Every event must be an object with a text "id" and a
// canonical form.
core::Result<ChainedEvents, std::string> chain_events(const core::Json& newest_first);

// Chains `newest_first` onto `chained` (its events must all be newer than those already there).
// On an error `chained` is left part-way and must be dropped.
core::Result<void, std::string> chain_more(ChainedEvents& chained, const core::Json& newest_first);

// A chained export sealed over several calls, kept in the session between them: a call is
// capped at 1 MiB, far below a whole log, and the running chain is the back end's, never the
// page's. The page sends the batches oldest first, each newest first as read.
struct SealRun {
  std::string id;         // names this export's batches
  size_t next = 1;        // the number of the batch expected next
  std::string filter;     // the same for every batch
  ChainedEvents chained;  // its lines are handed back batch by batch, not kept
};

struct SummaryFacts {
  std::string server;
  std::string organisation;
  std::string filter;
  std::string exported_at;
  std::string console_version;
  core::Json continuity;  // what the continuity check found
};

// The summary line with its line feed.
std::string summary_line(const ChainedEvents& events, const SummaryFacts& facts);

// The current time as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string utc_now_text();

}  // namespace quillet::backend::audit
