#pragma once
// How a verb writes its result on standard output.
#include <string>
#include <string_view>

#include "quillet/core/json.hpp"
#include "quillet/core/result.hpp"

namespace quillet::cli {

enum class Format { json, jsonl, csv, table };

core::Result<Format, std::string> parse_format(std::string_view text);

// A list of records as a table: columns are the keys of the records, in the order first seen;
// a value that is not text, a number or a flag is written as compact JSON. An object alone is
// one row; anything else is written as JSON whatever the format. Ends with a line feed.
std::string render(const core::Json& value, Format format);

// `text` safe to show on a terminal: control characters (C0, DEL and the C1 range written as
// UTF-8) as visible escapes such as \n or \x1b, so a server's text cannot move the cursor,
// rewrite earlier lines or set the window's title.
std::string printable(std::string_view text);

// One CSV field (RFC 4180): quoted when it holds a comma, a quote or a line end.
std::string csv_field(std::string_view text);

}  // namespace quillet::cli
