// audit-stream: the audit events since the last run, with their chain values, for a SIEM.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>

#include "audit/chained_export.hpp"
#include "audit/checkpoint_store.hpp"
#include "audit/continuity.hpp"
#include "audit/known_checkpoint.hpp"
#include "quillet/core/audit_chain.hpp"
#include "quillet/core/percent_encoding.hpp"
#include "quillet/core/server_address.hpp"
#include "sign_in.hpp"
#include "verbs.hpp"

namespace quillet::cli {
namespace {

using core::Json;
namespace audit = backend::audit;

// The page size the server allows at most.
constexpr int kPage = 1000;

// Every event of the organisation, newest first, read as the console's export reads them:
// following "before" until a short page.
core::Result<Json, std::string> read_log(ConsoleClient& client) {
  Json all = Json::array();
  std::string before;
  for (;;) {
    std::string query = "?limit=" + std::to_string(kPage);
    if (!before.empty()) query = "?before=" + core::percent_encode(before) + "&limit=1000";
    auto page = client.call("list_audit", Json{{"query", query}});
    if (!page) return core::err("list_audit: " + page.error());
    if (!page->is_array()) return core::err(std::string("list_audit did not answer a list"));
    for (auto& event : *page) all.push_back(std::move(event));
    if (page->size() < static_cast<size_t>(kPage)) return all;
    const Json& last = page->back();
    const auto found = last.is_object() ? last.find("createdAt") : last.end();
    const std::string at =
        found != last.end() && found->is_string() ? found->get<std::string>() : std::string();
    // Without a new, earlier time the next page would be this one again: the log cannot be
    // read whole, and a part of it taken for all of it would hide events or show some twice.
    if (at.empty() || at == before) {
      return core::err(std::string(
          "list_audit sent a page without a usable time; the log cannot be read whole"));
    }
    before = at;
  }
}

// The organisation's name as the server lists it, so that a known organisation presented under
// a new id is matched by name; empty when it cannot be read.
std::string organisation_name(ConsoleClient& client, const std::string& organisation) {
  auto tenants = client.call("list_tenants", Json::object());
  if (!tenants || !tenants->is_array()) return {};
  const auto text_of = [](const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  for (const Json& tenant : *tenants) {
    if (tenant.is_object() && text_of(tenant, "id") == organisation) return text_of(tenant, "name");
  }
  return {};
}

// A control character has no escape in CEF and would reach a syslog line or a terminal as it
// is; it is written as "?" (the JSON Lines output keeps the text exact).
bool is_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

// CEF's escapes: in the header "|" and "\", in extension values "\", "=" and line ends. A
// header field may hold no line end at all.
std::string cef_header(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '|' || c == '\\') out += '\\';
    out += is_control(c) ? '?' : c;
  }
  return out;
}

std::string cef_value(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '=') {
      out += '\\';
      out += c;
    } else if (c == '\n' || c == '\r') {
      out += c == '\n' ? "\\n" : "\\r";
    } else {
      out += is_control(c) ? '?' : c;
    }
  }
  return out;
}

