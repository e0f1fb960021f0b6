#pragma once
// Shows an address in the user's default browser through the system's URL opener.
#include <string>

namespace quillet::core {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Starts the opener without waiting for it, its standard streams on /dev/null; false when
  // it cannot be started.
  virtual bool open(const std::string& url) = 0;
};

// `xdg-open` on Linux, `open` on macOS, looked up on PATH.
UrlOpener& system_url_opener();

}  // namespace quillet::core
