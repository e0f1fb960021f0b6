#pragma once
// Writing a private file all at once.
#include <filesystem>
#include <string>
#include <string_view>

#include "quillet/core/result.hpp"

namespace quillet::core {

// Writes `bytes` so that the path holds either its old content or all of the new, never a
// part: a private (0600) temporary file in the same folder, flushed to disk, renamed over the
// path, and the folder flushed. On failure the temporary file is removed; the error reads
// "cannot save <file name>: <reason>".
Result<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                std::string_view bytes);

// The same steps, answering the system's error code, for callers that word their own message.
Result<void, int> replace_file_whole(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quillet::core
