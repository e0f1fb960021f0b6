/*
 * Checks an exported audit log, one JSON object per line, and says whether it is valid, broken or
 * unreadable, with a message naming the line at fault. The text is split into lines, each line is
 * parsed and hashed on its own, possibly on several threads, and then one sequential pass follows
 * the links from line to line. That pass carries the expected previous value, the event count and
 * the first and last times, and ends by comparing them with the summary line.
 */
#include "quillet/core/audit_verify.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "quillet/core/audit_chain.hpp"
#include "quillet/core/file_reading.hpp"
#include "quillet/core/json.hpp"
#include "quillet/core/terminal_text.hpp"

namespace quillet::core {

namespace {

// Larger files are refused rather than read into memory.
constexpr size_t kMaxFileBytes = size_t{1} << 30;
// Below this many lines a second thread costs more than it saves.
constexpr size_t kLinesPerThread = 4096;
constexpr size_t kMaxThreads = 4;

enum class LineKind { Empty, NotJson, TooDeep, NotChained, Event, Summary };

// The strings prev and chain are filled only for Event and Summary lines. The lookup table in
// verify_audit_export holds views of chain, so the lines must stay unchanged while it is in use.
struct Line {
  LineKind kind = LineKind::Empty;
  std::string problem;  // NotJson: the reader's error; NotChained: what is missing
  std::string prev;
  std::string chain;
  bool hashes = false;  // the chain value is the hash of prev and the canonical content
  Json content;         // the summary, or the event's createdAt (null when it has none)
};

// The length comes from the chain's start value. Upper-case digits are refused, so that equal
// hashes are also equal as text and can be compared directly.
bool is_chain_text(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() != kAuditChainStart.size()) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Classifies one line without looking at its neighbours. Every early return leaves hashes false
// and sets the kind, with the reason in problem unless the line is blank.
Line read_line(std::string_view text) {
  Line line;
  if (text.find_first_not_of(" \t\r") == std::string_view::npos) return line;
  auto parsed = parse_json(text);
  if (!parsed) {
    line.kind = is_nesting_error(parsed.error()) ? LineKind::TooDeep : LineKind::NotJson;
    line.problem = terminal_text(parsed.error());
    return line;
  }
  Json& value = *parsed;
  line.kind = LineKind::NotChained;
  if (!value.is_object()) {
    line.problem = "it is not a JSON object";
    return line;
  }
  const auto prev = value.find("prev");
  const auto chain = value.find("chain");
  if (prev == value.end() || chain == value.end() || !is_chain_text(*prev) ||
      !is_chain_text(*chain)) {
    line.problem = "it has no \"prev\" and \"chain\" values of 64 hex digits";
    return line;
  }
  const bool event = value.contains("event");
  const bool summary = value.contains("summary");
  // The comparison is true when both members are present and when neither is. The size check then
  // refuses any extra member, which the hash would not cover.
  if (event == summary || value.size() != 3) {
    line.problem = "it must hold exactly one of \"event\" and \"summary\" beside its chain values";
    return line;
  }
  line.kind = event ? LineKind::Event : LineKind::Summary;
  line.prev = prev->get<std::string>();
  line.chain = chain->get<std::string>();
  Json& content = value[event ? "event" : "summary"];
  // When no canonical form can be made, hashes stays false and the line is later reported as
  // changed. This must run before content is moved from below.
  if (auto canonical = canonical_json(content)) {
    // The hash uses the line's own prev, which is why lines can be checked in any order; whether
    // prev matches the line above is left to verify_audit_export.
    line.hashes = audit_chain_value(line.prev, *canonical) == line.chain;
  }
  // An event is kept only for its time: a large file holds many.
  if (!event) {
    line.content = std::move(content);
  } else if (content.is_object() && content.contains("createdAt")) {
    line.content = std::move(content["createdAt"]);
  }
  return line;
}

// Each line is read and hashed on its own, so large files are shared among a few threads.
std::vector<Line> read_lines(const std::vector<std::string_view>& texts) {
  std::vector<Line> lines(texts.size());
  // For example, 10000 lines give 10000 / 4096 = 2 workers, if the machine reports at least two.
  // The inner max covers hardware_concurrency returning 0 when the number is unknown.
  const size_t workers =
      texts.size() < kLinesPerThread
          ? 1
          : std::min<size_t>({kMaxThreads, std::max(1U, std::thread::hardware_concurrency()),
                              texts.size() / kLinesPerThread});
  // Workers write to separate elements of a vector that is already full size, so no lock is
  // needed.
  const auto read_range = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) lines[i] = read_line(texts[i]);
  };
  std::vector<std::thread> threads;
  // Rounded up so that no remainder is dropped: 10001 lines for 2 workers give a share of 5001,
  // that is 0 to 5000 here and 5001 to 10000 in the second thread.
  const size_t share = (texts.size() + workers - 1) / workers;
  for (size_t w = 1; w < workers; ++w) {
    threads.emplace_back(read_range, w * share, std::min(texts.size(), (w + 1) * share));
  }
  read_range(0, std::min(texts.size(), share));
  // The threads use lines and texts by reference, so they must finish before this function
  // returns.
  for (auto& t : threads) t.join();
  return lines;
}

