// plan and apply: a desired-state file compared with the server, and the saved plan run.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "apply.hpp"
#include "output_format.hpp"
#include "plan.hpp"
#include "quillet/core/private_file.hpp"
#include "sign_in.hpp"
#include "verbs.hpp"

namespace quillet::cli {
namespace {

using core::Json;

// The shift gives 268,435,456 bytes; read_input compares with >, so a file of exactly this size is
// still accepted.
constexpr std::uintmax_t kMaxInputBytes = 256u << 20;

// The size is checked before the file is opened, so an oversized file is turned away without being
// loaded into memory. An error keeps the path in its text, because the callers report it as it is.
core::Result<std::string, std::string> read_input(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return core::err(path + ": " + error.message());
  if (size > kMaxInputBytes) return core::err(path + " is larger than 256 MiB");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // Reaching the end of the file is not an error. A file that could not be opened has the fail bit
  // without the end bit and stops here, while an empty file passes as an empty string.
  if (!in && !in.eof()) return core::err(path + ": cannot be read");
  return text.str();
}

// Each step on a line, then the problems: what `--format table` prints.
std::string human_plan(const Json& plan) {
  // Takes the JSON that run_plan builds, not a Plan. Summaries and problems go through printable
  // first, as their text comes from the input file or the server.
  std::string out;
  const auto& steps = plan["steps"];
  // Problems are still listed after this line, so an output can say there are no changes and then
  // name entries that cannot be brought about.
  if (steps.empty()) out += "No changes: the server matches the file.\n";
  size_t n = 0;
  for (const auto& step : steps) {
    out += std::to_string(++n) + ". " + printable(step["summary"].get<std::string>()) + "\n";
  }
  for (const auto& problem : plan["problems"]) {
    out += "cannot: " + printable(problem.get<std::string>()) + "\n";
  }
  return out;
}

// Turns the report of apply_plan into lines: done holds plain strings, refused and skipped hold
// objects naming their step, and alreadyDone and remaining are bare counts. A member of another
// type would make get throw.
std::string human_report(const Json& report) {
  std::string out;
  for (const auto& step : report["done"])
    out += "done: " + printable(step.get<std::string>()) + "\n";
  for (const auto& r : report["refused"]) {
    out += "refused: " + printable(r["step"].get<std::string>()) + ": " +
           printable(r["message"].get<std::string>()) + "\n";
  }
  for (const auto& s : report["skipped"]) {
    out += "skipped: " + printable(s["step"].get<std::string>()) + " (" +
           s["reason"].get<std::string>() + ")\n";
  }
  // The totals come last, for example "2 done, 1 already done, 0 refused, 0 skipped, 3 left for
  // the next run".
  out += std::to_string(report["done"].size()) + " done, " +
         std::to_string(report["alreadyDone"].get<size_t>()) + " already done, " +
         std::to_string(report["refused"].size()) + " refused, " +
         std::to_string(report["skipped"].size()) + " skipped, " +
         std::to_string(report["remaining"].get<size_t>()) + " left for the next run\n";
  return out;
}

// Writes by length rather than as a format string, so a percent sign in a summary is printed as it
// stands.
void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

bool is_text(const Json& record, const char* key) {
  auto found = record.find(key);
  return found != record.end() && found->is_string();
}

// Every member apply reads, of the type it reads it as: a plan file may have been edited.
bool is_saved_plan(const Json& plan) {
  // The order of these tests matters: reading a missing key with [] on a const Json is undefined,
  // so is_text or contains must come before each such read. Text that did not parse is a discarded
  // value, which fails is_object at once.
  if (!plan.is_object() || !is_text(plan, "format") || plan["format"] != kPlanFormat ||
      !is_text(plan, "server") || !is_text(plan, "organisation") || !is_text(plan, "digest") ||
      !plan.contains("desired") || !plan["desired"].is_object() || !plan.contains("steps") ||
      !plan["steps"].is_array()) {
    return false;
  }
  for (const auto& step : plan["steps"]) {
    if (!step.is_object() || !is_text(step, "key") || !is_text(step, "summary") ||
        !step.contains("dependsOn") || !step["dependsOn"].is_array()) {
      return false;
    }
    // An empty dependsOn is fine; a single entry that is not a string rejects the whole plan.
    for (const auto& key : step["dependsOn"]) {
      if (!key.is_string()) return false;
    }
  }
  return true;
}

struct VerbInput {
  Format format;
  std::string text;  // of the file named by the verb's operand
};

// The output format (json or table) and the file the verb reads; the error is wrong usage.
core::Result<VerbInput, std::string> verb_input(const CliOptions& options) {
  // Checked before the file is read, so a wrong format is reported even when the file is missing
  // too. Without --format the answer is JSON. The caller must have made sure that there is at
  // least one operand.
  auto format = parse_format(options.format.value_or("json"));
  if (!format) return core::err(format.error());
  if (*format != Format::json && *format != Format::table) {
    return core::err(options.verb + " writes --format json or table");
  }
  auto text = read_input(options.operands[0]);
  if (!text) return core::err(text.error());
  return VerbInput{*format, std::move(*text)};
}

}  // namespace

// The file is read and parsed before open_session, so a mistake in it ends the run with
// kUsageError and without signing in.
int run_plan(const CliOptions& options) {
  auto input = verb_input(options);
  if (!input) {
    report(input.error());
    return kUsageError;
  }
  auto desired = read_desired_state(input->text);
  if (!desired) {
    report(options.operands[0] + ": " + desired.error());
    return kUsageError;
  }
  auto session = open_session(options);
  if (!session) {
    report(session.error().message);
    return session.error().status;
  }
  auto view = read_server_view(*session->client);
  if (!view) {
    report(view.error());
    return kRefused;
  }
  const Plan plan = make_plan(*desired, *view);
  Json steps = Json::array();
  for (const auto& step : plan.steps) steps.push_back(step_json(step));
  // The plan records the server, organisation and view digest it was made against, along with the
  // desired state itself; is_saved_plan demands all of them when the plan comes back through
  // apply.
  const Json saved = {{"format", kPlanFormat},
                      {"server", session->status.value("serverUrl", "")},
                      {"organisation", options.organisation},
                      {"digest", view_digest(*view)},
                      {"steps", std::move(steps)},
                      {"problems", plan.problems},
                      {"desired", desired_state_json(*desired)}};
  // The plan is saved before anything is printed and even when it has problems. The notice goes to
  // standard error, so standard output holds nothing but the plan.
  if (!options.out.empty()) {
    if (auto written = core::write_private_file(options.out, saved.dump(1) + "\n"); !written) {
      report(written.error());
      return kRefused;
    }
    std::fprintf(stderr, "quillet-admin-cli: the plan is in %s; apply it with apply %s\n",
                 options.out.c_str(), options.out.c_str());
  }
  if (input->format == Format::table) {
    print(human_plan(saved));
  } else {
    // The printed copy leaves out the desired state, so is_saved_plan would reject it: a plan to
    // be applied has to come from --out.
    Json shown = saved;
    shown.erase("desired");
    print(shown.dump(2) + "\n");
  }
  // Problems make the exit status 1 although the plan was written and shown, so a script can tell
  // an incomplete plan from a full one.
  return plan.problems.empty() ? kDone : kRefused;
}

// Runs a saved plan: check its shape, sign in, compare servers, then hand over to apply_plan. No
// step is run until the first three have passed.
int run_apply(const CliOptions& options) {
  auto input = verb_input(options);
  if (!input) {
    report(input.error());
    return kUsageError;
  }
  // With exceptions turned off, bad JSON becomes a discarded value that the next check refuses.
  Json plan = Json::parse(input->text, nullptr, false);
  if (!is_saved_plan(plan)) {
    report(options.operands[0] + " is not a plan made by quillet-admin-cli plan --out");
    return kUsageError;
  }
  // The organisation comes from the plan and replaces any given in the options, so the steps run
  // where they were planned.
  CliOptions session = options;
  session.organisation = plan.value("organisation", "");
  auto signed_in = open_session(session);
  if (!signed_in) {
    report(signed_in.error().message);
    return signed_in.error().status;
  }
  // This can be compared only after signing in, because the address comes from the status record,
  // as it did when run_plan saved it.
  const std::string server = signed_in->status.value("serverUrl", "");
  if (server != plan.value("server", "")) {
    report("the plan was made for " + plan.value("server", "") + ", not " + server);
    return kRefused;
  }
  // Without a path in the options, applying plan.json keeps its progress in plan.json.progress
  // beside it.
  const std::filesystem::path progress =
      options.progress.empty() ? options.operands[0] + ".progress" : options.progress;
  auto outcome = apply_plan(*signed_in->client, plan, progress, options.steps);
  if (!outcome) {
    report(outcome.error());
    return kRefused;
  }
  print(input->format == Format::table ? human_report(outcome->report)
                                       : outcome->report.dump(2) + "\n");
  return outcome->refused ? kRefused : kDone;
}

}  // namespace quillet::cli
