#pragma once
// The page's side of the contract, written as a TypeScript module: the command table's names
// and argument types (which AdminApi in ui/src/api.ts must satisfy under tsc) and the values
// of page_contract.hpp.
#include <string>

namespace quillet::backend {

// Where the module lives in the source tree, and the text it must hold.
inline constexpr const char* kPageContractPath = "ui/src/generated/page-contract.ts";
std::string page_contract_module();

}  // namespace quillet::backend
