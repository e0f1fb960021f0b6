/*
 * Turns a desired-state file, JSON or CSV, into one DesiredState, and writes such a state back as
 * JSON. Both readers reduce an entry to a map from column name to text and hand it to add_entry,
 * which checks it and appends it to the list for its kind. The CSV reader takes the kind from a
 * column, the JSON reader from the list the entry stands in. The first error ends the read, so a
 * caller gets either the whole state or one message.
 */
#include "desired_state.hpp"

#include <algorithm>
#include <map>

#include "csv_reader.hpp"

namespace quillet::cli {
namespace {

using core::Json;

// These names serve twice: as the allowed CSV headers and as the allowed text members of a JSON
// entry.
constexpr std::string_view kColumns[] = {"kind",   "email",       "organisation", "role",
                                         "active", "permissions", "group",        "folder"};

// Only these exact lower-case spellings count; TRUE is refused rather than guessed at.
core::Result<bool, std::string> read_flag(std::string_view text, const std::string& where) {
  if (text == "true" || text == "yes" || text == "1") return true;
  if (text == "false" || text == "no" || text == "0") return false;
  return core::err(where + ": active must be true or false, not " + std::string(text));
}

// Parsing is told not to throw, so malformed text comes back as a discarded value and is reported
// like a value of the wrong type.
core::Result<Json, std::string> read_permissions(std::string_view text, const std::string& where) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) {
    return core::err(where + ": permissions must be a JSON object");
  }
  return value;
}

// Missing and empty are the same here. That is what makes an empty cell mean "not managed", and
// what makes a required field fail when it is blank.
std::optional<std::string> cell(const std::map<std::string, std::string>& row,
                                const std::string& key) {
  auto found = row.find(key);
  if (found == row.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

// Every entry is checked the same way, whichever form it came in.
core::Result<void, std::string> add_entry(DesiredState& state, const std::string& kind,
                                          const std::map<std::string, std::string>& row,
                                          const std::string& where) {
  // Checked before the kind, since all three kinds need an address; the only demand on its form is
  // an @.
  const auto email = cell(row, "email");
  if (!email || email->find('@') == std::string::npos) {
    return core::err(where + ": an e-mail address is needed");
  }
  if (kind == "user") {
    // The last two fields, active and permissions, start unset and are filled below only when the
    // entry has them.
    DesiredUser user{*email, cell(row, "organisation"), cell(row, "role"), {}, {}};
    if (auto active = cell(row, "active")) {
      auto flag = read_flag(*active, where);
      if (!flag) return core::err(flag.error());
      user.active = *flag;
    }
    if (auto permissions = cell(row, "permissions")) {
      auto value = read_permissions(*permissions, where);
      if (!value) return core::err(value.error());
      user.permissions = std::move(*value);
    }
    state.users.push_back(std::move(user));
  } else if (kind == "group") {
    auto group = cell(row, "group");
    if (!group) return core::err(where + ": a group member needs its group");
    state.group_members.push_back({*group, *email});
  } else if (kind == "folder") {
    auto folder = cell(row, "folder");
    auto role = cell(row, "role");
    // A folder role is required, unlike a user's, because the membership cannot be described
    // without it.
    if (!folder || !role) return core::err(where + ": a folder member needs its folder and role");
    state.folder_members.push_back({*folder, *email, *role});
  } else {
    return core::err(where + ": kind must be user, group or folder, not " + kind);
  }
  return {};
}

core::Result<DesiredState, std::string> from_csv(std::string_view text) {
  auto rows = read_csv(text);
  if (!rows) return core::err(rows.error());
  if (rows->empty()) return core::err(std::string("the file is empty"));
  // Refers into rows, which must stay unchanged while the rows below are read against it.
  const CsvRow& header = rows->front();
  for (const auto& name : header) {
    // An unknown column is refused, so a misspelt header is not silently taken as a field left
    // out.
    if (std::find(std::begin(kColumns), std::end(kColumns), name) == std::end(kColumns)) {
      return core::err("line 1: unknown column " + name +
                       " (the columns are kind, email, organisation, role, active, permissions, "
                       "group, folder)");
    }
  }
  for (auto name = header.begin(); name != header.end(); ++name) {
    // Two cells for one value: which one was meant cannot be told.
    if (std::find(header.begin(), name, *name) != name) {
      return core::err("line 1: the column " + *name + " is named twice");
    }
  }
  if (std::find(header.begin(), header.end(), "kind") == header.end()) {
    return core::err(std::string("line 1: the header needs a kind column"));
  }
  DesiredState state;
  for (size_t i = 1; i < rows->size(); ++i) {
    const CsvRow& values = (*rows)[i];
    // A blank row of a sheet comes out as a row of empty fields.
    if (std::all_of(values.begin(), values.end(), [](const auto& v) { return v.empty(); })) {
      continue;
    }
    // Counts the rows read_csv returned, with the header as row 1, so i = 1 is reported as row 2.
    // Blank lines were dropped earlier and are not counted.
    const std::string where = "row " + std::to_string(i + 1);
    if (values.size() > header.size()) return core::err(where + ": more fields than columns");
    std::map<std::string, std::string> row;
    // A row shorter than the header leaves its last columns out of the map, which cell treats like
    // empty ones. A longer row was refused above, so header[c] stays in range.
    for (size_t c = 0; c < values.size(); ++c) row[header[c]] = values[c];
    // Indexing adds an empty kind when the row was too short to have one, and add_entry then
    // refuses it.
    auto added = add_entry(state, row["kind"], row, where);
    if (!added) return core::err(added.error());
  }
  return state;
}

core::Result<DesiredState, std::string> from_json(std::string_view text) {
  Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    return core::err(std::string("the file is not a JSON object"));
  }
  DesiredState state;
  const std::pair<const char*, const char*> lists[] = {
      {"users", "user"}, {"groupMembers", "group"}, {"folderMembers", "folder"}};
  // Unknown lists are looked for before any entry is read, so a misspelt list name is an error and
  // not an empty list.
  for (const auto& [key, _] : root.items()) {
    if (key != "users" && key != "groupMembers" && key != "folderMembers") {
      return core::err("unknown member " + key + " (users, groupMembers, folderMembers)");
    }
  }
  for (const auto& [key, kind] : lists) {
    auto list = root.find(key);
    // Each list may be left out; a list given as null is still refused, as it is not an array.
    if (list == root.end()) continue;
    if (!list->is_array()) return core::err(std::string(key) + " must be a list");
    for (size_t i = 0; i < list->size(); ++i) {
      const Json& entry = (*list)[i];
      const std::string where = std::string(key) + "[" + std::to_string(i) + "]";
      if (!entry.is_object()) return core::err(where + " must be an object");
      std::map<std::string, std::string> row;
      for (const auto& [name, value] : entry.items()) {
        if (name == "permissions") {
          if (!value.is_object()) return core::err(where + ": permissions must be an object");
          // Back to text, so that add_entry parses it again and both forms go through the same
          // check.
          row[name] = value.dump();
        } else if (name == "active" && value.is_boolean()) {
          // A flag may be a JSON boolean or one of the words read_flag knows; a number such as 1
          // falls through to the error below.
          row[name] = value.get<bool>() ? "true" : "false";
        } else if (value.is_string() && std::find(std::begin(kColumns), std::end(kColumns), name) !=
                                            std::end(kColumns)) {
          row[name] = value.get<std::string>();
        } else {
          std::string message = where + ": unexpected member ";
          message += name;
          return core::err(message);
        }
      }
      auto added = add_entry(state, kind, row, where);
      if (!added) return core::err(added.error());
    }
  }
  return state;
}

}  // namespace

