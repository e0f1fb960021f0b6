/*
 * Walks the text once, byte by byte, gathering fields into rows and rows into the result, with
 * flags for being inside quotes and for having begun with one. The first misplaced quote ends the
 * read with an error.
 */
#include "csv_reader.hpp"

namespace quillet::cli {

core::Result<std::vector<CsvRow>, std::string> read_csv(std::string_view text) {
  std::vector<CsvRow> rows;
  CsvRow row;
  std::string field;
  bool quoted = false;       // inside a quoted field
  bool was_quoted = false;   // the current field began with a quote
  bool row_started = false;  // something of the current row was read
  size_t line = 1;
  auto end_field = [&] {
    row.push_back(std::move(field));
    field.clear();
    was_quoted = false;
  };
  auto end_row = [&] {
    end_field();
    // An empty line arrives as one empty field and is dropped; a lone comma gives two fields, so
    // that row is kept.
    const bool blank = row.size() == 1 && row[0].empty();
    if (!blank) rows.push_back(std::move(row));
    row.clear();
    row_started = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        // A doubled quote stands for one, and the second is skipped: "a""b" yields a"b.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    if (c == '"') {
      if (!field.empty() || was_quoted) {
        return core::err("line " + std::to_string(line) + ": a quote inside an unquoted field");
      }
      quoted = was_quoted = row_started = true;
    } else if (c == ',') {
      end_field();
      row_started = true;
    } else if (c == '\n' || c == '\r') {
      // CRLF is one line end; taken as two, it would put the line count off.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      end_row();
      ++line;
    } else {
      if (was_quoted) {
        return core::err("line " + std::to_string(line) + ": text after a closing quote");
      }
      field += c;
      row_started = true;
    }
  }
  if (quoted) return core::err("line " + std::to_string(line) + ": a quote is never closed");
  // The last line may lack its line end.
  if (row_started || !field.empty()) end_row();
  return rows;
}

}  // namespace quillet::cli
