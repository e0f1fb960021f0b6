#include "quillet/core/owner_only_file.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quillet::core {

Result<std::string, std::string> read_owner_only_line(const std::string& path,
                                                      std::string_view name, std::string_view what,
                                                      size_t max_bytes) {
  const std::string label(name);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return err(label + ": " + std::strerror(errno));
  // Checked on the open file, so the answer is about the file that is read.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return err(label + " is not a regular file");
  }
  if (st.st_uid != ::geteuid()) {
    ::close(fd);
    return err(label + " belongs to another user; use a file of your own");
  }
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    ::close(fd);
    return err(label + " is open to other users of this machine; chmod 600 it");
  }
  std::string text(max_bytes + 1, '\0');
  size_t size = 0;
  while (size < text.size()) {
    const ssize_t n = ::read(fd, text.data() + size, text.size() - size);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      sodium_memzero(text.data(), text.size());
      return err(label + ": " + std::strerror(error));
    }
    size += static_cast<size_t>(n);
  }
  ::close(fd);
  if (size > max_bytes) {
    sodium_memzero(text.data(), text.size());
    return err(label + " is too large for " + std::string(what));
  }
  // One line, as `echo` or an editor leaves it.
  size_t end = size;
  if (end > 0 && text[end - 1] == '\n') --end;
  if (end > 0 && text[end - 1] == '\r') --end;
  // Room past the string's inline buffer even for a short line: a secret held inline is copied
  // by every move of the string, and the copies left behind are never wiped.
  std::string line;
  line.reserve(std::max(end, sizeof(std::string)));
  line.assign(text.data(), end);
  sodium_memzero(text.data(), text.size());
  return line;
}

}  // namespace quillet::core