// A text member as it may be printed.
std::string text_member(const Json& object, const char* key) {
  // A missing member, a wrong type and an empty string all come back as empty text.
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  return found != object.end() && found->is_string()
             ? terminal_text(found->get_ref<const std::string&>())
             : std::string();
}

std::string time_text(const Json& time) {
  return time.is_string() ? terminal_text(time.get_ref<const std::string&>()) : std::string("?");
}

// Broken is for a file that fails the checks of a chained export; unreadable is for one that
// cannot be read or does not begin like such an export.
AuditVerdict broken(std::string message) {
  return {AuditVerdictKind::Broken, "broken: " + std::move(message), 0, {}};
}

AuditVerdict unreadable(std::string message) {
  return {AuditVerdictKind::Unreadable, "unreadable: " + std::move(message), 0, {}};
}

std::string line_name(size_t number) {
  return "line " + std::to_string(number);
}

// What the summary states against what the events give.
std::optional<std::string> summary_mismatch(const Json& summary, size_t count,
                                            const std::string& head, const Json& first,
                                            const Json& last) {
  // Returns the first disagreement as the end of a sentence, or nullopt when all agree. With no
  // events, count is 0, head is the chain's start value and both times are null.
  if (!summary.is_object()) return "it is not an object";
  if (text_member(summary, "format") != kAuditChainFormat) {
    return "its format is not " + std::string(kAuditChainFormat);
  }
  const auto stated_count = summary.find("count");
  // Only a non-negative integer is accepted, so a count written as "3" or -3 fails even when the
  // number of events is 3.
  if (stated_count == summary.end() || !stated_count->is_number_unsigned() ||
      stated_count->get<uint64_t>() != count) {
    const std::string stated =
        stated_count == summary.end()
            ? std::string("nothing")
            : terminal_text(stated_count->dump(-1, ' ', false, Json::error_handler_t::replace));
    return "it counts " + stated + " events but the file holds " + std::to_string(count);
  }
  if (text_member(summary, "head") != head) return "its head is not the last event's chain value";
  const auto first_at = summary.find("firstEventAt");
  const auto last_at = summary.find("lastEventAt");
  // The members must exist even when the event times are null: an absent time does not count as
  // null.
  if (first_at == summary.end() || *first_at != first || last_at == summary.end() ||
      *last_at != last) {
    return "its first and last event times are not those of the events";
  }
  return std::nullopt;
}

std::string valid_text(const Json& summary, size_t count, const std::string& head,
                       const Json& first, const Json& last) {
  // Called once the summary has passed its checks. Descriptive members that are missing print as
  // empty text, except the filter, whose absence reads as "every event".
  std::string text = "valid: " + std::to_string(count) + (count == 1 ? " event" : " events");
  if (count > 0) {
    text += " from " + time_text(first) + " to " + time_text(last);
  }
  text += ", head " + head;
  const std::string filter = text_member(summary, "filter");
  text += "\nexported from " + text_member(summary, "server") + ", organisation " +
          text_member(summary, "organisation") + ", " +
          (filter.empty() ? std::string("every event") : "only \"" + filter + "\" events") +
          ", at " + text_member(summary, "exportedAt") + " by Quillet Admin " +
          text_member(summary, "consoleVersion");
  // The contains test must come first, because indexing a const object with a missing key is not
  // allowed.
  if (summary.contains("continuity")) {
    const std::string note = text_member(summary["continuity"], "message");
    if (!note.empty()) text += "\n" + note;
  }
  return text;
}

}  // namespace

