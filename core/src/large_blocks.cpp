#include "quillet/core/large_blocks.hpp"

#include <malloc.h>

namespace quillet::core {

namespace {
// glibc's own starting value; setting it at all turns off the dynamic raise.
constexpr int kMmapThresholdBytes = 128 * 1024;
}  // namespace

void keep_large_blocks_mapped() {
  mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
}

}  // namespace quillet::core
