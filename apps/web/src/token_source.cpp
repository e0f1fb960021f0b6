/*
 * Finds the token to serve with among a file, an option and an environment variable, and checks
 * what the file or the variable gave for length and characters. The variable is copied, wiped and
 * removed before a source is picked, so it is gone even when another source wins.
 */
#include "quillet/web/token_source.hpp"

#include <sodium.h>

#include <cstdlib>
#include <cstring>

#include "quillet/core/owner_only_file.hpp"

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
  auto token = core::read_owner_only_line(path, name, "a token", kMaxTokenFileSize);
  if (!token) return token;
  if (auto problem = token_problem(*token, name)) {
    // The refused text is wiped too, since it may be a real token with one stray character; the
    // error names only its source.
    sodium_memzero(token->data(), token->size());
    return core::err(*problem);
  }
  return token;
}

std::optional<std::string> take_token_from_environment() {
  char* value = std::getenv(kTokenVariable);
  if (value == nullptr) return std::nullopt;
  std::string token(value);
  // getenv points into the environment itself, so the copy above comes first; unsetenv alone would
  // drop the entry but could leave its bytes.
  sodium_memzero(value, std::strlen(value));
  ::unsetenv(kTokenVariable);
  return token;
}

core::Result<std::string, std::string> chosen_token(const WebOptions& options) {
  std::optional<std::string> from_environment = take_token_from_environment();
  // A file or option wins, so the variable's copy is wiped here rather than left in freed memory.
  if (from_environment && (!options.token_file.empty() || !options.token.empty())) {
    sodium_memzero(from_environment->data(), from_environment->size());
    from_environment.reset();
  }
  if (!options.token_file.empty()) return read_token_file(options.token_file);
  if (!options.token.empty()) return options.token;
  // A variable that is not set is no error, but one set to nothing fails the length check below.
  if (!from_environment) return std::string();
  if (auto problem = token_problem(*from_environment, kTokenVariable)) return core::err(*problem);
  return std::move(*from_environment);
}

}  // namespace quillet::web
