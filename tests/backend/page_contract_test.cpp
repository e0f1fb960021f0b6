// The page's contract module is generated from the command table; the committed copy must be
// what the generator writes now, or tsc would check AdminApi against an older table.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "page_contract_module.hpp"
#include "quillet/backend/command_table.hpp"

namespace quillet::backend {
namespace {

TEST(PageContract, CommittedModuleIsCurrent) {
  const std::string path = std::string(QUILLET_SOURCE_DIR "/") + kPageContractPath;
  std::ifstream file(path);
  ASSERT_TRUE(file) << "cannot read " << kPageContractPath;
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_TRUE(text.str() == page_contract_module())
      << kPageContractPath << " is out of date with the command table; run\n"
      << "  build/debug/backend/quillet_page_contract_gen " << kPageContractPath;
}

// Every command appears once in each of the module's three lists, secrets typed as text.
TEST(PageContract, ListsEveryCommandWithItsArguments) {
  const std::string module = page_contract_module();
  for (const CommandInfo& command : command_list()) {
    const std::string name(command.name);
    EXPECT_NE(module.find("\n  " + name + ": ["), std::string::npos) << name;
    EXPECT_NE(module.find("(name: '" + name + "'"), std::string::npos) << name;
  }
  EXPECT_NE(
      module.find("  admin_login: [serverUrl: string, email: string, masterPassword: string];"),
      std::string::npos);
  EXPECT_NE(module.find("  admin_login: ['serverUrl', 'email', 'masterPassword'],"),
            std::string::npos);
  EXPECT_NE(module.find("  set_policies: [policies: never];"), std::string::npos);
  EXPECT_NE(module.find("<T>(name: 'set_policies', args: { policies: unknown }): Promise<T>;"),
            std::string::npos);
  EXPECT_NE(module.find("<T>(name: 'admin_status'): Promise<T>;"), std::string::npos);
  EXPECT_NE(module.find("export const MAX_CALL_BYTES = 1048576;"), std::string::npos);
}

}  // namespace
}  // namespace quillet::backend
