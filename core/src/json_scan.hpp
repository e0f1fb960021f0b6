#pragma once
// One forward reading of a JSON text that checks it and builds nothing, for answers handed on
// as they came. It takes exactly what simdjson's DOM reader takes, without that reader's
// buffers (about thirteen bytes per byte of text).
#include <optional>
#include <string_view>
#include <vector>

#include "quillet/core/listed_keys.hpp"

namespace quillet::core::detail {

// True when `text` is one JSON value as simdjson's DOM reader would take it.
bool scan_json(std::string_view text);

// The same check, also reading the `id`, `email` and `publicKey` strings of each object in
// a top-level array as simdjson's DOM would give them (the first member of each name, unescaped).
// Entries without a non-empty `id` and `publicKey` are left out; nothing when the check fails.
std::optional<std::vector<ListedKey>> scan_json_listing_keys(std::string_view text);

}  // namespace quillet::core::detail
