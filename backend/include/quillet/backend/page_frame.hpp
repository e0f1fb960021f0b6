#pragma once
// A call as the window's relay posts it, framed the way answers are: "{name length} {name}
// {arguments}", UTF-8, the length in bytes (so a name may hold anything, spaces too) and the
// arguments as the JSON text of an object; anything else there is a bytes payload, which the
// command table answers for itself.
#include <span>
#include <string>

#include "quillet/core/result.hpp"

namespace quillet::backend {

struct PageFrame {
  std::string name;
  std::span<char> arguments;  // within the frame
};

// "invalid bridge call: no command name" when the frame does not hold a name and a space.
core::Result<PageFrame, std::string> read_page_frame(std::span<char> frame);

}  // namespace quillet::backend
