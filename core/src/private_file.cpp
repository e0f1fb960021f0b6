#include "quillet/core/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "quillet/core/atomic_file.hpp"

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
