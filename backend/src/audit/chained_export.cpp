/*
 * Turns audit events into the text of a hash-chained export. Events come in newest first and are
 * walked backwards, so each line's chain value is computed from the value before it and the
 * event's canonical JSON. The running head in ChainedEvents carries the chain from one batch to
 * the next, and the summary is chained onto the last head, so it must be made after the final
 * batch.
 */
#include "chained_export.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "quillet/core/audit_chain.hpp"
#include "quillet/core/crypto.hpp"
#include "quillet/core/hex.hpp"

namespace quillet::backend::audit {

using core::Json;

core::Result<ChainedEvents, std::string> chain_events(const Json& newest_first) {
  ChainedEvents out;
  out.head = std::string(core::kAuditChainStart);
  auto chained = chain_more(out, newest_first);
  if (!chained) return core::err(std::move(chained).error());
  return out;
}

core::Result<void, std::string> chain_more(ChainedEvents& out, const Json& newest_first) {
  if (!newest_first.is_array()) {
    return core::err(std::string("invalid input: the events must be a list"));
  }
  out.marks.reserve(out.marks.size() + newest_first.size());
  out.chains.reserve(out.chains.size() + newest_first.size());
  // Oldest first, because each chain value depends on the one before it.
  for (auto it = newest_first.rbegin(); it != newest_first.rend(); ++it) {
    const Json& event = *it;
    // Counts down as the loop runs: with three events the oldest is visited first as position 3
    // and the newest last as position 1, matching the order the caller sent.
    const size_t position = static_cast<size_t>(newest_first.rend() - it);  // 1 = newest
    const auto id = event.is_object() ? event.find("id") : event.end();
    if (!event.is_object() || id == event.end() || !id->is_string()) {
      return core::err("invalid input: event " + std::to_string(position) +
                       " (newest first) is not an object with a text id");
    }
    auto canonical = core::canonical_json(event);
    if (!canonical) {
      return core::err("invalid input: event " + id->get<std::string>() + ": " +
                       std::move(canonical).error());
    }
    // Computed from the old head, which the line below also records, so the head may move on once
    // both are done.
    std::string chain = core::audit_chain_value(out.head, *canonical);
    out.lines += core::audit_chain_line(out.head, "event", *canonical, chain);
    out.lines += '\n';
    const auto bytes =
        std::span(reinterpret_cast<const uint8_t*>(canonical->data()), canonical->size());
    const core::Bytes digest = core::sha256(bytes);
    const auto at = event.find("createdAt");
    const bool has_time = at != event.end() && at->is_string();
    out.marks.push_back({id->get<std::string>(), has_time ? at->get<std::string>() : std::string(),
                         core::hex_encode(std::span(digest).first(8))});
    const Json time = at != event.end() ? *at : Json(nullptr);
    // Empty chains means the first event of the whole run, not of this call, so a later batch
    // leaves first_at alone. This has to come before the push_back below.
    if (out.chains.empty()) out.first_at = time;
    out.last_at = time;
    out.chains.push_back(chain);
    out.head = std::move(chain);
  }
  return {};
}

std::string summary_line(const ChainedEvents& events, const SummaryFacts& facts) {
  Json summary = Json::object();
  summary["format"] = std::string(core::kAuditChainFormat);
  summary["server"] = facts.server;
  summary["organisation"] = facts.organisation;
  summary["filter"] = facts.filter;
  // Counted from the chain values, since the lines may already have been handed back in batches.
  summary["count"] = events.chains.size();
  summary["firstEventAt"] = events.first_at;
  summary["lastEventAt"] = events.last_at;
  summary["head"] = events.head;
  summary["exportedAt"] = facts.exported_at;
  summary["consoleVersion"] = facts.console_version;
  summary["continuity"] = facts.continuity;
  // Every piece is a string, a count or made of the events' own canonical values.
  const std::string canonical = core::canonical_json(summary).value();
  const std::string chain = core::audit_chain_value(events.head, canonical);
  return core::audit_chain_line(events.head, "summary", canonical, chain) + "\n";
}

std::string utc_now_text() {
  const auto now = std::chrono::system_clock::now();
  // Seconds and milliseconds both come from this one value, so they agree: 1700000000123 gives
  // second 1700000000 and the suffix .123.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  const std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[96];  // room for any int in each field, as the compiler counts
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms.count() % 1000));
  return text;
}

}  // namespace quillet::backend::audit
