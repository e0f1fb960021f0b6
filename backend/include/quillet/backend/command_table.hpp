#pragma once
// What the command table says about itself: every command's name, where it runs and the
// arguments it reads, in the order it reads them. The page's caller is checked against this.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace quillet::backend {

enum class CommandThread { serial, background };

struct CommandArgument {
  std::string_view key;
  // The argument's type as the page writes it: "string", "string | null", "boolean",
  // "boolean | null", "string[]", "MemberGrant", or "unknown" for JSON passed through.
  std::string_view type;
  bool secret = false;  // wiped once the command has run
};

inline constexpr size_t kMaxCommandArguments = 4;

struct CommandInfo {
  std::string_view name;
  CommandThread thread = CommandThread::serial;
  std::array<CommandArgument, kMaxCommandArguments> argument_slots{};
  size_t argument_count = 0;

  std::span<const CommandArgument> arguments() const {
    return {argument_slots.data(), argument_count};
  }
};

// Every command, in table order.
std::span<const CommandInfo> command_list();

}  // namespace quillet::backend
