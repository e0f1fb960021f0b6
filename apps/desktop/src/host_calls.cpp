#include "quillet/shell/host_calls.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace quillet::shell {

namespace {

std::string system_error(int code) {
  return std::strerror(code);  // NOLINT(concurrency-mt-unsafe): only the shell's thread saves
}

core::Result<void, std::string> fail(const std::filesystem::path& path, int code) {
  return core::err("cannot save " + path.filename().string() + ": " + system_error(code));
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

// Reads a required string argument with the bridge's own wording for a bad one.
core::Result<std::string, std::string> string_argument(const core::Json& args,
                                                       std::string_view command,
                                                       std::string_view key) {
  const auto found = args.find(std::string(key));
  if (found == args.end()) {
    return core::err("command " + std::string(command) + " missing required key " +
                     std::string(key));
  }
  if (!found->is_string()) {
    return core::err("invalid args `" + std::string(key) + "` for command `" +
                     std::string(command) + "`: expected a string, found " + found->type_name());
  }
  return found->get<std::string>();
}

}  // namespace

core::Result<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                      std::string_view bytes) {
  if (!path.has_filename()) return core::err(std::string("cannot save: no file name"));
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  // Appended piece by piece: GCC 12 at -O3 takes `"." + string` for an overlapping copy.
  std::string leaf(".");
  leaf.append(path.filename().string()).append(".XXXXXX");
  std::string temp = (folder / leaf).string();
  // mkstemp makes the file 0600, whatever the umask.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(path, errno);

  int code = 0;
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) code = errno;
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code == 0 && ::rename(temp.c_str(), path.c_str()) != 0) code = errno;
  if (code != 0) {
    ::unlink(temp.c_str());
    return fail(path, code);
  }
  // The rename is only durable once the folder is; the file itself is complete either way.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::string safe_file_name(std::string_view suggested) {
  std::string name;
  for (const char c : suggested) {
    const auto byte = static_cast<unsigned char>(c);
    name.push_back(c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f ? '_' : c);
  }
  if (name.empty() || name == "." || name == "..") return "export";
  return name;
}

void HostCalls::call(BridgeCall call, const CommandBridge::Done& done) {
  const core::Json args = call.args ? std::move(*call.args) : core::Json::object();
  if (call.name == kHostCapabilities) {
    done({true, core::Json{{"saveFile", true}}.dump()});
    return;
  }
  if (call.name != kHostSaveFile) {
    done({false, "Command " + call.name + " not found"});
    return;
  }
  auto name = string_argument(args, kHostSaveFile, "suggestedName");
  if (!name) {
    done({false, std::move(name).error()});
    return;
  }
  auto text = string_argument(args, kHostSaveFile, "text");
  if (!text) {
    done({false, std::move(text).error()});
    return;
  }
  if (dialog_open_) {
    done({false, std::string("a save dialog is already open")});
    return;
  }
  dialog_open_ = true;
  auto body = std::make_shared<std::string>(std::move(*text));
  dialog_.choose(
      safe_file_name(*name), [this, body, done](std::optional<std::filesystem::path> chosen) {
        dialog_open_ = false;
        if (!chosen) {
          done({true, core::Json{{"saved", false}}.dump()});
          return;
        }
        auto written = write_file_atomically(*chosen, *body);
        if (!written) {
          done({false, std::move(written).error()});
          return;
        }
        done({true, core::Json{{"saved", true}, {"name", chosen->filename().string()}}.dump()});
      });
}

}  // namespace quillet::shell
