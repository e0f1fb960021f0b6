/*
 * Picks the function for a verb and holds two of them: one lists the command table, the other runs
 * a single command from it. Listing works from the table alone and needs no session. A call is
 * checked against the table and its arguments are searched for secrets before open_session, so a
 * refused call contacts no server. Answers go to standard output and errors through report.
 */
#include "verbs.hpp"

#include <cstdio>
#include <string>

#include "output_format.hpp"
#include "quillet/backend/command_table.hpp"
#include "sign_in.hpp"

namespace quillet::cli {
namespace {

// A command that signs in or out, or carries a secret in its arguments: the program signs in
// itself, and a secret never comes from the command line.
bool is_session_command(const backend::CommandInfo& command) {
  if (command.name == "admin_logout" || command.name == "admin_sso_login") return true;
  // One secret argument is enough to bar the command, whether or not the caller would have
  // supplied it.
  for (const auto& argument : command.arguments()) {
    if (argument.secret) return true;
  }
  return false;
}

// Where the command runs: one at a time in arrival order, beside the other reads, or on a
// thread of its own.
std::string_view thread_name(backend::CommandThread thread) {
  // With no default case, a compiler that warns about unhandled enumerators will point here when
  // one is added; until it is handled, it would be shown as serial.
  switch (thread) {
    case backend::CommandThread::read:
      return "read";
    case backend::CommandThread::background:
      return "background";
    case backend::CommandThread::serial:
      break;
  }
  return "serial";
}

// Names must match exactly. The result is null for an unknown name, so check it before use.
const backend::CommandInfo* find_command(std::string_view name) {
  for (const auto& command : backend::command_list()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// The secret keys anywhere in `value`, so a call can be refused before anything is sent.
bool holds_secret(const core::Json& value) {
  // Searches depth first and stops at the first hit. In {"a": [{"b": 1}]} it tests a, enters the
  // array, then tests b. Only keys are judged, so a bare string or number counts as no secret.
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (backend::is_secret_argument(key) || holds_secret(member)) return true;
    }
  } else if (value.is_array()) {
    for (const auto& member : value) {
      if (holds_secret(member)) return true;
    }
  }
  return false;
}

void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

int run_verb(const CliOptions& options) {
  if (options.verb == "commands") return run_commands(options);
  if (options.verb == "call") return run_call(options);
  if (options.verb == "plan") return run_plan(options);
  if (options.verb == "apply") return run_apply(options);
  if (options.verb == "audit-stream") return run_audit_stream(options);
  report("unknown verb " + options.verb);
  return kUsageError;
}

// Lists every command in the table, including those that run_call refuses.
int run_commands(const CliOptions& options) {
  auto format = parse_format(options.format.value_or("json"));
  if (!format) {
    report(format.error());
    return kUsageError;
  }
  core::Json rows = core::Json::array();
  for (const auto& command : backend::command_list()) {
    core::Json arguments = core::Json::array();
    for (const auto& argument : command.arguments()) {
      arguments.push_back(core::Json{{"key", argument.key}, {"type", argument.type}});
    }
    rows.push_back(core::Json{{"name", command.name},
                              {"runs", thread_name(command.thread)},
                              {"arguments", std::move(arguments)}});
  }
  print(render(rows, *format));
  return kDone;
}

// Expects the command name as the first operand and, optionally, a JSON object of arguments as the
// second. The checks run from the cheapest to the sign-in, and each one before it returns
// kUsageError.
int run_call(const CliOptions& options) {
  auto format = parse_format(options.format.value_or("json"));
  if (!format) {
    report(format.error());
    return kUsageError;
  }
  const std::string& name = options.operands[0];
  const backend::CommandInfo* command = find_command(name);
  if (!command) {
    report("there is no command " + name + " (quillet-admin-cli commands lists them)");
    return kUsageError;
  }
  if (is_session_command(*command)) {
    report(name + " signs in or out; the program signs in itself (--server, --email)");
    return kUsageError;
  }
  // Refused before the call is made, since a secret shown once would be lost if the answer were
  // dropped afterwards.
  if (command->answers_secret) {
    report(name + " answers with a secret shown once, which the command line never prints");
    return kUsageError;
  }
  core::Json args = core::Json::object();
  // Without a second operand the command is called with an empty object.
  if (options.operands.size() > 1) {
    args = core::Json::parse(options.operands[1], nullptr, false);
    // Valid JSON such as [1] or 5 is refused as well, because arguments are looked up by name.
    if (args.is_discarded() || !args.is_object()) {
      report("ARGS_JSON must be a JSON object, for example '{\"userId\": \"u1\"}'");
      return kUsageError;
    }
    if (holds_secret(args)) {
      report("ARGS_JSON holds a secret, which other users could read on the command line");
      return kUsageError;
    }
  }
  auto client = open_session(options);
  if (!client) {
    report(client.error().message);
    return client.error().status;
  }
  // A failure here is the command's own, so the status is kRefused rather than kUsageError.
  auto answer = client->client->call(name, args);
  if (!answer) {
    report(name + ": " + answer.error());
    return kRefused;
  }
  print(render(*answer, *format));
  return kDone;
}

}  // namespace quillet::cli
