#pragma once
// The page the browser is opened on: an owner-only file that forwards to the console, so that
// the console's token never appears on a command line, where every local user can read it.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "quillet/core/result.hpp"

namespace quillet::web {

class RedirectFile {
 public:
  // Writes the file in $XDG_RUNTIME_DIR, or in the data folder when that is not set.
  static core::Result<std::unique_ptr<RedirectFile>, std::string> create(
      const std::string& address);
  ~RedirectFile();
  RedirectFile(const RedirectFile&) = delete;
  RedirectFile& operator=(const RedirectFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Safe to call from any thread, any number of times.
  void remove();

 private:
  explicit RedirectFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  std::mutex mutex_;
  bool removed_ = false;
};

}  // namespace quillet::web
