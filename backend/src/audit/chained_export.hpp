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
