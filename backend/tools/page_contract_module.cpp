#include "page_contract_module.hpp"

#include <sstream>
#include <string_view>

#include "quillet/backend/command_table.hpp"
#include "quillet/backend/page_contract.hpp"

namespace quillet::backend {
namespace {

// A JSON value passed through takes whatever the page sends: `never` as a parameter (any
// entry's type accepts it), `unknown` in the arguments object.
std::string_view parameter_type(const CommandArgument& argument) {
  return argument.type == "unknown" ? "never" : argument.type;
}

void write_parameters(std::ostringstream& out, const CommandInfo& command) {
  out << "  " << command.name << ": [";
  std::string_view separator;
  for (const CommandArgument& argument : command.arguments()) {
    out << separator << argument.key << ": " << parameter_type(argument);
    separator = ", ";
  }
  out << "];\n";
}

void write_keys(std::ostringstream& out, const CommandInfo& command) {
  out << "  " << command.name << ": [";
  std::string_view separator;
  for (const CommandArgument& argument : command.arguments()) {
    out << separator << "'" << argument.key << "'";
    separator = ", ";
  }
  out << "],\n";
}

void write_overload(std::ostringstream& out, const CommandInfo& command) {
  out << "  <T>(name: '" << command.name << "'";
  if (!command.arguments().empty()) {
    out << ", args: {";
    std::string_view separator = " ";
    for (const CommandArgument& argument : command.arguments()) {
      out << separator << argument.key << ": " << argument.type;
      separator = "; ";
    }
    out << " }";
  }
  out << "): Promise<T>;\n";
}

}  // namespace

std::string page_contract_module() {
  std::ostringstream out;
  out << "// Generated from backend/include/quillet/backend/page_contract.hpp and the command "
         "table\n"
         "// by quillet_page_contract_gen. Do not edit: after changing either, run\n"
         "//   build/debug/backend/quillet_page_contract_gen "
      << kPageContractPath
      << "\n"
         "import type { MemberGrant } from '../types';\n\n"
         "/** The largest call either console takes. */\n"
         "export const MAX_CALL_BYTES = "
      << kMaxCallBytes
      << ";\n"
         "/** One host_save_file call. */\n"
         "export const MAX_SAVE_CALL_BYTES = "
      << kMaxSaveCallBytes
      << ";\n"
         "/** A file the window puts together from pieces. */\n"
         "export const MAX_SAVED_FILE_BYTES = "
      << kMaxSavedFileBytes
      << ";\n"
         "/** An access review, saved or carried on from a file. */\n"
         "export const MAX_REVIEW_BYTES = "
      << kMaxReviewBytes
      << ";\n\n"
         "/** The calls only the window answers. */\n"
         "export const HOST_CALLS = { capabilities: '"
      << kHostCapabilities << "', saveFile: '" << kHostSaveFile
      << "' } as const;\n\n"
         "/** Every command's parameters, in the order the table reads its arguments. */\n"
         "export interface CommandParameters {\n";
  for (const CommandInfo& command : command_list()) write_parameters(out, command);
  out << "}\n\n"
         "/** Every command's argument keys, in the order the table reads them. */\n"
         "export const COMMAND_KEYS: { [C in keyof CommandParameters]: readonly string[] } = {\n";
  for (const CommandInfo& command : command_list()) write_keys(out, command);
  out << "};\n\n"
         "/** A call of one command by name with exactly its arguments. */\n"
         "export interface CommandCall {\n";
  for (const CommandInfo& command : command_list()) write_overload(out, command);
  out << "}\n";
  return out.str();
}

}  // namespace quillet::backend