core::Result<DesiredState, std::string> read_desired_state(std::string_view text) {
  // Spreadsheets and some editors begin a UTF-8 file with a byte-order mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const size_t first = text.find_first_not_of(" \t\r\n");
  // Only an opening brace selects JSON. Empty or all-blank text has no first character and goes to
  // the CSV reader.
  if (first != std::string_view::npos && text[first] == '{') return from_json(text);
  return from_csv(text);
}

// Uses the member names from_json accepts, so the result can be read back by read_desired_state.
core::Json desired_state_json(const DesiredState& state) {
  Json users = Json::array();
  for (const auto& u : state.users) {
    Json entry = {{"email", u.email}};
    // A field that is not managed is left out instead of written as null, which from_json would
    // refuse.
    if (u.organisation) entry["organisation"] = *u.organisation;
    if (u.role) entry["role"] = *u.role;
    if (u.active) entry["active"] = *u.active;
    if (u.permissions) entry["permissions"] = *u.permissions;
    users.push_back(std::move(entry));
  }
  Json groups = Json::array();
  for (const auto& g : state.group_members)
    groups.push_back({{"group", g.group}, {"email", g.email}});
  Json folders = Json::array();
  for (const auto& f : state.folder_members) {
    folders.push_back({{"folder", f.folder}, {"email", f.email}, {"role", f.role}});
  }
  return Json{{"users", users}, {"groupMembers", groups}, {"folderMembers", folders}};
}

}  // namespace quillet::cli
