// Quillet Admin takes no arguments; everything happens in the start-up routine.
#include <sys/prctl.h>

#include "quillet/core/large_blocks.hpp"
#include "quillet/shell/startup.hpp"

int main() {
  quillet::core::keep_large_blocks_mapped();
  // This process holds keys: no core dumps, and no ptrace by other processes of the same user.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  return quillet::shell::run_quillet_admin();
}
