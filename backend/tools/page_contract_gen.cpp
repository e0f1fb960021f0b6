// Build-time tool: writes the page's contract module (see page_contract_module.hpp).
//
//   quillet_page_contract_gen <output.ts>
#include <cstdio>
#include <fstream>

#include "page_contract_module.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.ts>\n", argv[0]);
    return 2;
  }
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << quillet::backend::page_contract_module();
  if (!file.flush()) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
