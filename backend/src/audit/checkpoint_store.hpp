#pragma once
// Where the checkpoints live: one private file per server and organisation in the data folder,
// beside it the one of an export that is waiting to be saved, and per server the list of the
// organisations recorded (in a folder of its own beside the checkpoints').
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
  // No export of this organisation is waiting to be recorded any more.
  void drop_pending() const;
  // Makes the waiting checkpoint the current one when its head is `head`, and lists its
  // organisation among the server's.
  core::Result<void, std::string> commit(const std::string& head) const;

  // The other organisations of this server with a checkpoint here: their identity and last
  // export, without the events.
  core::Result<std::vector<Checkpoint>, std::string> other_organisations() const;
  // The store of another organisation of the same server.
  CheckpointStore of_organisation(const std::string& organisation) const;

 private:
  core::Result<std::vector<Checkpoint>, std::string> read_index() const;

  std::filesystem::path folder_;
  std::string server_;
  std::string organisation_;
  std::filesystem::path current_;
  std::filesystem::path pending_;
  std::filesystem::path index_;
};

}  // namespace quillet::backend::audit
