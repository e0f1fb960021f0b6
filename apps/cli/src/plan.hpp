#pragma once
// What plan reads from the server, and the steps that bring it to a desired state.
#include <string>
#include <vector>

#include "console_client.hpp"
#include "desired_state.hpp"
#include "quillet/core/json.hpp"
#include "quillet/core/result.hpp"

namespace quillet::cli {

// The lists the console reads, as the commands answered them.
struct ServerView {
  core::Json users;
  core::Json groups;
  core::Json folders;
  core::Json tenants;
};

core::Result<ServerView, std::string> read_server_view(ConsoleClient& client);

// SHA-256 (hex) of the fields a plan looks at: a change to any of them after the plan was made
// makes apply refuse it.
std::string view_digest(const ServerView& view);

// One command of the table with its arguments. `key` names the change (the same change planned
// twice has the same key); a step runs only once every step named in `depends_on` is done.
struct PlanStep {
  std::string key;
  std::string command;
  core::Json args;
  std::string summary;
  std::vector<std::string> depends_on;
};

struct Plan {
  std::vector<PlanStep> steps;        // users, then groups, then folders
  std::vector<std::string> problems;  // entries that cannot be brought about, and why
};

Plan make_plan(const DesiredState& desired, const ServerView& view);

core::Json step_json(const PlanStep& step);

}  // namespace quillet::cli
