// Quillet Admin takes no arguments; everything happens in the start-up routine.
#include "quillet/shell/startup.hpp"

int main() {
  return quillet::shell::run_quillet_admin();
}
