#pragma once
// Where the checkpoints live: one private file per server and organisation in the data folder,
// and beside it the one of an export that is waiting to be saved.
#include <filesystem>
#include <optional>
#include <string>

#include "continuity.hpp"
#include "quillet/core/result.hpp"

namespace quillet::backend::audit {

class CheckpointStore {
 public:
  // In the per-user data folder; none when it cannot be had.
  static std::optional<CheckpointStore> in_data_folder(const std::string& server,
                                                       const std::string& organisation);
  CheckpointStore(const std::filesystem::path& folder, const std::string& server,
                  const std::string& organisation);

  // None when there is no checkpoint yet; an error when there is one that cannot be read.
  core::Result<std::optional<Checkpoint>, std::string> read() const;
  core::Result<void, std::string> write_pending(const Checkpoint& checkpoint) const;
  // Makes the waiting checkpoint the current one when its head is `head`.
  core::Result<void, std::string> commit(const std::string& head) const;

 private:
  std::filesystem::path current_;
  std::filesystem::path pending_;
};

}  // namespace quillet::backend::audit
