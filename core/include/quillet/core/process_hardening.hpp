#pragma once
// What every program sets first thing in main, before any thread starts.

namespace quillet::core {

enum class HoldsKeys { no, yes };

// Limits the allocator to `allocator_arenas` arenas (see allocator_limits.hpp: as many as the
// threads that build answers at once need). A program that holds keys also turns off core
// dumps and ptrace by other processes of the same user.
void harden_process(int allocator_arenas, HoldsKeys holds_keys);

}  // namespace quillet::core
