#pragma once
// The console's own files about one server and organisation: a private folder in the data
// folder, and a file name from a hash, so no server address or organisation id shapes a path.
#include <filesystem>
#include <optional>
#include <string>

namespace quillet::backend::audit {

// `name` in the per-user data folder (owner-only, made when missing); none when it cannot be had.
std::optional<std::filesystem::path> private_data_folder(const char* name);

// A file name from a hash of `key`.
std::string file_name_hash(const std::string& key);

// The stem of the file kept for this server and organisation.
std::string server_file_stem(const std::string& server, const std::string& organisation);

}  // namespace quillet::backend::audit
