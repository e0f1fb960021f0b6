/*
 * Caps the number of malloc arenas and hands freed heap back after large releases.
 */
#include "quillet/core/allocator_limits.hpp"

#include <malloc.h>

namespace quillet::core {

void limit_allocator_arenas(int arenas) {
  mallopt(M_ARENA_MAX, arenas);
}

void give_back_freed_memory(size_t bytes) {
  if (bytes >= kGiveBackAfterBytes) malloc_trim(0);
}

}  // namespace quillet::core
