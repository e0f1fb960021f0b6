#include "apply.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <unordered_map>

#include "output_format.hpp"
#include "quillet/core/private_file.hpp"

namespace quillet::cli {
namespace {

using core::Json;
using Clock = std::chrono::steady_clock;

constexpr size_t kMaxProgressBytes = 64u << 20;
// The record is written at most this often, and after every refusal: a step done but not yet
// recorded is found in effect on the server when the run goes on, and not sent again.
constexpr auto kRecordEvery = std::chrono::milliseconds(500);

struct Progress {
  std::string digest;
  std::set<std::string> done;
};

core::Result<std::optional<Progress>, std::string> read_progress(
    const std::filesystem::path& path) {
  auto text = core::read_private_file(path, kMaxProgressBytes);
  if (!text) return core::err(text.error());
  if (!*text) return std::optional<Progress>();
  Json record = Json::parse(**text, nullptr, false);
  if (record.is_discarded() || !record.is_object() || !record.contains("plan") ||
      !record["plan"].is_string() || !record.contains("done") || !record["done"].is_array()) {
    return core::err("the progress file " + path.string() + " is damaged; remove it to start over");
  }
  Progress progress{record["plan"].get<std::string>(), {}};
  for (const auto& key : record["done"]) {
    if (key.is_string()) progress.done.insert(key.get<std::string>());
  }
  return std::optional<Progress>(std::move(progress));
}

core::Result<void, std::string> write_progress(const std::filesystem::path& path,
                                               const Progress& progress) {
  Json done = Json::array();
  for (const auto& key : progress.done) done.push_back(key);
  return core::write_private_file(path, Json{{"plan", progress.digest}, {"done", done}}.dump());
}

core::Result<DesiredState, std::string> desired_of(const Json& plan) {
  auto desired = plan.find("desired");
  if (desired == plan.end()) return core::err(std::string("the plan holds no desired state"));
  return read_desired_state(desired->dump());
}

// "quillet-admin-cli: done: SUMMARY" or "...: refused: SUMMARY: WHY" on standard error.
void report_step(const char* what, const std::string& summary, const std::string& why) {
  std::fprintf(stderr, "quillet-admin-cli: %s: %s%s%s\n", what, printable(summary).c_str(),
               why.empty() ? "" : ": ", printable(why).c_str());
}

bool planned_problem(const Json& plan, const std::string& problem) {
  const auto problems = plan.find("problems");
  return problems != plan.end() && problems->is_array() &&
         std::find(problems->begin(), problems->end(), Json(problem)) != problems->end();
}

}  // namespace

core::Result<ApplyOutcome, std::string> apply_plan(ConsoleClient& client, const Json& plan,
                                                   const std::filesystem::path& progress_path,
                                                   std::optional<size_t> max_steps) {
  const std::string digest = plan.value("digest", "");
  auto stored = read_progress(progress_path);
  if (!stored) return core::err(stored.error());
  if (*stored && (*stored)->digest != digest) {
    return core::err("the progress file " + progress_path.string() +
                     " belongs to another plan; remove it or name another with --progress");
  }
  auto desired = desired_of(plan);
  if (!desired) return core::err("the plan is damaged: " + desired.error());
  auto view = read_server_view(client);
  if (!view) return core::err(view.error());
  if (!*stored && view_digest(*view) != digest) {
    return core::err(std::string(
        "the server changed since the plan was made; run plan again and check its changes"));
  }
  Progress progress = *stored ? std::move(**stored) : Progress{digest, {}};
  // What is still to do, worked out afresh: a step already in effect is not sent again.
  Plan planned_now = make_plan(*desired, *view);
  // A step missing from the plan worked out now counts as in effect, unless a problem the plan
  // did not have (a folder deleted, an account gone, under a resumed run) is why it is missing.
  std::string new_problems;
  for (const auto& problem : planned_now.problems) {
    if (!planned_problem(plan, problem))
      new_problems += (new_problems.empty() ? "" : "; ") + problem;
  }
  if (!new_problems.empty()) {
    return core::err("the server changed since the plan was made: " + new_problems +
                     "; run plan again");
  }
  std::unordered_map<std::string, PlanStep> current;
  for (auto& step : planned_now.steps) current.emplace(step.key, std::move(step));
  if (auto written = write_progress(progress_path, progress); !written) {
    return core::err(written.error());
  }

  Json done = Json::array(), refused = Json::array(), skipped = Json::array();
  size_t already = 0, remaining = 0, ran = 0;
  std::set<std::string> failed;  // refused or skipped this run
  auto last_record = Clock::now();
  const Json& steps = plan.at("steps");
  for (const auto& saved : steps) {
    const std::string key = saved.value("key", "");
    const std::string summary = saved.value("summary", key);
    if (progress.done.count(key)) {
      ++already;
      continue;
    }
    auto now = current.find(key);
    if (now == current.end()) {  // in effect already
      progress.done.insert(key);
      ++already;
      continue;
    }
    // What runs is what the plan file shows: a step worked out differently now (the plan file
    // was edited, or the server changed under a resumed run) is refused rather than sent.
    const auto saved_command = saved.find("command");
    const auto saved_args = saved.find("args");
    if (saved_command == saved.end() || *saved_command != Json(now->second.command) ||
        saved_args == saved.end() || *saved_args != now->second.args) {
      failed.insert(key);
      refused.push_back({{"step", summary},
                         {"command", now->second.command},
                         {"message", "the step differs from the one planned; run plan again"}});
      report_step("refused", summary, "the step differs from the one planned; run plan again");
      continue;
    }
    // The dependencies as worked out here, not as the file lists them.
    bool blocked = false;
    for (const auto& dependency : now->second.depends_on) {
      if (failed.count(dependency)) blocked = true;
    }
    if (blocked) {
      failed.insert(key);
      skipped.push_back({{"step", summary}, {"reason", "it depends on a refused step"}});
      continue;
    }
    if (max_steps && ran >= *max_steps) {
      ++remaining;
      continue;
    }
    ++ran;
    auto answer = client.call(now->second.command, now->second.args);
    if (answer) {
      progress.done.insert(key);
      done.push_back(summary);
      report_step("done", summary, "");
    } else {
      failed.insert(key);
      refused.push_back(
          {{"step", summary}, {"command", now->second.command}, {"message", answer.error()}});
      report_step("refused", summary, answer.error());
    }
    if (!answer || Clock::now() - last_record >= kRecordEvery) {
      if (auto written = write_progress(progress_path, progress); !written) {
        return core::err(written.error());
      }
      last_record = Clock::now();
    }
  }
  if (auto written = write_progress(progress_path, progress); !written) {
    return core::err(written.error());
  }
  ApplyOutcome outcome;
  outcome.refused = !refused.empty() || !skipped.empty();
  outcome.report = Json{{"done", done},
                        {"refused", refused},
                        {"skipped", skipped},
                        {"alreadyDone", already},
                        {"remaining", remaining}};
  return outcome;
}

}  // namespace quillet::cli
