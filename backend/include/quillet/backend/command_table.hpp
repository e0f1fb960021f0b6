#pragma once
// The command table: running a command by its name, and what the table says about itself
// (every command's name, where it runs and the arguments it reads, in the order it reads them;
// the page's caller is checked against this).
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "quillet/backend/admin_state.hpp"

namespace quillet::backend {

// serial: one at a time in arrival order (every command that changes something, so writes
// keep their order); read: on a pool, many at once (commands that only read); background: the
// slow ones (sign-in, a new folder's key) on a pool of their own.
enum class CommandThread { serial, read, background };

struct CommandArgument {
  std::string_view key;
  // The argument's type as the page writes it: "string", "string | null", "boolean",
  // "boolean | null", "string[]", "MemberGrant", or "unknown" for JSON passed through.
  std::string_view type;
  bool secret = false;  // wiped once the command has run
};

inline constexpr size_t kMaxCommandArguments = 6;

struct CommandInfo {
  std::string_view name;
  CommandThread thread = CommandThread::serial;
  std::array<CommandArgument, kMaxCommandArguments> argument_slots{};
  size_t argument_count = 0;
  // Whether the command runs while the console is locked; the others answer kLocked and send
  // nothing. Only the table's session rows that need no key and read no data say so.
  bool runs_while_locked = false;
  // Whether the answer carries a secret shown once (a recovery code, a provisioning token): the
  // command line, whose output other programs keep, refuses these.
  bool answers_secret = false;

  std::span<const CommandArgument> arguments() const {
    return {argument_slots.data(), argument_count};
  }
};

// Every command, in table order.
std::span<const CommandInfo> command_list();

// Reads the arguments and runs the command on the calling thread. An unknown name answers
// "Command {name} not found". The secret arguments are moved out of `args` into the command,
// and wiped when it is done.
CommandResult dispatch(AdminState& state, std::string_view name, core::Json args);
// The call carried raw bytes rather than a JSON object of arguments.
CommandResult dispatch_bytes(AdminState& state, std::string_view name);
// Where the table runs a command; serial for a name it does not know.
CommandThread thread_of(std::string_view name);
// True for the commands the table marks as background ones.
bool runs_in_background(std::string_view name);
// Members whose string value is a secret (any key a command reads as a secret), wherever they
// appear in a call.
bool is_secret_argument(std::string_view name);

}  // namespace quillet::backend
