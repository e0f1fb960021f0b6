#pragma once
// The console's own auto-lock minutes, one number in a file of the data folder.
#include <cstdint>
#include <optional>
#include <string>

#include "quillet/core/result.hpp"

namespace quillet::backend {

// None when there is no data folder, no file, or a file that is not one number in range.
std::optional<uint32_t> read_auto_lock_setting();
core::Result<void, std::string> write_auto_lock_setting(uint32_t minutes);

}  // namespace quillet::backend
