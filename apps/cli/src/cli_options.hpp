#pragma once
// The command line's words: the verb, its operands and the options, checked against the verb.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillet/core/result.hpp"

namespace quillet::cli {

struct CliOptions {
  std::string verb;
  std::vector<std::string> operands;
  std::optional<std::string> server;
  std::string email;
  std::string password_file;
  std::string organisation;
  std::optional<std::string> format;
  std::string out;
  std::string progress;
  std::string cursor_dir;
  int retries = 5;
  std::optional<size_t> steps;      // apply: at most this many steps this run
  bool accept_differences = false;  // audit-stream: take a reported difference as the baseline
  bool help = false;
};

struct VerbInfo {
  std::string_view name;
  std::string_view synopsis;     // after the verb's name
  std::string_view summary;      // one line
  std::string_view description;  // the rest of its --help
  std::string_view options;      // the options it takes, separated by spaces
  size_t min_operands = 0;
  size_t max_operands = 0;
};

std::span<const VerbInfo> verb_list();
const VerbInfo* find_verb(std::string_view name);

// Options may stand before or after the verb. An unknown option, a missing value, an option the
// verb does not take or the wrong number of operands is an error (exit 2). With --help and no
// verb, `verb` is empty.
core::Result<CliOptions, std::string> parse_cli_options(const std::vector<std::string>& args);

std::string help_text();                      // the program's
std::string verb_help(const VerbInfo& verb);  // one verb's

}  // namespace quillet::cli
