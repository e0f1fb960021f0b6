#pragma once
// Running a saved plan: in order, each step once, skipping what depends on a refused step,
// and keeping a progress file so a run cut short goes on where it stopped.
#include <filesystem>
#include <optional>
#include <string>

#include "console_client.hpp"
#include "plan.hpp"
#include "quillet/core/json.hpp"
#include "quillet/core/result.hpp"

namespace quillet::cli {

inline constexpr std::string_view kPlanFormat = "quillet-admin-plan/1";

struct ApplyOutcome {
  core::Json report;  // done, refused, skipped, alreadyDone, remaining
  bool refused = false;
};

// `plan` is the saved plan's JSON. Without a progress file the server must still read as it did
// when the plan was made (its digest); with one (of this plan), the changes are worked out again
// from the plan's desired state and only the plan's steps not yet in effect run. `max_steps`
// bounds how many run this time. The error is a message (nothing was run).
core::Result<ApplyOutcome, std::string> apply_plan(ConsoleClient& client, const core::Json& plan,
                                                   const std::filesystem::path& progress_path,
                                                   std::optional<size_t> max_steps);

}  // namespace quillet::cli
