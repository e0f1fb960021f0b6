/*
 * Finds the access token in a file, an option or an environment variable. chosen_token empties the
 * variable first, then prefers the file, then the option, then the variable; an empty result means
 * none was given. Tokens from the file and the variable must pass token_problem before they are
 * returned.
 */
#include "quillet/web/token_source.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quillet::web {
namespace {

// Far more than any token; a larger file is not a token file.
constexpr size_t kMaxTokenFileSize = 4096;

}  // namespace

std::optional<std::string> token_problem(std::string_view token, std::string_view source) {
  // The token travels in a URL and a header: keep it to plain URL-safe characters, and long
  // enough that it cannot be guessed.
  if (token.size() < kMinTokenLength) {
    return std::string(source) + " needs at least " + std::to_string(kMinTokenLength) +
           " characters";
  }
  for (const unsigned char c : token) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '~';
    if (!safe) return std::string(source) + " may hold only letters, digits and - _ . ~";
  }
  return std::nullopt;
}

core::Result<std::string, std::string> read_token_file(const std::string& path) {
  const std::string name = "--token-file " + path;
  // Non-blocking, so that opening a FIFO does not hang before the regular-file check below refuses
  // it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return core::err(name + ": " + std::strerror(errno));
  // Checked on the open file, so the answer is about the file that is read.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return core::err(name + " is not a regular file");
  }
  if (st.st_uid != ::geteuid()) {
    ::close(fd);
    return core::err(name + " belongs to another user; use a file of your own");
  }
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    ::close(fd);
    return core::err(name + " is open to other users of this machine; chmod 600 it");
  }
  // One byte more than the limit, so a file of 4097 bytes or more is noticed without reading the
  // rest.
  std::string text(kMaxTokenFileSize + 1, '\0');
  size_t size = 0;
  while (size < text.size()) {
    const ssize_t n = ::read(fd, text.data() + size, text.size() - size);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      sodium_memzero(text.data(), text.size());
      return core::err(name + ": " + std::strerror(error));
    }
    size += static_cast<size_t>(n);
  }
  ::close(fd);
  std::string token;
  if (size <= kMaxTokenFileSize) {
    // One line, as `echo` or an editor leaves it.
    size_t end = size;
    // Strips a single "\n" or "\r\n"; a further newline stays in the token and makes token_problem
    // refuse it.
    if (end > 0 && text[end - 1] == '\n') --end;
    if (end > 0 && text[end - 1] == '\r') --end;
    token.assign(text.data(), end);
  }
  // Wiped before the size check, so that the too-large return and the normal path both leave no
  // copy in this buffer.
  sodium_memzero(text.data(), text.size());
  if (size > kMaxTokenFileSize) return core::err(name + " is too large for a token");
  if (auto problem = token_problem(token, name)) {
    sodium_memzero(token.data(), token.size());
    return core::err(*problem);
  }
  return token;
}

std::optional<std::string> take_token_from_environment() {
  char* value = std::getenv(kTokenVariable);
  if (value == nullptr) return std::nullopt;
  std::string token(value);
  // Wiped after the copy, since value points into the environment itself, and before unsetenv,
  // which drops the entry but need not clear its bytes.
  sodium_memzero(value, std::strlen(value));
  ::unsetenv(kTokenVariable);
  return token;
}

core::Result<std::string, std::string> chosen_token(const WebOptions& options) {
  std::optional<std::string> from_environment = take_token_from_environment();
  // A variable that loses to an option is wiped unchecked, so a malformed one does not stop the
  // program.
  if (from_environment && (!options.token_file.empty() || !options.token.empty())) {
    sodium_memzero(from_environment->data(), from_environment->size());
    from_environment.reset();
  }
  if (!options.token_file.empty()) return read_token_file(options.token_file);
  if (!options.token.empty()) return options.token;
  if (!from_environment) return std::string();
  // A variable set to an empty string gets here and is refused as too short, unlike an unset one.
  if (auto problem = token_problem(*from_environment, kTokenVariable)) return core::err(*problem);
  return std::move(*from_environment);
}

}  // namespace quillet::web
