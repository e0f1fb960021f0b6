#pragma once

namespace quillet::core {

// Our programs build answers of megabytes on many threads. glibc raises its mmap threshold
// each time such a block is freed, after which the next ones come from per-thread arenas that
// keep their pages: resident memory then grows with every thread that has answered. A fixed
// threshold keeps large blocks mapped on their own and gives them back when freed. Call once,
// first thing in main.
void keep_large_blocks_mapped();

}  // namespace quillet::core
