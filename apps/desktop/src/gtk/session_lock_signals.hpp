#pragma once
// Tells the shell when the desktop session locks its screen or the machine is about to sleep,
// so that the console locks at once. On Linux: the screen saver's ActiveChanged on the session
// bus (freedesktop and GNOME names) and login1's PrepareForSleep on the system bus. Either bus
// may be missing; then that signal is simply not heard.
#include <functional>
#include <memory>

namespace quillet::shell::gtk {

class SessionLockSignals {
 public:
  // `lock` runs on the main loop's thread, once for each signal that says "now locked".
  explicit SessionLockSignals(std::function<void()> lock);
  ~SessionLockSignals();
  SessionLockSignals(const SessionLockSignals&) = delete;
  SessionLockSignals& operator=(const SessionLockSignals&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillet::shell::gtk
