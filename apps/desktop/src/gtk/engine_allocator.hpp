#pragma once

namespace quillet::shell::gtk {

// Makes sure the engine runs on the C library's allocator, starting the program again with
// the engine's switch set when it was not; returns only when the switch is in place (or when
// starting again failed, and the program goes on as it is).
void run_engine_on_the_c_allocator(char** argv);

}  // namespace quillet::shell::gtk
