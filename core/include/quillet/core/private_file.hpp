#pragma once
// Small owner-only files in the data folder: written whole or not at all, read with a bound.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quillet/core/result.hpp"

namespace quillet::core {

// Writes `bytes` to a temporary file beside `path` (mode 0600, never through a link), flushes
// it and renames it over `path`, so a reader sees the old content or the new, never half.
// The error names the file and the system's reason.
Result<void, std::string> write_private_file(const std::filesystem::path& path,
                                             std::string_view bytes);

// The whole content, or none when there is no file. A file larger than `max_bytes`, a link
// or a read failure is an error that names the file.
Result<std::optional<std::string>, std::string> read_private_file(const std::filesystem::path& path,
                                                                  size_t max_bytes);

}  // namespace quillet::core
