/*
 * Keeps one decimal number in a file of the data folder. The reader turns every problem into no
 * value, and the writer reports its failures to the caller.
 */
#include "auto_lock_setting.hpp"

#include <charconv>

#include "quillet/backend/console_lock.hpp"
#include "quillet/core/private_file.hpp"
#include "quillet/core/server_address.hpp"

namespace quillet::backend {

namespace {
constexpr const char* kSettingFile = "auto-lock-minutes";
}

std::optional<uint32_t> read_auto_lock_setting() {
  const auto folder = core::data_folder();
  if (!folder) return std::nullopt;
  auto text = core::read_private_file(*folder / kSettingFile, 16);
  if (!text || !*text) return std::nullopt;
  const std::string& digits = **text;
  uint32_t minutes = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), minutes);
  // from_chars stops at the first character that is no digit, so "15 min" leaves `end` short and
  // is refused; an overflow sets `error`.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (minutes < 1 || minutes > kMaxAutoLockMinutes) return std::nullopt;
  return minutes;
}

// Checks no range itself: set_auto_lock does so first.
core::Result<void, std::string> write_auto_lock_setting(uint32_t minutes) {
  const auto folder = core::data_folder();
  if (!folder) return core::err(std::string("no data folder to keep the setting in"));
  return core::write_private_file(*folder / kSettingFile, std::to_string(minutes));
}

}  // namespace quillet::backend
