#include "quillet/core/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quillet::core {

namespace {

// The category's text is safe to take from any thread, unlike strerror's.
std::string system_error(int code) {
  return std::generic_category().message(code);
}

Result<void, std::string> fail(const std::filesystem::path& path, int code) {
  return err("cannot save " + path.filename().string() + ": " + system_error(code));
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

Result<void, int> replace_file_whole(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  // Appended piece by piece: GCC 12 at -O3 takes `"." + string` for an overlapping copy.
  std::string leaf(".");
  leaf.append(path.filename().string()).append(".XXXXXX");
  std::string temp = (folder / leaf).string();
  // mkstemp makes the file 0600, whatever the umask.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return err(errno);

  int code = 0;
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) code = errno;
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code == 0 && ::rename(temp.c_str(), path.c_str()) != 0) code = errno;
  if (code != 0) {
    ::unlink(temp.c_str());
    return err(code);
  }
  // The rename is only durable once the folder is; the file itself is complete either way.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Result<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                std::string_view bytes) {
  if (!path.has_filename()) return err(std::string("cannot save: no file name"));
  auto replaced = replace_file_whole(path, bytes);
  if (!replaced) return fail(path, replaced.error());
  return {};
}

}  // namespace quillet::core
