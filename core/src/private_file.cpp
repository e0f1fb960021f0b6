#include "quillet/core/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillet::core {

namespace {

std::string failure(std::string_view what, const std::filesystem::path& path, int code) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the text of a plain errno value
  return std::string(what) + " " + path.string() + ": " + std::strerror(code);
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

Result<void, std::string> write_private_file(const std::filesystem::path& path,
                                             std::string_view bytes) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  // mkostemp creates the file exclusively with mode 0600, whatever the umask.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return err(failure("cannot write", path, errno));
  int code = 0;
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) code = errno;
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code == 0 && ::rename(temp.c_str(), path.c_str()) != 0) code = errno;
  if (code != 0) {
    ::unlink(temp.c_str());
    return err(failure("cannot write", path, code));
  }
  // The rename is durable once the folder is; the file itself is complete either way.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Result<std::optional<std::string>, std::string> read_private_file(const std::filesystem::path& path,
                                                                  size_t max_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return err(failure("cannot read", path, errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return err("cannot read " + path.string() + ": not a regular file");
  }
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
    ::close(fd);
    return err("cannot read " + path.string() + ": larger than " + std::to_string(max_bytes) +
               " bytes");
  }
  std::string content;
  content.reserve(static_cast<size_t>(st.st_size));
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return err(failure("cannot read", path, code));
    }
    content.append(buffer, static_cast<size_t>(n));
    if (content.size() > max_bytes) {
      ::close(fd);
      return err("cannot read " + path.string() + ": larger than " + std::to_string(max_bytes) +
                 " bytes");
    }
  }
  ::close(fd);
  return std::optional<std::string>(std::move(content));
}

}  // namespace quillet::core
