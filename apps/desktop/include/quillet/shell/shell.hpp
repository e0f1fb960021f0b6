#pragma once
// The platform part of the program: one window on the embedded page, its page loader and the
// page-to-back-end bridge. Linux has a GTK/WebKitGTK implementation; another platform adds its own.
#include <memory>
#include <string>

#include "quillet/core/result.hpp"
#include "quillet/shell/command_bridge.hpp"
#include "quillet/shell/shell_config.hpp"

namespace quillet::shell {

class Shell {
 public:
  virtual ~Shell() = default;
  // Opens the window and runs the event loop until the window closes. The error is the
  // shell's own text for a failure to build or run the application.
  virtual core::Result<void, std::string> run(const ShellConfig& config, CommandBridge& bridge) = 0;
};

std::unique_ptr<Shell> make_platform_shell();

}  // namespace quillet::shell
