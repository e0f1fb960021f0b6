/*
 * Supplies the fixed identity, window and icon settings that run_quillet_admin passes to the
 * platform shell. The entry URL uses the quillet scheme, so it loads only where a handler for that
 * scheme is registered.
 */
#include "quillet/shell/shell_config.hpp"

#include "window_icon.hpp"

namespace quillet::shell {

// Designated initializers must keep the order in which the structs declare their fields.
ShellConfig build_shell_config() {
  return ShellConfig{
      .identity =
          {
              .product_name = "Quillet Admin",
              .version = "0.1.0",
              .identifier = "com.norvane.quillet-admin",
              .package_name = "quillet-admin",
              .description = "Quillet Admin — groups, policies, and shared folder administration",
          },
      .window =
          {
              .label = "main",
              .title = "Quillet Admin",
              .entry_url = "quillet://app/index.html",
              .width = 1450,
              .height = 820,
              .min_width = 1100,
              .min_height = 600,
          },
      .icon = {.size = kWindowIconSize, .rgba = kWindowIconRgba},
  };
}

}  // namespace quillet::shell
