/*
 * Renders a JSON result as text in the format asked for. Indented JSON is written straight away;
 * for the other formats render first brings the value to a list of records, and falls back to
 * compact JSON if it is not one. CSV and table output share the way columns are collected and
 * values turned to text, but differ in escaping: CSV quotes its fields, while the table makes
 * control characters visible.
 */
#include "output_format.hpp"

#include <algorithm>
#include <vector>

namespace quillet::cli {
namespace {

// Text goes out without JSON quotes and null as nothing; the rest is compact JSON, so true stays
// true and a list keeps its brackets.
std::string cell(const core::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return value.dump();
}

// Records may have different keys: {a, b} followed by {b, c} gives a, b, c.
std::vector<std::string> columns_of(const core::Json& rows) {
  std::vector<std::string> columns;
  for (const auto& row : rows) {
    for (const auto& [key, _] : row.items()) {
      if (std::find(columns.begin(), columns.end(), key) == columns.end()) columns.push_back(key);
    }
  }
  return columns;
}

// True for an empty list too, which then has no columns, so CSV and table output is a lone line
// feed.
bool all_records(const core::Json& rows) {
  return std::all_of(rows.begin(), rows.end(), [](const core::Json& r) { return r.is_object(); });
}

std::string csv_of(const core::Json& rows) {
  const auto columns = columns_of(rows);
  std::string out;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) out += ',';
    out += csv_field(columns[i]);
  }
  out += '\n';
  for (const auto& row : rows) {
    for (size_t i = 0; i < columns.size(); ++i) {
      auto found = row.find(columns[i]);
      if (i) out += ',';
      // A record without this key gets an empty field, so each line has as many fields as the
      // header.
      out += csv_field(found == row.end() ? "" : cell(*found));
    }
    out += '\n';
  }
  return out;
}

// Columns padded to their widest cell (counted in bytes; text is mostly ASCII here).
std::string table_of(const core::Json& rows) {
  const auto columns = columns_of(rows);
  std::vector<std::vector<std::string>> cells;
  std::vector<size_t> widths;
  widths.reserve(columns.size());
  // Widths start from the headings and are measured after printable, because an escape is longer
  // than the byte it replaces.
  for (const auto& column : columns) widths.push_back(printable(column).size());
  for (const auto& row : rows) {
    auto& line = cells.emplace_back();
    for (size_t i = 0; i < columns.size(); ++i) {
      auto found = row.find(columns[i]);
      std::string text = found == row.end() ? "" : printable(cell(*found));
      widths[i] = std::max(widths[i], text.size());
      line.push_back(std::move(text));
    }
  }
  auto write = [&](std::string& out, const std::vector<std::string>& line) {
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
      if (i) text += "  ";
      text += line[i];
      // The last column is not padded, so lines gain no trailing spaces from it. The subtraction
      // cannot go below zero, as widths holds the largest size of the column.
      if (i + 1 < line.size()) text.append(widths[i] - line[i].size(), ' ');
    }
    out += text + '\n';
  };
  std::string out;
  std::vector<std::string> head;
  head.reserve(columns.size());
  for (const auto& column : columns) head.push_back(printable(column));
  write(out, head);
  for (const auto& line : cells) write(out, line);
  return out;
}

}  // namespace

core::Result<Format, std::string> parse_format(std::string_view text) {
  if (text == "json") return Format::json;
  if (text == "jsonl") return Format::jsonl;
  if (text == "csv") return Format::csv;
  if (text == "table") return Format::table;
  return core::err("--format takes table, json, jsonl or csv, not " + std::string(text));
}

std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n' || byte == '\r' || byte == '\t') {
      out += byte == '\n' ? "\\n" : byte == '\r' ? "\\r" : "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else if (byte == 0xc2 && i + 1 < text.size() &&
               (static_cast<unsigned char>(text[i + 1]) & 0xe0) == 0x80) {
      const auto c1 = static_cast<unsigned char>(text[++i]);
      out += "\\u00";
      out += kHex[c1 >> 4];
      out += kHex[c1 & 0xF];
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    // Each inner quote is doubled: a"b becomes "a""b", which read_csv turns back into a"b.
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string render(const core::Json& value, Format format) {
  if (format == Format::json) return value.dump(2) + '\n';
  // A single object is wrapped in a list, so the code below has one shape to handle.
  const core::Json rows = value.is_object() ? core::Json::array({value}) : value;
  if (!rows.is_array() || !all_records(rows)) return value.dump() + '\n';
  if (format == Format::jsonl) {
    std::string out;
    for (const auto& row : rows) out += row.dump() + '\n';
    return out;
  }
  return format == Format::csv ? csv_of(rows) : table_of(rows);
}

}  // namespace quillet::cli
