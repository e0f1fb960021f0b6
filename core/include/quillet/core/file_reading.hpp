#pragma once
// Reading an open file whole, with a bound.
#include <cstddef>
#include <string>

#include "quillet/core/result.hpp"

namespace quillet::core {

struct FileReadError {
  int code = 0;            // the system's error code when a read failed
  bool too_large = false;  // the file holds more than the bound
};

// Reads `fd` to its end; more than `max_bytes` is an error. The caller opens and closes the
// file and words the error; `expected_bytes` only sizes the buffer up front.
Result<std::string, FileReadError> read_to_end(int fd, size_t max_bytes, size_t expected_bytes = 0);

}  // namespace quillet::core
