/*
 * Gives the audit files a private folder and names made from hashes.
 */
#include "data_files.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "quillet/core/crypto.hpp"
#include "quillet/core/hex.hpp"
#include "quillet/core/server_address.hpp"

namespace quillet::backend::audit {

std::optional<std::filesystem::path> private_data_folder(const char* name) {
  const auto data = core::data_folder();
  if (!data) return std::nullopt;
  const std::filesystem::path folder = *data / name;
  if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st {};
  // lstat does not follow links, so a symbolic link of this name is refused even when it leads to
  // a folder.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return folder;
}

std::string file_name_hash(const std::string& key) {
  const core::Bytes digest =
      core::sha256(std::span(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
  return core::hex_encode(std::span(digest).first(16));
}

std::string server_file_stem(const std::string& server, const std::string& organisation) {
  // The newline keeps the two parts apart: without it "ab" with "c" and "a" with "bc" would share
  // a file.
  return file_name_hash(server + "\n" + organisation);
}

}  // namespace quillet::backend::audit
