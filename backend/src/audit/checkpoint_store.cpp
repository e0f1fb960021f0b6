#include "checkpoint_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "data_files.hpp"
#include "quillet/core/atomic_file.hpp"
#include "quillet/core/file_reading.hpp"
#include "quillet/core/json.hpp"

namespace quillet::backend::audit {

namespace {

// A checkpoint holds a few dozen bytes per event; this is far past any real log.
constexpr size_t kMaxCheckpointBytes = size_t{256} << 20;

core::Result<std::optional<std::string>, std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return core::err(std::generic_category().message(errno));
  }
  auto text = core::read_to_end(fd, kMaxCheckpointBytes);
  ::close(fd);
  if (!text) {
    if (text.error().too_large) return core::err(std::string("it is too large"));
    return core::err(std::generic_category().message(text.error().code));
  }
  return std::optional<std::string>(std::move(text).value());
}

core::Result<std::optional<Checkpoint>, std::string> read_checkpoint_file(
    const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) return core::err(std::move(text).error());
  if (!*text) return std::optional<Checkpoint>();
  // Parsed without the size cap of server answers: the file is our own.
  core::Json value;
  try {
    value = core::Json::parse(**text);
  } catch (const std::exception&) {
    return core::err(std::string("it is not JSON"));
  }
  auto checkpoint = read_checkpoint(value);
  if (!checkpoint) return core::err(std::move(checkpoint).error());
  return std::optional<Checkpoint>(std::move(checkpoint).value());
}

}  // namespace

std::optional<CheckpointStore> CheckpointStore::in_data_folder(const std::string& server,
                                                               const std::string& organisation) {
  const auto folder = private_data_folder("audit-checkpoints");
  if (!folder) return std::nullopt;
  return CheckpointStore(*folder, server, organisation);
}

CheckpointStore::CheckpointStore(const std::filesystem::path& folder, const std::string& server,
                                 const std::string& organisation) {
  const std::string stem = server_file_stem(server, organisation);
  current_ = folder / (stem + ".json");
  pending_ = folder / (stem + ".pending.json");
}

core::Result<std::optional<Checkpoint>, std::string> CheckpointStore::read() const {
  return read_checkpoint_file(current_);
}

core::Result<void, std::string> CheckpointStore::write_pending(const Checkpoint& checkpoint) const {
  return core::write_file_atomically(pending_, checkpoint_json(checkpoint).dump() + "\n");
}

core::Result<void, std::string> CheckpointStore::commit(const std::string& head) const {
  auto pending = read_checkpoint_file(pending_);
  if (!pending) return core::err("the export's checkpoint cannot be read: " + pending.error());
  if (!*pending || (*pending)->head != head) {
    return core::err(std::string("no export with that head is waiting to be recorded"));
  }
  if (::rename(pending_.c_str(), current_.c_str()) != 0) {
    return core::err("the export's checkpoint cannot be recorded: " +
                     std::generic_category().message(errno));
  }
  return {};
}

}  // namespace quillet::backend::audit
