#include "quillet/core/server_address.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "quillet/core/private_file.hpp"
#include "quillet/core/utf8.hpp"

namespace quillet::core {
namespace {

constexpr std::string_view kRememberedServerFile = "last-server";

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view strip_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::string host_part(std::string_view address) {
  return std::string(address.substr(0, address.find('/')));
}

// 127.0.0.0/8 in plain dotted decimal; no leading zeros, which some readers take for octal.
bool is_ipv4_loopback(std::string_view host) {
  for (int index = 0; index < 4; ++index) {
    const size_t dot = host.find('.');
    // Three parts end in a dot, the fourth at the end of the text.
    if ((index < 3) == (dot == std::string_view::npos)) return false;
    const std::string_view part = host.substr(0, dot);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return false;
    int value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255 || (index == 0 && value != 127)) return false;
    host.remove_prefix(dot == std::string_view::npos ? host.size() : dot + 1);
  }
  return true;
}

const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? value : nullptr;
}

}  // namespace

Result<std::string, std::string> canonical_server_address(std::string_view input) {
  const std::string kEmpty =
      "enter your server address, for example " + std::string(kExampleServerAddress);
  const std::string kNotAddress = "that doesn't look like a server address";
  const std::string kScheme = "only http and https addresses are supported";
  const std::string kPlainHttp = "plain http is only allowed to this machine; use https";

  std::string_view text = trim_unicode_whitespace(input);
  if (text.empty()) return err(kEmpty);

  bool plain_http = false;
  // Only "://" before the first slash names a scheme; one later belongs to the path.
  if (const auto sep = text.find("://");
      sep != std::string_view::npos && text.substr(0, sep).find('/') == std::string_view::npos) {
    const std::string_view scheme = text.substr(0, sep);
    if (iequals_ascii(scheme, "http")) {
      plain_http = true;
    } else if (!iequals_ascii(scheme, "https")) {
      return err(kScheme);
    }
    text = text.substr(sep + 3);
  }

  text = strip_trailing_slashes(text);
  if (text.empty()) return err(kNotAddress);
  if (contains_unicode_whitespace(text)) return err(kNotAddress);
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return err(kNotAddress);
  }

  const size_t slash = text.find('/');
  const std::string_view host = text.substr(0, slash);
  const std::string_view path =
      slash == std::string_view::npos ? std::string_view{} : text.substr(slash);
  // A host ending in ":" (an empty port) is what "https://http://x" leaves: the scheme the
  // user typed would give way to the one in the path.
  if (host.empty() || host.front() == ':' || host.back() == ':') return err(kNotAddress);

  // Plain http would carry the authentication key and tokens across the network unencrypted.
  const std::string lower_host = lower_ascii(host);
  if (plain_http && !is_local_host(lower_host)) return err(kPlainHttp);
  return lower_host + std::string(path);
}

std::string base_url(std::string_view canonical_address) {
  const std::string_view text = strip_trailing_slashes(trim_unicode_whitespace(canonical_address));
  if (text.starts_with("http://") || text.starts_with("https://")) return std::string(text);
  return (is_local_host(host_part(text)) ? "http://" : "https://") + std::string(text);
}

bool is_local_host(std::string_view host_with_port) {
  std::string_view host = host_with_port;
  std::string_view port;
  if (host.starts_with('[')) {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    port = host.substr(close + 1);
    host = host.substr(0, close + 1);
  } else if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    port = host.substr(colon);
    host = host.substr(0, colon);
  }
  // Anything after the host but a port ("localhost:80@elsewhere") names another host.
  if (!port.empty()) {
    if (port.size() < 2 || port.front() != ':') return false;
    for (const char c : port.substr(1)) {
      if (c < '0' || c > '9') return false;
    }
  }
  // Names under .localhost are not promised to resolve here, so only literal addresses count.
  return host == "localhost" || host == "[::1]" || is_ipv4_loopback(host);
}

std::optional<std::filesystem::path> data_folder() {
  std::filesystem::path folder;
#ifdef __APPLE__
  const char* home = non_empty_env("HOME");
  if (home == nullptr) return std::nullopt;
  folder = std::filesystem::path(home) / "Library" / "Application Support" / kAppIdentifier;
#else
  // XDG base directories: a relative XDG_DATA_HOME is invalid and ignored.
  const char* xdg = non_empty_env("XDG_DATA_HOME");
  if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
    folder = std::filesystem::path(xdg) / kAppIdentifier;
  } else {
    const char* home = non_empty_env("HOME");
    if (home == nullptr) return std::nullopt;
    folder = std::filesystem::path(home) / ".local" / "share" / kAppIdentifier;
  }
#endif
  // The parents as the user's mask has them; our own folder for its owner only.
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return std::nullopt;
  if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  // A folder made by an older version with the default mask is closed too.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 && st.st_uid == ::geteuid()) {
    ::chmod(folder.c_str(), S_IRWXU);
  }
  return folder;
}

std::optional<std::string> read_remembered_server() {
  const auto folder = data_folder();
  if (!folder) return std::nullopt;
  // Plain POSIX reads: a stream would throw when the name is taken by a folder.
  const std::string path = (*folder / kRememberedServerFile).string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[4096];
  bool failed = false;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (failed || !is_valid_utf8(content)) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(content);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

void write_remembered_server(std::string_view canonical_address) {
  const auto folder = data_folder();
  if (!folder) return;
  // Failures are ignored: the next sign-in writes it again.
  (void)write_private_file(*folder / kRememberedServerFile, canonical_address);
}

}  // namespace quillet::core
