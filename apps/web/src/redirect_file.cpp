/*
 * Creates a small HTML page that sends the browser on to an address, and deletes it again. create
 * picks a folder, makes a uniquely named file, fills it and returns an owning object only when
 * each step succeeded; remove, also run by the destructor, unlinks the file.
 */
#include "redirect_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "quillet/core/secret.hpp"
#include "quillet/core/server_address.hpp"

namespace quillet::web {

namespace {

std::optional<std::filesystem::path> runtime_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An empty or relative value is ignored and the data folder is used instead.
  if (runtime != nullptr && *runtime != '\0' && std::filesystem::path(runtime).is_absolute()) {
    std::error_code ec;
    if (std::filesystem::is_directory(runtime, ec)) return std::filesystem::path(runtime);
  }
  return core::data_folder();
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take only part of the text, so the next round continues from the new offset.
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

core::Result<std::unique_ptr<RedirectFile>, std::string> RedirectFile::create(
    const std::string& address) {
  auto folder = runtime_folder();
  if (!folder) return core::err(std::string("no folder for the browser's start page"));
  std::string name = (*folder / "quillet-admin-web-XXXXXX.html").string();
  // mkostemps writes the chosen name into this buffer, so it must be mutable and null-terminated;
  // the suffix length 5 passed below covers ".html".
  std::vector<char> templ(name.begin(), name.end());
  templ.push_back('\0');
  // mkostemps creates the file exclusively, readable and writable by its owner only.
  int fd = ::mkostemps(templ.data(), 5, O_CLOEXEC);
  if (fd < 0) return core::err("cannot create the browser's start page in " + folder->string());
  std::filesystem::path path(templ.data());
  // The address is plain ASCII without quotes or markup characters (the token is URL-safe).
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
      "<meta name=\"referrer\" content=\"no-referrer\">"
      "<meta http-equiv=\"refresh\" content=\"0;url=" +
      address +
      "\"><title>Quillet Admin</title></head>\n"
      "<body><p><a href=\"" +
      address + "\">Open Quillet Admin</a></p></body></html>\n";
  bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && write_all(fd, page);
  core::wipe_string(page);
  // close can report a late write error, so it counts as a failed write too.
  if (::close(fd) != 0) written = false;
  if (!written) {
    ::unlink(path.c_str());
    return core::err("cannot write the browser's start page " + path.string());
  }
  return std::unique_ptr<RedirectFile>(new RedirectFile(std::move(path)));
}

RedirectFile::~RedirectFile() {
  remove();
}

void RedirectFile::remove() {
  std::lock_guard lock(mutex_);
  // After the first removal the path may belong to a newer file, so it is not unlinked twice.
  if (removed_) return;
  removed_ = true;
  ::unlink(path_.c_str());
}

}  // namespace quillet::web
