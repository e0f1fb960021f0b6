/*
 * Keeps the checkpoint of the last recorded audit export for one server and organisation, plus a
 * per-server list of organisations that have one. Recording takes two steps: write_pending puts
 * the new checkpoint in a side file, and commit, given the same head, updates the list and renames
 * the side file over the current one. Until then read still answers the earlier checkpoint, and
 * drop_pending abandons the new one. A missing file counts as nothing recorded yet, while an
 * unreadable or damaged one is an error.
 */
#include "checkpoint_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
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
// A few hundred bytes per organisation.
constexpr size_t kMaxIndexBytes = size_t{16} << 20;
constexpr std::string_view kIndexFormat = "quillet-audit-organisations/1";

// Three outcomes: the text, an empty optional when there is no such file, or an error. Callers
// rely on the difference to tell a first export from a checkpoint that cannot be read.
core::Result<std::optional<std::string>, std::string> read_file(const std::filesystem::path& path,
                                                                size_t max_bytes) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, which is then
  // reported as an error rather than as a missing file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return core::err(std::generic_category().message(errno));
  }
  auto text = core::read_to_end(fd, max_bytes);
  ::close(fd);
  // The error code travels in the result, not in errno, so closing the descriptor first does not
  // lose it.
  if (!text) {
    if (text.error().too_large) return core::err(std::string("it is too large"));
    return core::err(std::generic_category().message(text.error().code));
  }
  return std::optional<std::string>(std::move(text).value());
}

core::Result<std::optional<Checkpoint>, std::string> read_checkpoint_file(
    const std::filesystem::path& path) {
  auto text = read_file(path, kMaxCheckpointBytes);
  if (!text) return core::err(std::move(text).error());
  // The outer result held no error; this tests the optional inside it, empty when the file does
  // not exist.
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
  const auto folder = private_data_folder("audit-checkpoints");
  if (!folder) return std::nullopt;
  return CheckpointStore(*folder, server, organisation);
}

CheckpointStore::CheckpointStore(const std::filesystem::path& folder, const std::string& server,
                                 const std::string& organisation)
    : folder_(folder), server_(server), organisation_(organisation) {
  // The stem depends on server and organisation, so each pair has its own current and pending
  // file. The list is named from the server alone and is shared by its organisations. It lives in
  // a sibling folder: for "audit-checkpoints" that is "audit-checkpoints-organisations".
  const std::string stem = server_file_stem(server, organisation);
  current_ = folder / (stem + ".json");
  pending_ = folder / (stem + ".pending.json");
  index_ = folder.parent_path() / (folder.filename().string() + "-organisations") /
           (file_name_hash(server) + ".json");
}

CheckpointStore CheckpointStore::of_organisation(const std::string& organisation) const {
  return CheckpointStore(folder_, server_, organisation);
}

