// Input: a call's frame as the window's relay posts it. A readable frame names a command that
// lies within it and is followed by the arguments, which are the rest of the frame.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "quillet/backend/page_frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto call = quillet::backend::read_page_frame(std::span<char>(text.data(), text.size()));
  if (!call) {
    if (call.error() != "invalid bridge call: no command name") __builtin_trap();
    return 0;
  }
  const char* end = text.data() + text.size();
  if (call->arguments.data() + call->arguments.size() != end) __builtin_trap();
  if (call->name.size() + call->arguments.size() + 2 > text.size()) __builtin_trap();
  if (text.compare(text.size() - call->arguments.size() - call->name.size() - 1, call->name.size(),
                   call->name) != 0) {
    __builtin_trap();
  }
  return 0;
}
