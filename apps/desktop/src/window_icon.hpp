#pragma once
// icons/32x32.png as raw RGBA pixels, embedded at build time (window_icon_data.cpp).
#include <cstdint>

namespace quillet::shell {

inline constexpr int kWindowIconSize = 32;
extern const uint8_t kWindowIconRgba[kWindowIconSize * kWindowIconSize * 4];

}  // namespace quillet::shell
