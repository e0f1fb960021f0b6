#include "checkpoint_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "quillet/core/atomic_file.hpp"
#include "quillet/core/crypto.hpp"
#include "quillet/core/file_reading.hpp"
#include "quillet/core/hex.hpp"
#include "quillet/core/json.hpp"
#include "quillet/core/server_address.hpp"

namespace quillet::backend::audit {

namespace {

// A checkpoint holds a few dozen bytes per event; this is far past any real log.
constexpr size_t kMaxCheckpointBytes = size_t{256} << 20;

// The file's name comes from a hash, so no server address or organisation id shapes a path.
std::string file_stem(const std::string& server, const std::string& organisation) {
  const std::string key = server + "\n" + organisation;
  const core::Bytes digest =
      core::sha256(std::span(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
  return core::hex_encode(std::span(digest).first(16));
}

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
  auto value = core::parse_json_file(**text);
  if (!value) {
    return core::err(std::string(core::is_nesting_error(value.error()) ? "it is nested too deeply"
                                                                       : "it is not JSON"));
  }
  auto checkpoint = read_checkpoint(*value);
  if (!checkpoint) return core::err(std::move(checkpoint).error());
  return std::optional<Checkpoint>(std::move(checkpoint).value());
}

}  // namespace

std::optional<CheckpointStore> CheckpointStore::in_data_folder(const std::string& server,
                                                               const std::string& organisation) {
  const auto data = core::data_folder();
  if (!data) return std::nullopt;
  const std::filesystem::path folder = *data / "audit-checkpoints";
  if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return CheckpointStore(folder, server, organisation);
}

CheckpointStore::CheckpointStore(const std::filesystem::path& folder, const std::string& server,
                                 const std::string& organisation) {
  const std::string stem = file_stem(server, organisation);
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
