#pragma once
// What the window is made from: identity, window geometry and the window icon. Fixed at build
// time; the page, its policy and the bridge come from quillet_assets and CommandBridge.
#include <cstdint>
#include <span>
#include <string_view>

namespace quillet::shell {

struct AppIdentity {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;  // also the data folder's and the desktop entry's name
  std::string_view package_name;
  std::string_view description;
};

struct WindowConfig {
  std::string_view label;
  std::string_view title;
  std::string_view entry_url;  // the embedded page the window opens
  int width;
  int height;
  int min_width;
  int min_height;
};

struct WindowIcon {
  int size;                       // square, pixels
  std::span<const uint8_t> rgba;  // size * size * 4 bytes
};

struct ShellConfig {
  AppIdentity identity;
  WindowConfig window;
  WindowIcon icon;
};

// The custom scheme and origin the page is served from.
inline constexpr std::string_view kScheme = "quillet";
inline constexpr std::string_view kPageOrigin = "quillet://app";
inline constexpr std::string_view kPageRoot = "quillet://app/";

ShellConfig build_shell_config();

}  // namespace quillet::shell
