#include "review_store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "quillet/core/crypto.hpp"
#include "quillet/core/hex.hpp"
#include "quillet/core/private_file.hpp"
#include "quillet/core/server_address.hpp"

namespace quillet::backend::audit {

namespace {

// The file's name comes from a hash, so no server address or organisation id shapes a path.
std::string file_stem(const std::string& server, const std::string& organisation) {
  const std::string key = server + "\n" + organisation;
  const core::Bytes digest =
      core::sha256(std::span(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
  return core::hex_encode(std::span(digest).first(16));
}

}  // namespace

std::optional<ReviewStore> ReviewStore::in_data_folder(const std::string& server,
                                                       const std::string& organisation) {
  const auto data = core::data_folder();
  if (!data) return std::nullopt;
  const std::filesystem::path folder = *data / "access-reviews";
  if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return ReviewStore(folder, server, organisation);
}

ReviewStore::ReviewStore(const std::filesystem::path& folder, const std::string& server,
                         const std::string& organisation)
    : file_(folder / (file_stem(server, organisation) + ".json")) {}

core::Result<std::optional<std::string>, std::string> ReviewStore::read() const {
  return core::read_private_file(file_, kMaxReviewBytes);
}

core::Result<void, std::string> ReviewStore::write(std::string_view text) const {
  return core::write_private_file(file_, text);
}

core::Result<void, std::string> ReviewStore::remove() const {
  std::error_code ec;
  std::filesystem::remove(file_, ec);
  if (ec) return core::err(file_.string() + ": " + ec.message());
  return {};
}

}  // namespace quillet::backend::audit
