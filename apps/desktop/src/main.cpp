// Quillet Admin takes no arguments; everything happens in the start-up routine.
#include <sys/prctl.h>

#include "quillet/core/allocator_limits.hpp"
#include "quillet/shell/startup.hpp"

int main() {
  // The page's calls are answered on a few worker threads at once.
  quillet::core::limit_allocator_arenas(2);
  // This process holds keys: no core dumps, and no ptrace by other processes of the same user.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  return quillet::shell::run_quillet_admin();
}
