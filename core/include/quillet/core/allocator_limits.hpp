#pragma once

namespace quillet::core {

// Our programs build answers of megabytes on many threads. By default glibc gives threads up
// to eight arenas per core, and each arena keeps the pages of the largest answers it has
// built, so resident memory grows with every thread that has answered a large list. With a
// few arenas shared by all threads a freed answer is reused by the next call on any thread:
// memory stays at the working set and calls keep their speed (mapping each large block on its
// own instead cost a large list three times its time in page faults). Call first thing in
// main, before any thread starts.
void limit_allocator_arenas(int arenas);

}  // namespace quillet::core