// The entries are partial checkpoints: server, organisation, name, account and export time are
// filled in, but no head or marks, so they identify an export and cannot be compared with one.
core::Result<std::vector<Checkpoint>, std::string> CheckpointStore::read_index() const {
  auto text = read_file(index_, kMaxIndexBytes);
  if (!text) return core::err("the list of recorded organisations cannot be read: " + text.error());
  std::vector<Checkpoint> known;
  if (!*text) return known;
  auto value = core::parse_json_file(**text);
  // Answers "" for a missing key, a value that is not text or a parent that is not an object, so
  // the checks below need no type tests of their own.
  const auto text_in = [](const core::Json& object, const char* key) {
    const auto found = object.is_object() ? object.find(key) : object.end();
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  // The order matters: value may be dereferenced only once it is known to have parsed. A list
  // written for another server or in another format is refused as well.
  if (!value || text_in(*value, "format") != kIndexFormat || text_in(*value, "server") != server_ ||
      !value->contains("organisations") || !(*value)["organisations"].is_array()) {
    return core::err(std::string("the list of recorded organisations is damaged"));
  }
  for (const core::Json& entry : (*value)["organisations"]) {
    const auto text_of = [&](const char* key) { return text_in(entry, key); };
    Checkpoint known_one;
    known_one.server = server_;
    known_one.organisation = text_of("organisation");
    known_one.organisation_name = text_of("organisationName");
    known_one.account = text_of("account");
    known_one.exported_at = text_of("exportedAt");
    // An entry without an organisation id is skipped, and the rest of the list still counts.
    if (!known_one.organisation.empty()) known.push_back(std::move(known_one));
  }
  return known;
}

core::Result<std::vector<Checkpoint>, std::string> CheckpointStore::other_organisations() const {
  auto known = read_index();
  if (!known) return known;
  std::erase_if(*known, [&](const Checkpoint& k) { return k.organisation == organisation_; });
  return known;
}

// The result of unlink is ignored, so calling this with nothing pending does no harm.
void CheckpointStore::drop_pending() const {
  ::unlink(pending_.c_str());
}

core::Result<std::optional<Checkpoint>, std::string> CheckpointStore::read() const {
  return read_checkpoint_file(current_);
}

core::Result<void, std::string> CheckpointStore::write_pending(const Checkpoint& checkpoint) const {
  return core::write_file_atomically(pending_, checkpoint_json(checkpoint).dump() + "\n");
}

// Makes the pending checkpoint the current one. The rename comes last, so a failure in an earlier
// step leaves both the current checkpoint and the pending one in place, and the call can be
// repeated.
core::Result<void, std::string> CheckpointStore::commit(const std::string& head) const {
  auto pending = read_checkpoint_file(pending_);
  if (!pending) return core::err("the export's checkpoint cannot be read: " + pending.error());
  // The head ties the commit to one particular export: if a later write_pending replaced the side
  // file, the older export's commit is refused instead of recording the wrong checkpoint.
  if (!*pending || (*pending)->head != head) {
    return core::err(std::string("no export with that head is waiting to be recorded"));
  }
  // Listed first: a listed organisation whose checkpoint did not move is only compared with
  // the older one.
  auto known = read_index();
  // A list that cannot be read does not stop the commit; it is started afresh with this
  // organisation alone.
  if (!known) known = std::vector<Checkpoint>();
  core::Json entries = core::Json::array();
  bool listed = false;
  for (const Checkpoint& k : *known) {
    const bool same = k.organisation == organisation_;
    listed = listed || same;
    // The name stays the one first seen.
    const std::string& name =
        same && k.organisation_name.empty() ? (*pending)->organisation_name : k.organisation_name;
    // Rebuilds the whole list: other organisations are copied unchanged, while this one takes its
    // account and export time from the pending checkpoint.
    entries.push_back({{"organisation", k.organisation},
                       {"organisationName", name},
                       {"account", same ? (*pending)->account : k.account},
                       {"exportedAt", same ? (*pending)->exported_at : k.exported_at}});
  }
  if (!listed) {
    entries.push_back({{"organisation", organisation_},
                       {"organisationName", (*pending)->organisation_name},
                       {"account", (*pending)->account},
                       {"exportedAt", (*pending)->exported_at}});
  }
  const core::Json index{{"format", kIndexFormat}, {"server", server_}, {"organisations", entries}};
  // An existing folder is the normal case after the first commit, hence EEXIST is accepted. The
  // folder is created for the owner only.
  if (::mkdir(index_.parent_path().c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    return core::err("the export's checkpoint cannot be recorded: " +
                     std::generic_category().message(errno));
  }
  auto written = core::write_file_atomically(index_, index.dump() + "\n");
  if (!written) return core::err("the export's checkpoint cannot be recorded: " + written.error());
  // Both names are in the same folder, so the rename replaces the current file in one step and a
  // reader sees the old or the new checkpoint whole. It also uses up the pending file: a second
  // commit with the same head finds nothing waiting.
  if (::rename(pending_.c_str(), current_.c_str()) != 0) {
    return core::err("the export's checkpoint cannot be recorded: " +
                     std::generic_category().message(errno));
  }
  return {};
}

}  // namespace quillet::backend::audit
