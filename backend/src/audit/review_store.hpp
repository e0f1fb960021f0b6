#pragma once
// Where an access review waits until it is finished: one private file per server and
// organisation in the data folder, written whole through a rename, read with a bound.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quillet/backend/page_contract.hpp"
#include "quillet/core/result.hpp"

namespace quillet::backend::audit {

// The page checks a review file against the same bound.
using backend::kMaxReviewBytes;

class ReviewStore {
 public:
  // In the per-user data folder; none when it cannot be had.
  static std::optional<ReviewStore> in_data_folder(const std::string& server,
                                                   const std::string& organisation);
  ReviewStore(const std::filesystem::path& folder, const std::string& server,
              const std::string& organisation);

  // The saved review's text; none when there is none.
  core::Result<std::optional<std::string>, std::string> read() const;
  core::Result<void, std::string> write(std::string_view text) const;
  core::Result<void, std::string> remove() const;

 private:
  std::filesystem::path file_;
};

}  // namespace quillet::backend::audit
