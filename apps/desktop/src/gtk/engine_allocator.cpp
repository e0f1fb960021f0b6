// The engine brings its own allocator, which keeps the blocks it frees as they were: the text
// of a script message carrying the master password stays readable there until the block is
// used again. Its own switch "Malloc" makes it use the C library's allocator instead, which
// fills freed blocks like ours (see wipe_on_free). The engine reads the switch while its
// libraries load, before any code of ours runs, so the program starts itself again with the
// switch set; its helper processes inherit it. A value the user set is left alone.
#include "engine_allocator.hpp"

#include <unistd.h>

#include <cstdlib>

namespace quillet::shell::gtk {

void run_engine_on_the_c_allocator(char** argv) {
  if (std::getenv("Malloc") != nullptr) return;  // NOLINT(concurrency-mt-unsafe): one thread yet
  setenv("Malloc", "1", 1);                      // NOLINT(concurrency-mt-unsafe)
  execv("/proc/self/exe", argv);
  // Not started again: go on with the engine's own allocator rather than not at all.
  unsetenv("Malloc");  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace quillet::shell::gtk
