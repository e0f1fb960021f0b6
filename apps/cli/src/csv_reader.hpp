#pragma once
// CSV as RFC 4180 writes it: fields separated by commas, quoted with " when they hold a comma,
// a quote (doubled) or a line end; lines end with LF or CRLF.
#include <string>
#include <string_view>
#include <vector>

#include "quillet/core/result.hpp"

namespace quillet::cli {

using CsvRow = std::vector<std::string>;

// Every row, the header included; blank lines are skipped. An unclosed quote or a quote in the
// middle of an unquoted field is an error naming its line.
core::Result<std::vector<CsvRow>, std::string> read_csv(std::string_view text);

}  // namespace quillet::cli
