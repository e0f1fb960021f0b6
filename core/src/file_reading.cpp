/*
 * Reads a descriptor to its end into one string, retrying interrupted reads and giving up once the
 * content would pass a limit.
 */
#include "quillet/core/file_reading.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quillet::core {

Result<std::string, FileReadError> read_to_end(int fd, size_t max_bytes, size_t expected_bytes) {
  std::string text;
  text.reserve(std::min(expected_bytes, max_bytes));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(FileReadError{errno, false});
    }
    // The subtraction cannot wrap, since text never grows past max_bytes; content of exactly
    // max_bytes still passes.
    if (static_cast<size_t>(n) > max_bytes - text.size()) return err(FileReadError{0, true});
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace quillet::core
