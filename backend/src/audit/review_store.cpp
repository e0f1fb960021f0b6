/*
 * Keeps one review's text per server and organisation in a file whose path is fixed at
 * construction, so reading, writing and removing act on the same file.
 */
#include "review_store.hpp"

#include <system_error>

#include "data_files.hpp"
#include "quillet/core/private_file.hpp"

namespace quillet::backend::audit {

std::optional<ReviewStore> ReviewStore::in_data_folder(const std::string& server,
                                                       const std::string& organisation) {
  const auto folder = private_data_folder("access-reviews");
  if (!folder) return std::nullopt;
  return ReviewStore(*folder, server, organisation);
}

ReviewStore::ReviewStore(const std::filesystem::path& folder, const std::string& server,
                         const std::string& organisation)
    : file_(folder / (server_file_stem(server, organisation) + ".json")) {}

core::Result<std::optional<std::string>, std::string> ReviewStore::read() const {
  return core::read_private_file(file_, kMaxReviewBytes);
}

core::Result<void, std::string> ReviewStore::write(std::string_view text) const {
  return core::write_private_file(file_, text);
}

core::Result<void, std::string> ReviewStore::remove() const {
  std::error_code ec;
  // Removing a file that is not there sets no error, so this also succeeds when nothing was saved.
  std::filesystem::remove(file_, ec);
  if (ec) return core::err(file_.string() + ": " + ec.message());
  return {};
}

}  // namespace quillet::backend::audit
