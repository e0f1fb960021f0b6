/*
 * Turns a full export into a checkpoint, converts that to and from JSON, and compares it with a
 * newer export to tell whether the log's past has changed. The comparison first tries a single
 * chain value, which settles the matter when nothing earlier differs, and walks the events by id
 * only when that fails. Every outcome leaves as one record shape built by a shared helper, so a
 * reader finds the same fields whatever the status. Nothing here touches files; callers load and
 * save the JSON.
 */
#include "continuity.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "quillet/core/audit_chain.hpp"

namespace quillet::backend::audit {

using core::Json;

namespace {

// read_checkpoint refuses any other value, so changing this makes checkpoints already saved
// unreadable.
constexpr std::string_view kCheckpointFormat = "quillet-audit-checkpoint/1";

// "2026-12-15T16:05:36.123Z" -> "2026-12-15 16:05:36 UTC" for a sentence.
std::string readable_time(const std::string& iso) {
  if (iso.size() < 19 || iso[10] != 'T') return iso;
  return iso.substr(0, 10) + " " + iso.substr(11, 8) + " UTC";
}

// An ISO 8601 UTC time as something that compares in time order: the seconds part and the
// fraction padded to nine digits. None for any other shape.
std::optional<std::string> time_order_key(const std::string& iso) {
  // Twenty characters is the shortest form: 19 up to the seconds, then the Z.
  if (iso.size() < 20 || iso[10] != 'T' || iso.back() != 'Z') return std::nullopt;
  std::string key = iso.substr(0, 19);
  std::string fraction;
  if (iso.size() > 20) {
    if (iso[19] != '.') return std::nullopt;
    // For the 24 characters of "2026-12-15T16:05:36.123Z" this takes 24 - 21 = 3 characters from
    // position 20, "123", leaving out the dot and the Z.
    fraction = iso.substr(20, iso.size() - 21);
    if (fraction.empty() || fraction.size() > 9 ||
        !std::all_of(fraction.begin(), fraction.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
  }
  // Padding lets plain text comparison follow time: .5 becomes 500000000 and sorts after .45 as
  // 450000000, and a time without a fraction equals one with .000.
  fraction.resize(9, '0');
  return key + fraction;
}

Json item(const EventMark& mark) {
  return Json{{"id", mark.id}, {"createdAt", mark.created_at}};
}

std::string count_text(size_t n, const char* what) {
  return std::to_string(n) + (n == 1 ? " event " : " events ") + what;
}

// Starts each record with empty lists and accepted false; compare_with fills the lists in
// afterwards when it finds differences.
Json continuity(std::string status, std::string message, Json since) {
  return Json{{"status", std::move(status)},
              {"message", std::move(message)},
              {"since", std::move(since)},
              {"missing", Json::array()},
              {"changed", Json::array()},
              {"inserted", Json::array()},
              {"accepted", false}};
}

}  // namespace

Checkpoint make_checkpoint(const ChainedEvents& events, const ExportIdentity& who,
                           std::string exported_at) {
  // The values are placed by position and all but the last are strings, so their order must follow
  // the fields of Checkpoint; a swap would still compile.
  return {who.server,  who.organisation, who.organisation_name, who.account, std::move(exported_at),
          events.head, events.marks};
}

// Each event becomes a bare array of id, time and digest, which read_checkpoint takes apart by
// position, so both must change together.
Json checkpoint_json(const Checkpoint& checkpoint) {
  Json marks = Json::array();
  for (const EventMark& mark : checkpoint.marks) {
    marks.push_back(Json::array({mark.id, mark.created_at, mark.digest}));
  }
  return Json{{"format", kCheckpointFormat},
              {"server", checkpoint.server},
              {"organisation", checkpoint.organisation},
              {"organisationName", checkpoint.organisation_name},
              {"account", checkpoint.account},
              {"exportedAt", checkpoint.exported_at},
              {"head", checkpoint.head},
              {"events", std::move(marks)}};
}

core::Result<Checkpoint, std::string> read_checkpoint(const Json& value) {
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto found = value.find(key);
    if (found == value.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  if (!value.is_object() || text("format") != kCheckpointFormat) {
    return core::err(std::string("it is not a checkpoint of this console"));
  }
  Checkpoint checkpoint;
  const auto server = text("server");
  const auto organisation = text("organisation");
  const auto exported_at = text("exportedAt");
  const auto head = text("head");
  const auto events = value.find("events");
  if (!server || !organisation || !exported_at || !head || events == value.end() ||
      !events->is_array()) {
    return core::err(std::string("a field is missing"));
  }
  checkpoint.server = *server;
  checkpoint.organisation = *organisation;
  checkpoint.exported_at = *exported_at;
  // Checkpoints made before these were kept know neither.
  checkpoint.organisation_name = text("organisationName").value_or("");
  checkpoint.account = text("account").value_or("");
  checkpoint.head = *head;
  checkpoint.marks.reserve(events->size());
  // One bad entry rejects the whole checkpoint: skipping it would shift the count that
  // compare_with uses to find the chain value to hold against head.
  for (const Json& mark : *events) {
    if (!mark.is_array() || mark.size() != 3 || !mark[0].is_string() || !mark[1].is_string() ||
        !mark[2].is_string()) {
      return core::err(std::string("an event entry is malformed"));
    }
    checkpoint.marks.push_back(
        {mark[0].get<std::string>(), mark[1].get<std::string>(), mark[2].get<std::string>()});
  }
  return checkpoint;
}

Json compare_with(const Checkpoint& before, const ChainedEvents& now) {
  const std::string since = readable_time(before.exported_at);
  // The keys are views into the ids held by `now`, valid for this call; should an id occur twice,
  // emplace keeps its first position.
  std::unordered_map<std::string_view, size_t> now_at;  // id -> position, oldest first
  for (size_t i = 0; i < now.marks.size(); ++i) now_at.emplace(now.marks[i].id, i);

  // The chain value at the newest event the checkpoint knew covers everything before it: when
  // it is the same, no earlier event was dropped, changed or slipped in.
  const size_t known = before.marks.size();
  // With three known events and five now, chains[2] is held against the old head and the third id
  // against the last known one; the two newer events go unreported. An empty checkpoint matches
  // anything, and returning here is also what makes marks.back() below valid.
  if (known == 0 || (known <= now.chains.size() && now.chains[known - 1] == before.head &&
                     now.marks[known - 1].id == before.marks.back().id)) {
    return continuity("unchanged",
                      "the server's log matches the export of " + since + " (" +
                          std::to_string(known) +
                          (known == 1 ? " earlier event)" : " earlier events)"),
                      before.exported_at);
  }

  Json missing = Json::array();
  Json changed = Json::array();
  Json inserted = Json::array();
  std::unordered_set<std::string_view> before_ids;
  // With a, b, c before and a, x, c, d now, this ends at 3: b is missing, x at position 1 counts
  // as inserted, and d at position 3 is judged by its time.
  size_t newest_known = 0;  // one past the newest position in `now` of an event still there
  for (const EventMark& mark : before.marks) {
    before_ids.insert(mark.id);
    const auto found = now_at.find(mark.id);
    if (found == now_at.end()) {
      missing.push_back(item(mark));
      continue;
    }
    newest_known = std::max(newest_known, found->second + 1);
    if (now.marks[found->second].digest != mark.digest)
      changed.push_back(item(now.marks[found->second]));
  }
  // An unknown event is new unless it sits among the known ones or is no later than the
  // newest event of the earlier export.
  const auto head_key = time_order_key(before.marks.back().created_at);
  for (size_t i = 0; i < now.marks.size(); ++i) {
    const EventMark& mark = now.marks[i];
    if (before_ids.contains(mark.id)) continue;
    bool earlier = i < newest_known;
    // The time test catches what position cannot: if the old newest event is gone, an unknown one
    // in its place lies past newest_known but may be no later than the recorded time. An equal
    // time counts as earlier; when either time has no sortable form, position alone decides.
    if (!earlier && head_key) {
      const auto key = time_order_key(mark.created_at);
      earlier = key && *key <= *head_key;
    }
    if (earlier) inserted.push_back(item(mark));
  }

  std::vector<std::string> parts;
  if (!missing.empty()) parts.push_back(count_text(missing.size(), "missing"));
  if (!changed.empty()) parts.push_back(std::to_string(changed.size()) + " changed");
  if (!inserted.empty()) parts.push_back(std::to_string(inserted.size()) + " inserted");
  std::string message = "the server's log differs from the export of " + since + ": ";
  // Nothing is missing, changed or inserted, yet the chain test above failed, which leaves the
  // order.
  if (parts.empty()) {
    message += "its earlier events come in another order";
  } else {
    for (size_t i = 0; i < parts.size(); ++i) message += (i > 0 ? ", " : "") + parts[i];
  }
  Json out = continuity("differs", std::move(message), before.exported_at);
  out["missing"] = std::move(missing);
  out["changed"] = std::move(changed);
  out["inserted"] = std::move(inserted);
  return out;
}

Json first_export() {
  return continuity("first", "no earlier full export of this organisation to compare with",
                    nullptr);
}

// Expects at least one entry; compare_with_known answers an empty list with first_export instead.
Json unmatched_export(const std::vector<Checkpoint>& others) {
  std::string message = "no earlier export of this organisation on this machine, although " +
                        std::to_string(others.size()) +
                        (others.size() == 1 ? " other organisation of this server has one ("
                                            : " other organisations of this server have one (");
  // Five others give three named entries and then "; and 2 more".
  constexpr size_t kNamed = 3;
  for (size_t i = 0; i < others.size() && i < kNamed; ++i) {
    const Checkpoint& other = others[i];
    if (i > 0) message += "; ";
    message += (other.organisation_name.empty() ? std::string()
                                                : "\u201c" + other.organisation_name + "\u201d ") +
               other.organisation + ", last exported " + readable_time(other.exported_at) +
               (other.account.empty() ? std::string() : " by " + other.account);
  }
  if (others.size() > kNamed)
    message += "; and " + std::to_string(others.size() - kNamed) + " more";
  message +=
      "): if the server now presents one of them under another id, this export is not "
      "compared with its log";
  return continuity("unmatched", std::move(message), nullptr);
}

Json filtered_export() {
  return continuity("filtered", "not compared: only a full export is checked against the last one",
                    nullptr);
}

Json unreadable_checkpoint(const std::string& why) {
  return continuity("unreadable",
                    "the record of the last full export could not be read (" + why +
                        "); this export starts a new one",
                    nullptr);
}

}  // namespace quillet::backend::audit
