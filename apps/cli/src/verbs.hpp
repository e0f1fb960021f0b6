#pragma once
// The verbs: each takes the parsed options and answers the program's exit status.
#include "cli_options.hpp"

namespace quillet::cli {

inline constexpr int kDone = 0;        // done, or nothing to do
inline constexpr int kRefused = 1;     // some step was refused (by the server or a check)
inline constexpr int kUsageError = 2;  // wrong usage: the command line or a file given to it

int run_verb(const CliOptions& options);

int run_commands(const CliOptions& options);
int run_call(const CliOptions& options);
int run_plan(const CliOptions& options);
int run_apply(const CliOptions& options);
int run_audit_stream(const CliOptions& options);

}  // namespace quillet::cli