AuditVerdict verify_audit_export(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return unreadable("the file is empty");
  }
  const bool ends_with_newline = text.back() == '\n';
  std::vector<std::string_view> texts;
  // A final line feed adds no extra element: "a\nb\n" gives two lines, while "a\n\n" gives "a" and
  // an empty one. The pieces are views into text.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    texts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  const std::vector<Line> lines = read_lines(texts);
  // Line 1 decides whether this is a chained export at all.
  if (lines[0].kind == LineKind::NotJson) {
    return unreadable("line 1 is not JSON (" + lines[0].problem +
                      "): this is not a chained audit export");
  }
  if (lines[0].kind == LineKind::NotChained) {
    return unreadable("line 1 is not a line of a chained audit export: " + lines[0].problem);
  }

  // Where each chain value first occurs, to tell a moved line from a missing one.
  std::unordered_map<std::string_view, size_t> chain_line;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The first occurrence wins, since emplace leaves an existing key alone. Line numbers are
    // stored from 1.
    if (lines[i].kind == LineKind::Event) chain_line.emplace(lines[i].chain, i + 1);
  }

  // Holds the chain value of the last accepted event, or the start value before the first one.
  std::string expected_prev(kAuditChainStart);
  size_t count = 0;
  Json first_at = nullptr;
  Json last_at = nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t number = i + 1;
    const Line& line = lines[i];
    const bool last_line = i + 1 == lines.size();
    switch (line.kind) {
      // A summary ends the function, so an empty last line is reached here only when none was
      // found; the loop then ends and the file is reported as truncated.
      case LineKind::Empty:
        if (last_line) continue;  // white space after the last line feed
        return broken(line_name(number) + " is empty");
      case LineKind::TooDeep:
        return broken(line_name(number) + " is nested too deeply (more than " +
                      std::to_string(kMaxJsonDepth) + " levels)");
      case LineKind::NotJson:
        if (last_line && !ends_with_newline) {
          return broken("the file is truncated: " + line_name(number) + " is cut off");
        }
        return broken(line_name(number) + " is not JSON (" + line.problem + ")");
      case LineKind::NotChained:
        return broken(line_name(number) +
                      " is not a line of a chained audit export: " + line.problem);
      case LineKind::Event:
      case LineKind::Summary:
        break;
    }
    const bool summary = line.kind == LineKind::Summary;
    // Tested before the links, so an edited line is reported as changed and not as misplaced.
    if (!line.hashes) {
      return broken((summary ? "the summary (" + line_name(number) + ")" : line_name(number)) +
                    " was changed after export: its content does not hash to its chain value");
    }
    if (!summary) {
      const auto earlier = chain_line.find(line.chain);
      if (earlier != chain_line.end() && earlier->second < number) {
        return broken(line_name(number) + " repeats " + line_name(earlier->second));
      }
    }
    if (line.prev != expected_prev) {
      const auto after = chain_line.find(line.prev);
      if (summary && (after == chain_line.end() || after->second < number)) {
        return broken("the events after " + line_name(number - 1) + " are missing: the summary (" +
                      line_name(number) + ") does not follow it");
      }
      if (after != chain_line.end()) {
        return broken(line_name(number) + " is out of order: it belongs right after " +
                      line_name(after->second));
      }
      if (number == 1) {
        return broken("line 1 does not start the chain: the events before it are missing");
      }
      return broken(line_name(number) + " does not follow " + line_name(number - 1) +
                    ": the events between them are missing");
    }
    if (summary) {
      if (auto mismatch = summary_mismatch(line.content, count, expected_prev, first_at, last_at)) {
        return broken("the summary (" + line_name(number) +
                      ") does not match the events: " + *mismatch);
      }
      // After the summary only one blank line is accepted, and only as the last line of the file.
      for (size_t j = i + 1; j < lines.size(); ++j) {
        if (lines[j].kind != LineKind::Empty) {
          return broken(line_name(j + 1) + " follows the summary line");
        }
        if (j + 1 < lines.size()) return broken(line_name(j + 1) + " is empty");
      }
      AuditVerdict verdict{AuditVerdictKind::Valid,
                           valid_text(line.content, count, expected_prev, first_at, last_at), count,
                           expected_prev};
      return verdict;
    }
    ++count;
    const Json& time = line.content;
    if (count == 1) first_at = time;
    last_at = time;
    expected_prev = line.chain;
  }
  // Reached when every line passed but no summary came, as when the file was cut at a line
  // boundary.
  return broken("the file is truncated: it ends after " + line_name(lines.size()) +
                " without its summary line");
}

AuditVerdict verify_audit_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return unreadable("cannot open " + path.string() + ": " + std::strerror(errno));  // NOLINT
  }
  // The size limit applies while reading, and the descriptor is closed before the result is
  // examined, so both outcomes release it.
  auto text = read_to_end(fd, kMaxFileBytes);
  ::close(fd);
  if (!text) {
    if (text.error().too_large) return unreadable("the file is larger than 1 GiB");
    return unreadable("cannot read " + path.string() + ": " +
                      std::strerror(text.error().code));  // NOLINT
  }
  return verify_audit_export(*text);
}

}  // namespace quillet::core
