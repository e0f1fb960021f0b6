/*
 * Caps how many malloc arenas glibc may create for threads.
 */
#include "quillet/core/allocator_limits.hpp"

#include <malloc.h>

namespace quillet::core {

void limit_allocator_arenas(int arenas) {
  mallopt(M_ARENA_MAX, arenas);
}

}  // namespace quillet::core
