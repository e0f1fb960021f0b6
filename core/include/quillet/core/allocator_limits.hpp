#pragma once

#include <cstddef>

namespace quillet::core {

// Our programs build answers of megabytes on many threads. By default glibc gives threads up
// to eight arenas per core, and each arena keeps the pages of the largest answers it has
// built, so resident memory grows with every thread that has answered a large list. With a
// few arenas shared by all threads a freed answer is reused by the next call on any thread:
// memory stays at the working set, and large blocks are not mapped each on their own, whose
// page faults slow a large list (`make soak` checks the memory slope, bench_list_users the
// time). Call first thing in main, before any thread starts.
void limit_allocator_arenas(int arenas);

// Answers at least this large are rare (the user list of an organisation of tens of thousands):
// the pages freed once one is sent go back to the system rather than staying as working set.
inline constexpr size_t kGiveBackAfterBytes = size_t{8} << 20;

// Call once an answer of `bytes` has been sent and freed. Below kGiveBackAfterBytes nothing
// happens: the next call of the same size reuses the pages, as the arenas above intend. Above
// it, the freed pages (already zeroed by the programs' allocator) are returned, so that a
// program that listed a huge organisation once does not keep several times the list resident.
void give_back_freed_memory(size_t bytes);

}  // namespace quillet::core
