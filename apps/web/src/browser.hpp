#pragma once
#include <string>

namespace quillet::web {

// Starts `xdg-open url` without waiting for it; its output does not reach ours.
bool open_in_browser(const std::string& url);

}  // namespace quillet::web
