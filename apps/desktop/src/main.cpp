// Quillet Admin takes no arguments; everything happens in the start-up routine.
#include <sys/prctl.h>

#include "engine_allocator.hpp"
#include "quillet/shell/startup.hpp"

int main(int /*argc*/, char** argv) {
  quillet::shell::gtk::run_engine_on_the_c_allocator(argv);
  // This process holds keys: no core dumps, and no ptrace by other processes of the same user.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  return quillet::shell::run_quillet_admin();
}
