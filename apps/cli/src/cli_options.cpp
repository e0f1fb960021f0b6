/*
 * Turns the words after the program's name into a checked CliOptions, and builds the help texts.
 * One constant table of verbs drives it all: the option lists and operand limits that parsing
 * checks against are held beside the summaries and descriptions that help prints. Parsing goes
 * through the words once, storing values as they come and noting which options were given, and
 * judges those options against the verb only after the last word. Errors go back to the caller as
 * message text; nothing is printed here.
 */
#include "cli_options.hpp"

#include <algorithm>
#include <charconv>

namespace quillet::cli {
namespace {

constexpr std::string_view kProgram = "quillet-admin-cli";
// Shown by verb_help for a verb that takes --server. It is display text only: what a verb accepts
// is decided by its own options string in kVerbs.
constexpr std::string_view kSignIn = "--server --email --password-file --organisation --retries";

// clang-format off
constexpr VerbInfo kVerbs[] = {
  {"commands", "", "list the console's commands and the arguments each reads",
   "Prints every command of the console's table: its name, where it runs and its arguments\n"
   "with their types. Needs no sign-in.\n",
   "--format", 0, 0},
  {"call", "COMMAND [ARGS_JSON]", "run one console command",
   "Signs in and runs COMMAND with ARGS_JSON (an object, {} when left out), through the same\n"
   "command table, checks and refusals as the console, and prints its answer. Commands that\n"
   "sign in or carry a secret are refused: the program signs in itself.\n",
   "--format --server --email --password-file --organisation --retries", 1, 2},
  {"plan", "FILE", "compare a desired-state file with the server",
   "Reads FILE (CSV or JSON, see the manual page), reads the organisation from the server and\n"
   "prints the changes that would bring the server to FILE. With --out PLAN the plan is saved\n"
   "(0600) for apply, together with a digest of what was read. Changes nothing on the server.\n",
   "--format --out --server --email --password-file --organisation --retries", 1, 1},
  {"apply", "PLAN", "run a saved plan",
   "Runs the steps of PLAN (made by plan --out) in order: users, then groups, then folders.\n"
   "Refuses when the server no longer reads as it did when the plan was made. Records each\n"
   "step done in a progress file (PLAN.progress, or --progress PATH; 0600), so that a run cut\n"
   "short goes on where it stopped; --steps N runs at most N steps. A step that works out\n"
   "differently now than PLAN shows it is refused. A refused step is reported; the steps\n"
   "that depend on it are skipped, the others still run.\n",
   "--format --progress --steps --server --email --password-file --retries", 1, 1},
  {"audit-stream", "", "print the audit events since the last run",
   "Prints, oldest first, the organisation's audit events that are newer than the last run's,\n"
   "each with its chain values, as JSON Lines (--format jsonl, the default) or CEF lines for\n"
   "syslog (--format cef). The cursor (one file per server and organisation in --cursor-dir,\n"
   "by default the data folder's audit-stream/) moves only after the lines are written. A run\n"
   "that finds the events it last saw missing or changed reports it and exits 1, and the\n"
   "cursor stays: every later run reports it again, until a run with --accept-differences\n"
   "takes the log as it now is. An organisation unknown here while others of the server are\n"
   "known is reported too (exit 1).\n",
   "--format --cursor-dir --accept-differences --server --email --password-file --organisation --retries", 0, 0},
};
// clang-format on

bool takes_option(const VerbInfo& verb, std::string_view option) {
  // Whole words are compared, so "--password" does not match inside "--password-file". With
  // "--format --out", the first space is at 8, "--format" is compared, nine characters are dropped
  // and "--out" is left.
  std::string_view list = verb.options;
  while (!list.empty()) {
    const size_t space = list.find(' ');
    if (list.substr(0, space) == option) return true;
    // The last word has no space after it. Going on would add 1 to npos, which wraps to 0, so
    // nothing would be removed and the loop would never end.
    if (space == std::string_view::npos) break;
    list.remove_prefix(space + 1);
  }
  return false;
}

// Options that need a value; --accept-differences is handled apart because it takes none. A new
// valued option needs an entry here, a branch in set_option and a place in the options string of
// each verb that takes it. Without the entry it is refused as unknown, and without the branch its
// value is dropped silently.
constexpr std::string_view kValued[] = {"--server",  "--email", "--password-file", "--organisation",
                                        "--format",  "--out",   "--progress",      "--cursor-dir",
                                        "--retries", "--steps"};

// Expects a name already found in kValued: a name that matches no branch returns success and
// stores nothing. An option given twice keeps its last value. Only --retries and --steps have
// their content checked here; the other values are stored as given.
core::Result<void, std::string> set_option(CliOptions& o, std::string_view name,
                                           const std::string& value) {
  // Catches both "--out=" and an empty word after "--out", so an empty string in these fields of
  // CliOptions means the option was not given.
  if (value.empty()) return core::err(std::string(name) + " needs a value");
  if (name == "--server") o.server = value;
  if (name == "--email") o.email = value;
  if (name == "--password-file") o.password_file = value;
  if (name == "--organisation") o.organisation = value;
  if (name == "--format") o.format = value;
  if (name == "--out") o.out = value;
  if (name == "--progress") o.progress = value;
  if (name == "--cursor-dir") o.cursor_dir = value;
  if (name == "--retries") {
    int n = -1;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // from_chars stops at the first character that is not a digit, so the end check is what
    // refuses "5x". "21" and "-1" parse but fall outside the range, and a number too large for int
    // sets ec.
    if (ec != std::errc() || end != value.data() + value.size() || n < 0 || n > 20) {
      return core::err(std::string("--retries needs a number from 0 to 20"));
    }
    o.retries = n;
  }
  if (name == "--steps") {
    size_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // The type is unsigned, so from_chars refuses "-1" outright instead of wrapping it to a huge
    // count. Zero is refused too.
    if (ec != std::errc() || end != value.data() + value.size() || n == 0) {
      return core::err(std::string("--steps needs a number above 0"));
    }
    o.steps = n;
  }
  return {};
}

}  // namespace

std::span<const VerbInfo> verb_list() {
  // The span and the pointers from find_verb refer to the constant table, so they stay valid for
  // the whole run.
  return kVerbs;
}

const VerbInfo* find_verb(std::string_view name) {
  for (const VerbInfo& verb : kVerbs) {
    if (verb.name == name) return &verb;
  }
  return nullptr;
}

core::Result<CliOptions, std::string> parse_cli_options(const std::vector<std::string>& args) {
  CliOptions o;
  std::vector<std::string> seen;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on, because the verb may still follow: "--help plan" and "plan --help" give
      // the same result. A bad option elsewhere on the line is still an error.
      o.help = true;
      continue;
    }
    if (arg == "--accept-differences") {
      o.accept_differences = true;
      seen.push_back(arg);
      continue;
    }
    // Tested before the general option branch so that the user gets the reason rather than
    // "unknown option". "--password-file" passes, since neither test matches it.
    if (arg == "--password" || arg.starts_with("--password=")) {
      return core::err(std::string(
          "the master password is never taken from the command line, which other users can "
          "read; use --password-file, standard input or the prompt"));
    }
    if (arg.starts_with("--")) {
      std::string name = arg;
      std::string value;
      bool inline_value = false;
      if (const size_t eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        inline_value = true;
      }
      if (std::find(std::begin(kValued), std::end(kValued), name) == std::end(kValued)) {
        return core::err("unknown option " + name + " (see " + std::string(kProgram) + " --help)");
      }
      if (!inline_value) {
        if (i + 1 >= args.size()) return core::err(name + " needs a value");
        // The next word is taken whatever it looks like, even one starting with "--", and the
        // increment keeps the loop from reading it again as an option or operand.
        value = args[++i];
      }
      if (auto set = set_option(o, name, value); !set) return core::err(set.error());
      // The check against the verb has to wait, as the verb may not have been read yet.
      seen.push_back(name);
      continue;
    }
    if (o.verb.empty()) {
      o.verb = arg;
    } else {
      o.operands.push_back(arg);
    }
  }
  if (o.verb.empty()) {
    if (o.help) return o;
    return core::err("no verb given (see " + std::string(kProgram) + " --help)");
  }
  const VerbInfo* verb = find_verb(o.verb);
  if (!verb) {
    return core::err("unknown verb " + o.verb + " (see " + std::string(kProgram) + " --help)");
  }
  // Help for a known verb skips the two checks below, so "call --help" works without the COMMAND
  // operand that "call" otherwise needs.
  if (o.help) return o;
  for (const std::string& name : seen) {
    if (!takes_option(*verb, name)) return core::err(o.verb + " does not take " + name);
  }
  // Both limits are inclusive: "call" has 1 and 2, so one or two operands pass, while none or
  // three give the usage line.
  if (o.operands.size() < verb->min_operands || o.operands.size() > verb->max_operands) {
    return core::err("usage: " + std::string(kProgram) + " " + std::string(verb->name) + " " +
                     std::string(verb->synopsis));
  }
  return o;
}

