// The page's caller (ui/src/api.ts) against the command table's own listing: every command has
// exactly one entry there, named after it, sending the table's keys in the table's order with the
// table's types.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "quillet/backend/command_table.hpp"

namespace quillet::backend {
namespace {

// Reads the page's TypeScript as plain text, without running it. read_page_entries cuts out the
// AdminApi object, flattens its whitespace and turns each pattern match into a PageEntry, using
// split_top_level and trim for the parameter and key lists. The first test indexes those entries
// by command and strikes them off against command_list(), so leftovers on either side become
// failures. The second feeds the same reader a literal source, which checks the parser apart from
// the real file.
struct PageEntry {
  std::string name;  // the entry's own name in AdminApi
  std::string command;
  std::vector<std::string> keys;             // in the order the call object lists them
  std::map<std::string, std::string> types;  // parameter name -> its written type
};

// The two ends differ: a trailing comma goes with the whitespace, a leading one does not, so "
// email, " gives "email".
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n,");
  return text.substr(first, last - first + 1);
}

// Splits on commas outside brackets, so `Record<string, unknown>` stays whole.
std::vector<std::string> split_top_level(const std::string& text) {
  std::vector<std::string> parts;
  std::string current;
  int depth = 0;
  for (char c : text) {
    if (c == '<' || c == '(' || c == '[' || c == '{') ++depth;
    if (c == '>' || c == ')' || c == ']' || c == '}') --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(trim(current));
      current.clear();
    } else {
      current += c;
    }
  }
  // A blank tail is dropped, so an empty list gives no parts and a trailing comma adds none.
  if (!trim(current).empty()) parts.push_back(trim(current));
  return parts;
}

// The entry pattern spells its gaps as single spaces, so a call wrapped over several lines matches
// only after each run of whitespace has become one space.
std::string collapse_spaces(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  return out;
}

std::vector<PageEntry> read_page_entries(const std::string& source) {
  const auto start = source.find("export const AdminApi = {");
  // The closing brace must stand at the start of its line. If the opening text was not found,
  // start is npos and this search yields npos too, so the check below covers both.
  const auto end = source.find("\n};", start);
  if (start == std::string::npos || end == std::string::npos) return {};
  const std::string table = collapse_spaces(source.substr(start, end - start));
  // name: (params) => call<Type>('command', { keys })
  static const std::regex entry(
      R"((\w+): \(([^)]*)\)(?: ?: ?[^=]+)? => call(?:<[^(]*>)?\( ?'(\w+)'(?:, ?\{([^}]*)\})? ?,? ?\))");
  std::vector<PageEntry> entries;
  // Groups 1 to 4 are entry name, parameters, command and keys; a call without an object leaves
  // group 4 empty and so has no keys. Text that does not fit the pattern is skipped silently and
  // surfaces later as a command without an entry.
  for (std::sregex_iterator it(table.begin(), table.end(), entry), done; it != done; ++it) {
    PageEntry page;
    page.name = (*it)[1];
    page.command = (*it)[3];
    for (const std::string& param : split_top_level((*it)[2])) {
      const auto colon = param.find(':');
      if (colon == std::string::npos) continue;
      page.types[trim(param.substr(0, colon))] = trim(param.substr(colon + 1));
    }
    for (const std::string& key : split_top_level((*it)[4])) {
      // For `userId: userId` the part before the colon is the key; for the shorthand `email` find
      // returns npos and the whole word is taken.
      page.keys.push_back(trim(key.substr(0, key.find(':'))));
    }
    entries.push_back(std::move(page));
  }
  return entries;
}

// The one naming rule: the command's snake_case name in lowerCamelCase, so `get_sso_config` is
// `getSsoConfig` (an acronym is cased as an ordinary word).
std::string entry_name_of(std::string_view command) {
  std::string name;
  bool upper_next = false;
  for (char c : command) {
    if (c == '_') {
      upper_next = true;
      continue;
    }
    // The cast matters because std::toupper is undefined for negative char values.
    name += upper_next ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper_next = false;
  }
  return name;
}

TEST(PageCaller, SendsEveryCommandAsTheTableReadsIt) {
  std::ifstream file(QUILLET_SOURCE_DIR "/ui/src/api.ts");
  ASSERT_TRUE(file) << "cannot read ui/src/api.ts";
  std::stringstream text;
  text << file.rdbuf();
  const std::vector<PageEntry> entries = read_page_entries(text.str());
  // Stops here, so a renamed AdminApi gives one message instead of a failure for each command.
  ASSERT_FALSE(entries.empty()) << "no AdminApi entries found in ui/src/api.ts";

  std::map<std::string, const PageEntry*> by_command;
  for (const PageEntry& entry : entries) {
    // emplace keeps the first entry when a command repeats, so that one is compared below. The map
    // points into entries, which must outlive it unchanged.
    EXPECT_TRUE(by_command.emplace(entry.command, &entry).second)
        << entry.command << " has two entries in api.ts";
  }
  for (const CommandInfo& command : command_list()) {
    const std::string name(command.name);
    auto found = by_command.find(name);
    if (found == by_command.end()) {
      ADD_FAILURE() << name << " has no entry in api.ts";
      continue;
    }
    const PageEntry& page = *found->second;
    EXPECT_EQ(page.name, entry_name_of(name)) << name;
    std::vector<std::string> keys;
    for (const CommandArgument& argument : command.arguments()) keys.emplace_back(argument.key);
    EXPECT_EQ(page.keys, keys) << name;
    for (const CommandArgument& argument : command.arguments()) {
      const auto type = page.types.find(std::string(argument.key));
      // Types are looked up by key, so a key must also be the name of a parameter. A table type of
      // "unknown" accepts whatever type is written, but the parameter must still exist.
      if (type == page.types.end()) {
        ADD_FAILURE() << name << ": " << argument.key << " is not a parameter of its entry";
      } else if (argument.type != "unknown") {
        EXPECT_EQ(type->second, argument.type) << name << ": " << argument.key;
      }
    }
    // What remains after the loop is what the table never asked for.
    by_command.erase(found);
  }
  for (const auto& [command, entry] : by_command) {
    ADD_FAILURE() << "api.ts calls " << command << ", which the table does not know";
  }
}

// The reader itself, on the shapes the page writes, so a silent mismatch cannot pass.
TEST(PageCaller, ReaderTakesTheEntryShapes) {
  const std::string source = R"(export const AdminApi = {
  status: () => call<Status>('admin_status'),
  login: (serverUrl: string, email: string,
      masterPassword: string) =>
    call<Status>('admin_login', { serverUrl, email, masterPassword }),
  setPermissions: (userId: string, permissions: Record<string, boolean>): Promise<null> =>
    call<null>('set_user_permissions', { userId: userId, permissions }),
};
)";
  const auto entries = read_page_entries(source);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "status");
  EXPECT_EQ(entries[0].command, "admin_status");
  EXPECT_TRUE(entries[0].keys.empty());
  EXPECT_EQ(entries[1].command, "admin_login");
  EXPECT_EQ(entries[1].keys, (std::vector<std::string>{"serverUrl", "email", "masterPassword"}));
  EXPECT_EQ(entries[1].types.at("masterPassword"), "string");
  EXPECT_EQ(entries[2].keys, (std::vector<std::string>{"userId", "permissions"}));
  // The comma inside the angle brackets must not split the type.
  EXPECT_EQ(entries[2].types.at("permissions"), "Record<string, boolean>");
}

}  // namespace
}  // namespace quillet::backend
