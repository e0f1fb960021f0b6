#include "web_process_memory.hpp"

#include <string>

#include <glib.h>

namespace quillet::shell::gtk {

namespace {

// The engine's own allocator keeps freed blocks as they were; any value of this variable makes
// it use the C library's allocator instead.
constexpr const char* kSystemAllocator = "Malloc";
// The C library's fill of freed blocks, as the M_PERTURB this process asks for with mallopt.
constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kFillFreed = "glibc.malloc.perturb=255";

}  // namespace

void fill_freed_memory_of_web_processes() {
  g_setenv(kSystemAllocator, "1", TRUE);
  const char* tunables = g_getenv(kTunables);
  std::string value = tunables != nullptr && *tunables != '\0'
                          ? std::string(tunables) + ":" + kFillFreed
                          : std::string(kFillFreed);
  g_setenv(kTunables, value.c_str(), TRUE);
}

}  // namespace quillet::shell::gtk
