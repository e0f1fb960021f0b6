/*
 * Limits the allocator's arenas, and makes a process that holds keys non-dumpable, so the kernel
 * writes no core dump of it.
 */
#include "quillet/core/process_hardening.hpp"

#include <sys/prctl.h>

#include "quillet/core/allocator_limits.hpp"

namespace quillet::core {

void harden_process(int allocator_arenas, HoldsKeys holds_keys) {
  limit_allocator_arenas(allocator_arenas);
  if (holds_keys == HoldsKeys::yes) prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace quillet::core
