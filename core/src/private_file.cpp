/*
 * Writes and reads whole files and turns failures into text that names the path. Writing is left
 * to replace_file_whole; reading refuses a symlink as the last path component, checks the opened
 * file, then reads it under a size limit.
 */
#include "quillet/core/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "quillet/core/atomic_file.hpp"
#include "quillet/core/file_reading.hpp"

namespace quillet::core {

namespace {

std::string failure(std::string_view what, const std::filesystem::path& path, int code) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the text of a plain errno value
  return std::string(what) + " " + path.string() + ": " + std::strerror(code);
}

}  // namespace

Result<void, std::string> write_private_file(const std::filesystem::path& path,
                                             std::string_view bytes) {
  auto replaced = replace_file_whole(path, bytes);
  if (!replaced) return err(failure("cannot write", path, replaced.error()));
  return {};
}

Result<std::optional<std::string>, std::string> read_private_file(const std::filesystem::path& path,
                                                                  size_t max_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // A missing file is a success without a value, which callers can tell from an empty file.
    if (errno == ENOENT) return std::optional<std::string>();
    return err(failure("cannot read", path, errno));
  }
  struct stat st {};
  // Asking the descriptor rather than the path means the file checked is the one read, even if the
  // path is renamed meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return err("cannot read " + path.string() + ": not a regular file");
  }
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
    ::close(fd);
    return err("cannot read " + path.string() + ": larger than " + std::to_string(max_bytes) +
               " bytes");
  }
  // The size from fstat only sets the initial reservation. The file may have grown since, so the
  // limit is applied again while reading.
  auto content = read_to_end(fd, max_bytes, static_cast<size_t>(st.st_size));
  ::close(fd);
  if (!content) {
    if (!content.error().too_large) return err(failure("cannot read", path, content.error().code));
    return err("cannot read " + path.string() + ": larger than " + std::to_string(max_bytes) +
               " bytes");
  }
  return std::optional<std::string>(std::move(content).value());
}

}  // namespace quillet::core