// CEF's rt is milliseconds since the epoch (or a month-name form of its own), not the ISO 8601
// UTC time the server gives: "2026-12-05T18:56:50.603Z". None when the text is not that.
std::optional<long long> epoch_millis(std::string_view text) {
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text.back() != 'Z') {
    return std::nullopt;
  }
  auto digits = [&](size_t at, size_t count, int& out) {
    out = 0;
    for (size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
  if (!digits(0, 4, year) || !digits(5, 2, month) || !digits(8, 2, day) || !digits(11, 2, hour) ||
      !digits(14, 2, minute) || !digits(17, 2, second)) {
    return std::nullopt;
  }
  const std::string_view fraction = text.substr(19, text.size() - 20);  // ".603", or nothing
  if (!fraction.empty()) {
    if (fraction[0] != '.' || fraction.size() < 2 || fraction.size() > 10) return std::nullopt;
    int all_of_it = 0;
    if (!digits(20, fraction.size() - 1, all_of_it)) return std::nullopt;
    for (size_t at = 20; at < 23; ++at) {
      millis = millis * 10 + (at < text.size() - 1 ? text[at] - '0' : 0);
    }
  }
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const long long days = std::chrono::sys_days(date).time_since_epoch().count();
  return (((days * 24 + hour) * 60 + minute) * 60 + second) * 1000 + millis;
}

std::string cef_line(const Json& event, std::string_view prev, std::string_view chain) {
  auto field = [&](const char* key) {
    auto found = event.find(key);
    return found != event.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  const std::string action = field("action");
  auto cef_time = [](const std::string& at) {
    const auto millis = epoch_millis(at);
    return millis ? "rt=" + std::to_string(*millis) + " " : std::string();
  };
  return "CEF:0|Norvane|Quillet Admin|0.1.0|" + cef_header(action) + "|" + cef_header(action) +
         "|3|" + cef_time(field("createdAt")) + "suser=" + cef_value(field("actorEmail")) +
         " duser=" + cef_value(field("targetName")) + " src=" + cef_value(field("ip")) +
         " msg=" + cef_value(field("detail")) + " externalId=" + cef_value(field("id")) +
         " cs1Label=prev cs1=" + std::string(prev) + " cs2Label=chain cs2=" + std::string(chain) +
         "\n";
}

std::string continuity_cef(const Json& continuity) {
  return "CEF:0|Norvane|Quillet Admin|0.1.0|audit.continuity|audit log continuity|10|msg=" +
         cef_value(continuity.value("message", "")) + "\n";
}

core::Result<std::filesystem::path, std::string> cursor_folder(const CliOptions& options) {
  std::filesystem::path folder;
  if (!options.cursor_dir.empty()) {
    folder = options.cursor_dir;
  } else if (auto data = core::data_folder()) {
    folder = *data / "audit-stream";
  } else {
    return core::err(std::string("no data folder for the cursor; give --cursor-dir"));
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  ::chmod(folder.c_str(), S_IRWXU);
  struct stat st {};
  if (error || ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return core::err("cannot use " + folder.string() + " for the cursor");
  }
  return folder;
}

}  // namespace

int run_audit_stream(const CliOptions& options) {
  const std::string format = options.format.value_or("jsonl");
  if (format != "jsonl" && format != "cef") {
    report("audit-stream writes --format jsonl or cef");
    return kUsageError;
  }
  auto folder = cursor_folder(options);
  if (!folder) {
    report(folder.error());
    return kUsageError;
  }
  auto session = open_session(options);
  if (!session) {
    report(session.error().message);
    return session.error().status;
  }
  const std::string server = session->status.value("serverUrl", "");
  const std::string organisation =
      options.organisation.empty() ? session->status.value("tenantId", "") : options.organisation;
  // The cursor is found by the organisation the run asked for, not by the id the server gives
  // it: a server presenting the same organisation under a new id would otherwise start a fresh
  // cursor, and a gap or an edit would pass as a first run.
  std::string asked_for = options.organisation;
  if (asked_for.empty()) {
    asked_for = "the own organisation of " + options.email;
    std::transform(asked_for.begin(), asked_for.end(), asked_for.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  const audit::CheckpointStore cursor(*folder, server, asked_for);
  auto before = cursor.read();
  if (!before) {
    report(before.error());
    return kRefused;
  }
  const audit::ExportIdentity who{server, organisation,
                                  organisation_name(*session->client, organisation),
                                  session->status.value("email", "")};
  auto log = read_log(*session->client);
  if (!log) {
    report(log.error());
    return kRefused;
  }
  auto chained = audit::chain_events(*log);
  if (!chained) {
    report("the log cannot be chained: " + chained.error());
    return kRefused;
  }
  std::string first_name = who.organisation_name;
  Json continuity = audit::compare_with_known(cursor, who, *chained, first_name);
  const std::string status = continuity.value("status", "");
  // As with the console's export: a difference is reported on every run until it is accepted,
  // so one missed alert cannot launder an edited log.
  const bool alarm = status == "differs" || status == "unmatched" || status == "unreadable";
  // Only differences hold the cursor; the others are reported and the cursor starts afresh, as
  // the console's export does.
  const bool holds = status == "differs" && !options.accept_differences;
  if (status == "differs" && options.accept_differences) {
    continuity["accepted"] = true;
    continuity["message"] = continuity.value("message", "") + "; accepted as the new baseline" +
                            (who.account.empty() ? "" : " by " + who.account);
  }
  std::set<std::string> known;
  if (*before) {
    for (const auto& mark : (*before)->marks) known.insert(mark.id);
  }
  // The newest first list again, oldest first, to pair each event with its line and chain.
  std::string out;
  size_t line_start = 0;
  size_t printed = 0;
  for (size_t i = 0; i < chained->marks.size(); ++i) {
    const size_t line_end = chained->lines.find('\n', line_start);
    if (!known.count(chained->marks[i].id)) {
      ++printed;
      if (format == "jsonl") {
        out.append(chained->lines, line_start, line_end + 1 - line_start);
      } else {
        const Json& event = (*log)[log->size() - 1 - i];
        out += cef_line(event, i ? chained->chains[i - 1] : core::kAuditChainStart,
                        chained->chains[i]);
      }
    }
    line_start = line_end + 1;
  }
  if (alarm) {
    out += format == "jsonl" ? Json{{"continuity", continuity}}.dump() + "\n"
                             : continuity_cef(continuity);
    report("the log differs from the last run: " + continuity.value("message", ""));
  }
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    report("cannot write the events; the cursor stays where it was");
    return kRefused;
  }
  if (holds) {
    report(
        "the cursor stays where it was; run with --accept-differences to take the log as it now "
        "is");
    return kRefused;
  }
  // The cursor moves only once the lines are out.
  audit::ExportIdentity recorded = who;
  recorded.organisation_name = first_name;
  auto moved =
      cursor.write_pending(audit::make_checkpoint(*chained, recorded, audit::utc_now_text()));
  if (moved) moved = cursor.commit(chained->head);
  if (!moved) {
    report("the cursor did not move: " + moved.error());
    return kRefused;
  }
  std::fprintf(stderr, "quillet-admin-cli: %zu new events, head %s\n", printed,
               chained->head.c_str());
  return alarm ? kRefused : kDone;
}

}  // namespace quillet::cli