std::string help_text() {
  std::string text = "Usage: " + std::string(kProgram) + " VERB [OPTIONS] [ARGS]\n\n" +
                     "The Quillet administration console as a command line: no window, no "
                     "display.\n\nVerbs:\n";
  for (const VerbInfo& verb : kVerbs) {
    std::string head = "  " + std::string(verb.name);
    // Pads the name so that summaries start at column 16: "  plan" is 6 characters and gets 10
    // spaces, "  audit-stream" is 14 and gets 2. A longer name still gets one space.
    head.append(head.size() < 16 ? 16 - head.size() : 1, ' ');
    text += head + std::string(verb.summary) + "\n";
  }
  text +=
      "\nSigning in (once per run):\n"
      "  --server URL          the vault server (the one last signed in to when left out)\n"
      "  --email ADDRESS       the administrator's account\n"
      "  --password-file PATH  the master password: one line in a file of your own that no\n"
      "                        other user may read or write (chmod 600). Without it the\n"
      "                        password is asked for at the terminal, or read from the first\n"
      "                        line of standard input when that is not a terminal; never\n"
      "                        from the command line or the environment.\n"
      "  --organisation ID     work in this organisation rather than your own\n"
      "  --retries N           tries after an answer of 429, waiting 0.5 s, 1 s, 2 s... (5)\n"
      "\nOutput: results on standard output (--format table, json, jsonl or csv where it\n"
      "fits; json by default), progress and errors on standard error. Exit status: 0 done or\n"
      "nothing to do, 1 a step was refused, 2 wrong usage.\n"
      "\n" +
      std::string(kProgram) + " VERB --help describes one verb; man " + std::string(kProgram) +
      " all of them.\n";
  return text;
}

// Appended piece by piece: GCC 12 at -O3 takes a chain of `+` on temporaries here for an
// overlapping copy and refuses it.
std::string verb_help(const VerbInfo& verb) {
  std::string text = "Usage: ";
  text += kProgram;
  text += ' ';
  text += verb.name;
  if (!verb.synopsis.empty()) {
    text += ' ';
    text += verb.synopsis;
  }
  text += " [OPTIONS]\n\n";
  text += verb.description;
  text += "\nOptions: ";
  text += verb.options;
  text += '\n';
  // "commands" needs no sign-in and does not list --server, so its help leaves this pointer out.
  if (takes_option(verb, "--server")) {
    text += '(';
    text += kSignIn;
    text += ": see ";
    text += kProgram;
    text += " --help)\n";
  }
  return text;
}

}  // namespace quillet::cli
